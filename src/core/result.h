#pragma once

#include "chartpoint.h"
#include "colour.h"
#include "deal.h"
#include "summary.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class TestSet;

using DealRecords = std::vector<Deal>;
using SharedDeals = std::shared_ptr<const DealRecords>;

// Rows of the deal table: records referenced by index, so a million rows stay small.
struct DealTable {
    SharedDeals records;
    std::vector<std::uint32_t> index;
    std::vector<std::uint8_t> profitBlank; // the profit column shows " "

    std::size_t size() const { return index.size(); }
    const Deal &record(std::size_t row) const { return (*records)[index[row]]; }
    // What the profit column shows: " " for a zero profit, else the profit text.
    const QString &profitShown(std::size_t row) const;
    // Caption, then the five further columns.
    QStringList rowTexts(std::size_t row) const;
};

struct ResultOutput {
    DealTable table;
    std::vector<ChartPoint> points;
    // The figures: what the replay computed, and which of them this run shows.
    ResultSummary summary;
    // The accepted closing deals, closedCount of them.
    SharedDeals closedDeals;
    // Whether the run got past the ticks (false: nothing but the outputs was cleared).
    bool anyTicked = false;
    std::optional<QString> error;

    int closedCount() const { return closedDeals ? int(closedDeals->size()) : 0; }
};

// The deals of the ticked tests in replay order: by the date-time, ticket and test name of
// each deal line in the sorted-list order, then as their reports list them.
DealRecords collectDeals(const TestSet &tests);
// The same as deal lines, the six fields joined by "@".
QStringList collectDealLines(const TestSet &tests);

// The result computation: collection, replay, figures. The ticked flags of tests are those
// read from the check list; edit1 and edit2 are the order limit and virtual deposit texts.
ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed);

// The replay and the figures of computeResult, over deals already collected and sorted.
ResultOutput replayDeals(const TestSet &tests, DealRecords deals, const QString &edit1,
                         const QString &edit2, SharedDeals previousClosed);

} // namespace qv
