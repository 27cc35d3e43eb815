/*
 * Checks the Monte Carlo runs, the challenge rules and the out-of-sample split, partly against the
 * ordinary replay and partly against results worked out by hand. Report rows are built as text and
 * loaded into a TestSet, which then goes both to computeResult or prepareReplay and to the code
 * under test. Because runs are compared with ==, often to the last bit, the generated profits and
 * seeds are chosen to give repeatable, exactly addable sums. Where a check could pass without
 * testing anything, a counter or a set of distinct values proves that the interesting case did
 * occur.
 */
#include "analysis/challenge.h"
#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "analysis/portfolioanalysis.h"
#include "analysis/preparedreplay.h"
#include "base/errors.h"
#include "base/workcontrol.h"
#include "parallelthreads.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reports/reportreader.h"
#include "reports/testset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace qv;
using namespace testreports;

namespace {

// Turns minutes counted from 2019.01.02 00:00 into a report time: 1500 gives day 2 + 1, hour 25 %
// 24 and minute 0, so "2019.01.03 01:00". The month is fixed, so minutes must stay below 43200 or
// the day would pass 31.
QString minuteText(int minute)
{
    return QStringLiteral("2019.01.%1 %2:%3")
        .arg(2 + minute / 1440, 2, 10, QChar(u'0'))
        .arg(minute / 60 % 24, 2, 10, QChar(u'0'))
        .arg(minute % 60, 2, 10, QChar(u'0'));
}

// Overlapping orders over a few days, so limits refuse some openings; profits in quarters,
// so 32-bit sums in any order are exact.
TestSet generatedTests(std::mt19937 &rng, int count)
{
    // The caller owns the generator and its state moves on here, so the number and order of the
    // rng() calls decide the data. Adding a draw changes every test generated after it.
    TestSet tests;
    for (int k = 0; k < count; ++k) {
        std::vector<std::pair<int, QString>> rows;
        const int orders = 15 + int(rng() % 30);
        for (int o = 0; o < orders; ++o) {
            const int open = int(rng() % 4000);
            // A close comes 1 to 600 minutes after its opening, never in the same minute, so
            // sorting by minute cannot put it first.
            const int close = open + 1 + int(rng() % 600);
            const QString ticket = QString::number(o + 1);
            // The draw 0..1599 becomes -170.00 to 229.75 in steps of 0.25. Two decimals write a
            // quarter exactly, so the text loses nothing.
            const QString profit = QString::number((int(rng() % 1600) - 680) / 4.0, 'f', 2);
            rows.push_back({open, openRow(minuteText(open), rng() % 2 ? "buy" : "sell", ticket)});
            rows.push_back({close, closeRow(minuteText(close), rng() % 3 ? "close" : "s/l", ticket, profit)});
        }
        // The rows were made order by order, but a report runs by time. The stable sort leaves
        // rows of the same minute in the order they were made, so the text does not depend on the
        // sort's implementation.
        std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList lines;
        for (const auto &r : rows)
            lines << r.second;
        tests.add(report(QStringLiteral("1000.00"), lines), QStringLiteral("g%1.htm").arg(k + 1));
    }
    return tests;
}

// Settings that change nothing in the replay: skipping is set to 0, and reorder and resample keep
// their defaults. The challenge is switched on with its default rules so that its result is
// compared too.
MonteCarloSettings plainSettings(int runs)
{
    MonteCarloSettings s;
    s.runs = runs;
    s.seed = 77;
    s.skipProbability = 0;
    s.challenge = ChallengeRules{};
    return s;
}

// Counts how many runs ended on each value of a figure. The keys are exact doubles, so this suits
// figures whose possible values are few and come out the same each time, such as sums of whole
// amounts.
std::map<double, int> countsOf(const MonteCarloOutcome &out, RunFigure f)
{
    std::map<double, int> counts;
    for (const MonteCarloRun &r : out.runs)
        ++counts[r[f].value_or(std::nan(""))];
    return counts;
}

// Takes a copy and levels the run number, the one field that must differ between otherwise equal
// runs, so that == compares the rest.
MonteCarloRun withoutIndex(MonteCarloRun r)
{
    r.index = 0;
    return r;
}

} // namespace

// Without skipping or drawing money, every run is the plain result, to the last bit.
TEST(MonteCarlo, WithoutSkipOrReorderEveryRunIsThePlainResult)
{
    std::mt19937 rng(5);
    TestSet sets[] = {exampleTests(), generatedTests(rng, 6)};
    // Counts the combinations of test set, limit and deposit, out of 12, in which the limit
    // refused at least one opening.
    int refusing = 0;
    for (TestSet &tests : sets) {
        for (const char *limit : {"1", "3", "100"}) {
            for (const char *deposit : {"1000,00", "250"}) {
                const QString what = QStringLiteral("limit %1 deposit %2").arg(limit, deposit);
                const ResultOutput plain = computeResult(tests, limit, deposit, nullptr);
                ASSERT_FALSE(plain.error) << what.toStdString();
                // Ticks every test by its index, so the analysis covers the same deals as the
                // Monte Carlo replay.
                std::vector<std::int32_t> ticked;
                for (int k = 0; k < tests.count(); ++k)
                    ticked.push_back(k);
                const PortfolioAnalysis a = analyzePortfolio(plain, ticked);
                const MonteCarlo mc(tests, limit, deposit);
                const MonteCarloOutcome out = mc.run(plainSettings(12));
                const MonteCarloRun &real = out.real;
                ASSERT_FALSE(real.error) << what.toStdString();
                EXPECT_EQ(real[RunFigure::NetProfit], plain.summary[Figure::NetProfit].value) << what.toStdString();
                EXPECT_EQ(real[RunFigure::MaxDrawdownPercent], plain.summary[Figure::MaxDrawdownPercent].value)
                    << what.toStdString();
                EXPECT_EQ(real[RunFigure::FinalBalance], plain.summary[Figure::FinalBalance].value)
                    << what.toStdString();
                // These three figures are not read from the plain summary but from the portfolio
                // analysis, so two separate computations have to agree with the run.
                EXPECT_EQ(real[RunFigure::MaxDrawdownMoney], a[Statistic::MaxDrawdownMoney]) << what.toStdString();
                EXPECT_EQ(real[RunFigure::RecoveryFactor], a[Statistic::RecoveryFactor]) << what.toStdString();
                EXPECT_EQ(real[RunFigure::LongestLosingRun], a[Statistic::LongestLosingRun]) << what.toStdString();
                std::int32_t accepted = 0, refused = 0;
                for (const TestAnalysis &t : a.tests) {
                    accepted += t.openingsAccepted;
                    refused += t.openingsRefused;
                }
                refusing += refused > 0;
                EXPECT_EQ(real[RunFigure::OpeningsAccepted], double(accepted)) << what.toStdString();
                EXPECT_EQ(real.closes, plain.closedCount()) << what.toStdString();
                // Paths are stored as 32-bit floats, so the final balance is narrowed the same way
                // before it is compared.
                EXPECT_EQ(real.path.back(), float(*plain.summary[Figure::FinalBalance].value)) << what.toStdString();
                ASSERT_EQ(out.runs.size(), 12u);
                for (const MonteCarloRun &r : out.runs)
                    EXPECT_EQ(withoutIndex(r), withoutIndex(real)) << what.toStdString() << " run " << r.index;
                const MonteCarloSummary s = summarizeMonteCarlo(out.runs, plainSettings(12));
                for (const RunFigureInfo &info : runFigureTable()) {
                    // With 12 identical runs, whichever run a confidence level picks holds the
                    // same value, and so does the best one. The comparison is between optionals,
                    // so a figure without a value must stay without one.
                    EXPECT_EQ(s.figures[std::size_t(info.figure)].levels[0], real[info.figure]) << info.key;
                    EXPECT_EQ(s.figures[std::size_t(info.figure)].best, real[info.figure]) << info.key;
                }
            }
        }
    }
    EXPECT_GT(refusing, 3); // the limits did refuse openings
}

// The runs' account figures and the replay go through one arithmetic: over the plain result's
// closes, in its order, the 32-bit figures come out bit for bit as the result's, and where the
// result stops on its arithmetic the runs' figures stop with the same message.
TEST(MonteCarlo, AccountFiguresAreTheReplaysArithmetic)
{
    // One profit of this size still fits a 32-bit float, whose largest value is about 3.4e38, but
    // two of them added together do not. That makes the difference between the last two cases
    // below.
    const QString huge = QStringLiteral("300000000000000000000000000000000000000.00");
    struct Case {
        QString deposit;
        QStringList profits;
    } cases[] = {
        {"1000,00", {"10.10", "-20.33", "0.07", "-989.99", "5.55", "1.01"}}, // sums a float rounds
        {"1000,00", {"-1000.00", "-0.01", "2.50", "0.00"}},                   // to 0 and below
        {"0", {"-3.30", "7.77", "-0.01"}},                                    // a peak of 0
        {"0", {"5.00", "-5.00", "-1.00"}},
        {"1000,00", {huge, "-1.00", huge}}, // the balance overflows
        {"1000,00", {huge, "-1.00"}},
    };
    // Both ways out of the try block are counted, because a loop that only ever finished, or only
    // ever stopped, would leave half of the comparison untested.
    int stopped = 0, finished = 0;
    for (const Case &c : cases) {
        const std::string what = c.deposit.toStdString() + " " + c.profits.join(u' ').toStdString();
        QStringList rows;
        for (int k = 0; k < c.profits.size(); ++k) {
            const QString ticket = QString::number(k + 1);
            // Position k opens at minute 60k and closes at 60k + 30, before the next one opens.
            // Nothing overlaps, so the limit of 5 never bites and the closes follow the order of
            // the profits.
            rows << openRow(minuteText(60 * k), "buy", ticket)
                 << closeRow(minuteText(60 * k + 30), "close", ticket, c.profits[k]);
        }
        TestSet tests;
        tests.add(report("1000.00", rows), "a.htm");
        const ResultOutput plain = computeResult(tests, "5", c.deposit, nullptr);
        // The prepared deals are the very money the replay reads; one position at a time, so
        // every close is accepted in deal order.
        const PreparedReplay replay = prepareReplay(tests, "5", c.deposit);
        // Only closing deals carry a result into the account, so the openings are left out. The
        // money keeps the long double type of the prepared deals, since narrowing it here would
        // round before the arithmetic under test does.
        std::vector<long double> profits;
        for (std::size_t i = 0; i < replay.deals.size(); ++i)
            if (replay.deals.kind[i] == DealKind::Closing)
                profits.push_back(replay.deals.profit[i]);
        ASSERT_EQ(profits.size(), std::size_t(c.profits.size())) << what;
        std::vector<float> balances;
        MonteCarloRun run;
        try {
            // Fills balances and the figures of run, or throws PlatformError when the arithmetic
            // stops. The lines after it therefore hold only for a finished account, and the plain
            // result must then be free of errors as well.
            accountFigures(replay.terms.deposit, profits, 0, balances, run);
            ++finished;
            ASSERT_FALSE(plain.error) << what << ": " << plain.error->toStdString();
            EXPECT_EQ(run[RunFigure::NetProfit], plain.summary[Figure::NetProfit].value) << what;
            EXPECT_EQ(run[RunFigure::MaxDrawdownPercent], plain.summary[Figure::MaxDrawdownPercent].value) << what;
            EXPECT_EQ(run[RunFigure::FinalBalance], plain.summary[Figure::FinalBalance].value) << what;
            EXPECT_EQ(balances.back(), float(*plain.summary[Figure::FinalBalance].value)) << what;
        } catch (const PlatformError &e) {
            ++stopped;
            // The plain result reports the same stop as a stored message instead of an exception,
            // so it has to be present before it is dereferenced.
            ASSERT_TRUE(plain.error) << what;
            EXPECT_EQ(e.message(), *plain.error) << what;
        }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(finished, 0);
}

// Two tests with one position each, the second opening while the first is open, limit 1:
// the first is kept with 1 - p; when it is skipped the second comes in (p(1 - p)); both are
// skipped with p². The observed shares of 20,000 runs must lie within 5 standard deviations
// (at most 0.016) of these.
TEST(MonteCarlo, SkippedOpeningsFreeTheLimitWithTheWorkedOutProbabilities)
{
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 12:00", "close", "1", "10.00")}),
              "a.htm");
    tests.add(report("1000.00",
                     {openRow("2019.01.02 11:00", "sell", "1"), closeRow("2019.01.02 13:00", "close", "1", "-5.00")}),
              "b.htm");
    const MonteCarlo mc(tests, "1", "1000,00");
    // Positions are counted before the limit is applied: there are two here, although limit 1
    // never accepts both in one run.
    EXPECT_EQ(mc.positions(), 2u);
    MonteCarloSettings s;
    s.runs = 20000;
    s.seed = 2026;
    s.skipProbability = 0.3;
    // The losing test alone takes 1000 down to exactly 995, so this level also checks that a
    // balance equal to it counts as ruin. With the winner the balance is 1010 and never comes near
    // it.
    s.ruinLevel = 995;
    const MonteCarloOutcome out = mc.run(s);
    // The real run skips nothing: the first position takes the only place, the second is refused,
    // and 10 remains.
    EXPECT_EQ(out.real[RunFigure::NetProfit], 10.0);
    const std::map<double, int> net = countsOf(out, RunFigure::NetProfit);
    // Must hold before the at() calls below, which throw on a missing key. With p = 0.3 the
    // expected shares are 0.7 for 10, 0.21 for -5 and 0.09 for 0.
    ASSERT_EQ(net.size(), 3u);
    const double n = s.runs;
    const double p = s.skipProbability;
    // The variance of a share is q(1 - q)/n, and q(1 - q) is never above 0.25. For 20,000 runs
    // this gives about 0.0177, which is at least five standard deviations for each of the three
    // shares.
    const double tolerance = 5 * std::sqrt(0.25 / n);
    EXPECT_NEAR(net.at(10.0) / n, 1 - p, tolerance);
    EXPECT_NEAR(net.at(-5.0) / n, p * (1 - p), tolerance);
    EXPECT_NEAR(net.at(0.0) / n, p * p, tolerance);
    // One opening unless both were skipped.
    const std::map<double, int> openings = countsOf(out, RunFigure::OpeningsAccepted);
    EXPECT_EQ(openings.at(1.0), net.at(10.0) + net.at(-5.0));
    EXPECT_EQ(openings.at(0.0), net.at(0.0));
    // Ruined exactly in the runs the losing test came in.
    const MonteCarloSummary sum = summarizeMonteCarlo(out.runs, s);
    EXPECT_DOUBLE_EQ(sum.ruinProbability, net.at(-5.0) / n);
    EXPECT_EQ(sum.runs, s.runs);
    EXPECT_EQ(sum.aborted, 0);
}

// A rolled-over position goes whole: its "swap open" never opens on its own.
TEST(MonteCarlo, ARolledOverPositionIsSkippedWhole)
{
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.02 10:00", "buy", "9"), closeRow("2019.01.02 23:59", "swap close", "9", "2.00"),
                      openRow("2019.01.02 23:59", "swap open", "10"),
                      closeRow("2019.01.03 12:00", "close", "10", "5.00")}),
              "roll.htm");
    tests.add(report("1000.00",
                     {openRow("2019.01.02 11:00", "buy", "1"), closeRow("2019.01.02 12:00", "close", "1", "-1.00")}),
              "other.htm");
    const MonteCarlo mc(tests, "5", "1000,00");
    // The report holds three openings but only two positions, as tickets 9 and 10 are one position
    // carried over midnight.
    EXPECT_EQ(mc.positions(), 2u);
    MonteCarloSettings s;
    s.runs = 400;
    s.skipProbability = 0.5;
    const MonteCarloOutcome out = mc.run(s);
    // Accepted openings are counted singly, so the rolled-over position adds two and the other
    // test one.
    EXPECT_EQ(out.real[RunFigure::OpeningsAccepted], 3.0);
    const std::map<double, int> net = countsOf(out, RunFigure::NetProfit);
    // With a skip probability of 0.5 each of the four outcomes is expected in about 100 of the 400
    // runs, so all of them turn up.
    EXPECT_EQ(net.size(), 4u); // 7 - 1, 7, -1, 0: never 2 or 5 alone
    for (const auto &[value, count] : net)
        EXPECT_TRUE(value == 6 || value == 7 || value == -1 || value == 0) << value;
    for (const MonteCarloRun &r : out.runs) {
        const double o = *r[RunFigure::OpeningsAccepted];
        const double v = *r[RunFigure::NetProfit];
        // Ties the number of openings to the net: 6 needs all three, 7 the two of the rolled-over
        // position, -1 the single one, and 0 none.
        EXPECT_EQ(o, (v == 6 ? 3 : v == 7 ? 2 : v == -1 ? 1 : 0)) << r.index;
    }
}

// The same seed gives the same runs whatever the thread count, a shard holds exactly its
// slice of them, and another seed gives other runs.
TEST(MonteCarlo, SameSeedSameRunsAcrossThreadsAndShards)
{
    std::mt19937 rng(9);
    const TestSet tests = generatedTests(rng, 5);
    const MonteCarlo mc(tests, "3", "1000,00");
    struct Case {
        bool reorder, resample;
        double skip;
    } cases[] = {{false, false, 0.2}, {true, false, 0.1}, {false, true, 0}, {true, true, 0.5}};
    for (const Case &c : cases) {
        MonteCarloSettings s;
        s.runs = 60;
        s.seed = 12345;
        s.skipProbability = c.skip;
        s.reorder = c.reorder;
        s.resample = c.resample;
        s.pathPoints = 25;
        s.challenge = ChallengeRules{};
        // The thread setting is a local object, so the run has to happen inside the lambda while
        // that object is alive.
        const auto runOn = [&](std::size_t threads) {
            const ParallelThreads setting(threads);
            return mc.run(s);
        };
        const MonteCarloOutcome one = runOn(1);
        const MonteCarloOutcome three = runOn(3);
        ASSERT_EQ(one.runs, three.runs);
        EXPECT_EQ(one.real, three.real);
        // Equal results across threads would prove little if all the runs were alike, so more than
        // 5 different drawdowns are required among the 60 runs.
        std::set<double> distinct;
        for (const MonteCarloRun &r : one.runs) {
            distinct.insert(*r[RunFigure::MaxDrawdownMoney]);
            // The path holds the starting balance and then the 25 points asked for.
            EXPECT_EQ(r.path.size(), 26u);
        }
        EXPECT_GT(distinct.size(), 5u) << c.skip;

        std::vector<MonteCarloRun> merged;
        // Half-open ranges of 20, 17 and 23 runs that cover 0 to 59 without gap or overlap. They
        // are run out of order on purpose, so a shard cannot rely on the runs before it having
        // been made.
        for (auto [first, last] : {std::pair{40, 60}, std::pair{0, 17}, std::pair{17, 40}}) {
            MonteCarloSettings part = s;
            part.firstRun = first;
            part.lastRun = last;
            const MonteCarloOutcome o = mc.run(part);
            ASSERT_EQ(o.runs.size(), std::size_t(last - first));
            // The index is the run's number in the whole series, not its place in the shard. The
            // sort below needs this to restore the order.
            EXPECT_EQ(o.runs.front().index, first);
            merged.insert(merged.end(), o.runs.begin(), o.runs.end());
        }
        std::sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) { return a.index < b.index; });
        EXPECT_EQ(merged, one.runs);

        // Moves the seed by just one, so even neighbouring seeds must lead to different runs.
        s.seed = 12346;
        const MonteCarloOutcome other = mc.run(s);
        EXPECT_NE(other.runs, one.runs);
    }
}

// Reordering keeps the set of results: net profit and final balance stay (quarter profits
// add exactly), the path and the drawdowns move. Resampling keeps the count of closes.
TEST(MonteCarlo, ReorderKeepsTheResultsResampleKeepsTheirCount)
{
    std::mt19937 rng(11);
    const TestSet tests = generatedTests(rng, 4);
    const MonteCarlo mc(tests, "2", "5000");
    MonteCarloSettings s;
    s.runs = 50;
    s.skipProbability = 0;
    s.reorder = true;
    const MonteCarloOutcome re = mc.run(s);
    std::set<double> drawdowns;
    for (const MonteCarloRun &r : re.runs) {
        EXPECT_EQ(r[RunFigure::NetProfit], re.real[RunFigure::NetProfit]);
        EXPECT_EQ(r[RunFigure::FinalBalance], re.real[RunFigure::FinalBalance]);
        EXPECT_EQ(r[RunFigure::OpeningsAccepted], re.real[RunFigure::OpeningsAccepted]);
        EXPECT_EQ(r.closes, re.real.closes);
        drawdowns.insert(*r[RunFigure::MaxDrawdownPercent]);
    }
    // If the order were not really changed, the equalities above would hold trivially; the varying
    // drawdowns show that it was.
    EXPECT_GT(drawdowns.size(), 10u);
    // Cleared so that the second half tests resampling by itself.
    s.reorder = false;
    s.resample = true;
    const MonteCarloOutcome rs = mc.run(s);
    std::set<double> nets;
    for (const MonteCarloRun &r : rs.runs) {
        EXPECT_EQ(r.closes, rs.real.closes);
        nets.insert(*r[RunFigure::NetProfit]);
    }
    // Drawing can take one result twice and leave out another, so the net changes from run to run
    // even though the number of closes does not.
    EXPECT_GT(nets.size(), 10u);
}

TEST(MonteCarlo, ACancelStopsTheRuns)
{
    // Asks for the cancel from within the work: once progress reports 3 or more runs done,
    // cancelRequested answers true. The flag is atomic because runs can be spread over several
    // threads.
    class Stop : public WorkControl {
    public:
        bool cancelRequested() const override { return stop; }
        void phase(WorkPhase, std::int64_t) override {}
        void progress(std::int64_t done) override { stop = stop || done >= 3; }
        std::atomic<bool> stop{false};
    } control;
    std::mt19937 rng(4);
    const TestSet tests = generatedTests(rng, 3);
    const MonteCarlo mc(tests, "5", "1000,00");
    MonteCarloSettings s;
    // Far more runs than the three that trigger the stop, so the cancel arrives long before the
    // work could finish.
    s.runs = 100000;
    // Makes control the one the run consults, so it must exist before run is called. It is
    // declared after control and is therefore destroyed first.
    const WorkScope scope(&control);
    EXPECT_THROW(mc.run(s), WorkCancelled);
}

// A replay that stops is left out and counted; nothing ticked stops every run.
TEST(MonteCarlo, RunsStoppedByTheReplayAreCountedApart)
{
    // The profit "abc" cannot be read as money, so a replay that takes this position stops, while
    // one that skips it goes through with the good test alone or with nothing.
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 12:00", "close", "1", "abc")}),
              "bad.htm");
    tests.add(report("1000.00",
                     {openRow("2019.01.02 11:00", "sell", "1"), closeRow("2019.01.02 13:00", "close", "1", "4.00")}),
              "good.htm");
    MonteCarloSettings s;
    s.runs = 300;
    s.skipProbability = 0.5;
    const MonteCarlo mc(tests, "5", "1000,00");
    const MonteCarloOutcome out = mc.run(s);
    // The real run skips nothing, so it always meets the unreadable profit.
    EXPECT_TRUE(out.real.error);
    const MonteCarloSummary sum = summarizeMonteCarlo(out.runs, s);
    // About 150 of the 300 runs are expected on each side, so a bound of 100 leaves ample room for
    // chance.
    EXPECT_GT(sum.aborted, 100);
    EXPECT_GT(sum.runs, 100);
    EXPECT_EQ(sum.aborted + sum.runs, 300);
    // Either a run has no error or it has the very message of the real run; any other message
    // fails the check.
    for (const MonteCarloRun &r : out.runs)
        EXPECT_EQ(r.error.has_value(), r.error == out.real.error);

    TestSet none;
    const MonteCarlo empty(none, "5", "1000,00");
    const MonteCarloOutcome e = empty.run(s);
    EXPECT_TRUE(e.real.error);
    EXPECT_EQ(summarizeMonteCarlo(e.runs, s).aborted, 300);
}

// Confidence levels on hand-made runs: best first, level c is run ⌈c·N/100⌉.
TEST(MonteCarlo, LevelsMeanWorstBestAndFanOnHandMadeRuns)
{
    std::vector<MonteCarloRun> runs;
    // The greater the net, the smaller the drawdown: run 1 is the best in both and run 0 the
    // worst. This shows whether the ordering respects that a large net is good and a large
    // drawdown is bad.
    const double nets[] = {10, 40, 20, 30};
    const double drawdowns[] = {4, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
        MonteCarloRun r;
        r.index = k;
        r.figures[std::size_t(RunFigure::NetProfit)] = nets[k];
        r.figures[std::size_t(RunFigure::MaxDrawdownPercent)] = drawdowns[k];
        // Run 1 gets no recovery factor; the others get their index, that is 0, 2 and 3.
        r.figures[std::size_t(RunFigure::RecoveryFactor)] = k == 1 ? std::nullopt : std::optional<double>(k);
        r.path = {100, float(100 + nets[k])};
        r.ruined = k == 0;
        runs.push_back(r);
    }
    // A run with an error must be left out of every figure, the fan and the ruin share, and only
    // raise the aborted count.
    MonteCarloRun stopped;
    stopped.error = QStringLiteral("x");
    runs.push_back(stopped);
    const MonteCarloSummary s = summarizeMonteCarlo(runs, MonteCarloSettings{});
    EXPECT_EQ(s.runs, 4);
    EXPECT_EQ(s.aborted, 1);
    const FigureLevels &net = s.figures[std::size_t(RunFigure::NetProfit)];
    // Best first the nets are 40 30 20 10. The first level falls on the 2nd of 4 runs, the second
    // on the 3rd, and the other three round up to the 4th.
    const std::array<std::optional<double>, 5> netLevels{30, 20, 10, 10, 10};
    EXPECT_EQ(net.levels, netLevels);
    EXPECT_EQ(net.mean, 25);
    EXPECT_EQ(net.best, 40);
    EXPECT_EQ(net.worst, 10);
    const FigureLevels &dd = s.figures[std::size_t(RunFigure::MaxDrawdownPercent)];
    // For drawdowns the smallest is best, so the order is 1 2 3 4 and the same places give 2, 3,
    // 4, 4, 4.
    const std::array<std::optional<double>, 5> ddLevels{2, 3, 4, 4, 4};
    EXPECT_EQ(dd.levels, ddLevels);
    EXPECT_EQ(dd.best, 1);
    EXPECT_EQ(dd.worst, 4);
    // Without a value after every value: 3, 2, 0, none.
    const FigureLevels &rf = s.figures[std::size_t(RunFigure::RecoveryFactor)];
    EXPECT_EQ(rf.levels[0], 2);
    // The 4th place belongs to the run without a value, so the level has none either. Worst and
    // mean look only at values that exist: worst is 0, and the mean is (0 + 2 + 3) / 3.
    EXPECT_EQ(rf.levels[2], std::nullopt);
    EXPECT_EQ(rf.worst, 0);
    EXPECT_EQ(rf.mean, 5.0 / 3);
    // One ruined run out of the four that finished; counting the stopped one would give 0.2.
    EXPECT_DOUBLE_EQ(s.ruinProbability, 0.25);
    // Fan, lowest first: 110 120 130 140: 5 % -> 1st, 25 % -> 1st, 50 % -> 2nd, 75 % -> 3rd, 95 % -> 4th.
    EXPECT_EQ(s.fan[0], (std::vector<double>{100, 110}));
    EXPECT_EQ(s.fan[1], (std::vector<double>{100, 110}));
    EXPECT_EQ(s.fan[2], (std::vector<double>{100, 120}));
    EXPECT_EQ(s.fan[3], (std::vector<double>{100, 130}));
    EXPECT_EQ(s.fan[4], (std::vector<double>{100, 140}));
}

TEST(MonteCarlo, StreamsAreFixedNumbers)
{
    // The stream of a run is a pure function of (seed, index): these must never change, or
    // saved seeds give other results.
    EXPECT_NE(runSeed(1, 0), runSeed(1, 1));
    EXPECT_NE(runSeed(1, 0), runSeed(2, 0));
    EXPECT_EQ(runSeed(1, 5), runSeed(1, 5));
    EXPECT_EQ(unitInterval(0), 0.0);
    // The result must stay below 1. Simply dividing the largest 64-bit number by 2^64 as doubles
    // would round up to exactly 1.0.
    EXPECT_LT(unitInterval(~std::uint64_t(0)), 1.0);
    // The whole 64-bit range is spread over 0 to 9 in order, so the largest input lands on the
    // last index. A plain remainder would give 5 here.
    EXPECT_EQ(boundedIndex(~std::uint64_t(0), 10), 9u);
    EXPECT_EQ(boundedIndex(0, 10), 0u);
}

// One account history and its verdict. Balances and days run in parallel, one entry per close,
// with the balance after that close and its day number. The deposit is not among them. The
// expected result holds the outcome, the rule broken and the deciding day, which is 0 when nothing
// was decided.
struct ChallengeCase {
    const char *what;
    ChallengeRules rules;
    std::vector<float> balances;
    std::vector<std::int32_t> days;
    ChallengeResult expected;
};

// Deposit 1000: target 1100, total loss floor 900, daily loss 5 % of the day's opening.
TEST(Challenge, HandMadeBalancePaths)
{
    // Each variant below changes a single rule of the defaults, so a failing row points to that
    // rule.
    const ChallengeRules base;
    ChallengeRules limit2 = base;
    limit2.dayLimit = 2;
    ChallengeRules limit10 = base;
    limit10.dayLimit = 10;
    ChallengeRules min2 = base;
    min2.minTradingDays = 2;
    ChallengeRules min3 = base;
    min3.minTradingDays = 3;
    using O = ChallengeOutcome;
    using R = ChallengeRule;
    // Reaching a floor already counts as a loss. A day that opens at 1080 has its floor at 1080 *
    // 0.95 = 1026, so 1026 fails and 1027 does not. In the total loss row, day 3 opens at 930 with
    // a daily floor of 883.5, so 900 breaks only the total floor. The first event in the sequence
    // decides, and later balances do not change it.
    const ChallengeCase cases[] = {
        {"target, then the daily loss the same day", base, {1060, 1100, 1000}, {1, 1, 1}, {O::Passed, R::None, 1}},
        {"the daily loss first, the target later", base, {960, 950, 1100}, {1, 1, 2}, {O::Failed, R::DailyLoss, 1}},
        {"total loss from the deposit, not the day", base, {960, 930, 900}, {1, 2, 3}, {O::Failed, R::TotalLoss, 3}},
        {"daily loss from the day's opening balance", base, {1080, 1030, 1026}, {1, 2, 2}, {O::Failed, R::DailyLoss, 2}},
        {"just above the daily floor", base, {1080, 1027}, {1, 2}, {O::NotReached, R::None, 0}},
        {"a close after the day limit", limit2, {1050, 1100}, {1, 3}, {O::Failed, R::DayLimit, 3}},
        {"the target on the last day of the limit", limit2, {1050, 1100}, {1, 2}, {O::Passed, R::None, 2}},
        {"the data ends inside the limit", limit10, {1050}, {1}, {O::NotReached, R::None, 0}},
        {"the target before the minimum days", min2, {1100, 1120, 1110}, {1, 1, 2}, {O::Passed, R::None, 2}},
        {"the minimum days never met", min3, {1100, 1150}, {1, 2}, {O::NotReached, R::None, 0}},
        {"no closes", base, {}, {}, {O::NotReached, R::None, 0}},
    };
    for (const ChallengeCase &c : cases)
        EXPECT_EQ(evaluateChallenge(c.rules, 1000, c.balances, c.days), c.expected) << c.what;
}

// Each share is taken over all eight results, so the five shares add up to 1. The median uses only
// the days of passed runs: for 3 4 6 9 it is the average of the middle two, 5.
TEST(Challenge, OddsAndMedianDaysToPass)
{
    using O = ChallengeOutcome;
    using R = ChallengeRule;
    const std::vector<ChallengeResult> results{{O::Passed, R::None, 4},      {O::Passed, R::None, 9},
                                               {O::Failed, R::DailyLoss, 2}, {O::Failed, R::TotalLoss, 5},
                                               {O::Passed, R::None, 6},      {O::Passed, R::None, 3},
                                               {O::NotReached, R::None, 0},  {O::Failed, R::DayLimit, 31}};
    const ChallengeOdds odds = challengeOdds(results);
    EXPECT_EQ(odds.runs, 8);
    EXPECT_DOUBLE_EQ(odds.passed, 0.5);
    EXPECT_DOUBLE_EQ(odds.failedDailyLoss, 0.125);
    EXPECT_DOUBLE_EQ(odds.failedTotalLoss, 0.125);
    EXPECT_DOUBLE_EQ(odds.failedDayLimit, 0.125);
    EXPECT_DOUBLE_EQ(odds.notReached, 0.125);
    EXPECT_EQ(odds.medianDaysToPass, 5.0);                                       // 3 4 6 9
    // The first three results contain two passes, on days 4 and 9, and a failure whose day 2 must
    // not enter the median.
    EXPECT_EQ(challengeOdds(std::span(results).first(3)).medianDaysToPass, 6.5); // 4 9
    // The last two results include no pass, so there is no median to give, rather than a 0.
    EXPECT_FALSE(challengeOdds(std::span(results).subspan(6)).medianDaysToPass);
}

// The challenge through the replay: calendar days count from the first deal's date.
TEST(Challenge, DaysCountFromTheFirstDealThroughTheReplay)
{
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.30 10:00", "buy", "1"), closeRow("2019.01.31 12:00", "close", "1", "60.00"),
                      openRow("2019.02.01 10:00", "buy", "2"), closeRow("2019.02.02 12:00", "close", "2", "50.00")}),
              "a.htm");
    MonteCarloSettings s = plainSettings(3);
    const MonteCarlo mc(tests, "5", "1000,00");
    // January 30 is day 1, so February 2 is day 4 across the month's end, and days without a close
    // count too. The balance goes from 1060 on day 2 to 1110 on day 4, where it passes the target
    // of 1100.
    EXPECT_EQ(mc.run(s).real.challenge, (ChallengeResult{ChallengeOutcome::Passed, ChallengeRule::None, 4}));
    // The last close is now on day 4, after the limit, so the run fails although that close
    // reaches the target. The same MonteCarlo object serves both runs, as the rules come with the
    // settings.
    s.challenge->dayLimit = 3;
    const MonteCarloOutcome out = mc.run(s);
    EXPECT_EQ(out.real.challenge, (ChallengeResult{ChallengeOutcome::Failed, ChallengeRule::DayLimit, 4}));
    for (const MonteCarloRun &r : out.runs)
        EXPECT_EQ(r.challenge, out.real.challenge);
}

// The split: a position opened before the date stays before wholly; the parts' nets and
// deal counts add up to the whole (cent profits add exactly), each part's path starts at
// the deposit.
TEST(OutOfSample, PartsAddUpToTheWholeAndPositionsStayWhole)
{
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 12:00", "close", "1", "10.50"),
                      openRow("2019.01.04 23:00", "buy", "2"), closeRow("2019.01.05 01:00", "close", "2", "-4.25"),
                      openRow("2019.01.05 10:00", "sell", "3"), closeRow("2019.01.06 10:00", "close", "3", "-30.00"),
                      openRow("2019.01.07 10:00", "sell", "4"), closeRow("2019.01.07 11:00", "close", "4", "8.00")}),
              "a.htm");
    const OutOfSample split = outOfSample(tests, "5", "1000,00", *splitDate("2019.01.05"));
    ASSERT_FALSE(split.error);
    // Position 2 opens on January 4 and closes on the split date itself, yet both its deals belong
    // to the part before. Two positions of two deals each fall on either side.
    EXPECT_EQ(split.before.deals, 4);
    EXPECT_EQ(split.after.deals, 4);
    EXPECT_EQ(split.before.openings, 2);
    EXPECT_EQ(split.before.figures[RunFigure::NetProfit], 6.25);
    // The later part starts again from 1000: -30 takes it to 970, which is the drawdown of 30, and
    // +8 brings it to 978.
    EXPECT_EQ(split.after.figures[RunFigure::NetProfit], -22.0);
    EXPECT_EQ(split.after.figures[RunFigure::FinalBalance], 978.0);
    EXPECT_EQ(split.after.figures[RunFigure::MaxDrawdownMoney], 30.0);
    EXPECT_EQ(split.before.profitFactor, 10.5 / 4.25);

    std::mt19937 rng(21);
    const TestSet generated = generatedTests(rng, 5);
    const ResultOutput plain = computeResult(generated, "3", "1000,00", nullptr);
    const PreparedReplay whole = prepareReplay(generated, "3", "1000,00");
    // The first date lies before all generated deals and the last one after them, so one part is
    // empty. An empty part must still give no error and a net profit that can be dereferenced.
    for (const char *date : {"2019.01.01", "2019.01.03", "2019.01.04", "2030.01.01"}) {
        const OutOfSample s = outOfSample(whole, *splitDate(date));
        ASSERT_FALSE(s.error) << date;
        EXPECT_EQ(s.before.deals + s.after.deals, std::int32_t(plain.table.size())) << date;
        // Closes exist only for accepted openings, so the split must not let in positions that the
        // limit of 3 refused in the whole replay.
        EXPECT_EQ(s.before.figures.closes + s.after.figures.closes, plain.closedCount()) << date;
        EXPECT_EQ(*s.before.figures[RunFigure::NetProfit] + *s.after.figures[RunFigure::NetProfit],
                  *plain.summary[Figure::NetProfit].value)
            << date;
    }
    // A date must have the full two-digit form and exist in the calendar; otherwise splitDate
    // returns nothing.
    EXPECT_FALSE(splitDate("2019.1.05"));
    EXPECT_FALSE(splitDate("2019.02.30"));
}
