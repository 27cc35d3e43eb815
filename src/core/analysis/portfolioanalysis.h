#pragma once

#include "output/numberformat.h"
#include "replay/resultcomputation.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class TestSet;

// One result computation as the analysis reads it: its output and the tests it ran on.
struct AnalysisInput {
    std::shared_ptr<const ResultOutput> result;
    std::vector<std::int32_t> tickedSlots; // ascending
    QStringList fileNames;                 // per slot
    // What the computation read, for work that replays it again.
    std::shared_ptr<const TestSet> tests;
    QString limitText;
    QString depositText;
};

// The figures of the combined account beyond the eight of the result computation.
enum class Statistic {
    ClosingDeals,
    MaxDrawdownMoney,
    RecoveryFactor,
    ProfitFactor,
    ExpectedPayoff,
    AverageProfit,
    AverageLoss,
    LargestProfit,
    LargestLoss,
    LongestWinningRun,
    LongestLosingRun,
    TradingDays,
    SharpeRatio,
};
inline constexpr int kStatisticCount = 13;

struct StatisticInfo {
    Statistic statistic;
    ValueKind kind;
    const char *key;         // the batch JSON key
    const char *caption;     // UTF-8, as the window and the text output name it
    const char *description; // UTF-8: how it is computed
};

// Every statistic, in the order the window and the outputs list them.
std::span<const StatisticInfo> statisticTable();

// What one ticked test did inside the combined account.
struct TestAnalysis {
    std::int32_t slot = 0;
    std::int32_t dealRows = 0; // deal rows of its report
    std::int32_t openingsAccepted = 0;
    std::int32_t openingsRefused = 0; // by the order limit
    std::int32_t closingDeals = 0;    // accepted closing deals
    double netProfit = 0;
    double totalProfit = 0;
    double totalLoss = 0;
    double maxDrawdownMoney = 0;                 // of its cumulative result, from 0
    std::optional<double> netProfitSharePercent; // none when the portfolio's net profit <= 0
};

// The columns of the per-test table, the test number first.
struct PerTestColumn {
    ValueKind kind;
    const char *caption;     // UTF-8
    const char *description; // UTF-8
};
std::span<const PerTestColumn> perTestColumns();
// The value of one column of a test's row.
std::optional<double> perTestCell(const TestAnalysis &test, std::size_t column);

// Pearson correlation of daily net results between the ticked tests; none for a pair with a
// test whose daily results do not vary.
struct Correlation {
    std::vector<std::int32_t> testSlots;
    std::vector<std::optional<double>> matrix; // row-major, testSlots.size() squared

    std::optional<double> at(std::size_t row, std::size_t column) const
    {
        return matrix[row * testSlots.size() + column];
    }
};

struct PortfolioAnalysis {
    std::array<std::optional<double>, kStatisticCount> statistics;
    std::vector<TestAnalysis> tests; // one per ticked test, by slot
    Correlation correlation;
    // The days with an accepted closing deal, in order of their first close, and the net
    // result of each ticked test on each: dailyResults[test * days.size() + day].
    QStringList days;
    std::vector<double> dailyResults;

    std::optional<double> operator[](Statistic s) const { return statistics[std::size_t(s)]; }
};

// The analysis of a run that ended without error, from its accepted deals in replay order.
// Linear in deals, plus days x tests squared for the correlation.
PortfolioAnalysis analyzePortfolio(const ResultOutput &result, std::span<const std::int32_t> tickedSlots);

// Cumulative results over the balance chart's x axis (one x per chart point). Each line holds
// a point where its value changes, starting at x = 0 with 0 unless it changes there, and ends
// at the last x.
struct EquityLine {
    std::int32_t slot = -1; // -1: the combined account (balance - virtual deposit)
    std::vector<double> x;
    std::vector<double> value;
};
struct EquityCurves {
    std::vector<EquityLine> lines; // the combined account, then each ticked test
    QStringList times;             // per x: the deal's date-time
};
EquityCurves equityCurves(const ResultOutput &result, std::span<const std::int32_t> tickedSlots);

// How each figure of the result computation is computed (UTF-8), for the statistics table.
const char *figureDescription(Figure figure);

// The day of a table row's deal, by which results are grouped.
QString dealDay(const DealTable &table, std::size_t row);

} // namespace qv
