/*
 * Checks how a set of loaded reports keeps its slots and how a slot's starting deposit is read as
 * a 32-bit float. Many tests build tiny reports from text lines, add them to a fresh TestSet and
 * then address them by the zero-based index that add returned. Unreadable deposits are compared
 * through the text of the ConversionError they raise. The tests that load fixture files need
 * QUORVANE_FIXTURES to name their directory, and one of them switches the fallback code page while
 * it loads. The last table skips the set and checks the deposit text of the report itself.
 */
#include "base/errors.h"
#include "reports/reportfields.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "reportbuilder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, and QString lives in the global
// namespace. Inside the unnamed namespace below it would not be found, and failures would print
// the string in a less readable form.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

// Reads up to the terminating NUL, so a literal with a NUL inside would be cut there. The UTF-16
// literals keep the Cyrillic texts independent of any narrow encoding.
QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// The value goes between the cell tags as it is, without escaping, so an empty string gives an
// empty cell. The label and the value stay on one line, while the end of the row is on the next.
LoadedReport reportWithDeposit(const QString &value)
{
    return testreports::reportOfLines(
        {S(u"<html>"), S(u"<tr align=left><td>Начальный депозит</td><td align=right>") + value + S(u"</td><td></td>"),
         S(u"<td></td></tr>")});
}

// Turns a failed reading into a comparable text. A reading that succeeds gives "(no error)", which
// matches no expected message, and an exception of another type passes through and fails the test.
QString depositError(int slot, const TestSet &tests)
{
    try {
        initialDepositOf(tests, slot);
    } catch (const ConversionError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

TEST(TestSet, AddAppendsTickedTestsInOrder)
{
    TestSet tests;
    EXPECT_EQ(tests.count(), 0);
    EXPECT_EQ(tests.add(reportWithDeposit("1.00"), "a.htm"), 0);
    EXPECT_EQ(tests.add(reportWithDeposit("2.00"), "b.htm"), 1);
    EXPECT_EQ(tests.add(reportWithDeposit("3.00"), "report.htm"), 2);
    ASSERT_EQ(tests.count(), 3);
    // The names and the deposits both follow the order of the adds, so the loop below can derive
    // each expected value from k: slot 1 must hold "b.htm" and "2.00".
    const QStringList names{"a.htm", "b.htm", "report.htm"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(tests.ticked(k));
        EXPECT_EQ(tests.fileName(k), names[k]);
        EXPECT_EQ(tests.report(k).deposit, QString::number(k + 1) + ".00");
    }
    // The middle slot is the one cleared, so a change that spilled over to either neighbour would
    // show.
    tests.setTicked(1, false);
    EXPECT_TRUE(tests.ticked(0));
    EXPECT_FALSE(tests.ticked(1));
    EXPECT_TRUE(tests.ticked(2));
}

TEST(TestSet, CheckListCaption)
{
    struct Case {
        int slot;
        const char16_t *fileName;
        const char16_t *expected;
    };
    // The caption numbers from one while slots count from zero: slot 1000 gives №1001. An empty
    // file name still leaves the number, the dash and the blank.
    const Case cases[] = {
        {2, u"report.htm", u"Тест №3- report.htm"},
        {0, u"a.htm", u"Тест №1- a.htm"},
        {1000, u"отчёт 1.html", u"Тест №1001- отчёт 1.html"},
        {1001, u"x", u"Тест №1002- x"},
        {0, u"", u"Тест №1- "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(TestSet::checkListCaption(c.slot, S(c.fileName)), S(c.expected));
    }
}

TEST(TestSet, ClearStartsTheNumberingAgain)
{
    TestSet tests;
    tests.add(reportWithDeposit("1.00"), "a.htm");
    tests.add(reportWithDeposit("2.00"), "b.htm");
    tests.clear();
    EXPECT_EQ(tests.count(), 0);
    // Clearing a set that is already empty must be harmless too.
    tests.clear();
    EXPECT_EQ(tests.count(), 0);
    // After a clear the next add gets slot 0 again, and its name, tick and deposit must be its
    // own, with nothing left from the earlier "a.htm".
    const int slot = tests.add(reportWithDeposit("5.00"), "c.htm");
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(tests.count(), 1);
    EXPECT_TRUE(tests.ticked(0));
    EXPECT_EQ(tests.fileName(0), "c.htm");
    EXPECT_EQ(TestSet::checkListCaption(slot, tests.fileName(slot)), S(u"Тест №1- c.htm"));
    EXPECT_EQ(initialDepositOf(tests, 0), 5.0f);
}

TEST(TestSet, TakeOutKeepsTheRestInOrderWithTheirTicksAndReports)
{
    // The removed slots are zero-based positions before the removal, in ascending order. Taking
    // out {1, 3} removes "b" and "d" and leaves "a", "c", "e"; an empty list and the full list are
    // the two extremes.
    struct Case {
        std::vector<int> removed;
        QStringList kept;
    } cases[] = {
        {{}, {"a", "b", "c", "d", "e"}}, {{0}, {"b", "c", "d", "e"}}, {{4}, {"a", "b", "c", "d"}},
        {{1, 3}, {"a", "c", "e"}},       {{0, 1, 2, 3, 4}, {}},
    };
    for (const Case &c : cases) {
        TestSet tests;
        // The count is read before the add takes effect, so the deposits run from 1.00 for "a" to
        // 5.00 for "e". Deposit, letter and old slot can thus be derived from one another after
        // slots have moved.
        for (const char *name : {"a", "b", "c", "d", "e"})
            tests.add(reportWithDeposit(QString::number(tests.count() + 1) + ".00"), QString::fromLatin1(name));
        tests.setTicked(2, false);
        const TestSet taken = tests.takeOut(c.removed);
        // Must hold before the loop, which uses k as an index into c.removed.
        ASSERT_EQ(taken.count(), int(c.removed.size()));
        // The set taken out keeps the order of the given slots: for {1, 3} its deposits are 2 and
        // 4.
        for (int k = 0; k < taken.count(); ++k)
            EXPECT_EQ(initialDepositOf(taken, k), float(c.removed[std::size_t(k)] + 1));
        QStringList kept;
        for (int k = 0; k < tests.count(); ++k) {
            kept << tests.fileName(k);
            // Each keeps its own report and tick: "c" (deposit 3) was the unticked one.
            const float deposit = initialDepositOf(tests, k);
            EXPECT_EQ(tests.ticked(k), deposit != 3.0f) << k;
            // Ties the report to its name: deposit 3 gives 'a' + 2, which is "c". A removal that
            // shifted names but not reports would fail here.
            EXPECT_EQ(QString(QChar(u'a' + int(deposit) - 1)), tests.fileName(k));
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// Adding does not merge equal files: each add makes a slot of its own with its own tick, and the
// deal lines collected from the set are twice those of one report.
TEST(TestSet, SameFileTwiceGivesTwoTests)
{
    TestSet tests;
    const QString path = QStringLiteral(QUORVANE_FIXTURES "/report_cp1251.htm");
    EXPECT_EQ(tests.add(loadReport(path), "report_cp1251.htm"), 0);
    EXPECT_EQ(tests.add(loadReport(path), "report_cp1251.htm"), 1);
    EXPECT_EQ(tests.count(), 2);
    EXPECT_TRUE(tests.ticked(0));
    EXPECT_TRUE(tests.ticked(1));
    EXPECT_EQ(testreports::collectDealLines(tests).size(), 2 * tests.report(0).dealRows);
    EXPECT_EQ(tests.report(0).deposit, tests.report(1).deposit);
}

// The count goes well past a thousand, and the slots on either side of that mark are read back.
// Deposits of the form k.50 are exact in a float at this size, so plain equality holds.
TEST(TestSet, NoFixedCapacity)
{
    TestSet tests;
    for (int k = 0; k < 1500; ++k)
        ASSERT_EQ(tests.add(reportWithDeposit(QString::number(k) + ".50"), "r.htm"), k);
    EXPECT_EQ(tests.count(), 1500);
    EXPECT_EQ(initialDepositOf(tests, 1000), 1000.5f);
    EXPECT_EQ(initialDepositOf(tests, 1001), 1001.5f);
    EXPECT_EQ(initialDepositOf(tests, 1499), 1499.5f);
    EXPECT_TRUE(tests.ticked(1499));
}

TEST(initialDepositOf, Table)
{
    struct Case {
        const char16_t *deposit;
        float expected;
    };
    // The expected values are the nearest 32-bit floats, compared exactly. Near 10000 floats lie
    // 1/1024 apart, so 10000.01 becomes 10000 + 10/1024 = 10000.009765625. 16777217 is 2^24 + 1,
    // halfway between two floats, and rounds to the even one, 16777216.
    const Case cases[] = {
        {u"10000.00", 10000.0f},    {u"10000.01", 10000.009765625f},
        {u"200.00", 200.0f},        {u"0.1", 0.100000001490116119384765625f},
        {u"16777217", 16777216.0f}, {u"-5.5", -5.5f},
        {u"1000", 1000.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.deposit).toStdString());
        TestSet tests;
        tests.add(reportWithDeposit(S(c.deposit)), "r.htm");
        EXPECT_EQ(initialDepositOf(tests, 0), c.expected);
    }
}

TEST(initialDepositOf, TextThatIsNoNumberFails)
{
    struct Case {
        const char *name;
        LoadedReport report;
        const char16_t *message;
    };
    // The messages quote the deposit with each point turned into a comma, so "1.000.00" appears as
    // '1,000,00'. A report without a deposit line fails just like one with an empty value, quoting
    // an empty text.
    const Case cases[] = {
        {"blank inside the number", reportWithDeposit(S(u"1 000.00")),
         u"'1 000,00' is not a valid floating point value"},
        {"empty deposit value", reportWithDeposit(QString()), u"'' is not a valid floating point value"},
        {"no deposit line", testreports::reportOfLines({S(u"<html>"), S(u"</html>")}),
         u"'' is not a valid floating point value"},
        {"two points", reportWithDeposit(S(u"1.000.00")), u"'1,000,00' is not a valid floating point value"},
        {"currency after the value", reportWithDeposit(S(u"200.00 USD")),
         u"'200,00 USD' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSet tests;
        tests.add(c.report, "r.htm");
        EXPECT_EQ(depositError(0, tests), S(c.message));
    }
}

// The tick plays no part in the reading: slot 1 is unticked and still gives its deposit. Slot 0
// fails on its own, so neither slot's outcome stands in for the other's.
TEST(initialDepositOf, ReadsTheGivenSlot)
{
    TestSet tests;
    tests.add(testreports::reportOfLines({S(u"<html>")}), "none.htm");
    tests.add(reportWithDeposit("750.25"), "b.htm");
    tests.setTicked(1, false);
    EXPECT_EQ(initialDepositOf(tests, 1), 750.25f);
    EXPECT_EQ(depositError(0, tests), S(u"'' is not a valid floating point value"));
}

TEST(initialDepositOf, Fixtures)
{
    struct Case {
        const char *file;
        float deposit;
    };
    const Case cases[] = {
        {"report_cp1251.htm", 200.0f},
        {"report_utf8_bom.htm", 10000.0f},
        {"report_utf16le.htm", 5000.0f},
        {"report_utf16be.htm", 1000.0f},
        // No deposit line and a summary row of another layout: where the first close's
        // balance started.
        {"report_no_deposit.htm", 0.0f},
        // Terminals in other languages and code pages: the summary's deposit row.
        {"mt4_french_cp1252.htm", 3000.0f},
        {"mt4_japanese_cp932.htm", 50000.0f},
        // MetaTrader 5: the opening balance deal.
        {"mt5_hedging_en.htm", 10000.0f},
        {"mt5_netting_ru_utf8.htm", 5000.0f},
    };
    // The fallback code page outlives this test, so the old value is kept and put back once the
    // files are loaded; otherwise later tests would load under this one's choice.
    const QByteArray saved = fallbackCodePage();
    setFallbackCodePage("windows-1251");
    TestSet tests;
    for (const Case &c : cases)
        tests.add(loadReport(QStringLiteral(QUORVANE_FIXTURES "/") + c.file), c.file);
    tests.add(loadReport(QStringLiteral(QUORVANE_FIXTURES "/notes.txt")), "notes.txt");
    setFallbackCodePage(saved);
    // Reports were added in table order, so slot k belongs to cases[k]. The text file came last
    // and has the slot just past the table, 9 for these nine cases.
    for (int k = 0; k < int(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].file);
        EXPECT_EQ(initialDepositOf(tests, k), cases[k].deposit);
    }
    // Neither a deposit row nor a closing deal.
    EXPECT_EQ(depositError(int(std::size(cases)), tests), S(u"'' is not a valid floating point value"));
}

TEST(initialDepositOf, OtherLanguagesAndFallbacks)
{
    const QString spacer = S(u"<tr height=8><td colspan=6></td></tr>");
    // The start balance is the balance after the close less its profit: 9969.8 + 30.25 = 10000.05.
    const QString close = S(u"<tr align=right><td>2</td><td class=msdate>2019.01.02 09:11</td><td>t/p</td>"
                            u"<td>1</td><td class=mspt>0.10</td><td>1.1</td><td>1.1</td><td>1.1</td>"
                            u"<td class=mspt>-30.25</td><td class=mspt>9969.8</td></tr>");
    // An opening row has one wide empty cell in place of profit and balance, so no starting
    // balance can be worked out from it.
    const QString open = S(u"<tr align=right><td>1</td><td class=msdate>2019.01.02 08:00</td><td>buy</td>"
                           u"<td>1</td><td class=mspt>0.10</td><td>1.1</td><td>1.1</td><td>1.1</td>"
                           u"<td colspan=2></td></tr>");
    // Gives another start than the plain close, 9998.50 + 1.50 = 10000.00, so the expected text
    // tells which row was used.
    const QString swapClose = S(u"<tr align=right><td>2</td><td class=msdate>2019.01.02 23:59</td><td>swap close</td>"
                                u"<td>1</td><td class=mspt>0.10</td><td>1.1</td><td>1.1</td><td>1.1</td>"
                                u"<td class=mspt>-1.50</td><td class=mspt>9998.50</td></tr>");
    const QString swapOpen = S(u"<tr align=right><td>3</td><td class=msdate>2019.01.02 23:59</td><td>swap open</td>"
                               u"<td>2</td><td class=mspt>0.10</td><td>1.1</td><td>1.1</td><td>1.1</td>"
                               u"<td colspan=2></td></tr>");
    struct Case {
        const char *name;
        QStringList lines;
        const char16_t *expected; // the deposit text
    };
    // The cases fix an order of precedence: the known deposit line first, then a fitting row right
    // after the first spacer, then the start of the first close, and an empty text when there is
    // none of these.
    const Case cases[] = {
        {"label in any language",
         {spacer,
          S(u"<tr align=left><td>Depósito inicial</td><td align=right>2500.00</td>"
            u"<td></td><td align=right></td><td>Spread</td><td align=right>10</td></tr>")},
         u"2500.00"},
        {"row on the spacer's line",
         {spacer + S(u"<tr align=left><td>X</td><td align=right>7.5</td><td></td><td align=right></td></tr>")},
         u"7.5"},
        {"the deposit line wins",
         {spacer, S(u"<tr align=left><td>Y</td><td align=right>1.00</td><td></td><td align=right></td></tr>"),
          S(u"<tr align=left><td>Initial deposit</td><td align=right>900.00</td><td></td>")},
         u"900.00"},
        {"another layout: the first close's start",
         {spacer, S(u"<tr align=left><td>Z</td><td align=right>5.00</td><td>W</td>"), open, close},
         u"10000.05"},
        {"only the first spacer counts",
         {spacer, S(u"<tr><td>empty summary</td></tr>"), spacer,
          S(u"<tr align=left><td>X</td><td align=right>7.5</td><td></td><td align=right></td></tr>"), close},
         u"10000.05"},
        {"no summary, no close", {open}, u""},
        {"empty summary and no spacer", {close}, u"10000.05"},
        // A rollover's "swap close" closes as the replay takes it: the first close.
        {"only a rollover pair closes", {open, swapClose, swapOpen}, u"10000.00"},
        {"a rollover pair before a close", {open, swapClose, swapOpen, close}, u"10000.00"},
        // A "swap close" that no "swap open" follows closes nothing.
        {"a lone swap close", {open, swapClose, close}, u"10000.05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the text, not a float, so the form counts as well: the computed start has two
        // decimals although the close's balance is written with one.
        EXPECT_EQ(testreports::reportOfLines(c.lines).deposit, S(c.expected));
    }
}

} // namespace
