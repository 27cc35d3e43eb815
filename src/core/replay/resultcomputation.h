#pragma once

#include "deals/dealcollection.h"
#include "replay/resulttables.h"
#include "replay/summary.h"

#include <QString>
#include <optional>
#include <vector>

namespace qv {

class TestSet;

struct ResultOutput {
    DealTable table;
    BalancePoints points;
    // The figures: what the replay computed, and which of them this run shows.
    ResultSummary summary;
    // The accepted closing deals, closedCount of them.
    SharedDeals closedDeals;
    // The account's 32-bit balance after each of them, and the virtual deposit it started at.
    Column<float> closedBalances;
    float deposit = 0;
    // Row by row of the table: which test, what kind, which profit.
    Column<AcceptedDeal> accepted;
    // Per test slot: opening deals refused by the order limit, and deal rows collected.
    std::vector<std::int32_t> openingsRefused;
    std::vector<std::int32_t> dealRows;
    // Whether the run got past the ticks (false: nothing but the outputs was cleared).
    bool anyTicked = false;
    std::optional<QString> error;

    int closedCount() const { return closedDeals ? int(closedDeals->size()) : 0; }
};

// The result computation: collection, replay, figures. The ticked flags of tests are those
// read from the check list; limitText and depositText are the order limit and virtual deposit texts as typed.
ResultOutput computeResult(const TestSet &tests, const QString &limitText, const QString &depositText,
                           SharedDeals previousClosed);

// The same for a run that reads no report again: the reports' deals are let go of once
// collected (the run keeps its own), before the replay needs room.
ResultOutput computeResultReleasing(TestSet &tests, const QString &limitText, const QString &depositText,
                                    SharedDeals previousClosed);

// The replay and the figures of computeResult, over deals already collected and sorted.
ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &limitText,
                         const QString &depositText, SharedDeals previousClosed);

} // namespace qv
