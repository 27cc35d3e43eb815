#pragma once

#include "analysis/drawdowns.h"
#include "analysis/monthlyreturns.h"
#include "output/csvwriter.h"

namespace qv {

// «не восстановлена»
QString notRecoveredText();

// The deepest drawdown periods as a table: start, lowest point, recovery, depth in money and
// in per cent, length and recovery in days. Numbers with a decimal point, none empty.
CsvTable drawdownPeriodTable(std::vector<DrawdownPeriod> periods);

// One row per month with a close and one per year: year, month (1..12, empty for the year),
// closes, net result, per cent of the starting balance.
CsvTable monthTable(MonthlyReturns months);

// "Самый долгий застой: 19 дн. (2020.01.01 10:00 — 2020.01.20 12:00, продолжается)" and the
// Ulcer index, one line each.
QStringList drawdownSummaryLines(const DrawdownAnalysis &a);

} // namespace qv
