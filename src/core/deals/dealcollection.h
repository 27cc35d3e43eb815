#pragma once

#include "deals/dealstore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TestSet;

// The deals of the ticked tests in replay order, each with its test's slot, its kind and its
// money scaled by its test's lot multiplier, in a store of their own that outlives the test set.
struct CollectedDeals {
    std::shared_ptr<DealStore> deals = std::make_shared<DealStore>();
    // Per deal: the order it opens or closes over every test, equal exactly when the test
    // names and the tickets are equal texts (a MetaTrader 5 report's positions, each its own);
    // kNoOrder for a deal that neither opens nor closes, kBlankOrder for an empty test name
    // and ticket.
    Column<std::int32_t> order;
    std::int32_t orderCount = 0;
    std::vector<std::int32_t> dealRows; // per slot: the deal rows of its report

    static constexpr std::int32_t kNoOrder = -1;
    static constexpr std::int32_t kBlankOrder = -2;

    std::size_t size() const { return deals->size(); }
};

// The deals of the ticked tests in replay order: by their sort key «date-time@ticket@test
// name@» in the order of the sorted list, the earlier test first on equal keys, and as their
// reports list them within one test. A MetaTrader 4 time written to the minute counts as its
// second 0 in a set with a MetaTrader 5 report, whose deals compare by their numbers padded to
// 20 digits. The "swap open" of a rollover pair comes right after its "swap close", whatever
// its ticket.
CollectedDeals collectDeals(const TestSet &tests);
// How many deals a part of the merge holds at most (the parts are merged side by side). The
// result does not depend on it; tests make it small to prove so. 0 restores the default.
void setMergePartDeals(std::size_t deals);

} // namespace qv
