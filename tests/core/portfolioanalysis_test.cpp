/*
 * Checks the statistics, per-test shares, correlations and equity lines computed for a set of
 * tests replayed as one account. Each case builds report rows with trade, adds them to an
 * Analysed, and calls run, which replays the ticked tests and then analyses the outcome. Most
 * expectations come from small hand-worked accounts, above all the four closes of
 * twoTestsThreeDays. The last two cases use thousands of rows and several thread counts to show
 * that splitting the work into blocks does not change the days or their sums.
 */
#include "analysis/portfolioanalysis.h"
#include "parallelthreads.h"
#include "reportbuilder.h"

#include <QDate>

#include <cmath>
#include <gtest/gtest.h>

using namespace qv;
using namespace testreports;

namespace {

// The deposit each report starts from; the equity check near the end subtracts the same 10000 from
// the balance chart, so both must change together.
const QString D = QStringLiteral("10000.00");

// An opening and its close, the close `profit` on `closeTime`.
QStringList trade(const QString &openTime, const QString &closeTime, const QString &ticket, const QString &profit)
{
    // The shared ticket is what ties the close to its opening, so tickets must differ between the
    // trades of one report. They may repeat across reports.
    return {openRow(openTime, QStringLiteral("buy"), ticket),
            closeRow(closeTime, QStringLiteral("close"), ticket, profit)};
}

// Holds the inputs and both results together. Reports are added first and then run is called;
// adding more afterwards leaves out and a as they were until the next run.
struct Analysed {
    TestSet tests;
    ResultOutput out;
    PortfolioAnalysis a;
    std::vector<std::int32_t> ticked;

    // Names the reports r1.htm, r2.htm and so on from the current count, so each gets a distinct
    // name. An unticked report stays in the set and keeps its slot.
    void add(const QStringList &rows, bool tick = true)
    {
        const int k = tests.add(report(D, rows), QStringLiteral("r%1.htm").arg(tests.count() + 1));
        tests.setTicked(k, tick);
    }
    // May be called repeatedly on the same reports. The returned reference is to the member a, so
    // the next run overwrites what it shows.
    const PortfolioAnalysis &run(const QString &limit = QStringLiteral("5"))
    {
        out = computeResult(tests, limit, QStringLiteral("1000,00"), nullptr);
        // Without clearing, a second run would list each slot twice.
        ticked.clear();
        for (int k = 0; k < tests.count(); ++k)
            if (tests.ticked(k))
                ticked.push_back(k);
        // Needs the fresh replay result in out and the ticked slots in ascending order, which the
        // loop above provides.
        a = analyzePortfolio(out, ticked);
        return a;
    }
};

// Two tests over three days. Closes in time: T1 +100, T2 -30 (day 1), T1 -40 (day 2),
// T2 +50 (day 3). Account: 100, 70, 30, 80.
Analysed twoTestsThreeDays()
{
    Analysed r;
    r.add(trade("2019.01.02 10:00", "2019.01.02 10:30", "1", "100.00")
          + trade("2019.01.03 10:00", "2019.01.03 11:00", "2", "-40.00"));
    r.add(trade("2019.01.02 10:05", "2019.01.02 11:00", "1", "-30.00")
          + trade("2019.01.03 09:00", "2019.01.04 10:00", "2", "50.00"));
    r.run();
    return r;
}

// The check on presence returns from this helper before an empty value could be dereferenced, but
// the calling test goes on. Two empty values count as equal. The tolerance is relative for
// magnitudes above 1 and a fixed 1e-9 below.
void expectValue(std::optional<double> actual, std::optional<double> expected, const char *what)
{
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9 * std::max(1.0, std::abs(*expected))) << what;
    }
}

} // namespace

TEST(PortfolioAnalysis, StatisticsOfTheCombinedAccount)
{
    const Analysed r = twoTestsThreeDays();
    ASSERT_FALSE(r.out.error);
    // Daily account results 70, -40, 50: mean 80/3, squared deviations sum 20600/3.
    const double mean = 80.0 / 3;
    // The sample deviation divides by the number of days less one, here 2. The deviations from
    // 80/3 are 130/3, -200/3 and 70/3, whose squares add up to 20600/3.
    const double sd = std::sqrt(20600.0 / 3 / 2);
    // Runs and drawdown follow the closes of all tests in time order. The -30 of one test and the
    // -40 of the other are neighbours, which makes a losing run of 2 and a fall from 100 to 30,
    // although neither test alone loses twice.
    const struct {
        Statistic s;
        std::optional<double> expected;
    } cases[] = {
        {Statistic::ClosingDeals, 4},
        {Statistic::MaxDrawdownMoney, 70}, // peak 100, low 30
        {Statistic::RecoveryFactor, 80.0 / 70},
        {Statistic::ProfitFactor, 150.0 / 70},
        {Statistic::ExpectedPayoff, 20},
        {Statistic::AverageProfit, 75},
        {Statistic::AverageLoss, -35},
        {Statistic::LargestProfit, 100},
        {Statistic::LargestLoss, -40},
        {Statistic::LongestWinningRun, 1},
        {Statistic::LongestLosingRun, 2},
        {Statistic::TradingDays, 3},
        {Statistic::SharpeRatio, mean / sd * std::sqrt(252.0)},
    };
    // The table is indexed by the enum's value, so its rows must stay in the order of Statistic
    // for the failure labels to name the right one.
    for (const auto &c : cases)
        expectValue(r.a[c.s], c.expected, statisticTable()[std::size_t(c.s)].key);
    EXPECT_EQ(r.a.days, (QStringList{"2019.01.02", "2019.01.03", "2019.01.04"}));
}

TEST(PortfolioAnalysis, EachTestsPartAddsUpToTheAccount)
{
    const Analysed r = twoTestsThreeDays();
    ASSERT_EQ(r.a.tests.size(), 2u);
    const TestAnalysis &t1 = r.a.tests[0];
    const TestAnalysis &t2 = r.a.tests[1];
    EXPECT_EQ(t1.slot, 0);
    // Deal rows count openings and closes alike, so two trades make four.
    EXPECT_EQ(t1.dealRows, 4);
    EXPECT_EQ(t1.openingsAccepted, 2);
    EXPECT_EQ(t1.openingsRefused, 0);
    EXPECT_EQ(t1.closingDeals, 2);
    EXPECT_DOUBLE_EQ(t1.netProfit, 60);
    EXPECT_DOUBLE_EQ(t1.totalProfit, 100);
    EXPECT_DOUBLE_EQ(t1.totalLoss, -40);
    // Taken on this test's own running result: from 100 down to 60.
    EXPECT_DOUBLE_EQ(t1.maxDrawdownMoney, 40);
    // The share is of the account's net profit: 60 of 80.
    expectValue(t1.netProfitSharePercent, 75, "share 1");
    // Test 2 starts with a loss: its drawdown counts from 0.
    EXPECT_DOUBLE_EQ(t2.netProfit, 20);
    EXPECT_DOUBLE_EQ(t2.maxDrawdownMoney, 30);
    expectValue(t2.netProfitSharePercent, 25, "share 2");
    // The account's net profit agrees with the replay's 32-bit figure.
    EXPECT_NEAR(t1.netProfit + t2.netProfit, *r.out.summary[Figure::NetProfit].value, 1e-3);
}

TEST(PortfolioAnalysis, CorrelationOfDailyResults)
{
    const Analysed r = twoTestsThreeDays();
    // Test 1 per day: 100, -40, 0; test 2: -30, 0, 50.
    const double a[] = {80, -60, -20};
    // Deviations from each test's daily mean: 20 for the first, 20/3 for the second. A day without
    // a close enters as 0 and still counts in the mean, so both series cover the same three days.
    const double b[] = {-30 - 20.0 / 3, -20.0 / 3, 50 - 20.0 / 3};
    double dot = 0, na = 0, nb = 0;
    for (int d = 0; d < 3; ++d) {
        dot += a[d] * b[d];
        na += a[d] * a[d];
        nb += b[d] * b[d];
    }
    ASSERT_EQ(r.a.correlation.testSlots, (std::vector<std::int32_t>{0, 1}));
    // The products sum to -3400 and the squares to 10400 and 9800/3, which gives about -0.58. The
    // matrix must give the same value with the indexes swapped.
    expectValue(r.a.correlation.at(0, 1), dot / std::sqrt(na * nb), "r01");
    expectValue(r.a.correlation.at(1, 0), dot / std::sqrt(na * nb), "r10");
    expectValue(r.a.correlation.at(0, 0), 1, "r00");
    // One flat array, test after test: three days of the first, then three of the second. A day's
    // result sits at test index times number of days plus day index.
    EXPECT_EQ(r.a.dailyResults, (std::vector<double>{100, -40, 0, -30, 0, 50}));
}

TEST(PortfolioAnalysis, NoLosingDealLeavesTheLossRatiosWithoutValue)
{
    Analysed r;
    r.add(trade("2019.01.02 10:00", "2019.01.02 10:30", "1", "10.00")
          + trade("2019.01.02 11:00", "2019.01.02 11:30", "2", "0.00")
          + trade("2019.01.03 10:00", "2019.01.03 10:30", "3", "5.00")
          + trade("2019.01.03 11:00", "2019.01.03 11:30", "4", "7.00"));
    r.run();
    ASSERT_FALSE(r.out.error);
    // With no loss to divide by, the ratio has no value, rather than infinity or zero.
    expectValue(r.a[Statistic::ProfitFactor], std::nullopt, "profit factor");
    expectValue(r.a[Statistic::RecoveryFactor], std::nullopt, "recovery factor");
    expectValue(r.a[Statistic::AverageLoss], std::nullopt, "average loss");
    expectValue(r.a[Statistic::LargestLoss], std::nullopt, "largest loss");
    // A drawdown of 0 is a real value, unlike the recovery factor that would divide by it. The
    // same holds for the losing run, whose length is simply 0.
    expectValue(r.a[Statistic::MaxDrawdownMoney], 0, "drawdown");
    expectValue(r.a[Statistic::LongestLosingRun], 0, "losing run");
    // The zero close breaks the run of profits: +10, 0, +5, +7.
    expectValue(r.a[Statistic::LongestWinningRun], 2, "winning run");
    // The zero close counts in the expected payoff, not in the average profit.
    expectValue(r.a[Statistic::ExpectedPayoff], 22.0 / 4, "expected payoff");
    expectValue(r.a[Statistic::AverageProfit], 22.0 / 3, "average profit");
    // One test only: its share is the whole; its correlation with itself is 1 (days 10, 12).
    ASSERT_EQ(r.a.tests.size(), 1u);
    expectValue(r.a.tests[0].netProfitSharePercent, 100, "share");
    expectValue(r.a.correlation.at(0, 0), 1, "self");
}

TEST(PortfolioAnalysis, FlatTestHasNoCorrelation)
{
    // A test with equal results on all days has zero deviation, and the correlation formula would
    // divide by zero. One such test earns 3 each day and the other never closes a deal.
    Analysed r;
    r.add(trade("2019.01.02 10:00", "2019.01.02 10:30", "1", "10.00")
          + trade("2019.01.03 10:00", "2019.01.03 10:30", "2", "-4.00"));
    // The same result on every day any test closed a deal.
    r.add(trade("2019.01.02 12:00", "2019.01.02 12:30", "1", "3.00")
          + trade("2019.01.03 12:00", "2019.01.03 12:30", "2", "3.00"));
    // No close at all: zero every day.
    r.add({openRow("2019.01.02 13:00", "buy", "1")});
    r.run();
    ASSERT_FALSE(r.out.error);
    ASSERT_EQ(r.a.correlation.testSlots.size(), 3u);
    // Only the first test varies, so of the nine pairs just its own diagonal cell has a value.
    // Even a flat test's correlation with itself is empty.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            if (i == 0 && j == 0)
                expectValue(r.a.correlation.at(i, j), 1, "self");
            else
                expectValue(r.a.correlation.at(i, j), std::nullopt, "flat");
        }
    }
}

TEST(PortfolioAnalysis, RefusedOpeningCountsOnItsOwnTest)
{
    // With a limit of 1, the first test's trade is open from 10:00 to 10:30, so the second test's
    // opening at 10:10 is refused. Its next one at 10:40 finds the account free again.
    Analysed r;
    r.add(trade("2019.01.02 10:00", "2019.01.02 10:30", "1", "10.00"));
    r.add(trade("2019.01.02 10:10", "2019.01.02 10:20", "1", "5.00")
          + trade("2019.01.02 10:40", "2019.01.02 10:50", "2", "-3.00"));
    r.add(trade("2019.01.02 10:15", "2019.01.02 10:25", "9", "1.00"), false);
    r.run(QStringLiteral("1"));
    ASSERT_FALSE(r.out.error);
    // The unticked test has no row.
    ASSERT_EQ(r.a.tests.size(), 2u);
    EXPECT_EQ(r.a.tests[0].openingsRefused, 0);
    EXPECT_EQ(r.a.tests[0].openingsAccepted, 1);
    EXPECT_EQ(r.a.tests[1].openingsRefused, 1);
    EXPECT_EQ(r.a.tests[1].openingsAccepted, 1);
    // The close of the refused trade is not counted, though its rows are: four deal rows but one
    // closing deal. Its 5.00 is missing from the net profit as well, which leaves -3.
    EXPECT_EQ(r.a.tests[1].closingDeals, 1);
    EXPECT_EQ(r.a.tests[1].dealRows, 4);
    EXPECT_DOUBLE_EQ(r.a.tests[1].netProfit, -3);
    // One day only: no Sharpe ratio.
    expectValue(r.a[Statistic::SharpeRatio], std::nullopt, "sharpe");
}

TEST(PortfolioAnalysis, NetLossHasNoShares)
{
    // The account ends at -10 + 4 = -6. A percentage of a negative total would give the losing
    // test a positive share, so none is shown for either test.
    Analysed r;
    r.add(trade("2019.01.02 10:00", "2019.01.02 10:30", "1", "-10.00"));
    r.add(trade("2019.01.02 11:00", "2019.01.02 11:30", "1", "4.00"));
    r.run();
    for (const TestAnalysis &t : r.a.tests)
        EXPECT_FALSE(t.netProfitSharePercent);
    // A first loss is a drawdown from the deposit.
    expectValue(r.a[Statistic::MaxDrawdownMoney], 10, "drawdown");
    // The drawdown stays positive, so the ratio exists here and takes the sign of the net result.
    expectValue(r.a[Statistic::RecoveryFactor], -6.0 / 10, "recovery");
}

TEST(PortfolioAnalysis, EquityLinesFollowTheBalanceChartPoints)
{
    const Analysed r = twoTestsThreeDays();
    const EquityCurves c = equityCurves(r.out, r.ticked);
    // The times and the points count the same closes; every x below is an index into times.
    ASSERT_EQ(c.times.size(), qsizetype(r.out.points.size()));
    ASSERT_EQ(c.lines.size(), 3u);
    // Slot -1 marks the combined account, which comes first; the ticked tests follow in their
    // order.
    EXPECT_EQ(c.lines[0].slot, -1);
    EXPECT_EQ(c.lines[0].x, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(c.lines[0].value, (std::vector<double>{100, 70, 30, 80}));
    // The combined line is the balance chart less the deposit the chart started from.
    for (std::size_t i = 0; i < r.out.points.size(); ++i)
        EXPECT_NEAR(c.lines[0].value[i], r.out.points[i].value - 10000, 1e-3);
    // A test's line has a point only at its own closes, plus the ends needed to span the chart.
    // This test closes at 0 and 2, and its last value of 60 is repeated at 3.
    EXPECT_EQ(c.lines[1].x, (std::vector<double>{0, 2, 3}));
    EXPECT_EQ(c.lines[1].value, (std::vector<double>{100, 60, 60}));
    // The second test's first close is at 1, so its line begins with a 0 at the start of the
    // chart. Its closes then give -30 and -30 + 50 = 20.
    EXPECT_EQ(c.lines[2].x, (std::vector<double>{0, 1, 3}));
    EXPECT_EQ(c.lines[2].value, (std::vector<double>{0, -30, 20}));
    EXPECT_EQ(c.times.front(), "2019.01.02 10:30");
}

// The days of the closes are compared in blocks on every core: a day that runs across a
// block, and any thread count, give each day once with all of its closes.
TEST(PortfolioAnalysis, DaysAcrossBlocksOnEveryCore)
{
    Analysed r;
    QStringList rows;
    const int trades = 12000; // 24,000 rows: blocks of 8192 end inside days
    const QDate start(2019, 1, 1);
    for (int i = 0; i < trades; ++i) {
        // Five trades a day, so ten rows a day: the first block of 8192 rows ends two rows into a
        // day.
        const QString day = start.addDays(i / 5).toString(u"yyyy.MM.dd");
        // The closes run from 10:10 to 10:14 while all five openings are at 10:00. At most five
        // trades overlap, which the default limit of 5 still admits. Four profits of 10 and one
        // loss of 5 make 35 a day.
        rows += trade(day + QStringLiteral(" 10:00"), day + QStringLiteral(" 10:%1").arg(10 + i % 5),
                      QString::number(i + 1), i % 5 == 4 ? QStringLiteral("-5.00") : QStringLiteral("10.00"));
    }
    r.add(rows);
    for (std::size_t threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        // Must be in place before run and live through it. Its destructor restores the default at
        // the end of each pass, also when an assertion leaves the test early.
        const ParallelThreads setting(threads);
        const PortfolioAnalysis &a = r.run();
        ASSERT_FALSE(r.out.error);
        ASSERT_EQ(a.days.size(), trades / 5);
        expectValue(a.statistics[std::size_t(Statistic::TradingDays)], trades / 5, "trading days");
        for (int d = 0; d < trades / 5; ++d) {
            ASSERT_EQ(a.days[d], start.addDays(d).toString(u"yyyy.MM.dd")) << d;
            // Compared exactly, since sums of small whole amounts have no rounding error in a
            // double.
            ASSERT_EQ(a.dailyResults[std::size_t(d)], 35.0) << d;
        }
    }
}

// Whole blocks without a close: the first close after them still starts a day of its own.
TEST(PortfolioAnalysis, BlocksWithoutACloseBeforeTheFirstClose)
{
    // Openings and closes are gathered apart, so that the report can list all openings ahead of
    // the first close.
    Analysed r;
    QStringList opens;
    QStringList closes;
    const int trades = 17000; // the openings fill rows 0 to 16,999: two blocks with no close
    for (int i = 0; i < trades; ++i) {
        opens << openRow(QStringLiteral("2019.01.01 10:00"), QStringLiteral("buy"), QString::number(i + 1));
        // A thousand closes a day over 17 days, starting the day after the openings.
        const QString day = QDate(2019, 1, 2).addDays(i / 1000).toString(u"yyyy.MM.dd");
        closes << closeRow(day + QStringLiteral(" 10:00"), QStringLiteral("close"), QString::number(i + 1),
                           QStringLiteral("1.00"));
    }
    // The order matters: two blocks of 8192 end at row 16,384, so the first close, at row 17,000,
    // falls in the third.
    r.add(opens + closes);
    for (std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const ParallelThreads setting(threads);
        // All 17,000 trades are open at once, so the limit has to exceed that number; the default
        // of 5 would refuse nearly all of them.
        const PortfolioAnalysis &a = r.run(QStringLiteral("20000"));
        ASSERT_FALSE(r.out.error);
        ASSERT_EQ(a.days.size(), trades / 1000);
        for (int d = 0; d < trades / 1000; ++d) {
            ASSERT_EQ(a.days[d], QDate(2019, 1, 2).addDays(d).toString(u"yyyy.MM.dd")) << d;
            // A thousand closes of 1.00. A close lost or counted twice where blocks meet would
            // change the sum of its day.
            ASSERT_EQ(a.dailyResults[std::size_t(d)], 1000.0) << d;
        }
    }
}
