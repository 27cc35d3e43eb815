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

// How the replay treats a deal, by its type word.
enum class DealKind : std::uint8_t { Opening, Closing, Modify, Other };
DealKind dealKind(QStringView type);

// The deals of the ticked tests in replay order, with the test slot each came from.
struct CollectedDeals {
    DealRecords deals;
    std::vector<std::int32_t> test; // slot of deals[i]'s report
    // How the replay treats deals[i]: dealKind of its type word, except that the two rows of
    // a rollover pair close and open.
    std::vector<DealKind> kind;
    std::vector<std::int32_t> dealRows; // per slot: the deal rows collected from its report
};

// One accepted deal of the replay (a row of the deal table), as analyses read it.
struct AcceptedDeal {
    std::int32_t test = 0; // slot of its report
    DealKind kind = DealKind::Other;
    double profit = 0; // the profit value as read
};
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
    // Row by row of the table: which test, what kind, which profit.
    std::vector<AcceptedDeal> accepted;
    // Per test slot: opening deals refused by the order limit, and deal rows collected.
    std::vector<std::int32_t> openingsRefused;
    std::vector<std::int32_t> dealRows;
    // Whether the run got past the ticks (false: nothing but the outputs was cleared).
    bool anyTicked = false;
    std::optional<QString> error;

    int closedCount() const { return closedDeals ? int(closedDeals->size()) : 0; }
};

// The deals of the ticked tests in replay order: by the date-time, ticket and test name of
// each deal line in the sorted-list order, then as their reports list them. The "swap open"
// of a rollover pair (a "swap close" directly followed in its report by a "swap open" of the
// same date-time) comes right after its "swap close", whatever its ticket.
CollectedDeals collectDeals(const TestSet &tests);
// The same as deal lines, the six fields joined by "@".
QStringList collectDealLines(const TestSet &tests);

// The result computation: collection, replay, figures. The ticked flags of tests are those
// read from the check list; edit1 and edit2 are the order limit and virtual deposit texts.
ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed);

// The replay and the figures of computeResult, over deals already collected and sorted.
ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &edit1,
                         const QString &edit2, SharedDeals previousClosed);

} // namespace qv
