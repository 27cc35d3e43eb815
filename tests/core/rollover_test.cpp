// English deposit lines and rollover pairs ("swap close" then "swap open" of the same minute).
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reports/reportreader.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace testreports;

namespace {

// Deposit printed in the reports that add() builds. compute() hands the replay a deposit of its
// own, 1000,00, so a balance counted from the report's 10000 would stand out.
const QString D = QStringLiteral("10000.00");

// Fill it with add(), then call compute(), and only then read rows() or figure(). compute()
// overwrites the last output and keeps the tests, so one set can be replayed under several limits.
struct Combined {
    TestSet tests;
    ResultOutput out;

    void add(const QStringList &rows, bool ticked = true)
    {
        // k is the index of the new test from 0, while the table names tests from 1: the first
        // add() gives the "1" at the end of "buy 9 1".
        const int k = tests.add(report(D, rows), QStringLiteral("r.htm"));
        tests.setTicked(k, ticked);
    }
    void compute(const QString &limit) { out = computeResult(tests, limit, QStringLiteral("1000,00"), nullptr); }
    // "type ticket test" of each table row.
    QStringList rows() const
    {
        QStringList r;
        for (std::size_t i = 0; i < out.table.size(); ++i) {
            const QStringList t = out.table.rowTexts(i);
            // Cell 4 is the type, cell 1 the ticket and cell 2 the test's name. mid(7) drops the
            // first seven characters of that name, which leaves its number.
            r << t[4] + u' ' + t[1] + u' ' + t[2].mid(7);
        }
        return r;
    }
    // A figure that was not computed comes back as -1e9, far from the amounts expected here, so
    // the comparison fails instead of reading an empty optional.
    double figure(Figure f) const { return out.summary[f].value.value_or(-1e9); }
};

QString englishDepositLine(const QString &deposit)
{
    return QStringLiteral("<tr align=left><td>Initial deposit</td><td align=right>%1</td><td></td></tr>").arg(deposit);
}

} // namespace

// An English first report gives the chart the same start as the Russian wording would.
TEST(EnglishReport, FirstReportCombinedWithARussianOne)
{
    // The two trades overlap, and the first closes at 10:30 with 10.00, before the second closes
    // at 10:40 with -4.00. That order fixes the order of the chart points.
    const QStringList rows1{openRow("2019.01.02 10:00", "buy", "1"),
                            closeRow("2019.01.02 10:30", "close", "1", "10.00")};
    const QStringList rows2{openRow("2019.01.02 10:10", "sell", "1"),
                            closeRow("2019.01.02 10:40", "t/p", "1", "-4.00")};
    TestSet english;
    // reportOfLines() gets the whole page here, so the html and table tags have to be given along
    // with the deposit line and the rows.
    english.add(reportOfLines(QStringList{QStringLiteral("<html><table>"), englishDepositLine("2500.00")} + rows1
                              + QStringList{QStringLiteral("</table></html>")}),
                QStringLiteral("en.htm"));
    // The second report's 9999.00 must not reach the chart: its start comes from the first
    // report's deposit.
    english.add(report(QStringLiteral("9999.00"), rows2), QStringLiteral("ru.htm"));
    TestSet russian;
    russian.add(report(QStringLiteral("2500.00"), rows1), QStringLiteral("ru1.htm"));
    russian.add(report(QStringLiteral("9999.00"), rows2), QStringLiteral("ru.htm"));

    const ResultOutput a = computeResult(english, "5", "1000,00", nullptr);
    const ResultOutput b = computeResult(russian, "5", "1000,00", nullptr);
    ASSERT_FALSE(a.error.has_value()) << a.error->toStdString();
    ASSERT_FALSE(b.error.has_value());
    ASSERT_EQ(a.points.size(), 2u);
    // The chart counts from the report's 2500, not from the 1000,00 typed for the run: 2500 + 10 =
    // 2510, then 2510 - 4 = 2506.
    EXPECT_EQ(a.points[0].value, 2510.0);
    EXPECT_EQ(a.points[1].value, 2506.0);
    EXPECT_EQ(a.points, b.points);
    for (int f = 0; f < kFigureCount; ++f) {
        EXPECT_EQ(a.summary[Figure(f)].value, b.summary[Figure(f)].value) << f;
        EXPECT_EQ(a.summary[Figure(f)].text, b.summary[Figure(f)].text) << f;
    }
    EXPECT_EQ(initialDepositOf(english, 0), 2500.0f);
}

// The fixture's own header says: net profit 14.50, total profit 17.00, total loss -2.50.
TEST(RolloverPairs, FixtureReplaysToItsHeaderTotals)
{
    TestSet tests;
    tests.add(loadReport(QStringLiteral(QUORVANE_FIXTURES "/report_rollover.htm")), "report_rollover.htm");
    Combined run;
    // The fixture is a whole file, so it goes into a set directly and replaces the empty one in
    // Combined, bypassing add() and its generated page.
    run.tests = tests;
    run.compute(QStringLiteral("5"));
    ASSERT_FALSE(run.out.error.has_value());
    // The new order 10 sorts before 9 as text, yet its "swap open" follows the "swap close" of 9.
    EXPECT_EQ(run.rows(),
              (QStringList{"buy 9 1", "swap close 9 1", "swap open 10 1", "sell 11 1", "swap close 10 1",
                           "swap open 12 1", "swap close 11 1", "swap open 13 1", "close 12 1", "t/p 13 1"}));
    // Both halves of a rollover count: 17.0 - 2.5 = 14.5, and on the typed deposit 1000 + 14.5 =
    // 1014.5.
    EXPECT_EQ(run.figure(Figure::NetProfit), 14.5);
    EXPECT_EQ(run.figure(Figure::TotalProfit), 17.0);
    EXPECT_EQ(run.figure(Figure::TotalLoss), -2.5);
    EXPECT_EQ(run.figure(Figure::FinalBalance), 1014.5);
    EXPECT_EQ(run.out.closedCount(), 5);
    // Kinds stand in the order of the rows above. A paired "swap close" is a Closing and a paired
    // "swap open" an Opening, which gives five of each and agrees with closedCount().
    const std::vector<DealKind> kinds{DealKind::Opening, DealKind::Closing, DealKind::Opening, DealKind::Opening,
                                      DealKind::Closing, DealKind::Opening, DealKind::Closing, DealKind::Opening,
                                      DealKind::Closing, DealKind::Closing};
    // The sizes must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(run.out.accepted.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(run.out.accepted[i].kind, kinds[i]) << i;
}

// The rolled-over order closes later and both profits count; the pair keeps its place even
// when another test's deal of the same minute has a ticket between the two.
TEST(RolloverPairs, RolledOverOrderClosesLaterAndBothProfitsCount)
{
    Combined run;
    run.add({openRow("2019.01.02 10:00", "buy", "9"), closeRow("2019.01.02 23:59", "swap close", "9", "2.00"),
             openRow("2019.01.02 23:59", "swap open", "10"), closeRow("2019.01.03 12:00", "close", "10", "3.00")});
    run.add({openRow("2019.01.02 23:00", "sell", "95"), closeRow("2019.01.02 23:59", "close", "95", "-1.00")});
    // Orders 9 and 95 already fill the limit of 2 at 23:59. Order 10 gets in only because the
    // "swap close" of 9 frees its place first; taken the other way round it would be a third open
    // order and be refused.
    run.compute(QStringLiteral("2"));
    ASSERT_FALSE(run.out.error.has_value());
    EXPECT_EQ(run.rows(),
              (QStringList{"buy 9 1", "sell 95 2", "swap close 9 1", "swap open 10 1", "close 95 2", "close 10 1"}));
    // The profit is 2.00 from the "swap close" of 9 plus 3.00 from the close of 10. With the -1.00
    // of order 95 that makes three closed deals.
    EXPECT_EQ(run.figure(Figure::TotalProfit), 5.0);
    EXPECT_EQ(run.figure(Figure::TotalLoss), -1.0);
    EXPECT_EQ(run.out.closedCount(), 3);
}

// A "swap open" refused by the order limit leaves its later close unmatched.
TEST(RolloverPairs, RefusedSwapOpenLeavesItsLaterCloseUnmatched)
{
    Combined run;
    // Order 1 stays open from 09:00 on the 2nd to 10:00 on the 4th, which covers the whole life of
    // orders 5 and 6. Under a limit of 1 it blocks both.
    run.add({openRow("2019.01.02 09:00", "buy", "1"), closeRow("2019.01.04 10:00", "close", "1", "7.00")});
    run.add({openRow("2019.01.02 10:00", "buy", "5"), closeRow("2019.01.02 23:59", "swap close", "5", "2.00"),
             openRow("2019.01.02 23:59", "swap open", "6"), closeRow("2019.01.03 12:00", "close", "6", "3.00")});
    run.compute(QStringLiteral("1"));
    ASSERT_FALSE(run.out.error.has_value());
    EXPECT_EQ(run.rows(), (QStringList{"buy 1 1", "close 1 1"}));
    // One count for each test. The second test has two refusals, "buy 5" and "swap open 6"; their
    // closes find no open order and drop out of the table without counting as refusals.
    EXPECT_EQ(run.out.openingsRefused, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(run.figure(Figure::TotalProfit), 7.0);

    // With room for both, the same rows roll over and close.
    run.compute(QStringLiteral("2"));
    EXPECT_EQ(run.rows(),
              (QStringList{"buy 1 1", "buy 5 2", "swap close 5 2", "swap open 6 2", "close 6 2", "close 1 1"}));
    // 7.00 from order 1, 2.00 from the "swap close" of 5 and 3.00 from order 6.
    EXPECT_EQ(run.figure(Figure::TotalProfit), 12.0);
}

// Rows that are no pair keep the handling of any other type word: they follow the last
// decision and neither open nor close.
TEST(RolloverPairs, LoneOrSeparatedSwapRowsAreNoPair)
{
    struct Case {
        const char *what;
        QStringList rows;
        QStringList expected;
        double totalProfit;
    };
    // In the first case order 1 survives the lone "swap close", so its later close counts 4.00 and
    // the -0.50 does not. In the others the "swap open" opens nothing: the close of order 2 is
    // missing from the table, and neither 1.00 nor 4.00 is counted. The "modify" row separates the
    // pair but is not listed itself. In the last case the table puts "swap close" first although
    // the report has it second.
    const Case cases[] = {
        {"lone swap close",
         {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:05", "swap close", "1", "-0.50"),
          closeRow("2019.01.02 11:00", "close", "1", "4.00")},
         {"buy 1 1", "swap close 1 1", "close 1 1"},
         4.0},
        {"swap open of another minute",
         {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 23:59", "swap close", "1", "1.00"),
          openRow("2019.01.03 00:00", "swap open", "2"), closeRow("2019.01.03 11:00", "close", "2", "4.00")},
         {"buy 1 1", "swap close 1 1", "swap open 2 1"},
         0.0},
        {"another row between",
         {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 23:59", "swap close", "1", "1.00"),
          openRow("2019.01.02 23:59", "modify", "1"), openRow("2019.01.02 23:59", "swap open", "2"),
          closeRow("2019.01.03 11:00", "close", "2", "4.00")},
         {"buy 1 1", "swap close 1 1", "swap open 2 1"},
         0.0},
        {"swap open before swap close",
         {openRow("2019.01.02 10:00", "buy", "1"), openRow("2019.01.02 23:59", "swap open", "2"),
          closeRow("2019.01.02 23:59", "swap close", "1", "1.00"), closeRow("2019.01.03 11:00", "close", "2", "4.00")},
         {"buy 1 1", "swap close 1 1", "swap open 2 1"},
         0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, since add() would otherwise pile the rows of earlier cases into
        // the same replay.
        Combined run;
        run.add(c.rows);
        // The limit of 5 is more than any case opens, so a missing row here cannot come from a
        // refusal.
        run.compute(QStringLiteral("5"));
        ASSERT_FALSE(run.out.error.has_value());
        EXPECT_EQ(run.rows(), c.expected);
        EXPECT_EQ(run.figure(Figure::TotalProfit), c.totalProfit);
    }
}
