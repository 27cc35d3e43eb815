/*
 * Checks two analyses of a run of closed deals: the drawdown periods with the longest stagnation
 * and ulcer index, and the grid of monthly returns. Each is first fed hand-made closes, so that
 * the expected dates and percents can be worked out on paper, and then a result replayed from a
 * small built report, which ties it to the replay's own figures or to its virtual deposit.
 * Drawdowns take the balance after each close, monthly returns the profit of each close, and both
 * need the starting deposit besides.
 */
#include "analysis/drawdowns.h"
#include "analysis/frequency.h"
#include "analysis/monthlyreturns.h"
#include "reportbuilder.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace qv;
using namespace testreports;

namespace {

float dd(float balance, float peak)
{
    // Worked out in long double and narrowed to float once, at the end. The results are compared
    // for exact equality, so rounding to float in between could fail a test by the last bit. For
    // 900 below a peak of 1100 it gives about 18.18.
    return static_cast<float>(100.0L - (long double)balance / peak * 100.0L);
}

// An expected drawdown. Its length runs from the peak to the recovery, or to the last deal if
// there is none; the recovery days run from the lowest point and are missing along with the
// recovery.
struct PeriodCase {
    QString start;
    QString lowest;
    std::optional<QString> recovery;
    double depthMoney;
    float depthPercent;
    std::optional<std::int32_t> lengthDays;
    std::optional<std::int32_t> recoveryDays;
};

// The balances in the closes are those after each close, not profits. The underwater list has one
// percent per close, 0 at a peak. First and last bound the run: a peak at the deposit starts at
// the first, and whatever is still open ends at the last.
struct DrawdownCase {
    const char *name;
    float deposit;
    QString first;
    QString last;
    std::vector<BalanceStep> closes;
    std::vector<PeriodCase> worst; // deepest first
    Stagnation stagnation;
    std::vector<float> underwater;
};

// Recovery and stagnation end by different rules. Getting back to the old peak ends a drawdown,
// but only a balance above it ends a stagnation, so the third case has a recovered period and a
// stagnation still open on the same day.
std::vector<DrawdownCase> drawdownCases()
{
    const float a2 = dd(900, 1100), a3 = dd(950, 1100);
    return {
        {"never recovered",
         1000,
         "2020.01.01 09:00",
         "2020.01.20 12:00",
         {{"2020.01.01 10:00", 1100}, {"2020.01.05 10:00", 900}, {"2020.01.10 10:00", 950}},
         {{"2020.01.01 10:00", "2020.01.05 10:00", std::nullopt, 200, a2, 19, std::nullopt}},
         {"2020.01.01 10:00", "2020.01.20 12:00", 19, true},
         {0, a2, a3}},
        // Both 10 %: the earlier first. The second recovers on a new peak.
        {"two of equal depth",
         1000,
         "2020.01.01 09:00",
         "2020.01.09 10:00",
         {{"2020.01.01 10:00", 900},
          {"2020.01.03 10:00", 1000},
          {"2020.01.04 10:00", 2000},
          {"2020.01.06 10:00", 1800},
          {"2020.01.09 10:00", 2100}},
         {{"2020.01.01 09:00", "2020.01.01 10:00", "2020.01.03 10:00", 100, 10, 2, 2},
          {"2020.01.04 10:00", "2020.01.06 10:00", "2020.01.09 10:00", 200, 10, 5, 3}},
         {"2020.01.04 10:00", "2020.01.09 10:00", 5, false},
         {10, 0, 0, 10, 0}},
        // Back at the peak (equal, not above) on the last deal, over the year's end.
        {"recovery on the last deal",
         1000,
         "2021.12.30 08:00",
         "2022.01.02 10:00",
         {{"2021.12.30 10:00", 950}, {"2021.12.31 10:00", 900}, {"2022.01.02 10:00", 1000}},
         {{"2021.12.30 08:00", "2021.12.31 10:00", "2022.01.02 10:00", 100, 10, 3, 2}},
         {"2021.12.30 08:00", "2022.01.02 10:00", 3, true},
         {5, 10, 0}},
        {"never below the deposit",
         1000,
         "2020.03.01 10:00",
         "2020.03.02 10:00",
         {{"2020.03.01 10:00", 1000}, {"2020.03.02 10:00", 1001}},
         {},
         {"2020.03.01 10:00", "2020.03.02 10:00", 1, false},
         {0, 0}},
    };
}

} // namespace

TEST(Drawdowns, PeriodsStagnationAndUlcerIndexOfHandMadeBalances)
{
    for (const DrawdownCase &c : drawdownCases()) {
        SCOPED_TRACE(c.name);
        const DrawdownAnalysis a = analyzeDrawdowns(c.deposit, c.first, c.last, c.closes);
        const std::vector<DrawdownPeriod> worst = a.worst();
        // Stops here on a different count, since the loop indexes both lists by the expected one.
        ASSERT_EQ(worst.size(), c.worst.size());
        for (std::size_t i = 0; i < worst.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(worst[i].start, c.worst[i].start);
            EXPECT_EQ(worst[i].lowest, c.worst[i].lowest);
            EXPECT_EQ(worst[i].recovery, c.worst[i].recovery);
            EXPECT_DOUBLE_EQ(worst[i].depthMoney, c.worst[i].depthMoney);
            EXPECT_EQ(worst[i].depthPercent, c.worst[i].depthPercent);
            EXPECT_EQ(worst[i].lengthDays, c.worst[i].lengthDays);
            EXPECT_EQ(worst[i].recoveryDays, c.worst[i].recoveryDays);
        }
        ASSERT_TRUE(a.longestStagnation);
        EXPECT_EQ(a.longestStagnation->from, c.stagnation.from);
        EXPECT_EQ(a.longestStagnation->to, c.stagnation.to);
        EXPECT_EQ(a.longestStagnation->days, c.stagnation.days);
        EXPECT_EQ(a.longestStagnation->open, c.stagnation.open);
        EXPECT_EQ(a.underwater, c.underwater);
        // The ulcer index is the root of the mean square of the underwater percents, with closes
        // at a peak counting as zeros. For 5, 10 and 0 that is the root of 125 / 3, about 6.45.
        double squares = 0;
        for (float u : c.underwater)
            squares += double(u) * u;
        ASSERT_TRUE(a.ulcerIndex);
        EXPECT_DOUBLE_EQ(*a.ulcerIndex, std::sqrt(squares / double(c.underwater.size())));
    }
}

TEST(Drawdowns, OnlyTheTenDeepestAreListedEarlierFirstOnTies)
{
    // Eleven dips of 1 % .. 11 % below a peak of 1000, each recovered the next day, then one
    // more of 11 %.
    std::vector<BalanceStep> closes;
    // One dip a month, so the month in a date tells the depth: March is 3 %. The cap at 11 makes
    // December as deep as November, both falling to 890.
    for (int k = 1; k <= 12; ++k) {
        const QString day = QStringLiteral("2020.%1.").arg(k, 2, 10, QChar(u'0'));
        closes.push_back({day + "01 10:00", float(1000 - 10 * std::min(k, 11))});
        closes.push_back({day + "02 10:00", 1000});
    }
    const DrawdownAnalysis a = analyzeDrawdowns(1000, "2020.01.01 09:00", "2020.12.02 10:00", closes);
    EXPECT_EQ(a.periods.size(), 12u);
    const std::vector<DrawdownPeriod> worst = a.worst();
    ASSERT_EQ(worst.size(), 10u);
    EXPECT_EQ(worst[0].lowest, "2020.11.01 10:00");
    EXPECT_EQ(worst[1].lowest, "2020.12.01 10:00");
    // The ten places go to 11, 11, 10, 9 and so on down to 3 %, which leaves out January and
    // February.
    EXPECT_EQ(worst[9].lowest, "2020.03.01 10:00");
    // Without closes there is no mean to take, so the index is absent and not zero.
    EXPECT_FALSE(analyzeDrawdowns(1000, "", "", {}).ulcerIndex);
}

TEST(Drawdowns, CalendarDaysCountDatesNotHours)
{
    // Two days although hardly more than one has passed: 2020 is a leap year, and 29 February lies
    // between.
    EXPECT_EQ(calendarDays(u"2020.02.28 23:59", u"2020.03.01 00:01"), 2);
    EXPECT_EQ(calendarDays(u"2019.12.31", u"2020.01.01 10:00"), 1);
    EXPECT_EQ(calendarDays(u"2020.01.01 10:00", u"x"), std::nullopt);
}

// Through the replay: the deepest period is exactly «Просадка %», the peak at the deposit
// starts at the first accepted deal, and every close has an x on the balance chart's axis.
TEST(Drawdowns, TheDeepestPeriodIsTheReplaysDrawdown)
{
    TestSet tests;
    tests.add(report("5000.00",
                     {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 11:00", "close", "1", "-17.09"),
                      openRow("2019.01.03 10:00", "buy", "2"), closeRow("2019.01.04 11:00", "t/p", "2", "33.33"),
                      openRow("2019.01.05 10:00", "buy", "3"), closeRow("2019.01.07 11:00", "s/l", "3", "-29.71")}),
              "a.htm");
    // The balance starts from the 1000,00 given here, not the report's 5000.00, and goes 982.91,
    // 1016.24, 986.53.
    const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    const DrawdownAnalysis a = analyzeDrawdowns(out);
    ASSERT_EQ(a.periods.size(), 2u);
    // The second dip is the deeper, 29.71 from 1016.24 or about 2.92 %, against 1.71 % for the
    // first. The figure is narrowed to float to be compared at the precision of the period's
    // percent.
    EXPECT_EQ(a.worst()[0].depthPercent, float(*out.summary[Figure::MaxDrawdownPercent].value));
    EXPECT_EQ(a.periods[0].start, "2019.01.02 10:00");
    // The periods themselves stay in order of time; only worst() sorts by depth.
    EXPECT_EQ(a.periods[0].recovery, "2019.01.04 11:00");
    EXPECT_EQ(a.periods[1].start, "2019.01.04 11:00");
    EXPECT_EQ(a.periods[1].lengthDays, 3);
    // One x per close, counted from 0; the opening rows take none.
    EXPECT_EQ(a.underwaterX, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(out.closedBalances.back(), float(*out.summary[Figure::FinalBalance].value));
}

namespace {

// Expected cell of the grid. An empty percent means no close at all, unlike 0.0, which is a month
// whose closes add up to nothing; neither has a colour.
struct MonthCase {
    int year;
    int month; // 1..12, 0 for the year's total
    std::int32_t closes;
    double net;
    std::optional<double> percent;
    std::optional<Colour> colour;
};

} // namespace

TEST(MonthlyReturns, GridOfHandMadeCloses)
{
    // November 2019: +100 then -50 from 1000; December without a close; January 2020 -30 from
    // 1050; a close whose date does not read moves the balance but no month; then 2022 after
    // a year without a close.
    const std::vector<MonthlyClose> closes{{"2019.11.05 10:00", 100}, {"2019.11.20 10:00", -50},
                                           {"2020.01.10 10:00", -30}, {"bad", 80},
                                           {"2020.03.01 10:00", 0},   {"2022.02.01 10:00", 11}};
    const MonthlyReturns r = monthlyReturns(1000, closes);
    EXPECT_EQ(r.undated, 1);
    // 2021 has a row although nothing closed in it. The lookup below relies on this, taking the
    // year less 2019 as the index.
    ASSERT_EQ(r.years.size(), 4u);
    EXPECT_EQ(r.years[0].year, 2019);
    EXPECT_EQ(r.years[3].year, 2022);
    // Each percent is the net over the balance at the start of its month or year. January 2020
    // starts from 1000 + 100 - 50 = 1050. The undated 80 then lifts 1020 to 1100, the base for
    // February 2022, yet it is in neither the net nor the count of closes of 2020.
    const MonthCase cases[] = {
        {2019, 11, 2, 50, 5.0, kBarYellow},
        {2019, 12, 0, 0, std::nullopt, std::nullopt},
        {2019, 1, 0, 0, std::nullopt, std::nullopt},
        {2019, 0, 2, 50, 5.0, kBarYellow},
        {2020, 1, 1, -30, -30.0 / 1050 * 100, kBarRed},
        {2020, 3, 1, 0, 0.0, std::nullopt}, // starts after the undated +80
        {2020, 0, 2, -30, -30.0 / 1050 * 100, kBarRed},
        {2021, 0, 0, 0, std::nullopt, std::nullopt},
        {2022, 2, 1, 11, 11.0 / 1100 * 100, kBarGreen},
        {2022, 0, 1, 11, 11.0 / 1100 * 100, kBarGreen},
    };
    for (const MonthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
        const YearRow &row = r.years[std::size_t(c.year - 2019)];
        const MonthCell &cell = c.month ? row.months[std::size_t(c.month - 1)] : row.total;
        EXPECT_EQ(cell.closes, c.closes);
        EXPECT_DOUBLE_EQ(cell.net, c.net);
        ASSERT_EQ(cell.percent.has_value(), c.percent.has_value());
        if (c.percent) {
            // Close rather than equal, as the same percent reached by another order of operations
            // may differ in the last bits.
            EXPECT_NEAR(*cell.percent, *c.percent, 1e-12);
        }
        EXPECT_EQ(monthColour(cell), c.colour);
    }
    EXPECT_TRUE(monthlyReturns(1000, {}).years.empty());
}

TEST(MonthlyReturns, FromAResultStartAtTheVirtualDeposit)
{
    TestSet tests;
    tests.add(report("5000.00",
                     {openRow("2019.12.30 10:00", "buy", "1"), closeRow("2019.12.31 11:00", "close", "1", "-20.00"),
                      openRow("2019.12.31 12:00", "buy", "2"), closeRow("2020.01.02 11:00", "close", "2", "49.00")}),
              "a.htm");
    // The second deal opens in December but counts in January, the month of its close.
    const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
    const MonthlyReturns r = monthlyReturns(out);
    ASSERT_EQ(r.years.size(), 2u);
    EXPECT_DOUBLE_EQ(*r.years[0].months[11].percent, -2.0);
    // 49 on the 980 left after December's loss of 20 is 5 %; from the report's own 5000.00 it
    // would be about 1 %.
    EXPECT_DOUBLE_EQ(*r.years[1].months[0].percent, 5.0);
}
