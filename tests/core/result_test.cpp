/*
 * Replays small reports built in memory and checks what the result computation gives back:
 * accepted rows, closed deals, summary labels, chart points and error texts. A test adds reports
 * to a Replayed, runs compute with an order limit and a deposit, then reads the stored output
 * through the helpers, so reports have to be added before compute. Deals of the ticked reports are
 * merged by time into one sequence, and the limit decides which openings enter it. Two deposits
 * are in play: the one passed to compute feeds the balance and drawdown, while the first report's
 * own deposit starts the chart. One further test checks the merged deal lines before any replay.
 */
#include "base/errors.h"
#include "output/figurelabels.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace testreports;

namespace {

// Holds the inputs and the last output of one run. The output is empty until compute is called,
// and a second compute replaces it whole, so read what you need in between.
struct Replayed {
    TestSet tests;
    ResultOutput out;

    void add(const QString &deposit, const QStringList &rows, bool ticked = true)
    {
        // The file name is numbered from 1, but the index add returns, which setTicked takes,
        // counts from 0.
        const int k = tests.add(report(deposit, rows), QStringLiteral("r%1.htm").arg(tests.count() + 1));
        tests.setTicked(k, ticked);
    }
    // The default limit of 5 is high enough that it refuses nothing in the tests that leave it
    // out. The deposit is written with a decimal comma, unlike the amounts in the reports, which
    // use a point. The previous argument stands for the closed deals of an earlier run, which some
    // failing runs hand back.
    ResultOutput &compute(const QString &limit = QStringLiteral("5"),
                          const QString &deposit = QStringLiteral("1000,00"), SharedDeals previous = nullptr)
    {
        out = computeResult(tests, limit, deposit, std::move(previous));
        return out;
    }
    // "type ticket test" of each table row, to compare whole sequences at a glance.
    QStringList rows() const
    {
        QStringList r;
        for (std::size_t i = 0; i < out.table.size(); ++i) {
            const Deal d = out.table.record(i);
            // Test names read "Тест № 1"; the first seven characters are the same for every test,
            // so mid(7) leaves just the number.
            r << d.type() + u' ' + d.ticket() + u' ' + d.testName().mid(7);
        }
        return r;
    }
    // A label the run never wrote gives "<unwritten>", which keeps it apart from one written as
    // "0" or as empty text.
    QString text(FormId form, const char *name) const
    {
        const std::optional<LabelWrite> w = findLabelWrite(out.summary, form, QString::fromLatin1(name));
        return w ? w->text : QStringLiteral("<unwritten>");
    }
    // Empty both when the label was not written and when it was written without a colour, so check
    // the text as well where that difference matters.
    std::optional<Colour> colour(FormId form, const char *name) const
    {
        const std::optional<LabelWrite> w = findLabelWrite(out.summary, form, QString::fromLatin1(name));
        return w ? w->colour : std::nullopt;
    }
};

// The deposit printed in the reports. It differs from the default 1000,00 of compute, so a mix-up
// of the two shows in the numbers.
const QString D = QStringLiteral("10000.00");

} // namespace

// With a limit of 1, order 1 of test 2 opens at 10:10 while order 1 of test 1 is still open until
// 10:30, so it is refused. Its close at 10:20 must go too, or a profit would be counted for a deal
// that never opened. By 10:40 the place is free again.
TEST(ResultComputation, OrderLimitOneRefusesOverlappingOrderAndItsClose)
{
    Replayed run;
    run.add(D, {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "10.00")});
    run.add(D,
            {openRow("2019.01.02 10:10", "buy", "1"), closeRow("2019.01.02 10:20", "t/p", "1", "5.00"),
             openRow("2019.01.02 10:40", "sell", "2"), closeRow("2019.01.02 10:50", "s/l", "2", "-3.00")});
    run.compute(QStringLiteral("1"));
    ASSERT_FALSE(run.out.error);
    EXPECT_EQ(run.rows(), (QStringList{"buy 1 1", "close 1 1", "sell 2 2", "s/l 2 2"}));
    ASSERT_EQ(run.out.closedCount(), 2);
    EXPECT_EQ((*run.out.closedDeals)[0].profit(), "10.00");
    EXPECT_EQ((*run.out.closedDeals)[1].testName(), "Тест № 2");
    // 1000 + 10 - 3 = 1007; the refused close's 5.00 would have made it 1012.
    EXPECT_EQ(run.text(FormId::Form2, "Label3"), "1007$");
    EXPECT_EQ(run.text(FormId::Form1, "Label2"), "10$");
    EXPECT_EQ(run.text(FormId::Form1, "Label4"), "-3$");
    EXPECT_EQ(run.text(FormId::Form1, "Label11"), "7$");
    EXPECT_EQ(run.colour(FormId::Form1, "Label11"), clGreen);
    EXPECT_EQ(run.text(FormId::Form1, "Label10"), "2");
    // 100 - 1007 / 1010 * 100
    EXPECT_EQ(run.text(FormId::Form1, "RzLabel2"), "0,29703");
    EXPECT_EQ(run.text(FormId::Form2, "RzLabel2"), "0,29703");
}

// Both tests use ticket 7, so an open order has to be matched by test and ticket together. By
// ticket alone, the close at 10:02 could take test 1's order instead of test 2's.
TEST(ResultComputation, OrdersAreTellingTestsApartAndEmptiedSlotsStayEmpty)
{
    Replayed run;
    run.add(D,
            {openRow("2019.01.02 10:00", "buy", "7"), openRow("2019.01.02 10:04", "buy", "8"),
             closeRow("2019.01.02 10:05", "close", "7", "1.00")});
    run.add(D,
            {openRow("2019.01.02 10:01", "buy", "7"), closeRow("2019.01.02 10:02", "close", "7", "5.00"),
             closeRow("2019.01.02 10:03", "close", "7", "9.00")});
    // A limit of 2 is just enough: both orders 7 fill it, and buy 8 at 10:04 gets in only because
    // the close at 10:02 freed a place.
    run.compute(QStringLiteral("2"));
    ASSERT_FALSE(run.out.error);
    // The double close of test 2 is refused; test 1's order 7 survives test 2's close.
    EXPECT_EQ(run.rows(), (QStringList{"buy 7 1", "buy 7 2", "close 7 2", "buy 8 1", "close 7 1"}));
    // 1000 + 5 + 1 = 1006; counting the second close of test 2 would add another 9.
    EXPECT_EQ(run.text(FormId::Form2, "Label3"), "1006$");
}

// A limit of zero or below is a valid number, so the run ends without an error. It accepts no
// opening, and the close without an accepted opening is dropped too, which leaves the balance
// equal to the deposit.
TEST(ResultComputation, NoPositiveLimitAcceptsNothingAndWritesOnlyTheBalance)
{
    for (const char *limit : {"0", "-3"}) {
        Replayed run;
        run.add(D, {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "10.00")});
        run.compute(QString::fromLatin1(limit));
        ASSERT_FALSE(run.out.error) << limit;
        EXPECT_EQ(run.out.table.size(), 0u);
        EXPECT_TRUE(run.out.points.empty());
        EXPECT_EQ(run.out.closedCount(), 0);
        ASSERT_EQ(labelWrites(run.out.summary).size(), 1u) << limit;
        EXPECT_EQ(labelWrites(run.out.summary)[0], (LabelWrite{FormId::Form2, "Label3", "1000$", clGreen}));
    }
}

TEST(ResultComputation, ProfitThenLossGivesBalanceAndDrawdown)
{
    Replayed run;
    run.add(D,
            {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "100.00"),
             openRow("2019.01.02 11:00", "sell", "2"), closeRow("2019.01.02 11:30", "t/p", "2", "-330.00")});
    run.compute();
    ASSERT_FALSE(run.out.error);
    // 1000 + 100 - 330 = 770. The highest balance was 1100, so the drawdown below is 100 - 770 /
    // 1100 * 100 = 30.
    EXPECT_EQ(run.text(FormId::Form2, "Label3"), "770$");
    EXPECT_EQ(run.text(FormId::Form1, "RzLabel2"), "30");
    EXPECT_EQ(run.text(FormId::Form1, "Label2"), "100$");
    EXPECT_EQ(run.text(FormId::Form2, "Label6"), "100$");
    EXPECT_EQ(run.text(FormId::Form1, "Label4"), "-330$");
    EXPECT_EQ(run.text(FormId::Form2, "Label8"), "-330$");
    EXPECT_EQ(run.text(FormId::Form1, "Label11"), "-230$");
    EXPECT_EQ(run.colour(FormId::Form1, "Label11"), clRed);
    EXPECT_EQ(run.colour(FormId::Form2, "Label12"), clRed);
    EXPECT_EQ(run.text(FormId::Form1, "Label13"), "1");
    EXPECT_EQ(run.colour(FormId::Form1, "Label13"), clGreen);
    EXPECT_EQ(run.text(FormId::Form1, "Label15"), "1");
    EXPECT_EQ(run.colour(FormId::Form2, "Label16"), clRed);
    // This count is written without a colour, unlike the counts of profitable and losing deals
    // around it.
    EXPECT_FALSE(run.colour(FormId::Form1, "Label10"));
    // The chart starts from the report's own deposit.
    ASSERT_EQ(run.out.points.size(), 2u);
    EXPECT_EQ(run.out.points[0], (ChartPoint{10100.0, "2019.01.02 10:30\r\nТест № 1, Ордер № 1", clGreen}));
    // The chart runs on from its own start: 10000 + 100 - 330 = 9770, while the balance label ends
    // at 770.
    EXPECT_EQ(run.out.points[1].value, 9770.0);
    EXPECT_EQ(run.out.points[1].colour, clRed);
}

// The deposit is the first peak, so a loss with no profit before it already counts: 1000 to 900 is
// 10. The balance may fall below zero, which takes the figure past 100: 1000 - 1000 - 500 = -500
// gives 100 + 50 = 150.
TEST(ResultComputation, DrawdownCountsFromTheDeposit)
{
    struct Case {
        QStringList profits;
        QString drawdown;
    } cases[] = {
        {{"-100.00"}, "10"},
        {{"-1000.00", "-500.00"}, "150"},
        {{"100.00", "-330.00"}, "30"},
    };
    for (const Case &c : cases) {
        Replayed run;
        QStringList rows;
        for (int i = 0; i < c.profits.size(); ++i) {
            // Each order gets its own day, so the orders never overlap and the limit plays no
            // part. The day is a single digit after a fixed 0, which allows at most nine profits
            // in a case.
            rows << openRow(QStringLiteral("2019.01.0%1 10:00").arg(i + 1), "buy", QString::number(i + 1))
                 << closeRow(QStringLiteral("2019.01.0%1 11:00").arg(i + 1), "close", QString::number(i + 1),
                             c.profits[i]);
        }
        run.add(D, rows);
        run.compute();
        ASSERT_FALSE(run.out.error) << c.profits.join(' ').toStdString();
        EXPECT_EQ(run.text(FormId::Form1, "RzLabel2"), c.drawdown) << c.profits.join(' ').toStdString();
    }
}

// Zero counts on the profitable side: the point is green and the profitable count is 1. The sums
// of profit stay unwritten all the same, since no amount came in.
TEST(ResultComputation, ZeroProfitCloseIsAGreenPointAndProfitable)
{
    Replayed run;
    run.add(D, {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "0.00")});
    run.compute();
    ASSERT_FALSE(run.out.error);
    ASSERT_EQ(run.out.table.size(), 2u);
    // A zero result shows as a single space in the table, the same as the opening row, not as
    // "0.00".
    EXPECT_EQ(run.out.table.rowTexts(1).last(), " ");
    EXPECT_EQ(run.out.table.rowTexts(0).last(), " ");
    ASSERT_EQ(run.out.points.size(), 1u);
    EXPECT_EQ(run.out.points[0].value, 10000.0);
    EXPECT_EQ(run.out.points[0].colour, clGreen);
    EXPECT_EQ(run.text(FormId::Form1, "Label13"), "1");
    EXPECT_EQ(run.text(FormId::Form1, "Label15"), "0");
    EXPECT_EQ(run.text(FormId::Form1, "Label2"), "<unwritten>");
    EXPECT_EQ(run.text(FormId::Form1, "Label11"), "<unwritten>");
    EXPECT_EQ(run.text(FormId::Form2, "Label3"), "1000$");
}

// A type word that neither opens nor closes an order shares the fate of the decision before it:
// "swap close" follows the accepted buy, "delete" follows the refused sell. A modify row is
// dropped in either case. The sell is refused because "swap close" does not free the place that
// order 1 holds.
TEST(ResultComputation, OtherTypeWordsFollowTheLastDecisionAndModifyIsSkipped)
{
    Replayed run;
    run.add(D,
            {openRow("2019.01.02 10:00", "buy", "1"), openRow("2019.01.02 10:01", "modify", "1"),
             openRow("2019.01.02 10:02", "swap close", "1"), openRow("2019.01.02 10:03", "sell", "2"),
             openRow("2019.01.02 10:04", "modify", "2"), openRow("2019.01.02 10:05", "delete", "2")});
    run.compute(QStringLiteral("1"));
    ASSERT_FALSE(run.out.error);
    EXPECT_EQ(run.rows(), (QStringList{"buy 1 1", "swap close 1 1"}));
    // Only opening deals were accepted: the counts read 0, the amounts stay unwritten.
    EXPECT_EQ(run.text(FormId::Form1, "Label10"), "0");
    EXPECT_EQ(run.text(FormId::Form1, "RzLabel2"), "0");
    EXPECT_EQ(run.text(FormId::Form1, "Label4"), "<unwritten>");
}

// An unticked report gives no deals but still supplies the chart's start: 10000 + 50 = 10050,
// where the second report's deposit would give 550. It also keeps its number, so the ticked report
// remains test 2.
TEST(ResultComputation, ChartStartsFromFirstTestDepositEvenWhenUnticked)
{
    Replayed run;
    run.add(QStringLiteral("10000.00"), {openRow("2019.01.02 09:00", "buy", "1")}, false);
    run.add(QStringLiteral("500.00"),
            {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "50.00")});
    run.compute();
    ASSERT_FALSE(run.out.error);
    EXPECT_EQ(run.rows(), (QStringList{"buy 1 2", "close 1 2"}));
    ASSERT_EQ(run.out.points.size(), 1u);
    EXPECT_EQ(run.out.points[0].value, 10050.0);
    EXPECT_EQ(run.text(FormId::Form2, "Label3"), "1050$");
}

// The cases fix the order of the steps by what is left after each failure. The deposit is read
// first, while the previous closed deals are still in place. A bad limit or a missing report
// deposit comes after that list was replaced by an empty one. Later failures keep the rows
// accepted before them.
TEST(ResultComputation, ErrorsStopTheRunAndKeepWhatCameBefore)
{
    const auto previous = std::make_shared<const DealList>(DealList{DealTexts{"old", {}, {}, {}, {}, {}, {}}});
    struct Case {
        const char *what;
        QString firstDeposit;
        QStringList rows;
        QString limit, deposit;
        QString error;
        std::size_t tableRows;
        int closedCount; // -1: the previous run's deals are kept
    } cases[] = {
        {"deposit with a point",
         D,
         {closeRow("2019.01.02 10:00", "close", "1", "1.00")},
         "5",
         "1000.00",
         "'1000.00' is not a valid floating point value",
         0,
         -1},
        {"limit not a number",
         D,
         {openRow("2019.01.02 10:00", "buy", "1")},
         "abc",
         "1000,00",
         "''abc'' is not a valid integer value",
         0,
         0},
        {"first report without deposit",
         QString(),
         {openRow("2019.01.02 10:00", "buy", "1")},
         "5",
         "1000,00",
         "'' is not a valid floating point value",
         0,
         0},
        {"zero deposit and a first loss",
         D,
         {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "-5.00")},
         "5",
         "0",
         "Floating point division by zero",
         1,
         1},
        {"zero deposit and a zero close",
         D,
         {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "0.00")},
         "5",
         "0",
         "Invalid floating point operation",
         1,
         1},
        {"empty result cell",
         D,
         {openRow("2019.01.02 10:00", "buy", "1"),
          QStringLiteral("<tr align=right><td>2</td><td class=msdate>2019.01.02 10:30</td><td>close</td><td>1</td>"
                         "<td class=mspt>0.10</td><td>1.1</td><td class=mspt></td><td class=mspt>1.00</td></tr>")},
         "5",
         "1000,00",
         "'' is not a valid floating point value",
         1,
         0},
        {"deposit overflowing a float",
         D,
         {openRow("2019.01.02 10:00", "buy", "1")},
         "5",
         "1e40",
         "Floating point overflow",
         0,
         -1},
    };
    for (const Case &c : cases) {
        // A fresh run for each case keeps reports from piling up in the test set.
        Replayed run;
        run.add(c.firstDeposit, c.rows);
        run.compute(c.limit, c.deposit, previous);
        ASSERT_TRUE(run.out.error) << c.what;
        EXPECT_EQ(*run.out.error, c.error) << c.what;
        EXPECT_EQ(run.out.table.size(), c.tableRows) << c.what;
        // Comparing the shared pointers checks that the very same list comes back, not an equal
        // copy.
        if (c.closedCount < 0)
            EXPECT_EQ(run.out.closedDeals, previous) << c.what;
        else
            EXPECT_EQ(run.out.closedCount(), c.closedCount) << c.what;
        // No amount is written after an error.
        EXPECT_EQ(run.text(FormId::Form2, "Label3"), "<unwritten>") << c.what;
    }
}

// Report amounts need a decimal point, so "1,5" stops the run at the second close. The counts were
// written as each deal was accepted and remain at 1, while the amounts are written only when a run
// finishes.
TEST(ResultComputation, ErrorKeepsRunningFiguresOfTheLastAcceptedDeal)
{
    Replayed run;
    run.add(D,
            {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "12.50"),
             openRow("2019.01.02 11:00", "buy", "2"), closeRow("2019.01.02 11:30", "close", "2", "1,5")});
    run.compute();
    ASSERT_TRUE(run.out.error);
    EXPECT_EQ(*run.out.error, "'1,5' is not a valid floating point value");
    EXPECT_EQ(run.rows(), (QStringList{"buy 1 1", "close 1 1", "buy 2 1"}));
    EXPECT_EQ(run.text(FormId::Form1, "Label13"), "1");
    EXPECT_EQ(run.text(FormId::Form2, "Label10"), "1");
    EXPECT_EQ(run.text(FormId::Form1, "Label2"), "<unwritten>");
    EXPECT_EQ(run.out.points.size(), 1u);
}

// Two ways of having nothing to replay, with different outcomes: no ticked test ends quietly with
// anyTicked false, while a ticked report without deal rows is an error. Both leave the labels
// unwritten and hand the previous closed deals back.
TEST(ResultComputation, NothingTickedOrNoDealRows)
{
    const auto previous = std::make_shared<const DealList>(DealList{DealTexts{"old", {}, {}, {}, {}, {}, {}}});
    Replayed none;
    none.add(D, {openRow("2019.01.02 10:00", "buy", "1")}, false);
    none.compute("5", "1000,00", previous);
    EXPECT_FALSE(none.out.anyTicked);
    EXPECT_FALSE(none.out.error);
    EXPECT_TRUE(labelWrites(none.out.summary).empty());
    EXPECT_EQ(none.out.closedDeals, previous);

    Replayed empty;
    empty.add(D, {QStringLiteral("<tr><td>no deals here</td></tr>")});
    empty.compute("5", "1000,00", previous);
    ASSERT_TRUE(empty.out.error);
    EXPECT_EQ(*empty.out.error, "List index out of bounds (-1)");
    EXPECT_TRUE(labelWrites(empty.out.summary).empty());
    EXPECT_EQ(empty.out.closedDeals, previous);
}

// All four rows share one minute, so time alone cannot order them. With a limit of 1, buy 6 is
// accepted only if the stop of order 5 is replayed before it, and each close needs its own opening
// first.
TEST(ResultComputation, SameMinuteCloseOfAnOrderReplaysAfterItsOpening)
{
    Replayed run;
    run.add(D,
            {openRow("2019.01.02 10:00", "sell", "5"), closeRow("2019.01.02 10:00", "s/l", "5", "-20.00"),
             openRow("2019.01.02 10:00", "buy", "6"), closeRow("2019.01.02 10:00", "close", "6", "4.00")});
    run.compute(QStringLiteral("1"));
    ASSERT_FALSE(run.out.error);
    EXPECT_EQ(run.rows(), (QStringList{"sell 5 1", "s/l 5 1", "buy 6 1", "close 6 1"}));
    EXPECT_EQ(run.out.closedCount(), 2);
}

// Each deal becomes one line of fields joined by "@", starting with the time. The unticked second
// report gives no lines but still takes a number, so the third is named "Тест № 3". Tickets 10 and
// 9 share a minute and come out in that order, so ties are not sorted by the ticket's numeric
// value. A row that is no deal is left out.
TEST(DealCollection, InterleavesTestsByTimeAndNumbersSkippedTests)
{
    TestSet tests;
    tests.add(report(D, {openRow("2019.01.02 10:00", "buy", "1"), openRow("2019.01.02 12:00", "buy", "2")}), "a");
    tests.add(report(D, {openRow("2019.01.02 09:00", "buy", "1")}), "b");
    tests.setTicked(1, false);
    tests.add(report(D,
                     {openRow("2019.01.02 11:00", "sell", "10"), openRow("2019.01.02 11:00", "sell", "9"),
                      QStringLiteral("<td>not a deal row</td>")}),
              "c");
    const QStringList lines = collectDealLines(tests);
    EXPECT_EQ(lines,
              (QStringList{
                  "2019.01.02 10:00@1@Тест № 1@0.10@buy@0",
                  "2019.01.02 11:00@10@Тест № 3@0.10@sell@0",
                  "2019.01.02 11:00@9@Тест № 3@0.10@sell@0",
                  "2019.01.02 12:00@2@Тест № 1@0.10@buy@0",
              }));
}

// What analyses read of the replay: each row's test, kind and profit; openings refused by
// the limit on the test they belong to; deal rows per test, none for an unticked one.
TEST(ResultComputation, AcceptedDealsAndRefusalsCarryTheirTest)
{
    Replayed run;
    run.add(D, {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "10.00")});
    run.add(D, {openRow("2019.01.02 09:00", "buy", "1")}, false);
    run.add(D,
            {openRow("2019.01.02 10:10", "buy", "1"), closeRow("2019.01.02 10:20", "t/p", "1", "5.00"),
             openRow("2019.01.02 10:40", "sell", "2"), closeRow("2019.01.02 10:50", "s/l", "2", "-3.25")});
    run.compute(QStringLiteral("1"));
    ASSERT_FALSE(run.out.error.has_value());
    // Accepted deals and table rows run in parallel, one entry for each row in the same order.
    ASSERT_EQ(run.out.accepted.size(), run.out.table.size());
    // Tests are counted from 0 here, so 2 is the report named test 3. Openings carry a profit of
    // 0, and 10 and -3.25 are exact in binary, which allows comparing doubles for equality.
    const std::vector<std::tuple<int, DealKind, double>> expected = {{0, DealKind::Opening, 0},
                                                                     {0, DealKind::Closing, 10},
                                                                     {2, DealKind::Opening, 0},
                                                                     {2, DealKind::Closing, -3.25}};
    ASSERT_EQ(run.out.accepted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.out.accepted[i].test, std::get<0>(expected[i])) << i;
        EXPECT_EQ(run.out.accepted[i].kind, std::get<1>(expected[i])) << i;
        EXPECT_EQ(run.out.accepted[i].profit, std::get<2>(expected[i])) << i;
    }
    // Only the opening at 10:10 counts as refused; its dropped close at 10:20 does not add a
    // second one.
    EXPECT_EQ(run.out.openingsRefused, (std::vector<std::int32_t>{0, 0, 1}));
    // Refused rows are counted as well: test 3 has four deal rows although only two were accepted.
    EXPECT_EQ(run.out.dealRows, (std::vector<std::int32_t>{2, 0, 4}));
}
