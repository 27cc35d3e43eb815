/*
 * Tests the factor that scales a test's volumes and profits, first alone as text parsing and
 * decimal multiplication, then through the whole computation. There, two small reports form a test
 * set, the factor is set per test before computeResult reads the set, and a scaled run is compared
 * with a plain one. The scaled texts are followed into the table, the closed deals, the summary
 * figures, the portfolio analysis and the search, which must agree with each other.
 */
#include "analysis/portfolioanalysis.h"
#include "base/errors.h"
#include "reportbuilder.h"
#include "reports/lotmultiplier.h"
#include "search/portfoliosearch.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace testreports;

// Blanks around the text are ignored, leading zeros dropped, and a missing side of the comma
// counts as zero, so ",5" is 0,5 and "1," is 1. At least one digit is needed, both ends of the
// range are accepted, and a decimal point is refused.
TEST(LotMultiplier, ReadsDecimalCommaTextsFromOneHundredthToOneHundred)
{
    const struct {
        const char *typed;
        const char *text; // nullptr: refused
    } cases[] = {
        {"2", "2"},        {"1,5", "1,5"},     {"1,50", "1,5"},     {" 0,01 ", "0,01"}, {"100", "100"},
        {"100,00", "100"}, {"0,25", "0,25"},   {"007", "7"},        {",5", "0,5"},      {"1,", "1"},
        {"0", nullptr},    {"0,001", nullptr}, {"100,01", nullptr}, {"1000", nullptr},  {"1.5", nullptr},
        {"", nullptr},     {",", nullptr},     {"-1", nullptr},     {"1,2,3", nullptr}, {"abc", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.text) {
            EXPECT_EQ(LotMultiplier::fromText(QString::fromUtf8(c.typed)).text(), QString::fromUtf8(c.text));
        } else {
            EXPECT_THROW(LotMultiplier::fromText(QString::fromUtf8(c.typed)), PlatformError);
        }
    }
    EXPECT_TRUE(LotMultiplier::fromText(u"1,00").isOne());
    // A default multiplier equals a typed "1,00", so a test that was never given one is not
    // scaled.
    EXPECT_TRUE(LotMultiplier().isOne());
    EXPECT_FALSE(LotMultiplier::fromText(u"1,01").isOne());
    EXPECT_EQ(LotMultiplier::fromText(u"2").mark(), QStringLiteral("×2"));
    // Not a number: the program's own message for it.
    try {
        LotMultiplier::fromText(u"1.5");
        FAIL();
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'1.5' is not a valid floating point value"));
    }
}

// The product is worked out on the digits, and the decimals of both factors add up: 30.00 by 1,5
// is 3000 * 15 = 45000 with 2 + 1 decimals, "45.000". Trailing zeros therefore stay, an exponent
// is carried over as written, and a plus sign is kept. Report numbers use a point, so "1,5" is not
// a number here although it is a valid multiplier.
TEST(LotMultiplier, ScalesReportNumbersToExactDecimalTexts)
{
    const struct {
        const char *number;
        const char *multiplier;
        const char *product; // nullptr: left as it is
    } cases[] = {
        {"30.00", "1,5", "45.000"},
        {"-12.5", "2", "-25.0"},
        {"0.10", "2", "0.20"},
        {"  7", "0,25", "1.75"},
        {"0.00", "3", "0.00"},
        {"1e3", "2", "2e3"},
        {"1.5E-2", "2", "3.0E-2"},
        {".5", "2", "1.0"},
        {"007.5", "2", "15.0"},
        {"0.01", "0,01", "0.0001"},
        {"99999.99", "100", "9999999.00"},
        {"+4", "1,5", "+6.0"},
        {"0", "1,5", "0.0"},
        {"NULL", "2", nullptr},
        {"abc", "2", nullptr},
        {"1,5", "2", nullptr},
        {"", "2", nullptr},
        {"1e", "2", nullptr},
        {"1 000", "2", nullptr},
        {"-", "2", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        const auto product = LotMultiplier::fromText(QString::fromUtf8(c.multiplier)).scale(QString::fromUtf8(c.number));
        if (c.product) {
            // Must stop the test here, because the next line dereferences the optional.
            ASSERT_TRUE(product);
            EXPECT_EQ(*product, QString::fromUtf8(c.product));
        } else {
            EXPECT_FALSE(product);
        }
    }
}

namespace {

// Two tests on one account of two orders at most, so the limit refuses an opening; the
// second test's close follows the first test's in time order.
TestSet twoTests()
{
    // On 2 January at 10:30 both orders of a.htm are still open. A limit of two therefore refuses
    // order 1 of b.htm, and its close at 13:00 yields no closed deal; a limit of five lets all
    // five orders close. Ticket numbers repeat between the reports, so a ticket alone does not
    // identify an order.
    TestSet tests;
    tests.add(report("3000.00",
                     {openRow("2020.01.02 10:00", "buy", "1", "0.10"), openRow("2020.01.02 10:01", "sell", "2", "0.30"),
                      closeRow("2020.01.02 12:00", "close", "1", "30.00", "0.10"),
                      closeRow("2020.01.03 12:00", "t/p", "2", "-17.09", "0.30"),
                      openRow("2020.01.06 10:00", "buy", "3", "1.00"),
                      closeRow("2020.01.08 10:00", "s/l", "3", "-40.55", "1.00")}),
              "a.htm");
    tests.add(report("3000.00",
                     {openRow("2020.01.02 10:30", "buy", "1", "0.20"),
                      closeRow("2020.01.02 13:00", "close", "1", "12.34", "0.20"),
                      openRow("2020.01.07 10:00", "buy", "2", "0.20"),
                      closeRow("2020.01.09 10:00", "close", "2", "99.99", "0.20")}),
              "b.htm");
    return tests;
}

void setAll(TestSet &tests, const char *multiplier)
{
    for (int k = 0; k < tests.count(); ++k)
        tests.setMultiplier(k, LotMultiplier::fromText(QString::fromUtf8(multiplier)));
}

std::vector<QStringList> rowsOf(const ResultOutput &out)
{
    // Copies the shown texts into plain lists, so that two tables can be compared cell by cell
    // with one EXPECT_EQ.
    std::vector<QStringList> rows;
    for (std::size_t r = 0; r < out.table.size(); ++r)
        rows.push_back(out.table.rowTexts(r));
    return rows;
}

} // namespace

TEST(LotMultiplier, OneEverywhereChangesNothing)
{
    const TestSet plain = twoTests();
    TestSet ones = twoTests();
    setAll(ones, "1,00");
    const ResultOutput a = computeResult(plain, "2", "1000,00", nullptr);
    const ResultOutput b = computeResult(ones, "2", "1000,00", nullptr);
    ASSERT_FALSE(a.error);
    EXPECT_EQ(rowsOf(a), rowsOf(b));
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.summary.figures, b.summary.figures);
    // Dereferenced to compare the deals themselves; comparing the pointers would only ask whether
    // both runs share one list.
    EXPECT_EQ(*a.closedDeals, *b.closedDeals);
    EXPECT_EQ(collectDealLines(plain), collectDealLines(ones));
}

// Doubling the deposit together with the money doubles both sides of the drawdown ratio, so the
// percentage stays. With the deposit left at 1000,00 the same losses would weigh more.
TEST(LotMultiplier, TwoEverywhereWithTheDepositDoubledDoublesTheMoneyAndKeepsTheDrawdown)
{
    const TestSet plain = twoTests();
    TestSet twice = twoTests();
    setAll(twice, "2");
    const ResultOutput a = computeResult(plain, "2", "1000,00", nullptr);
    const ResultOutput b = computeResult(twice, "2", "2000,00", nullptr);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    ASSERT_EQ(a.openingsRefused, b.openingsRefused); // the limit counts orders as before
    // The single refusal is b.htm's opening at 10:30; it shows that the limit really took effect
    // in this comparison.
    EXPECT_EQ(a.openingsRefused[0] + a.openingsRefused[1], 1);
    // Equality without a tolerance works because a factor of two changes only the binary exponent,
    // so rounding falls the same way in both runs.
    for (Figure f : {Figure::NetProfit, Figure::TotalProfit, Figure::TotalLoss, Figure::FinalBalance})
        EXPECT_EQ(*b.summary[f].value, 2 * *a.summary[f].value) << int(f);
    for (Figure f : {Figure::MaxDrawdownPercent, Figure::Deals, Figure::Profitable, Figure::Losing})
        EXPECT_EQ(*b.summary[f].value, *a.summary[f].value) << int(f);
    // Guards the comparison above, which would also hold if both drawdowns were zero.
    EXPECT_GT(*a.summary[Figure::MaxDrawdownPercent].value, 0);
    // The shown volumes and profits are the exact products; the chart still starts at the
    // first report's deposit.
    ASSERT_EQ(a.table.size(), b.table.size());
    EXPECT_EQ(b.table.rowTexts(0), (QStringList{"2020.01.02 10:00", "1", "Тест № 1", "0.20", "buy", " "}));
    EXPECT_EQ(b.closedDeals->at(0).profit(), QStringLiteral("60.00"));
    // The second closed deal is order 2 of a.htm, -17.09 * 2, because order 1 of b.htm was
    // refused.
    EXPECT_EQ(b.closedDeals->at(1).profit(), QStringLiteral("-34.18"));
    EXPECT_EQ(b.closedDeals->at(1).volume(), QStringLiteral("0.60"));
    ASSERT_EQ(a.points.size(), b.points.size());
    // Only the movement away from the deposit of 3000 doubles, so it is subtracted on both sides
    // first.
    EXPECT_EQ(b.points.value(0) - 3000, 2 * (a.points.value(0) - 3000));

    // The analysis and the search see the same money.
    const std::vector<std::int32_t> tickedSlots{0, 1};
    const PortfolioAnalysis pa = analyzePortfolio(a, tickedSlots);
    const PortfolioAnalysis pb = analyzePortfolio(b, tickedSlots);
    // The drawdown in money doubles although the percentage does not.
    EXPECT_DOUBLE_EQ(*pb[Statistic::MaxDrawdownMoney], 2 * *pa[Statistic::MaxDrawdownMoney]);
    EXPECT_DOUBLE_EQ(pb.tests[1].netProfit, 2 * pa.tests[1].netProfit);
    const PortfolioSearch search(twice, "2", "2000,00");
    const CombinationResult both = search.evaluate(tickedSlots);
    // The summary figure is narrowed to float to match the precision of the search result;
    // otherwise rounding alone could make them differ.
    EXPECT_EQ(both.netProfit, float(*b.summary[Figure::NetProfit].value));
    // Compared with the plain run on purpose: the search, too, must find the drawdown percentage
    // unchanged by doubling.
    EXPECT_EQ(both.maxDrawdownPercent, float(*a.summary[Figure::MaxDrawdownPercent].value));
}

TEST(LotMultiplier, OnlyTheTestsOwnDealsAreScaled)
{
    TestSet tests = twoTests();
    // Slots count from 0 and test names from 1, so slot 1 is b.htm, shown as "Тест № 2".
    tests.setMultiplier(1, LotMultiplier::fromText(u"1,5"));
    // A limit of five refuses nothing here, so b.htm's first order closes as well.
    const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    QStringList profits;
    for (const Deal d : *out.closedDeals)
        profits << d.testName() + u'=' + d.profit() + u'/' + d.volume();
    // The deals come in order of closing time across both tests. Those of the second are scaled,
    // 12.34 * 1,5 = 18.510 and 0.20 * 1,5 = 0.300, while the first test's texts stay exactly as in
    // its report.
    EXPECT_EQ(profits,
              (QStringList{"Тест № 1=30.00/0.10", "Тест № 2=18.510/0.300", "Тест № 1=-17.09/0.30",
                           "Тест № 1=-40.55/1.00", "Тест № 2=149.985/0.300"}));
    EXPECT_EQ(TestSet::checkListCaption(1, "b.htm", tests.multiplier(1)), QStringLiteral("Тест №2- b.htm ×1,5"));
    // A multiplier of one adds nothing to the caption.
    EXPECT_EQ(TestSet::checkListCaption(0, "a.htm", tests.multiplier(0)), QStringLiteral("Тест №1- a.htm"));
}
