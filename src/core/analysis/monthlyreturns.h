#pragma once

#include "base/colour.h"
#include "replay/resultcomputation.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// One accepted close as the month grid reads it.
struct MonthlyClose {
    QString time; // "2019.01.02 10:30"
    double profit = 0;
};

// The closes of one calendar month.
struct MonthCell {
    std::int32_t closes = 0;
    double net = 0;
    // Of the balance the month started with: the deposit plus every earlier close; none
    // without a close or when that balance is 0.
    std::optional<double> percent;
    bool hadProfit = false;
    bool hadLoss = false;
};

struct YearRow {
    std::int32_t year = 0;
    std::array<MonthCell, 12> months;
    MonthCell total; // the year as one cell, its per cent of the year's starting balance
};

struct MonthlyReturns {
    std::vector<YearRow> years; // every year from the first close's to the last close's
    std::int32_t undated = 0;   // closes whose date does not read: in the balance, in no month
};

// Closes in replay order, from the virtual deposit.
MonthlyReturns monthlyReturns(double deposit, std::span<const MonthlyClose> closes);
// The same over a run that finished.
MonthlyReturns monthlyReturns(const ResultOutput &result);

// The colour a cell is drawn in, as the frequency chart colours its bars: only profits green,
// only losses red, both yellow with a net profit and orange with a net loss; none without a
// profit or a loss.
std::optional<Colour> monthColour(const MonthCell &cell);

// "Янв" ... "Дек"
QString monthCaption(int month);

} // namespace qv
