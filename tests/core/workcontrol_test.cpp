// The check points the windows' job runner relies on: with a control installed, the long
// computations report their phases and stop at a cancel; without one nothing changes.
#include "analysis/frequency.h"
#include "analysis/portfolioanalysis.h"
#include "base/errors.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reports/testset.h"
#include "search/portfoliosearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

using namespace qv;
using namespace testreports;

namespace {

// Records the phases; asks to stop once the given phase begins (or at once).
class Control : public WorkControl {
public:
    // An empty stopAt raises the flag from the start, so the first check point already sees a
    // cancel. Otherwise the flag stays down until the chosen phase is announced.
    explicit Control(std::optional<WorkPhase> stopAt) : m_stopAt(stopAt), m_stop(!stopAt) {}
    // May be asked from several threads at once when a parallel loop runs, which is why the flag
    // is atomic.
    bool cancelRequested() const override { return m_stop; }
    // The phase is recorded before the flag is raised, so the phase that triggers the stop is in
    // the list as well. Each entry of totals belongs to the entry of phases at the same index.
    void phase(WorkPhase p, std::int64_t total) override
    {
        phases.push_back(p);
        totals.push_back(total);
        if (m_stopAt && p == *m_stopAt)
            m_stop = true;
    }
    void progress(std::int64_t done) override { lastDone = done; }

    std::vector<WorkPhase> phases;
    std::vector<std::int64_t> totals;
    // Stays at -1 until the first progress report, which sets it apart from a reported 0.
    std::int64_t lastDone = -1;

private:
    std::optional<WorkPhase> m_stopAt;
    std::atomic<bool> m_stop;
};

// Three tests of many orders each, so the loops pass their check points more than once.
TestSet manyDeals()
{
    TestSet tests;
    for (int t = 0; t < 3; ++t) {
        QStringList rows;
        for (int o = 0; o < 3000; ++o) {
            // Ten orders share a day, five minutes apart, and 280 orders fill 28 days, so times
            // rise within a test and no month gets an invalid day. Order 2999 of the first test
            // falls on 2019.11.20 10:45. Adding t shifts each test by a minute, so the tests
            // interleave when merged.
            const QString time = QStringLiteral("2019.%1.%2 10:%3")
                                     .arg(1 + o / 280, 2, 10, QChar(u'0'))
                                     .arg(1 + o / 10 % 28, 2, 10, QChar(u'0'))
                                     .arg(o % 10 * 5 + t, 2, 10, QChar(u'0'));
            // Both rows of an order carry the same time. Every third order, starting with the
            // first, loses 7.25 and the others gain 12.50.
            rows << openRow(time, QStringLiteral("buy"), QString::number(o + 1))
                 << closeRow(time, QStringLiteral("close"), QString::number(o + 1), o % 3 ? "12.50" : "-7.25");
        }
        tests.add(report(QStringLiteral("10000.00"), rows), QStringLiteral("t%1.htm").arg(t + 1));
    }
    return tests;
}

TEST(WorkControl, WithoutAControlTheCheckPointsDoNothing)
{
    // Would also fail if an earlier test had left its control installed.
    EXPECT_EQ(currentWork(), nullptr);
    EXPECT_NO_THROW(checkWork());
    EXPECT_NO_THROW(workPhase(WorkPhase::Sorting, 10));
    EXPECT_NO_THROW(workStep(0));
}

TEST(WorkControl, TheResultComputationTellsItsPhasesAndGivesTheSameResult)
{
    const TestSet tests = manyDeals();
    // Computed before any control is installed, as the reference for the watched run.
    const ResultOutput plain = computeResult(tests, "5", "1000,00", nullptr);
    Control control(WorkPhase::Writing); // never reached: runs to the end
    ResultOutput watched;
    {
        WorkScope scope(&control);
        watched = computeResult(tests, "5", "1000,00", nullptr);
    }
    EXPECT_EQ(currentWork(), nullptr);
    // Guards the indexing below; more phases may follow the three that are checked.
    ASSERT_GE(control.phases.size(), 3u);
    EXPECT_EQ(control.phases[0], WorkPhase::Sorting);
    EXPECT_EQ(control.totals[0], 0); // the merge cannot be counted ahead
    EXPECT_EQ(control.phases[1], WorkPhase::Preparing);
    // Three tests of 3000 orders with an opening and a closing row each: 3 * 3000 * 2 = 18000.
    EXPECT_EQ(control.totals[1], 18000);
    EXPECT_EQ(control.phases[2], WorkPhase::Replaying);
    EXPECT_GT(control.totals[2], 0);
    EXPECT_LE(control.totals[2], 18000);
    EXPECT_GE(control.lastDone, 16384);
    EXPECT_EQ(watched.table.index, plain.table.index);
    EXPECT_EQ(watched.summary.figures, plain.summary.figures);
}

struct StopCase {
    const char *name;
    std::optional<WorkPhase> stopAt;
};

TEST(WorkControl, ACancelStopsEachLongComputation)
{
    const TestSet tests = manyDeals();
    // Has to be finished before a control is installed, because the frequency and portfolio
    // analyses below take it as their input.
    const ResultOutput result = computeResult(tests, "5", "1000,00", nullptr);
    std::vector<std::int32_t> ticked{0, 1, 2};
    const StopCase cases[] = {{"at once", std::nullopt},
                              {"in the merge", WorkPhase::Sorting},
                              {"in the replay", WorkPhase::Replaying}};
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new control, since a raised flag is never lowered. The scope ends with
        // the loop body, so the next case does not start under a cancelled control.
        Control control(c.stopAt);
        WorkScope scope(&control);
        EXPECT_THROW(computeResult(tests, "5", "1000,00", nullptr), WorkCancelled);
    }
    {
        Control control(WorkPhase::Grouping);
        WorkScope scope(&control);
        EXPECT_THROW(frequencyAnalysis(result.closedDeals, Period::Day), WorkCancelled);
    }
    {
        Control control(WorkPhase::Analysing);
        WorkScope scope(&control);
        EXPECT_THROW(analyzePortfolio(result, ticked), WorkCancelled);
    }
    {
        Control control(WorkPhase::Preparing);
        WorkScope scope(&control);
        // The constructor itself does the preparing, so the cancel comes out of it and no search
        // object exists afterwards.
        EXPECT_THROW(PortfolioSearch(tests, "5", "1000,00"), WorkCancelled);
    }
    {
        // Stopped between combinations, on every thread of the search: no ranking.
        const PortfolioSearch search(tests, "5", "1000,00");
        // Created only after the search has been built: this control asks to stop from the start,
        // and the constructor would already throw under it.
        Control control(std::nullopt);
        WorkScope scope(&control);
        SearchRequest request;
        request.minSize = 1;
        request.maxSize = 3;
        EXPECT_THROW(search.run(request), WorkCancelled);
    }
}

TEST(WorkControl, AParallelLoopStopsHandingOutWorkAndThrowsOnItsCaller)
{
    Control control(std::nullopt);
    WorkScope scope(&control);
    std::atomic<int> ran{0};
    EXPECT_THROW(parallelFor(1000, [&](std::size_t) { ++ran; }), WorkCancelled);
    // The cancel is noticed before the first item is handed out, so not one of the 1000 calls
    // runs.
    EXPECT_EQ(ran, 0);
}

TEST(ParallelFor, AFailureOnAnyThreadReachesTheCaller)
{
    // Every call fails, so the helper fails too: it must not end the program.
    const std::size_t saved = parallelThreadSetting();
    // With two threads the caller and one helper share the loop. The setting is kept above and put
    // back at the end, as it would otherwise carry over to later tests.
    setParallelThreads(2);
    std::atomic<int> ran{0};
    EXPECT_THROW(parallelFor(1000,
                             [&](std::size_t i) {
                                 ++ran;
                                 throw ConversionError(QString::number(i));
                             }),
                 ConversionError);
    // The first failure stops the rest.
    EXPECT_LE(ran, 2);
    setParallelThreads(saved);
}

} // namespace
