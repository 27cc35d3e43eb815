#pragma once

#include "base/colour.h"

#include <QString>
#include <array>
#include <optional>

namespace qv {

// The figures of one result computation, in the order the main window lists them.
enum class Figure {
    Deals, // profitable + losing
    Profitable,
    Losing,
    MaxDrawdownPercent, // the peak starts at the virtual deposit
    TotalProfit,
    TotalLoss,
    NetProfit,
    FinalBalance,
};
inline constexpr int kFigureCount = 8;

// Whether a figure is a count of deals rather than a 32-bit amount or percentage.
constexpr bool isCount(Figure f)
{
    return f == Figure::Deals || f == Figure::Profitable || f == Figure::Losing;
}

struct FigureResult {
    // What the replay computed; empty when the run stopped before computing it.
    std::optional<double> value;
    // Whether this run shows the figure. A figure it does not show keeps what the windows
    // showed before.
    bool shown = false;
    QString text;                 // what is shown
    std::optional<Colour> colour; // the colour set with it; none keeps the label's colour

    friend bool operator==(const FigureResult &, const FigureResult &) = default;
};

struct ResultSummary {
    std::array<FigureResult, kFigureCount> figures;

    FigureResult &operator[](Figure f) { return figures[std::size_t(f)]; }
    const FigureResult &operator[](Figure f) const { return figures[std::size_t(f)]; }
};

} // namespace qv
