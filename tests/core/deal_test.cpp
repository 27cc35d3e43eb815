/*
 * Checks the path of a deal from a report row to its stored form. A row becomes one line of fields
 * joined by "@", the line is split into texts, and day and month are derived from the date; times,
 * tickets and amounts are then held as numbers where that loses nothing. Most tests run a table of
 * cases through one function. Others compare two independent ways to the same answer: a fast split
 * with a plain scan, a number with its text, a packed time with its sort key.
 */
#include "deals/deal.h"
#include "deals/dealstore.h"
#include "reportbuilder.h"
#include "reporttexts.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>

#include "base/collation.h"
#include "base/numconv.h"

// GoogleTest finds this through argument-dependent lookup, so it has to stand in QString's own
// namespace. Inside the unnamed namespace below it would not be found, and failures would print
// less readable values.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;
using testreports::makeDealLine;

QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// The deal line takes the time, type, ticket and volume from cells two to five and the profit from
// cell nine. The row number in front, the three prices and the balance at the end do not reach it.
const char16_t kClosingRow[] = u"<tr align=right><td>2</td><td class=msdate>2019.01.02 09:11</td><td>t/p</td><td>1</td>"
                               u"<td class=mspt>0.10</td><td>1.14280</td><td>1.14880</td><td>1.14280</td>"
                               u"<td class=mspt>30.00</td><td class=mspt>10030.00</td></tr>";

TEST(splitText, Table)
{
    // A limit of 0 means all pieces, a positive one keeps the first pieces and drops the rest, and
    // a negative one gives none. So "a@b@c" with limit 2 gives "a" and "b", not "a" and "b@c".
    struct Case {
        const char16_t *delimiter;
        const char16_t *text;
        int limit;
        QStringList expected;
    };
    // QString compares null and empty as equal, so this matches an empty piece of either sort.
    const QString e;
    // Empty text gives no pieces at all, while a lone "@" gives two empty ones. An empty delimiter
    // leaves the text whole. Matches are taken from the left: "a@@@b" cut at "@@" gives "a" and
    // "@b". Case counts, so "X" is not cut at "x".
    const Case cases[] = {
        {u"@", u"a@b@c", 0, {"a", "b", "c"}},
        {u"@", u"a@b@c", 1, {"a"}},
        {u"@", u"a@b@c", 2, {"a", "b"}},
        {u"@", u"a@b@c", 3, {"a", "b", "c"}},
        {u"@", u"a@b@c", 7, {"a", "b", "c"}},
        {u"@", u"a@", 0, {"a", e}},
        {u"@", u"a@", 1, {"a"}},
        {u"@", u"@a", 0, {e, "a"}},
        {u"@", u"a@@b", 0, {"a", e, "b"}},
        {u"@", u"@", 0, {e, e}},
        {u"@", u"@@", 2, {e, e}},
        {u"@", u"abc", 0, {"abc"}},
        {u"@", u"abc", 1, {"abc"}},
        {u"@", u"", 0, {}},
        {u"", u"", 0, {}},
        {u"@@", u"", 3, {}},
        {u"@", u"a@b", -1, {}},
        {u"", u"a@b", -1, {}},
        {u"", u"a@b", 0, {"a@b"}},
        {u"", u"a@b", 1, {"a@b"}},
        {u"@@", u"a@@b@c", 0, {"a", "b@c"}},
        {u"@@", u"a@@@b", 0, {"a", "@b"}},
        {u"@@", u"@@", 0, {e, e}},
        {u"@@@", u"a", 0, {"a"}},
        {u"x", u"aXbxc", 0, {"aXb", "c"}},
        {u"№", u"Тест№1№2", 0, {"Тест", "1", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << S(c.delimiter).toStdString() << "\" \"" << S(c.text).toStdString()
                                        << "\" " << c.limit);
        EXPECT_EQ(splitText(S(c.delimiter), S(c.text), c.limit), c.expected);
    }
}

// The scan as written in the definition of the routine, position by position.
QStringList splitByScan(const QString &d, const QString &t, int k)
{
    QStringList pieces;
    // This check comes before the one for an empty delimiter: with a negative limit even an empty
    // delimiter yields nothing.
    if (t.isEmpty() || k < 0)
        return pieces;
    if (d.isEmpty())
        return {t};
    const qsizetype D = d.size();
    const qsizetype L = t.size();
    // Positions count from 1, hence the - 1 in each call of mid. i is the position being tried, s
    // the start of the piece not yet closed.
    qsizetype i = 1;
    qsizetype s = 1;
    int n = 0;
    // The bound is the last position where a whole delimiter still fits. If the delimiter is
    // longer than the text, the loop never runs and the text comes back as one piece.
    while (i <= L - D + 1) {
        if (t.mid(i - 1, D) == d) {
            pieces.append(t.mid(s - 1, i - s));
            ++n;
            // n is at least 1 here, so a limit of 0 never matches and the scan runs to the end.
            if (n == k)
                return pieces;
            // Stepping over the whole delimiter keeps matches from overlapping.
            s = i = i + D;
        } else {
            ++i;
        }
    }
    // s passes L when the text ends in a delimiter. For "a@" the match at position 2 appends "a"
    // and sets s to 3, which is above L = 2, so an empty last piece follows.
    pieces.append(s > L ? QString() : t.mid(s - 1));
    return pieces;
}

TEST(splitText, AgreesWithThePositionScanOnRandomTexts)
{
    // The fixed seed repeats the same sequence, so a failure can be reproduced.
    std::mt19937 rng(20190102);
    // The texts are drawn from the same few letters as the delimiters, so matches are frequent.
    // "@@" and "@a@" can also overlap themselves, as in "@a@a@", where a wrong step after a match
    // would show.
    const QString delimiters[] = {S(u"@"), S(u"@@"), S(u"a@"), S(u"@a@")};
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> letter(0, 2);
    // The range covers a negative limit, no limit, and limits above and below the number of
    // pieces.
    std::uniform_int_distribution<int> limit(-1, 5);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        for (int n = length(rng); n > 0; --n)
            text += QChar(u"a@b"[letter(rng)]);
        const QString &d = delimiters[round % 4];
        const int k = limit(rng);
        ASSERT_EQ(splitText(d, text, k), splitByScan(d, text, k))
            << text.toStdString() << " / " << d.toStdString() << " / " << k;
    }
}

TEST(splitText, NeverMorePiecesThanLengthOverDelimiterPlusOne)
{
    for (const char16_t *text : {u"@", u"@@@@@", u"a@@b@@@", u"@@@@@@@"}) {
        for (const char16_t *delimiter : {u"@", u"@@", u"@@@"}) {
            const QString t = S(text);
            const QString d = S(delimiter);
            // Each cut uses up a full delimiter, and n cuts make n + 1 pieces. Seven "@" cut at
            // "@@" reach the bound exactly: 7 / 2 is 3 cuts, so 4 pieces.
            EXPECT_LE(splitText(d, t, 0).size(), t.size() / d.size() + 1) << t.toStdString();
        }
    }
}

TEST(DealLine, BuiltFromTheRowFieldsAndTheTestNumber)
{
    struct Case {
        const char *name;
        QString row;
        int testNumber;
        const char16_t *expected;
    };
    // Three kinds of missing profit are kept apart: a cell spanning two columns gives "0", an
    // empty cell gives an empty text, and a row without the expected cells gives "NULL". The test
    // number comes from the caller, not from the row's first cell.
    const Case cases[] = {
        {"closing row", S(kClosingRow), 2, u"2019.01.02 09:11@1@Тест № 2@0.10@t/p@30.00"},
        {"opening row",
         S(u"<tr align=right><td>4</td><td class=msdate>2018.01.02 09:00</td><td>buy</td><td>1</td>"
           u"<td class=mspt>0.10</td><td>1.3546</td><td>1.3538</td><td>1.3693</td>"
           u"<td colspan=2></td></tr>"),
         1001, u"2018.01.02 09:00@1@Тест № 1001@0.10@buy@0"},
        {"empty result cell ends the line in @",
         S(u"<tr><td>5</td><td class=msdate>2019.01.02 09:11</td><td>close</td><td>3</td>"
           u"<td class=mspt>1.00</td><td class=mspt></td></tr>"),
         12, u"2019.01.02 09:11@3@Тест № 12@1.00@close@"},
        {"no markers", QString(), 1, u"NULL@NULL@Тест № 1@NULL@NULL@NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = makeDealLine(c.row, c.testNumber);
        EXPECT_EQ(line, S(c.expected));
        // Even an empty last field counts, so a line built from these rows always splits into six.
        EXPECT_EQ(splitText(u"@", line, 0).size(), 6);
    }
}

TEST(DealLine, TestNameHasABlankAfterTheNumberSign)
{
    EXPECT_EQ(testNameOf(1), S(u"Тест № 1"));
    EXPECT_EQ(testNameOf(1001), S(u"Тест № 1001"));
}

TEST(DealRecord, SplitFromTheDealLine)
{
    struct Case {
        const char *name;
        const char16_t *line;
        DealTexts expected;
    };
    // The fields are assigned by position alone. An extra "@" inside the type therefore pushes its
    // second half into the profit, and the real profit is lost. The day is not a field of the
    // line; it is cut from the time and stays empty when the time has no blank.
    const Case cases[] = {
        {"closing row of test 2",
         u"2019.01.02 09:11@1@Тест № 2@0.10@t/p@30.00",
         {S(u"2019.01.02 09:11"), S(u"1"), S(u"Тест № 2"), S(u"0.10"), S(u"t/p"), S(u"30.00"), S(u"2019.01.02")}},
        {"empty profit is the sixth piece",
         u"2019.01.02 09:11@3@Тест № 12@1.00@close@",
         {S(u"2019.01.02 09:11"), S(u"3"), S(u"Тест № 12"), S(u"1.00"), S(u"close"), QString(), S(u"2019.01.02")}},
        {"a field holding @ shifts the later fields",
         u"2019.01.02 09:11@1@Тест № 2@0.10@t@p@30.00",
         {S(u"2019.01.02 09:11"), S(u"1"), S(u"Тест № 2"), S(u"0.10"), S(u"t"), S(u"p"), S(u"2019.01.02")}},
        {"date-time without a blank",
         u"2019.01.02@1@Тест № 2@0.10@t/p@30.00",
         {S(u"2019.01.02"), S(u"1"), S(u"Тест № 2"), S(u"0.10"), S(u"t/p"), S(u"30.00"), QString()}},
        {"NULL fields stay as they are",
         u"NULL@NULL@Тест № 1@NULL@NULL@NULL",
         {S(u"NULL"), S(u"NULL"), S(u"Тест № 1"), S(u"NULL"), S(u"NULL"), S(u"NULL"), QString()}},
        {"all fields empty", u"@@@@@", {QString(), QString(), QString(), QString(), QString(), QString(), QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DealTexts r = dealFromLine(c.line);
        EXPECT_EQ(r.time, c.expected.time);
        EXPECT_EQ(r.ticket, c.expected.ticket);
        EXPECT_EQ(r.testName, c.expected.testName);
        EXPECT_EQ(r.volume, c.expected.volume);
        EXPECT_EQ(r.type, c.expected.type);
        EXPECT_EQ(r.profit, c.expected.profit);
        EXPECT_EQ(r.day, c.expected.day);
    }
}

TEST(DealRecord, BuiltLineSplitsBackIntoTheRowFields)
{
    // Runs building and splitting in a row, so the two must agree on the order of fields.
    const DealTexts r = dealFromLine(makeDealLine(S(kClosingRow), 2));
    EXPECT_EQ(r,
              (DealTexts{S(u"2019.01.02 09:11"), S(u"1"), S(u"Тест № 2"), S(u"0.10"), S(u"t/p"), S(u"30.00"),
                         S(u"2019.01.02")}));
    EXPECT_EQ(monthKey(r.day), S(u" 2019.01"));
}

TEST(datePart, TextBeforeTheFirstBlank)
{
    struct Case {
        const char16_t *dateTime;
        const char16_t *expected;
    };
    // Only an ordinary blank ends the date; a tab or a no-break space does not. Without one the
    // result is empty, not the whole text, and a leading blank also leaves nothing before it.
    const Case cases[] = {
        {u"2019.01.02 09:11", u"2019.01.02"},
        {u"2019.01.02", u""},
        {u" 09:11", u""},
        {u"", u""},
        {u"a b c", u"a"},
        {u"2019.01.02  09:11", u"2019.01.02"},
        {u"2019.01.02\t09:11", u""},
        {u"2019.01.02\u00A009:11", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.dateTime).toStdString());
        EXPECT_EQ(datePart(S(c.dateTime)), S(c.expected));
    }
}

TEST(monthKey, BlankAndTheTextUpToTheSecondPoint)
{
    struct Case {
        const char16_t *date;
        const char16_t *expected;
    };
    // The second point and what follows are dropped, so "2019.01." and "2019.01" share a key. With
    // fewer than two points the whole text is kept. For ".." the first point remains. The contents
    // are not checked, and the leading blank is there even for an empty date.
    const Case cases[] = {
        {u"2019.01.02", u" 2019.01"},    {u"2019", u" 2019"},        {u"", u" "},           {u"..", u" ."},
        {u"2019.01", u" 2019.01"},       {u"2019.01.", u" 2019.01"}, {u"a.b.c.d", u" a.b"}, {u".01.02", u" .01"},
        {u"2019,01,02", u" 2019,01,02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.date).toStdString());
        EXPECT_EQ(monthKey(S(c.date)), S(c.expected));
    }
}

} // namespace

// A day is a number only where it is written "YYYY.MM.DD" followed by a blank, within the
// years, months and days the number can hold; elsewhere its text tells.
TEST(DayNumber, Table)
{
    const std::int32_t none = kNoDay;
    // Counts months from January 1900 and leaves each one kDaysOfMonthNumber places for its days.
    // 2019.01.02 is month 119 * 12 + 0 = 1428, so its number is 1428 * kDaysOfMonthNumber + 1, and
    // 1900.01.01 is 0.
    const auto number = [](int y, int m, int d) { return ((y - 1900) * 12 + m - 1) * kDaysOfMonthNumber + d - 1; };
    struct Case {
        const char16_t *time;
        std::int32_t expected;
    };
    // The year must lie in 1900 to 2075, the month in 1 to 12 and the day in 1 to 31, whatever the
    // month's length. The text after the blank does not matter and may be missing, but the blank
    // itself may not.
    const Case cases[] = {
        {u"2019.01.02 10:00", number(2019, 1, 2)},
        {u"2019.01.02 ", number(2019, 1, 2)},
        {u"2019.12.31 23:59:59", number(2019, 12, 31)},
        {u"1900.01.01 00:00", 0},
        {u"2075.12.31 00:00", number(2075, 12, 31)},
        {u"2019.02.30 10:00", number(2019, 2, 30)}, // no such day, but a text of its own
        {u"1899.12.31 10:00", none},
        {u"2076.01.01 10:00", none},
        {u"2019.00.10 10:00", none},
        {u"2019.13.10 10:00", none},
        {u"2019.01.00 10:00", none},
        {u"2019.01.32 10:00", none},
        {u"2019.01.02", none},       // no blank: no day
        {u"2019.01.02T10:00", none}, // the day runs on
        {u"2019.1.02 10:00", none},  // the day is "2019.1.02"
        {u"2019-01-02 10:00", none},
        {u" 2019.01.02 10:00", none},
        {u"２019.01.02 10:00", none}, // a digit of another width
        {u"", none},
        {u"NULL", none},
    };
    for (const Case &c : cases) {
        const QString time = QString::fromUtf16(c.time);
        EXPECT_EQ(dayNumber(time), c.expected) << time.toStdString();
        // A time held as a number has the same day.
        if (const auto packed = dealtime::parse(time.utf16(), std::size_t(time.size()))) {
            EXPECT_EQ(dayNumberOf(*packed), c.expected) << time.toStdString();
        }
    }
    // Equal numbers are equal days; equal quotients equal months, and only those.
    EXPECT_EQ(number(2019, 1, 31) / kDaysOfMonthNumber, number(2019, 1, 1) / kDaysOfMonthNumber);
    // Neighbouring days on either side of a month's end: the quotients are 1428 and 1429.
    EXPECT_NE(number(2019, 1, 31) / kDaysOfMonthNumber, number(2019, 2, 1) / kDaysOfMonthNumber);
    // The same across a year's end: 119 * 12 + 11 = 1439 against 120 * 12 = 1440.
    EXPECT_NE(number(2019, 12, 31) / kDaysOfMonthNumber, number(2020, 1, 1) / kDaysOfMonthNumber);
}

// A field is held as a number only where the number writes back exactly the text; any other
// text is no number of its kind.
TEST(TypedFields, NumbersWriteBackTheTextTheyWereReadFrom)
{
    struct Case {
        const char *text;
        bool time, ticket, amount;
    };
    // A time needs the right shape only, so even month 99 is accepted. A ticket has to be below
    // 2^48 and an amount may have at most 18 digits before the point or 15 after it. Spellings
    // such as "007", "+1", "1." and ".5" are refused, since the number could not tell them from
    // "7", "1" or "0.5" when written back.
    const Case cases[] = {
        {"2019.01.02 09:11", true, false, false},
        {"2019.01.02 09:11:05", true, false, false},
        {"0000.00.00 00:00", true, false, false},
        {"9999.99.99 99:99:99", true, false, false},
        {"2019.01.02 09:11:5", false, false, false},
        {"2019.01.02  9:11", false, false, false},
        {"2019-01-02 09:11", false, false, false},
        {"1", false, true, true},
        {"0", false, true, true},
        {"9", false, true, true},
        {"10", false, true, true},
        {"99", false, true, true},
        {"100", false, true, true},
        {"999999", false, true, true},
        {"1000000", false, true, true},
        {"281474976710655", false, true, true},  // 2^48 - 1
        {"281474976710656", false, false, true}, // 2^48
        {"007", false, false, false},
        {"-1", false, false, true},
        {"+1", false, false, false},
        {"0.10", false, false, true},
        {"-0.00", false, false, true},
        {"-0", false, false, true},
        {"10030.00", false, false, true},
        {"999999999999999999", false, false, true},
        {"9999999999999999999", false, false, false}, // 19 digits
        {"0.123456789012345", false, false, true},
        {"0.1234567890123456", false, false, false}, // 16 decimals
        {"1.", false, false, false},
        {".5", false, false, false},
        {"05.5", false, false, false},
        {"1 000.00", false, false, false},
        {"1e5", false, false, false},
        {"", false, false, false},
        {"NULL", false, false, false},
        {"d>1.14280", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        const std::string bytes(c.text);
        const auto time = dealtime::parse(text.utf16(), std::size_t(text.size()));
        ASSERT_EQ(time.has_value(), c.time);
        // The byte and UTF-16 forms must agree, also on refusing: two empty results compare equal.
        EXPECT_EQ(dealtime::parse(bytes.data(), bytes.size()), time);
        if (time) {
            EXPECT_EQ(dealtime::text(*time), text);
        }
        const auto number = ticket::parse(text.utf16(), std::size_t(text.size()));
        // This has to be an assertion that stops the test, as the value is used below.
        ASSERT_EQ(number.has_value(), c.ticket);
        if (number) {
            // The largest ticket, 281474976710655, has 15 digits and fits. render returns the
            // length, so no terminator is needed.
            char16_t out[16];
            EXPECT_EQ(QStringView(out, ticket::render(*number, out)), text);
        }
        const auto a = amount::parse(text.utf16(), std::size_t(text.size()));
        ASSERT_EQ(a.has_value(), c.amount);
        EXPECT_EQ(amount::parse(bytes.data(), bytes.size()), a);
        if (a) {
            EXPECT_EQ(amount::text(*a), text);
        }
    }
}

// Times held as numbers order as their texts do where the deals' keys go on with "@": a time
// to the minute after every second of that minute.
TEST(TypedFields, PackedTimesOrderAsTheirKeys)
{
    // Listed in rising order. "09:11" stands after "09:11:59" because in the keys its "@" meets
    // the ":" of the longer time and sorts behind it.
    const char *times[] = {"2019.01.02 09:11:00", "2019.01.02 09:11:59", "2019.01.02 09:11",
                           "2019.01.02 09:12:00", "2019.01.02 10:00",    "2019.01.03 00:00:00",
                           "2019.02.01 00:00",    "2020.01.01 00:00"};
    // Comparing neighbours is enough, as each one has to be strictly below the next.
    for (std::size_t a = 0; a + 1 < std::size(times); ++a) {
        const QString x = QString::fromLatin1(times[a]) + u'@';
        const QString y = QString::fromLatin1(times[a + 1]) + u'@';
        const auto px = dealtime::parse(times[a], std::strlen(times[a]));
        const auto py = dealtime::parse(times[a + 1], std::strlen(times[a + 1]));
        ASSERT_TRUE(px && py);
        EXPECT_LT(*px, *py) << times[a] << " " << times[a + 1];
        EXPECT_LT(compareSortedListText(x, y), 0) << times[a] << " " << times[a + 1];
    }
}

// The value the replay reads from an amount is the one the text reads as.
TEST(TypedFields, AmountValueIsTheTextsValue)
{
    for (const char *text : {"0.10", "-3.20", "10030.00", "0.1", "-0.00", "123456789012345678", "0.000000000000001",
                             "7", "-1234.5678"}) {
        const auto a = amount::parse(text, std::strlen(text));
        ASSERT_TRUE(a) << text;
        long double expected = 0;
        ASSERT_TRUE(readFloat(QString::fromLatin1(text), u'.', expected));
        const long double value = amount::value(*a);
        // Compared exactly, with no tolerance. The 18-digit text has more digits than a double can
        // hold, so going through a double on one side would show.
        EXPECT_EQ(value, expected) << text;
        // -0.00 and 0.00 compare equal, so a lost sign is caught only here.
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
}

// A deal put together from texts keeps them: as numbers where it can, else as they are.
TEST(DealStore, TextsComeBackAsTheyWere)
{
    const DealTexts typed{S(u"2019.01.02 09:11"), S(u"12"), testNameOf(1), S(u"0.10"), S(u"t/p"), S(u"30.00"),
                          S(u"2019.01.02")};
    // Differs from the first deal in the profit alone, which is no amount; that makes the deal
    // odd.
    const DealTexts odd{S(u"2019.01.02 09:11"), S(u"12"), testNameOf(1), S(u"0.10"), S(u"t/p"), S(u"d>1.14280"),
                        S(u"2019.01.02")};
    // An unknown type word does not make a deal odd: the word is kept and the kind becomes Other.
    const DealTexts ownWord{S(u"2019.01.02 09:11"), S(u"12"), testNameOf(1), S(u"0.10"), S(u"перенос"), S(u"1"),
                            S(u"2019.01.02")};
    // All its fields could be held as numbers, but the name is not the one that belongs to the
    // test it is stored under, so it is odd too.
    const DealTexts otherName{S(u"2019.01.02 09:11"), S(u"12"), S(u"Тест № 7"), S(u"0.10"), S(u"buy"), S(u"0"),
                              S(u"2019.01.02")};
    DealStore store;
    // All four go under test index 0, whose name is testNameOf(1): indices count from 0, names
    // from 1.
    for (const DealTexts &t : {typed, odd, ownWord, otherName})
        store.append(t, 0);
    EXPECT_FALSE(store[0].odd());
    EXPECT_TRUE(store[1].odd());
    EXPECT_FALSE(store[2].odd());
    EXPECT_TRUE(store[3].odd());
    // Odd or not, each deal must give back all seven texts unchanged, the day included.
    EXPECT_EQ(store.texts(0), typed);
    EXPECT_EQ(store.texts(1), odd);
    EXPECT_EQ(store.texts(2), ownWord);
    EXPECT_EQ(store.texts(3), otherName);
    EXPECT_EQ(store[0].kind, DealKind::Closing);
    EXPECT_EQ(store[2].kind, DealKind::Other);
    // The kind follows from the type text even for an odd deal.
    EXPECT_EQ(store[3].kind, DealKind::Opening);
}
