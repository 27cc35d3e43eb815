#include "report.h"

namespace qv::batch {

std::optional<PortfolioAnalysis> analysisOf(const Outcome &outcome)
{
    // An analysis of a run that stopped part-way would describe deals the run never finished.
    if (outcome.loadError || outcome.result.error)
        return std::nullopt;
    return analyzePortfolio(outcome.result, tickedSlots(outcome.tests));
}

std::vector<std::int32_t> tickedSlots(const TestSet &tests)
{
    std::vector<std::int32_t> testSlots;
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            testSlots.push_back(k);
    return testSlots;
}

} // namespace qv::batch
