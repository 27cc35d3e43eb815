#pragma once

#include "deals/deal.h"

#include <QStringList>
#include <cstdint>
#include <vector>

namespace qv {

class TestSet;

// The deals of the ticked tests in replay order, with the test slot each came from.
struct CollectedDeals {
    DealRecords deals;
    std::vector<std::int32_t> test; // slot of deals[i]'s report
    // How the replay treats deals[i]: dealKind of its type word, except that the two rows of
    // a rollover pair close and open.
    std::vector<DealKind> kind;
    std::vector<std::int32_t> dealRows; // per slot: the deal rows collected from its report
    // The order deals[i] opens or closes, as a number: equal exactly when the test names and
    // the tickets are equal texts. kNoOrder for deals that neither open nor close.
    std::vector<std::int32_t> order;
    std::int32_t orderCount = 0;
    // Per deal, when the set holds a MetaTrader 5 report (else empty): 1 for a close of part of
    // a position, which leaves its order open.
    std::vector<std::uint8_t> keepsOpen;
    // Per deal, when the collection read it (else empty): its money, where profitRead[i] is 1;
    // a 0 leaves the text to be read.
    std::vector<long double> profit;
    std::vector<std::uint8_t> profitRead;
    static constexpr std::int32_t kNoOrder = -1;
    static constexpr std::int32_t kBlankOrder = -2; // empty test name and empty ticket
};

// The deals of the ticked tests in replay order: by the date-time, ticket and test name of
// each deal line in the sorted-list order, then as their reports list them. The "swap open"
// of a rollover pair (a "swap close" directly followed in its report by a "swap open" of the
// same date-time) comes right after its "swap close", whatever its ticket.
CollectedDeals collectDeals(const TestSet &tests);
// How many deals a part of the merge holds at most (the parts are merged side by side). The
// result does not depend on it; tests make it small to prove so. 0 restores the default.
void setMergePartDeals(std::size_t deals);
// The same as deal lines, the six fields joined by "@".
QStringList collectDealLines(const TestSet &tests);

} // namespace qv
