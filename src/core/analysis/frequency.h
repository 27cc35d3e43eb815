#pragma once

#include "replay/chartpoint.h"
#include "replay/resultcomputation.h"

#include <optional>
#include <vector>

namespace qv {

enum class Period { Day, Month };

inline constexpr Colour kBarGreen{0x00FF00};
inline constexpr Colour kBarRed{0x0000FF};
inline constexpr Colour kBarYellow{0x00FFFF};
inline constexpr Colour kBarOrange{0x48BBFF};
inline constexpr Colour kBarBlack{0x000000};

struct FrequencyOutput {
    DealTable table;              // the kept closing deals, in replay order
    std::vector<ChartPoint> bars; // one per period, at x = 0, 1, 2, ...
    bool grouped = false;         // the listing finished and the grouping ran
    std::optional<QString> error;
};

// Lists the kept closing deals and groups them into bars by day or by month.
FrequencyOutput frequencyAnalysis(const SharedDeals &closedDeals, Period period);

} // namespace qv
