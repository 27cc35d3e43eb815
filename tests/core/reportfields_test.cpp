/*
 * Checks how single fields are cut out of one line of an HTML strategy report, how the starting
 * deposit is found in a whole report, and how a profit is turned into display text. Each test
 * walks a table of inputs and expected texts, so a new edge case is a new table row. The row
 * functions get a bare line and are checked side by side on the same input, while the deposit
 * tests pass their lines through testreports::reportOfLines and so cover the complete report
 * reader. The tests share constant data and helpers only and can run in any order.
 */
#include "base/errors.h"
#include "reporttexts.h"
#include "reportbuilder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest finds this overload through the namespace of its argument, and QString lives in the
// global one, so it has to stay outside the unnamed namespace below. The quotes make an empty text
// or a single blank visible in a failure message.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

// Reads up to the terminating NUL. An empty literal gives an empty string, and since Qt's == holds
// null and empty strings equal, an expected u"" accepts either kind as a result.
QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// Three cells carry the mspt class: volume 0.10, profit 30.00 and balance 10030.00. A profit
// search that took the last such cell, or the first, would be caught by this row.
const char16_t kClosingRow[] = u"<tr align=right><td>2</td><td class=msdate>2019.01.02 09:11</td><td>t/p</td><td>1</td>"
                               u"<td class=mspt>0.10</td><td>1.14280</td><td>1.14880</td><td>1.14280</td>"
                               u"<td class=mspt>30.00</td><td class=mspt>10030.00</td></tr>";

// Only the volume cell has the mspt class here, so there is no second one to hold a profit and the
// table expects "0". The volume is a parameter because its length shifts everything behind it in
// the line.
QString openingRow(const QString &volume)
{
    return S(u"<tr align=right><td>2</td><td class=msdate>2019.01.02 09:11</td><td>sell</td>"
             u"<td>1</td><td class=mspt>")
        + volume + S(u"</td><td>1.14280</td><td>1.14880</td><td>1.14280</td><td></td><td></td></tr>");
}

// One line with the five texts expected from it. An expected u"NULL" is the four-letter text that
// the extractors give for a field not found, not a null pointer, and it differs from u"", which
// stands for a field found but empty.
struct RowCase {
    const char *name;
    QString line;
    const char16_t *time;
    const char16_t *type;
    const char16_t *order;
    const char16_t *volume;
    const char16_t *profit;
};

// Pins down the results for damaged lines as well as for well-formed ones. Other code compares
// these texts, for instance a volume of "NULL" means that a line is no deal row, so a changed
// result for an odd line can change which rows count as deals.
TEST(RowFields, Table)
{
    // The type comes from the second plain <td> of the line, the order number from the second
    // plain <td> after the date marker; a <td> with attributes does not count. Without a date
    // marker the count starts at character 22: in the line with 5, buy, 9 and X, "buy" ends at
    // character 21, so 9 is the first cell after it and X the second, which is the order number.
    // In a, b, c the third <td> covers characters 21 to 24, is cut by that start and goes unseen.
    const RowCase cases[] = {
        {"typical closing row takes the second of three profit cells", S(kClosingRow), u"2019.01.02 09:11", u"t/p",
         u"1", u"0.10", u"30.00"},
        {"opening row", openingRow(S(u"0.10")), u"2019.01.02 09:11", u"sell", u"1", u"0.10", u"0"},
        {"opening row, five-character volume", openingRow(S(u"10.00")), u"2019.01.02 09:11", u"sell", u"1", u"10.00",
         u"0"},
        {"opening row, three-character volume", openingRow(S(u"1.5")), u"2019.01.02 09:11", u"sell", u"1", u"1.5",
         u"0"},
        {"opening row of the tester's layout",
         S(u"<tr align=right><td>4</td><td class=msdate>2018.01.02 09:00</td><td>buy</td><td>1</td>"
           u"<td class=mspt>0.10</td><td style=\"mso-number-format:0\\.0000;\">1.3546</td>"
           u"<td style=\"mso-number-format:0\\.0000;\" align=right>1.3538</td>"
           u"<td style=\"mso-number-format:0\\.0000;\" align=right>1.3693</td><td colspan=2></td></tr>"),
         u"2018.01.02 09:00", u"buy", u"1", u"0.10", u"0"},
        {"closing row of the tester's layout",
         S(u"<tr bgcolor=\"#E0E0E0\" align=right><td>13</td><td class=msdate>2018.01.03 00:03</td>"
           u"<td>s/l</td><td>4</td><td class=mspt>0.10</td><td style=\"x\">1.3586</td>"
           u"<td style=\"x\" align=right>1.3586</td><td style=\"x\" align=right>1.3693</td>"
           u"<td class=mspt>-2.91</td><td class=mspt>239.09</td></tr>"),
         u"2018.01.03 00:03", u"s/l", u"4", u"0.10", u"-2.91"},
        {"result cell starting with t gives 0",
         S(u"<td>1</td><td class=msdate>T</td><td>x</td><td>1</td><td class=mspt>0.10</td>"
           u"<td class=mspt>total</td></tr>"),
         u"T", u"x", u"1", u"0.10", u"0"},
        {"empty result cell",
         S(u"<td>1</td><td class=msdate>T</td><td>x</td><td>1</td><td class=mspt>0.10</td>"
           u"<td class=mspt></td></tr>"),
         u"T", u"x", u"1", u"0.10", u""},
        {"no profit marker", S(u"<tr><td>1</td><td class=msdate>2019.01.02</td><td>buy</td></tr>"), u"2019.01.02",
         u"buy", u"NULL", u"NULL", u"NULL"},
        {"markers in capitals do not match",
         S(u"<TR><TD>1</TD><TD CLASS=MSDATE>2019.01.02</TD><TD>buy</TD><TD>1</TD>"
           u"<TD CLASS=MSPT>0.10</TD><TD CLASS=MSPT>5.00</TD></TR>"),
         u"NULL", u"NULL", u"NULL", u"NULL", u"NULL"},
        {"profit marker in capitals only",
         S(u"<td>1</td><td class=msdate>T</td><td>x</td><td>1</td><td CLASS=MSPT>0.10</td></tr>"), u"T", u"x", u"1",
         u"NULL", u"NULL"},
        {"line ends right after the date marker", S(u"<tr><td>1</td><td class=msdate>"), u"", u"NULL", u"NULL", u"NULL",
         u"NULL"},
        {"date without a following <", S(u"<tr><td>1</td><td class=msdate>2019.01.02"), u"2019.01.02", u"NULL", u"NULL",
         u"NULL", u"NULL"},
        {"line ends right after the volume marker",
         S(u"<td>1</td><td class=msdate>T</td><td>x</td><td>1</td><td class=mspt>"), u"T", u"x", u"1", u"", u"0"},
        {"line ends right after the type cell marker", S(u"<td>1</td><td class=msdate>T</td><td>"), u"T", u"", u"NULL",
         u"NULL", u"NULL"},
        {"profit at the end of the line loses its last character",
         S(u"<td>1</td><td class=msdate>T</td><td>x</td><td>1</td><td class=mspt>0.10</td><td>1.1</td>"
           u"<td class=mspt>7.60"),
         u"T", u"x", u"1", u"0.10", u"7.6"},
        {"second profit marker as the last characters is cut from the rest",
         S(u"<td>1</td><td class=mspt>10.00</td><td class=mspt>"), u"NULL", u"NULL", u"NULL", u"10.00", u""},
        {"second profit marker cut from the rest, 11th character t",
         S(u"<td>1</td><td class=mspt>0.10</td><td class=mspt>"), u"NULL", u"NULL", u"NULL", u"0.10", u"0"},
        {"a cell before the date cell is the type",
         S(u"<tr><td>1</td><td>X</td><td class=msdate>2019.01.02 09:11</td><td>buy</td>"
           u"<td>7</td><td class=mspt>0.10</td><td colspan=2></td></tr>"),
         u"2019.01.02 09:11", u"X", u"7", u"0.10", u"0"},
        {"only one cell marker after the date marker",
         S(u"<tr><td>1</td><td class=msdate>2019.01.02</td><td>buy</td><td class=mspt>0.10</td></tr>"), u"2019.01.02",
         u"buy", u"NULL", u"0.10", u"0"},
        {"without a date marker the search starts at the 22nd character",
         S(u"<tr><td>5</td><td>buy</td><td>9</td><td>X</td></tr>"), u"NULL", u"buy", u"X", u"NULL", u"NULL"},
        {"without a date marker, a cell marker cut at the 22nd character is not seen",
         S(u"<td>a</td><td>b</td><td>c</td>"), u"NULL", u"b", u"NULL", u"NULL", u"NULL"},
        {"without a date marker, a line shorter than 22 characters", S(u"<td>a</td><td>b"), u"NULL", u"b", u"NULL",
         u"NULL", u"NULL"},
        {"order number at the end of the line loses one character per rest",
         S(u"<td>1</td><td class=msdate>T</td><td>buy</td><td>421"), u"T", u"buy", u"4", u"NULL", u"NULL"},
        {"order number of two characters at the end of the line is empty",
         S(u"<td>1</td><td class=msdate>T</td><td>buy</td><td>42"), u"T", u"buy", u"", u"NULL", u"NULL"},
        {"Cyrillic cell values", S(u"<td>1</td><td class=msdate>Дата</td><td>покупка</td><td>№5</td>"), u"Дата",
         u"покупка", u"№5", u"NULL", u"NULL"},
        {"empty line", QString(), u"NULL", u"NULL", u"NULL", u"NULL", u"NULL"},
    };
    // EXPECT rather than ASSERT lets the remaining fields and rows run after a mismatch, and the
    // trace adds the row's name to each failure message.
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractDealTime(c.line), S(c.time));
        EXPECT_EQ(extractDealType(c.line), S(c.type));
        // At the end of a line each of the two cuts drops a character: "421" becomes "42" and then
        // "4", and "42" ends up empty. With a tag after the number, as in a complete row, nothing
        // is lost.
        EXPECT_EQ(extractOrderNumber(c.line), S(c.order));
        EXPECT_EQ(extractVolume(c.line), S(c.volume));
        // With a volume marker but no second mspt cell the result is "0", with no mspt cell at all
        // "NULL". If the second marker ends the line, the length of the volume decides: after
        // 10.00 the 11th character is "<" and the profit is empty, after 0.10 it is the "t" of the
        // next tag and the profit is "0".
        EXPECT_EQ(extractProfit(c.line), S(c.profit));
    }
}

// Covers replacing every occurrence, none, and characters outside ASCII.
TEST(replaceChar, Table)
{
    struct Case {
        const char16_t *text;
        char16_t from;
        char16_t to;
        const char16_t *expected;
    };
    // The last row shows that case matters: from "Аа" only the small letter is replaced, giving
    // "Аб".
    const Case cases[] = {
        {u"10000.01", u'.', u',', u"10000,01"}, {u"1.2.3", u'.', u',', u"1,2,3"}, {u"...", u'.', u',', u",,,"},
        {u"1000", u'.', u',', u"1000"},         {u"", u'.', u',', u""},           {u"Тест.№", u'.', u',', u"Тест,№"},
        {u"a-b-c", u'-', u'+', u"a+b+c"},       {u"Аа", u'а', u'б', u"Аб"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.text).toStdString());
        const QString text = S(c.text);
        EXPECT_EQ(replaceChar(text, c.from, c.to), S(c.expected));
        // The replacement must appear in the returned string alone; the caller's text keeps its
        // old characters.
        EXPECT_EQ(text, S(c.text));
    }
}

// Label and value cell must stand together on one line in exactly this spelling. The first line
// that matches settles the result.
TEST(DepositLine, Table)
{
    struct Case {
        const char *name;
        QStringList lines;
        const char16_t *expected;
    };
    const QString marker = S(u"<tr align=left><td>Начальный депозит</td><td align=right>");
    // A found but empty value ends the search as a full one does: the 300.00 on the following line
    // is not taken. Without a "<" behind it the value runs to the end of the line and loses
    // nothing, so "1 000.00" stays whole, blank included.
    const Case cases[] = {
        {"value up to the next <",
         {S(u"<html>"), marker + S(u"10000.00</td><td></td>"), S(u"<td></td></tr>")},
         u"10000.00"},
        {"first of two deposit lines", {marker + S(u"200.00</td>"), marker + S(u"300.00</td>")}, u"200.00"},
        {"an empty value stops the search", {marker + S(u"</td><td></td>"), marker + S(u"300.00</td>")}, u""},
        {"marker at the end of the line", {marker, marker + S(u"300.00</td>")}, u""},
        {"no < after the value", {marker + S(u"1 000.00")}, u"1 000.00"},
        {"no deposit line", {S(u"<html>"), S(u"<td>Чистая прибыль</td><td align=right>5.00</td>")}, u""},
        {"case-sensitive",
         {S(u"<td>начальный депозит</td><td align=right>200.00</td>"),
          S(u"<td>Начальный депозит</td><td ALIGN=RIGHT>300.00</td>")},
         u""},
        {"marker split over two lines", {S(u"<td>Начальный депозит</td>"), S(u"<td align=right>200.00</td>")}, u""},
        {"no lines", {}, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No line in the table is a deal row, so there is no balance from which a deposit could be
        // worked out, and a label that is not found shows as an empty deposit.
        EXPECT_EQ(testreports::reportOfLines(c.lines).deposit, S(c.expected));
    }
}

// Both label languages are accepted in the same report, and position decides between them, not
// language.
TEST(DepositLine, English)
{
    struct Case {
        const char *name;
        QStringList lines;
        const char16_t *expected;
    };
    const QString russian = S(u"<tr align=left><td>Начальный депозит</td><td align=right>");
    const QString english = S(u"<tr align=left><td>Initial deposit</td><td align=right>");
    // The two rows with both labels on one line guard against trying one language over the whole
    // line first: with the English label in front the result is 1.00, with the Russian one in
    // front 2.00.
    const Case cases[] = {
        {"English line alone", {S(u"<html>"), english + S(u"5000.00</td><td></td>")}, u"5000.00"},
        {"English line first", {english + S(u"100.00</td>"), russian + S(u"200.00</td>")}, u"100.00"},
        {"Russian line first", {russian + S(u"200.00</td>"), english + S(u"100.00</td>")}, u"200.00"},
        {"both on one line, English first", {english + S(u"1.00</td>") + russian + S(u"2.00</td>")}, u"1.00"},
        {"both on one line, Russian first", {russian + S(u"2.00</td>") + english + S(u"1.00</td>")}, u"2.00"},
        {"an empty English value stops the search", {english + S(u"</td>"), russian + S(u"200.00</td>")}, u""},
        {"case-sensitive", {S(u"<td>initial deposit</td><td align=right>7.00</td>")}, u""},
        {"another wording is no deposit line", {S(u"<td>Deposit</td><td align=right>7.00</td>")}, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testreports::reportOfLines(c.lines).deposit, S(c.expected));
    }
}

// A zero profit is shown as one blank, not as an empty text. Other numbers come back exactly as
// written, so "1e2" is not turned into 100 and "1,5" keeps its comma.
TEST(profitDisplayText, ZeroBecomesABlankOtherTextStays)
{
    struct Case {
        const char16_t *profit;
        const char16_t *expected;
    };
    // The long fraction is not zero as a double, yet it is expected to count as zero, while 0.01
    // must stay. A plain comparison with 0.0 would break that row.
    const Case cases[] = {
        {u"0.00", u" "},
        {u"-0.00", u" "},
        {u"0", u" "},
        {u".0", u" "},
        {u"0.00000000000000000000000000000000000000000000000001", u" "},
        {u"12.50", u"12.50"},
        {u"-3.20", u"-3.20"},
        {u"0.01", u"0.01"},
        {u"1e2", u"1e2"},
        {u"1,5", u"1,5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.profit).toStdString());
        EXPECT_EQ(profitDisplayText(S(c.profit)), S(c.expected));
    }
}

// Text that cannot be read as a number throws instead of being shown, and that includes the "NULL"
// the extractors return for a missing profit.
TEST(profitDisplayText, TextThatIsNoNumberFails)
{
    struct Case {
        const char16_t *profit;
        const char16_t *message;
    };
    // The message quotes the text after its points became commas, which is why "1.2.3" is reported
    // as '1,2,3'.
    const Case cases[] = {
        {u"", u"'' is not a valid floating point value"},
        {u"NULL", u"'NULL' is not a valid floating point value"},
        {u"1.2.3", u"'1,2,3' is not a valid floating point value"},
        {u"d>1.14280", u"'d>1,14280' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.profit).toStdString());
        try {
            profitDisplayText(S(c.profit));
            // Reached only when the call returns normally. Without this line a missing exception
            // would let the row pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ConversionError &e) {
            EXPECT_EQ(e.message(), S(c.message));
        }
    }
}

} // namespace
