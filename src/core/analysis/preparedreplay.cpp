/*
 * Collects the ticked tests' deals, derives positions and a full bit mask from them, then reads
 * the replay terms and settles on the first error that stops a replay.
 */
#include "analysis/preparedreplay.h"

#include "base/errors.h"
#include "deals/dealcollection.h"
#include "reports/testset.h"

namespace qv {

PreparedReplay prepareReplay(const TestSet &tests, const QString &limitText, const QString &depositText)
{
    PreparedReplay d;
    std::size_t rows = 0; // deal rows collected
    bool any = false;
    for (int k = 0; k < tests.count(); ++k)
        any |= tests.ticked(k);
    if (any) {
        const CollectedDeals collected = collectDeals(tests);
        d.deals = prepareDeals(collected);
        rows = collected.size();
        static_cast<DealPositions &>(d) = dealPositions(collected, d.deals);
        const std::size_t m = d.deals.size();
        // One bit per deal, 64 to a word, with the last word trimmed to the bits in use: 70 deals
        // give two words, the second 2^6 - 1 = 63.
        d.fullMask.assign((m + 63) / 64, ~std::uint64_t(0));
        if (m % 64)
            d.fullMask.back() = (std::uint64_t(1) << (m % 64)) - 1;
    }
    d.terms = replayTerms(tests, limitText, depositText);
    // The first match wins: no deal rows, then the deposit, then the chart start.
    if (rows == 0)
        d.error = ListIndexError(-1).message();
    else if (d.terms.depositError)
        d.error = d.terms.depositError;
    else if (d.terms.chartStartError)
        d.error = d.terms.chartStartError;
    return d;
}

} // namespace qv
