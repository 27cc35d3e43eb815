/*
 * Checks that scanning report text by its markers gives the same lines and row fields as reading
 * it line by line with the row-field rules. checkScan() makes that comparison for one text and
 * returns a tally of how the rows were handled; one test feeds it chosen edge cases, another
 * random mixtures of markers. The rules are the reference throughout, so the inputs carry no
 * expected results of their own. The last test does the same for numbers: readPlainDecimal() must
 * either agree with readFloat() in value and sign or refuse the text and leave its output alone.
 */
#include "base/numconv.h"
#include "reports/textlines.h"
#include "reports/rowscan.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qv;

// Turns a field into text so that a mismatch prints readably. Start and length count only for a
// Span, so two Null fields are equal whatever their positions hold; a span from 31 of 16
// characters gives "31+16".
std::string describe(const rowfields::Field &f)
{
    switch (f.kind) {
    case rowfields::Field::Null:
        return "NULL";
    case rowfields::Field::Zero:
        return "ZERO";
    case rowfields::Field::Span:
        break;
    }
    return std::to_string(f.start) + "+" + std::to_string(f.length);
}

// Uses EXPECT, so one bad row reports each field that differs, together with the line itself.
void expectSameFields(const rowscan::RowFields &a, const rowscan::RowFields &b, const std::string &line)
{
    EXPECT_EQ(describe(a.time), describe(b.time)) << line;
    EXPECT_EQ(describe(a.ticket), describe(b.ticket)) << line;
    EXPECT_EQ(describe(a.volume), describe(b.volume)) << line;
    EXPECT_EQ(describe(a.type), describe(b.type)) << line;
    EXPECT_EQ(describe(a.profit), describe(b.profit)) << line;
}

// Each row is either settled or referred, so rows = settled + referred. The tests read the tally
// to see that both ways were really taken.
struct ScanTally {
    int lines = 0;
    int rows = 0;     // lines holding the volume marker
    int settled = 0;  // rows whose fields the marks settled
    int referred = 0; // rows the marks handed to the rules
};

// Scans the bytes and checks every line and every row's fields against the line split of
// the text readers and the row-field rules read line by line.
ScanTally checkScan(const std::string &bytes)
{
    // These are views into bytes, not copies. That is what lets the scan's lines be compared by
    // address below.
    std::vector<std::string_view> expected;
    // Returning false lets the walk go on to the next line.
    walkLines(bytes.data(), qsizetype(bytes.size()), [&](qsizetype start, qsizetype length) {
        expected.push_back(std::string_view(bytes).substr(std::size_t(start), std::size_t(length)));
        return false;
    });
    ScanTally tally;
    const std::string_view all = bytes;
    rowscan::scanLines(all.data(), qsizetype(all.size()),
                       [&](qsizetype i, std::string_view line, const rowscan::LineMarks &marks) {
                           ++tally.lines;
                           // Guards the index below if the scan reports too many lines. A failed
                           // ASSERT leaves just this call of the lambda, and it can stand here
                           // because the lambda returns nothing, unlike checkScan().
                           ASSERT_LT(std::size_t(i), expected.size());
                           // Compares addresses, not characters: two empty lines have equal text,
                           // yet each must be found at its own place in the buffer.
                           EXPECT_EQ(line.data(), expected[std::size_t(i)].data());
                           EXPECT_EQ(line, expected[std::size_t(i)]);
                           const rowscan::RowFields rules = rowscan::fieldsByRules(line);
                           // The rules decide what a row is: a line whose volume field is not
                           // Null. The marks must agree, with a position of 0 or more for a row
                           // and a negative one otherwise.
                           const bool row = rules.volume.kind != rowfields::Field::Null;
                           EXPECT_EQ(marks.volume >= 0, row) << line;
                           if (!row)
                               return;
                           ++tally.rows;
                           rowscan::RowFields scanned;
                           // False means the marks cannot settle this row and the rules have to
                           // read it. Then scanned holds nothing to compare, and the row only
                           // counts as referred.
                           if (rowscan::fieldsOf(line, marks, scanned)) {
                               ++tally.settled;
                               expectSameFields(scanned, rules, std::string(line));
                           } else {
                               ++tally.referred;
                           }
                       });
    // The callback cannot notice lines the scan left out, such as a last line without a break; the
    // final count does.
    EXPECT_EQ(std::size_t(tally.lines), expected.size());
    return tally;
}

// An opening row: class=mspt occurs once, at the volume, so there is no second such cell to take a
// profit from.
const char kOpening[] = "<tr align=right><td>1</td><td class=msdate>2018.01.02 06:56</td><td>sell</td><td>1</td>"
                        "<td class=mspt>0.01</td><td style=\"mso-number-format:0\\.00000;\">1.3538</td>"
                        "<td colspan=2></td></tr>";
// A closing row: class=mspt occurs three times, at 0.10, 73.00 and 10073.00, so a scan that mixed
// these markers up would differ from the rules.
const char kClosing[] = "<tr bgcolor=\"#E0E0E0\" align=right><td>5</td><td class=msdate>2018.01.02 13:00</td>"
                        "<td>close</td><td>4</td><td class=mspt>0.10</td><td>1.3450</td><td>1.3574</td>"
                        "<td>1.3435</td><td class=mspt>73.00</td><td class=mspt>10073.00</td></tr>";

TEST(RowScan, LinesAndFieldsAsTheRulesGiveThem)
{
    // Ten cells stand before the date cell, enough to pass the number of cells the marks keep.
    const std::string many = "<td>x</td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td>"
                             "<td>8</td><td>9</td><td class=msdate>2018.01.02 06:56</td><td>buy</td><td>7</td>"
                             "<td class=mspt>0.10</td>";
    // Only inputs are listed; checkScan() works out the expected lines and fields from the rules.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"an opening and a closing row, CR LF", std::string(kOpening) + "\r\n" + kClosing + "\r\n"},
        {"lone CR and LF, empty lines, no break at the end",
         std::string("head\r\r\n\n") + kOpening + "\r" + kClosing + "\n\n" + kOpening},
        {"profit marker ends the line", std::string(kOpening) + "class=mspt>\n"},
        {"profit text starting with t",
         "<td class=msdate>1</td><td>a</td><td>2</td><td class=mspt>3</td>"
         "<td class=mspt>tail</td>x\n"},
        {"no date marker", "<td>close</td><td>9</td><td class=mspt>0.10</td><td class=mspt>5</td>x\n"},
        {"type cell before the date",
         "</td><td>buy</td><td class=msdate>2018.01.02</td><td>7</td>"
         "<td class=mspt>1</td>\n"},
        {"more cells than kept", many + "\n" + many + "<td class=mspt>2</td>z\n"},
        {"line too short for a rest", "</td><td class=mspt>\n</td><td class=msdate>\n"},
        {"markers cut by the end of the text", std::string(kOpening) + "</td><td class=ms"},
        {"a second volume and date marker", std::string(kClosing) + "</td><td class=msdate>x</td><td class=mspt>y\n"},
        {"empty text", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        checkScan(c.bytes);
    }
    // The kept-cells limit is reached, so the rules read that row.
    EXPECT_GT(checkScan(many + "<td>a</td><td>b</td>\n").referred, 0);
}

TEST(RowScan, RandomLinesOfMarkersAgreeWithTheRules)
{
    // Whole markers are mixed with fragments that almost form one, such as "</td><td" followed by
    // " class=msd". "\r" and "\n" also come singly, so a CR LF can arise from two draws. The last
    // piece adds five cells at once, which helps lines pass the limit of kept cells.
    static const char *const pieces[] = {
        "</td><td>",
        "</td><td class=msdate>",
        "</td><td class=mspt>",
        "class=mspt>",
        "<td class=mspt>",
        "<",
        "c",
        "t",
        "x",
        "1.5",
        "2018.01.02 06:56",
        "@",
        "\r",
        "\n",
        "\r\n",
        "</td><td",
        " class=msd",
        "buy",
        "close",
        "</td>",
        "<td>",
        ">",
        " ",
        "</td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td>",
    };
    // The seed is fixed and the draws use plain remainders instead of a library distribution, so a
    // failing round can be repeated.
    std::mt19937 random(20240611);
    ScanTally total;
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        // From 0 to 119 pieces; 0 gives the empty text.
        const int count = int(random() % 120);
        for (int k = 0; k < count; ++k) {
            // Mostly whole rows, so that most lines are rows worth reading.
            const unsigned pick = random() % 40;
            // pick runs from 0 to 39, so 4 draws in 40 add a whole row: 1 and 3 an opening, 0 and
            // 2 a closing. The other 36 add one piece.
            if (pick < 4)
                bytes += pick % 2 ? kOpening : kClosing;
            else
                bytes += pieces[random() % std::size(pieces)];
        }
        const ScanTally t = checkScan(bytes);
        // Failures inside checkScan() do not end this test by themselves. Stopping here names the
        // first bad round and prints the text that caused it.
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round << ": " << bytes;
        total.rows += t.rows;
        total.settled += t.settled;
        total.referred += t.referred;
    }
    // Both ways were taken many times: the comparison above covered them.
    EXPECT_GT(total.settled, 1000);
    EXPECT_GT(total.referred, 10);
}

// 0 and -0 compare equal, so the sign bit is checked as well: "-0.00" must keep its minus in both
// readers.
void expectSameNumber(long double a, long double b)
{
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::signbit(a), std::signbit(b));
}

TEST(RowScan, PlainDecimalsReadAsTheGeneralReaderReadsThem)
{
    // The longest text here has 18 digits and is still read, while the one of 19 digits among the
    // refused texts below is not. Leading zeros as in "007.5" are accepted.
    const char *const texts[] = {"0",
                                 "-0",
                                 "0.00",
                                 "-0.00",
                                 "123.45",
                                 "-390.00",
                                 "10073.00",
                                 "007.5",
                                 "1",
                                 "99999999999999999",
                                 "0.000000000000001",
                                 "-12345678901234.5",
                                 "3.14159265358979",
                                 "100000000000000000"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        const QString text = QString::fromLatin1(t);
        // plain and general start from different values, so a reader that returned true without
        // writing a result would be caught.
        long double plain = 1;
        ASSERT_TRUE(readPlainDecimal(t, std::strlen(t), plain));
        long double general = 2;
        ASSERT_TRUE(readFloat(text, u'.', general));
        expectSameNumber(plain, general);
        // The same text again through the UTF-16 overload. utf16() gives 16-bit units under
        // another type name, hence the cast.
        ASSERT_TRUE(
            readPlainDecimal(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()), plain));
        expectSameNumber(plain, general);
    }
    // Everything else is left to the general reader.
    const char *const others[] = {"",     "-",     ".5",  "5.",  "1.2.3",
                                  "+1",   " 1",    "1 ",  "1,5", "1e3",
                                  "NULL", "1 000", "--1", "-.5", "1234567890123456789",
                                  "0x10"};
    for (const char *t : others) {
        // The 7 must survive: a refused text leaves the output as it was, so a caller can go on to
        // the general reader.
        long double v = 7;
        EXPECT_FALSE(readPlainDecimal(t, std::strlen(t), v)) << t;
        EXPECT_EQ(v, 7) << t;
    }
    std::mt19937_64 random(7);
    // At most 11 digits before the point and 3 after it, well inside the 18 digits read above, so
    // each text must be accepted by both readers.
    for (int k = 0; k < 20000; ++k) {
        const std::string t = (random() % 2 ? "-" : "") + std::to_string(random() % 100000000000ull) + "."
            + std::to_string(random() % 1000);
        long double plain = 0, general = 0;
        ASSERT_TRUE(readPlainDecimal(t.data(), t.size(), plain)) << t;
        ASSERT_TRUE(readFloat(QString::fromStdString(t), u'.', general)) << t;
        expectSameNumber(plain, general);
    }
}

} // namespace
