// Runs the built quorvane-batch on the fixture reports and checks what it prints against
// values worked out from the fixtures' deal tables (tests/fixtures/EXPECTED.md and
// tests/fixtures/batch/EXPECTED.md).

#include "../core/csvreader.h"
#include "batchprocess.h"
#include "portfolio/portfoliofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// QUORVANE_FIXTURES must come from the build as a string literal naming the fixture folder. The
// name may contain a subfolder, as in "batch/overlap.htm". Nothing here checks that the file
// exists, and some tests rely on that: they use this helper to build the path of a report that
// must be missing.
std::string fixture(const std::string &name)
{
    return std::string(QUORVANE_FIXTURES) + "/" + name;
}

// These strings are built at program start in the order in which they stand in this file.
// kOverlapRun, further down, copies kCp1251 and kOverlap into a vector at the same stage, so it
// has to stay below them or it would copy strings that are not built yet.
const std::string kCp1251 = fixture("report_cp1251.htm");
const std::string kUtf8 = fixture("report_utf8_bom.htm");
const std::string kUtf16le = fixture("report_utf16le.htm");
const std::string kUtf16be = fixture("report_utf16be.htm");
const std::string kNoDeposit = fixture("report_no_deposit.htm");
const std::string kNotes = fixture("notes.txt");
const std::string kOverlap = fixture("batch/overlap.htm");

// Colours as "#RRGGBB": the figures' clGreen and clRed, and the bar colours.
constexpr const char *kGreen = "#008000";
// This has the same value as kBarRed, so the tests cannot tell those two apart. The two greens do
// differ, and a figure painted with the bar green would fail.
constexpr const char *kRed = "#FF0000";
constexpr const char *kBarGreen = "#00FF00";
constexpr const char *kBarRed = "#FF0000";
constexpr const char *kBarYellow = "#FFFF00";
constexpr const char *kBarOrange = "#FFBB48";
constexpr const char *kBarBlack = "#000000";

// Turns a run's standard output into a document. EXPECT is used because the function returns a
// value and the ASSERT macros only work in void functions. A failed parse or a root that is no
// object is replaced by an empty object, so the lookups that follow report missing members one by
// one instead of tripping an assertion inside RapidJSON.
rapidjson::Document parse(const BatchRun &run)
{
    rapidjson::Document doc;
    // Passing the size makes the whole output count, so bytes printed after the document are a
    // parse error too.
    doc.Parse(run.out.c_str(), run.out.size());
    EXPECT_FALSE(doc.HasParseError()) << "output is no JSON document:\n" << run.out.substr(0, 2000);
    if (doc.HasParseError() || !doc.IsObject())
        doc.SetObject();
    return doc;
}

// Gives a marker text for a value that is no string, so a comparison fails with a readable message
// where GetString would trip RapidJSON's type assertion. The stored length is used, which keeps a
// text whole even if it contains a zero character.
std::string str(const rapidjson::Value &v)
{
    return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string("<not a string>");
}

// Looks a member up and records a test failure if it is absent. The reference points into the
// document, which must outlive it. Because an absent member gives a null value, lookups can be
// nested: in member(member(doc, "Form1"), "Label10") each missing level adds its own failure. A
// caller that goes on to GetInt or GetDouble needs the member to be present with that type.
const rapidjson::Value &member(const rapidjson::Value &object, const char *name)
{
    // Static, so that the returned reference stays valid after the function has ended. It holds
    // JSON null, which also means that IsNull on the result cannot hide an absent member: the
    // failure has been recorded by then.
    static const rapidjson::Value missing;
    if (!object.IsObject() || !object.HasMember(name)) {
        ADD_FAILURE() << "no member " << name;
        return missing;
    }
    return object[name];
}

// Size would trip an assertion on a value that is no array. Here that case fails the test and
// counts as 0, so a caller which then loops up to the size touches nothing.
rapidjson::SizeType arraySize(const rapidjson::Value &v)
{
    EXPECT_TRUE(v.IsArray());
    return v.IsArray() ? v.Size() : 0;
}

// A value label: its text and its colour, nullptr for the default colour.
struct Label {
    // The pointers are never freed or copied, so they have to refer to string literals. The form
    // is the name of a top-level JSON member and the name is a member inside it.
    const char *form;
    const char *name;
    // The text is compared exactly as displayed, with a decimal comma and, for amounts, the "$"
    // sign: 17.09 is "17,09$".
    const char *text;
    const char *colour;
};

// Every value label of both windows, as the windows would show them.
void expectLabels(const rapidjson::Document &doc, const std::vector<Label> &labels)
{
    // Seven labels of Form1 and eight of Form2 make 15. This guards the table, while the member
    // counts in the next loop guard the output: a label added to the program fails there even
    // though no table mentions it. ASSERT inside a helper leaves only the helper, so the calling
    // test carries on with its other checks.
    ASSERT_EQ(labels.size(), 15u) << "the table must name every value label";
    for (const char *form : {"Form1", "Form2"})
        EXPECT_EQ(member(doc, form).MemberCount(), std::string(form) == "Form1" ? 7u : 8u) << form;
    for (const Label &l : labels) {
        SCOPED_TRACE(std::string(l.form) + "." + l.name);
        const rapidjson::Value &label = member(member(doc, l.form), l.name);
        EXPECT_EQ(str(member(label, "text")), l.text);
        const rapidjson::Value &colour = member(label, "colour");
        // A label in the default colour must still have a "colour" member, holding null. Leaving
        // the member out would be reported by member().
        if (l.colour)
            EXPECT_EQ(str(colour), l.colour);
        else
            EXPECT_TRUE(colour.IsNull()) << str(colour);
    }
}

// Labels as freshly opened windows show them.
std::vector<Label> untouchedLabels()
{
    // The expectation for runs in which no figure was written: 15 times "0" without a colour. The
    // missing colour matters, because a count that was computed as 0 is shown as "0" too, but in
    // green or red, as ErrorKeepsWhatWasProduced expects.
    std::vector<Label> labels;
    for (const char *name : {"Label10", "Label13", "Label15", "RzLabel2", "Label2", "Label4", "Label11"})
        labels.push_back({"Form1", name, "0", nullptr});
    for (const char *name : {"Label10", "Label14", "Label16", "RzLabel2", "Label6", "Label8", "Label12", "Label3"})
        labels.push_back({"Form2", name, "0", nullptr});
    return labels;
}

using Row = std::array<std::string, 6>;

// Compares the deal table cell by cell in the order time, ticket, test, volume, type, profit. The
// cells are texts with a decimal point, and a deal without a result has a single blank as its
// profit, not an empty text. The order of the rows counts as well, since it shows how deals of
// several reports were merged.
void expectRows(const rapidjson::Document &doc, const std::vector<Row> &rows)
{
    const rapidjson::Value &got = member(doc, "rows");
    ASSERT_EQ(arraySize(got), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // Stops before a cell beyond the end of a short row is read. The cast to SizeType selects
        // RapidJSON's element access, which takes a 32-bit index.
        ASSERT_EQ(arraySize(got[rapidjson::SizeType(i)]), 6u);
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_EQ(str(got[rapidjson::SizeType(i)][rapidjson::SizeType(c)]), rows[i][c]) << "column " << c;
    }
}

struct Point {
    // For a chart point this is the balance after the close. For a bar it is the number of deals,
    // kept as a double so that both can share one type and one comparison.
    double value;
    std::string label;
    const char *colour;
};

// Chart points and bars: x runs 0, 1, 2, ... Balances are 32-bit figures, so they are
// compared to the decimal amount within a tenth of a cent.
void expectPoints(const rapidjson::Document &doc, const char *name, const std::vector<Point> &points)
{
    // The name of the list chooses the comparison: "bars" needs exact JSON integers, while another
    // name is compared as an amount with a tolerance. A new list of counts would need its own
    // branch here, or 2 and 2.0 would pass alike.
    const rapidjson::Value &got = member(doc, name);
    ASSERT_EQ(arraySize(got), points.size()) << name;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(i));
        const rapidjson::Value &p = got[rapidjson::SizeType(i)];
        // The position is part of the output and must equal the index, so a gap or a point out of
        // order fails even when its balance is right.
        EXPECT_EQ(member(p, "x").GetUint64(), i);
        const rapidjson::Value &value = member(p, "value");
        ASSERT_TRUE(value.IsNumber());
        if (std::string(name) == "bars") {
            // IsInt comes first because GetInt on a number written as 2.0 would trip an assertion.
            // The expected count goes from double back to int without loss for small whole
            // numbers.
            ASSERT_TRUE(value.IsInt());
            EXPECT_EQ(value.GetInt(), int(points[i].value));
        } else {
            EXPECT_NEAR(value.GetDouble(), points[i].value, 1e-3);
        }
        EXPECT_EQ(str(member(p, "label")), points[i].label);
        EXPECT_EQ(str(member(p, "colour")), points[i].colour);
    }
}

struct Deal {
    // The profit is text here too, but unlike in the deal table a result of zero is written out: a
    // close that shows " " in the rows has "0.00" here.
    std::string time, ticket, testName, volume, type, profit, day;
};

// Checks the closing deals in replay order. The profits have the report's decimal point, and the
// day is the date part of the time, the key by which the bars are grouped by day.
void expectClosedDeals(const rapidjson::Document &doc, const std::vector<Deal> &deals)
{
    const rapidjson::Value &got = member(doc, "closedDeals");
    ASSERT_EQ(arraySize(got), deals.size());
    for (std::size_t i = 0; i < deals.size(); ++i) {
        SCOPED_TRACE("closed deal " + std::to_string(i));
        const rapidjson::Value &d = got[rapidjson::SizeType(i)];
        // Seven members are expected, one for each field of Deal. An eighth would otherwise pass
        // unseen, since the lookups below only notice names that are absent.
        EXPECT_EQ(d.MemberCount(), 7u);
        EXPECT_EQ(str(member(d, "time")), deals[i].time);
        EXPECT_EQ(str(member(d, "ticket")), deals[i].ticket);
        EXPECT_EQ(str(member(d, "testName")), deals[i].testName);
        EXPECT_EQ(str(member(d, "volume")), deals[i].volume);
        EXPECT_EQ(str(member(d, "type")), deals[i].type);
        EXPECT_EQ(str(member(d, "profit")), deals[i].profit);
        EXPECT_EQ(str(member(d, "day")), deals[i].day);
    }
}

struct TestEntry {
    // The number starts at 1 and follows the order of the reports on the command line. It is also
    // the number that --untick and --weight take and that appears in "Тест № 1".
    int number;
    std::string file;
    bool ticked;
};

// Checks the loaded reports in load order. The file is only the last part of the path, so the
// expectations hold wherever the fixture folder lies. An unticked report stays in the list with
// ticked false.
void expectTests(const rapidjson::Document &doc, const std::vector<TestEntry> &tests)
{
    const rapidjson::Value &got = member(doc, "tests");
    ASSERT_EQ(arraySize(got), tests.size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const rapidjson::Value &t = got[rapidjson::SizeType(i)];
        EXPECT_EQ(member(t, "number").GetInt(), tests[i].number);
        EXPECT_EQ(str(member(t, "file")), tests[i].file);
        EXPECT_EQ(member(t, "ticked").GetBool(), tests[i].ticked);
    }
}

// Without an expected text the member must be present and null, so a successful run has to say so
// in the output. A leftover message is printed if the check fails.
void expectError(const rapidjson::Document &doc, const std::optional<std::string> &error)
{
    const rapidjson::Value &got = member(doc, "error");
    if (error)
        EXPECT_EQ(str(got), *error);
    else
        EXPECT_TRUE(got.IsNull()) << str(got);
}

// The lists must be there as empty arrays. Neither null nor a missing member passes, because
// arraySize accepts arrays only.
void expectEmpty(const rapidjson::Document &doc, std::initializer_list<const char *> lists)
{
    for (const char *list : lists)
        EXPECT_EQ(arraySize(member(doc, list)), 0u) << list;
}

Point balance(double value, const std::string &when, const std::string &test, const std::string &order,
              const char *colour)
{
    return {value, when + "\r\n" + test + ", Ордер № " + order, colour};
}

Point bar(int deals, const std::string &period, const std::string &profit, const char *colour)
{
    return {double(deals), period + "\r\nПрибыль " + profit + " $", colour};
}

// --- one report -----------------------------------------------------------------------

// report_cp1251.htm alone: deposit 1000 (virtual), chart from the report's 200. The s/l of
// -2.91 comes first among the closes, so with the peak at the deposit it is a drawdown of
// 2.91 / 1000.
TEST(BatchJson, SingleReport)
{
    // The labels and the chart start from different amounts, which this one report shows best. The
    // labels count from 1000 and end at 1000 - 2.91 + 12.40 + 7.60 = 1017,09, while the chart
    // counts from 200 and ends at 217.09.
    const BatchRun run = runBatch({"--format", "json", kCp1251});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const rapidjson::Document doc = parse(run);

    expectTests(doc, {{1, "report_cp1251.htm", true}});
    // Three closes, two of them gains: 12.40 + 7.60 = 20, less 2.91 leaves 17,09. The drawdown
    // reads 0,290997 and not 0,291 because the balance is a 32-bit figure: 997.09 is held as about
    // 997.090027, so the fall from 1000 is about 2.909973.
    expectLabels(doc,
                 {
                     {"Form1", "Label10", "3", nullptr},
                     {"Form1", "Label13", "2", kGreen},
                     {"Form1", "Label15", "1", kRed},
                     {"Form1", "RzLabel2", "0,290997", nullptr},
                     {"Form1", "Label2", "20$", kGreen},
                     {"Form1", "Label4", "-2,91$", kRed},
                     {"Form1", "Label11", "17,09$", kGreen},
                     {"Form2", "Label10", "3", nullptr},
                     {"Form2", "Label14", "2", kGreen},
                     {"Form2", "Label16", "1", kRed},
                     {"Form2", "RzLabel2", "0,290997", nullptr},
                     {"Form2", "Label6", "20$", kGreen},
                     {"Form2", "Label8", "-2,91$", kRed},
                     {"Form2", "Label12", "17,09$", kGreen},
                     {"Form2", "Label3", "1017,09$", kGreen},
                 });
    const std::string t1 = "Тест № 1";
    // Opening deals have a blank profit and only closing ones have an amount. Ticket 2 opens
    // before ticket 1 closes, so the rows follow time and not the ticket.
    expectRows(doc,
               {
                   {"2018.01.02 09:00", "1", t1, "0.10", "buy", " "},
                   {"2018.01.02 14:00", "2", t1, "0.10", "sell", " "},
                   {"2018.01.03 00:03", "1", t1, "0.10", "s/l", "-2.91"},
                   {"2018.01.03 10:15", "2", t1, "0.10", "t/p", "12.40"},
                   {"2018.01.31 22:00", "3", t1, "1.00", "buy", " "},
                   {"2018.02.01 08:45", "3", t1, "1.00", "close", "7.60"},
               });
    // From the report's 200 the closes give 200 - 2.91 = 197.09, then 209.49, then 217.09.
    // Openings add no point. The colour follows the sign of that close alone, not the level of the
    // balance: the second point would be green even if the total were still below the start.
    expectPoints(doc, "points",
                 {
                     balance(197.09, "2018.01.03 00:03", t1, "1", kRed),
                     balance(209.49, "2018.01.03 10:15", t1, "2", kGreen),
                     balance(217.09, "2018.02.01 08:45", t1, "3", kGreen),
                 });
    expectClosedDeals(doc,
                      {
                          {"2018.01.03 00:03", "1", t1, "0.10", "s/l", "-2.91", "2018.01.03"},
                          {"2018.01.03 10:15", "2", t1, "0.10", "t/p", "12.40", "2018.01.03"},
                          {"2018.02.01 08:45", "3", t1, "1.00", "close", "7.60", "2018.02.01"},
                      });
    // -2.91 opens the day red; +12.40 brings it to 9.49 with both kinds: yellow.
    expectPoints(doc, "bars",
                 {
                     bar(2, "2018.01.03", "9,49", kBarYellow),
                     bar(1, "2018.02.01", "7,6", kBarGreen),
                 });
    expectError(doc, std::nullopt);
}

// --- four reports in four encodings ------------------------------------------------------

// Loaded as utf16be (test 1), cp1251 (2), utf8 (3), utf16le (4); their deals lie in
// different years, so the replay takes them year by year. Balance and chart both start at
// 1000 (the virtual deposit and the first report's deposit). The peak 1077.09 comes after
// the +60; the -105.50 then leaves 971.59, a drawdown of 9.79491 %.
const std::vector<Label> kFourLabels = {
    {"Form1", "Label10", "8", nullptr},        {"Form1", "Label13", "6", kGreen},
    {"Form1", "Label15", "2", kRed},           {"Form1", "RzLabel2", "9,79491", nullptr},
    {"Form1", "Label2", "83,25$", kGreen},     {"Form1", "Label4", "-108,41$", kRed},
    {"Form1", "Label11", "-25,16$", kRed},     {"Form2", "Label10", "8", nullptr},
    {"Form2", "Label14", "6", kGreen},         {"Form2", "Label16", "2", kRed},
    {"Form2", "RzLabel2", "9,79491", nullptr}, {"Form2", "Label6", "83,25$", kGreen},
    {"Form2", "Label8", "-108,41$", kRed},     {"Form2", "Label12", "-25,16$", kRed},
    {"Form2", "Label3", "974,84$", kGreen},
};

TEST(BatchJson, FourEncodingsByDayAndByMonth)
{
    // The numbers follow the command line, not the dates. The UTF-16 big-endian report comes first
    // and is test 1, although its only position, in 2021, is the last one to be replayed.
    const std::string t1 = "Тест № 1", t2 = "Тест № 2", t3 = "Тест № 3", t4 = "Тест № 4";
    // The eight closes behind kFourLabels are here: 20 + 60 + 0.30 + 2.95 = 83.25 gained and 2.91
    // + 105.50 = 108.41 lost, net -25.16, which takes 1000 to 974.84. The last close has a result
    // of zero. It shows a blank in this table but counts as profitable, which makes six gains and
    // two losses.
    const std::vector<Row> rows = {
        {"2018.01.02 09:00", "1", t2, "0.10", "buy", " "},
        {"2018.01.02 14:00", "2", t2, "0.10", "sell", " "},
        {"2018.01.03 00:03", "1", t2, "0.10", "s/l", "-2.91"},
        {"2018.01.03 10:15", "2", t2, "0.10", "t/p", "12.40"},
        {"2018.01.31 22:00", "3", t2, "1.00", "buy", " "},
        {"2018.02.01 08:45", "3", t2, "1.00", "close", "7.60"},
        {"2019.01.02 09:11", "1", t3, "0.10", "sell", " "},
        {"2019.01.02 11:40", "1", t3, "0.10", "t/p", "60.00"},
        {"2019.01.05 16:20", "2", t3, "2.50", "buy", " "},
        {"2019.01.07 03:05", "2", t3, "2.50", "s/l", "-105.50"},
        {"2020.03.09 10:00", "1", t4, "0.01", "buy", " "},
        {"2020.03.09 10:05", "1", t4, "0.01", "close", "0.30"},
        {"2020.03.10 12:00", "2", t4, "0.05", "sell", " "},
        {"2020.03.11 09:30", "2", t4, "0.05", "close at stop", "2.95"},
        {"2021.06.01 00:00", "1", t1, "0.20", "buy", " "},
        {"2021.06.01 04:00", "1", t1, "0.20", "close", " "},
    };
    // The close of 0.00 adds a green point at the unchanged balance.
    const std::vector<Point> points = {
        balance(997.09, "2018.01.03 00:03", t2, "1", kRed),    balance(1009.49, "2018.01.03 10:15", t2, "2", kGreen),
        balance(1017.09, "2018.02.01 08:45", t2, "3", kGreen), balance(1077.09, "2019.01.02 11:40", t3, "1", kGreen),
        balance(971.59, "2019.01.07 03:05", t3, "2", kRed),    balance(971.89, "2020.03.09 10:05", t4, "1", kGreen),
        balance(974.84, "2020.03.11 09:30", t4, "2", kGreen),  balance(974.84, "2021.06.01 04:00", t1, "1", kGreen),
    };
    // The same closes with their amounts. The last one reads "0.00" here where the deal table has
    // a blank, so neither list can be derived from the other by copying the text.
    const std::vector<Deal> closed = {
        {"2018.01.03 00:03", "1", t2, "0.10", "s/l", "-2.91", "2018.01.03"},
        {"2018.01.03 10:15", "2", t2, "0.10", "t/p", "12.40", "2018.01.03"},
        {"2018.02.01 08:45", "3", t2, "1.00", "close", "7.60", "2018.02.01"},
        {"2019.01.02 11:40", "1", t3, "0.10", "t/p", "60.00", "2019.01.02"},
        {"2019.01.07 03:05", "2", t3, "2.50", "s/l", "-105.50", "2019.01.07"},
        {"2020.03.09 10:05", "1", t4, "0.01", "close", "0.30", "2020.03.09"},
        {"2020.03.11 09:30", "2", t4, "0.05", "close at stop", "2.95", "2020.03.11"},
        {"2021.06.01 04:00", "1", t1, "0.20", "close", "0.00", "2021.06.01"},
    };
    // Only the period and its bars vary. The labels, rows, points and closing deals are compared
    // with the same expectations in both cases, because grouping must not change them.
    struct Case {
        const char *period;
        std::vector<Point> bars;
    };
    // The colour depends on the sum and on whether gains and losses are mixed. In March 2020, 0.30
    // + 2.95 = 3.25 has gains only and is green. A group whose sum is 0 is black, even though its
    // one close counts as profitable in the labels.
    const Case cases[] = {
        {"day",
         {
             bar(2, "2018.01.03", "9,49", kBarYellow),
             bar(1, "2018.02.01", "7,6", kBarGreen),
             bar(1, "2019.01.02", "60", kBarGreen),
             bar(1, "2019.01.07", "-105,5", kBarRed),
             bar(1, "2020.03.09", "0,3", kBarGreen),
             bar(1, "2020.03.11", "2,95", kBarGreen),
             bar(1, "2021.06.01", "0", kBarBlack),
         }},
        // Month keys begin with a blank. January 2019: +60 then -105.50, a loss with both
        // kinds: orange.
        {"month",
         {
             bar(2, " 2018.01", "9,49", kBarYellow),
             bar(1, " 2018.02", "7,6", kBarGreen),
             bar(2, " 2019.01", "-45,5", kBarOrange),
             bar(2, " 2020.03", "3,25", kBarGreen),
             bar(1, " 2021.06", "0", kBarBlack),
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        // The options are scattered among the reports on purpose, and --format is joined to its
        // value by "=" while --period is not. The numbering in expectTests then proves that only
        // report paths are counted.
        const BatchRun run = runBatch({kUtf16be, kCp1251, "--period", c.period, kUtf8, "--format=json", kUtf16le});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const rapidjson::Document doc = parse(run);
        expectTests(doc,
                    {{1, "report_utf16be.htm", true},
                     {2, "report_cp1251.htm", true},
                     {3, "report_utf8_bom.htm", true},
                     {4, "report_utf16le.htm", true}});
        expectLabels(doc, kFourLabels);
        expectRows(doc, rows);
        expectPoints(doc, "points", points);
        expectClosedDeals(doc, closed);
        expectPoints(doc, "bars", c.bars);
        expectError(doc, std::nullopt);
    }
}

// --- order limit, shared tickets, same-minute rows --------------------------------------

// report_cp1251.htm (test 1) with overlap.htm (test 2) under an order limit of 1. Test 1's
// buy 1 holds the only slot until its s/l, so test 2's buy 1 and test 1's sell 2 are
// refused; test 2's close of ticket 1 does not free test 1's ticket 1 and is refused too,
// as is the t/p of the never-taken sell 2. The delete after an accepted close is listed.
// Sell 8 and its close in the same minute replay in report order. The buy of volume 10.00
// has no result cell and reads as profit 0. Peak 1042.09, then -40: 3.83844 %.
TEST(BatchJson, OrderLimitAcrossTwoReports)
{
    const BatchRun run = runBatch({"--limit", "1", "--format", "json", kCp1251, kOverlap});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const rapidjson::Document doc = parse(run);

    expectTests(doc, {{1, "report_cp1251.htm", true}, {2, "overlap.htm", true}});
    // The five closes are -2.91, +30, +15, -40 and +7.60: 52.6 gained, 42.91 lost, 9.69 net. The
    // peak is 1000 - 2.91 + 30 + 15 = 1042.09, and 40 / 1042.09 is 3.83844 %.
    expectLabels(doc,
                 {
                     {"Form1", "Label10", "5", nullptr},
                     {"Form1", "Label13", "3", kGreen},
                     {"Form1", "Label15", "2", kRed},
                     {"Form1", "RzLabel2", "3,83844", nullptr},
                     {"Form1", "Label2", "52,6$", kGreen},
                     {"Form1", "Label4", "-42,91$", kRed},
                     {"Form1", "Label11", "9,69$", kGreen},
                     {"Form2", "Label10", "5", nullptr},
                     {"Form2", "Label14", "3", kGreen},
                     {"Form2", "Label16", "2", kRed},
                     {"Form2", "RzLabel2", "3,83844", nullptr},
                     {"Form2", "Label6", "52,6$", kGreen},
                     {"Form2", "Label8", "-42,91$", kRed},
                     {"Form2", "Label12", "9,69$", kGreen},
                     {"Form2", "Label3", "1009,69$", kGreen},
                 });
    const std::string t1 = "Тест № 1", t2 = "Тест № 2";
    // The slot is free again once a close is accepted, so buy 3 of test 1 gets in after test 2's
    // ticket 11 has closed. In the minute 12:00 ticket 8 both opens and closes. Sorting that did
    // not keep the report's order for equal times could put the close first, where it would be
    // refused.
    expectRows(doc,
               {
                   {"2018.01.02 09:00", "1", t1, "0.10", "buy", " "},
                   {"2018.01.03 00:03", "1", t1, "0.10", "s/l", "-2.91"},
                   {"2018.01.03 10:15", "7", t2, "0.10", "sell", " "},
                   {"2018.01.04 09:00", "7", t2, "0.10", "close", "30.00"},
                   {"2018.01.04 09:30", "9", t2, "0.10", "delete", " "},
                   {"2018.01.05 12:00", "8", t2, "0.10", "sell", " "},
                   {"2018.01.05 12:00", "8", t2, "0.10", "close", "15.00"},
                   {"2018.01.06 10:00", "11", t2, "10.00", "buy", " "},
                   {"2018.01.06 11:00", "11", t2, "10.00", "close", "-40.00"},
                   {"2018.01.31 22:00", "3", t1, "1.00", "buy", " "},
                   {"2018.02.01 08:45", "3", t1, "1.00", "close", "7.60"},
               });
    // Five points for eleven rows. The chart starts at 200, the deposit of the first report, and
    // takes in the closes of both tests: 197.09 + 30 = 227.09. The "delete" row carries no result,
    // so it adds neither a point nor a closing deal.
    expectPoints(doc, "points",
                 {
                     balance(197.09, "2018.01.03 00:03", t1, "1", kRed),
                     balance(227.09, "2018.01.04 09:00", t2, "7", kGreen),
                     balance(242.09, "2018.01.05 12:00", t2, "8", kGreen),
                     balance(202.09, "2018.01.06 11:00", t2, "11", kRed),
                     balance(209.69, "2018.02.01 08:45", t1, "3", kGreen),
                 });
    expectClosedDeals(doc,
                      {
                          {"2018.01.03 00:03", "1", t1, "0.10", "s/l", "-2.91", "2018.01.03"},
                          {"2018.01.04 09:00", "7", t2, "0.10", "close", "30.00", "2018.01.04"},
                          {"2018.01.05 12:00", "8", t2, "0.10", "close", "15.00", "2018.01.05"},
                          {"2018.01.06 11:00", "11", t2, "10.00", "close", "-40.00", "2018.01.06"},
                          {"2018.02.01 08:45", "3", t1, "1.00", "close", "7.60", "2018.02.01"},
                      });
    expectPoints(doc, "bars",
                 {
                     bar(1, "2018.01.03", "-2,91", kBarRed),
                     bar(1, "2018.01.04", "30", kBarGreen),
                     bar(1, "2018.01.05", "15", kBarGreen),
                     bar(1, "2018.01.06", "-40", kBarRed),
                     bar(1, "2018.02.01", "7,6", kBarGreen),
                 });
    expectError(doc, std::nullopt);
}

// --- ticks -------------------------------------------------------------------------------

// Test 1 unticked: its deals are left out but it keeps its number, and the chart still
// starts from its deposit (200). Peak 1060 after +60, then -105.50: 9.95283 %.
TEST(BatchJson, UntickedTestKeepsNumberingAndChartStart)
{
    // --untick names a test before any report has been given, so the numbers can only be checked
    // once the whole command line has been read.
    const BatchRun run = runBatch({"--untick", "1", "--format", "json", kCp1251, kUtf8});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const rapidjson::Document doc = parse(run);

    expectTests(doc, {{1, "report_cp1251.htm", false}, {2, "report_utf8_bom.htm", true}});
    // Only the second report counts: 1000 + 60 - 105.50 = 954,5. The drawdown is measured from the
    // peak, 105.50 / 1060, and not from the deposit, which would give 10.55 %.
    expectLabels(doc,
                 {
                     {"Form1", "Label10", "2", nullptr},
                     {"Form1", "Label13", "1", kGreen},
                     {"Form1", "Label15", "1", kRed},
                     {"Form1", "RzLabel2", "9,95283", nullptr},
                     {"Form1", "Label2", "60$", kGreen},
                     {"Form1", "Label4", "-105,5$", kRed},
                     {"Form1", "Label11", "-45,5$", kRed},
                     {"Form2", "Label10", "2", nullptr},
                     {"Form2", "Label14", "1", kGreen},
                     {"Form2", "Label16", "1", kRed},
                     {"Form2", "RzLabel2", "9,95283", nullptr},
                     {"Form2", "Label6", "60$", kGreen},
                     {"Form2", "Label8", "-105,5$", kRed},
                     {"Form2", "Label12", "-45,5$", kRed},
                     {"Form2", "Label3", "954,5$", kGreen},
                 });
    const std::string t2 = "Тест № 2";
    expectRows(doc,
               {
                   {"2019.01.02 09:11", "1", t2, "0.10", "sell", " "},
                   {"2019.01.02 11:40", "1", t2, "0.10", "t/p", "60.00"},
                   {"2019.01.05 16:20", "2", t2, "2.50", "buy", " "},
                   {"2019.01.07 03:05", "2", t2, "2.50", "s/l", "-105.50"},
               });
    // The start of 200 belongs to the unticked report: 200 + 60 = 260, then 154.5. The remaining
    // deals still say "Тест № 2", because numbers are not given out again when a test is unticked.
    expectPoints(doc, "points",
                 {
                     balance(260, "2019.01.02 11:40", t2, "1", kGreen),
                     balance(154.5, "2019.01.07 03:05", t2, "2", kRed),
                 });
    expectClosedDeals(doc,
                      {
                          {"2019.01.02 11:40", "1", t2, "0.10", "t/p", "60.00", "2019.01.02"},
                          {"2019.01.07 03:05", "2", t2, "2.50", "s/l", "-105.50", "2019.01.07"},
                      });
    expectPoints(doc, "bars",
                 {
                     bar(1, "2019.01.02", "60", kBarGreen),
                     bar(1, "2019.01.07", "-105,5", kBarRed),
                 });
    expectError(doc, std::nullopt);
}

// Nothing ticked: the computation ends at once without an error and a fresh start has no
// kept deals to group.
TEST(BatchJson, NothingTicked)
{
    // --untick may be repeated, and its values add up. The run ends with status 0 and a null
    // error, so a selection without tests is a valid outcome and not a failure.
    const BatchRun run = runBatch({"--format", "json", "--untick", "2", kCp1251, kUtf8, "--untick", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const rapidjson::Document doc = parse(run);
    expectTests(doc, {{1, "report_cp1251.htm", false}, {2, "report_utf8_bom.htm", false}});
    expectLabels(doc, untouchedLabels());
    expectEmpty(doc, {"rows", "points", "closedDeals", "bars"});
    expectError(doc, std::nullopt);
}

// --- errors in the computation -------------------------------------------------------------

// Errors that stop the computation before anything is accepted: the labels stay as fresh
// windows show them and the grouping does not run.
TEST(BatchJson, ComputationErrorsBeforeAnyDeal)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The decimal sign is a comma, which is why "1000.00" is refused. The integer message has
    // doubled quotes and the floating point one single quotes, and both are compared literally.
    // kNotes alone has no deposit either, yet it gives the list error, so the absence of deal rows
    // is noticed before the deposit is read.
    const Case cases[] = {
        {{"--deposit", "1000.00", kCp1251}, "'1000.00' is not a valid floating point value"},
        {{"--deposit", "", kCp1251}, "'' is not a valid floating point value"},
        {{"--limit", "abc", kCp1251}, "''abc'' is not a valid integer value"},
        // The first report of the set has neither a deposit row nor a closing deal.
        {{kNotes, kCp1251}, "'' is not a valid floating point value"},
        // No deal row in any ticked report.
        {{kNotes}, "List index out of bounds (-1)"},
        {{kCp1251, kNotes, "--untick", "1"}, "List index out of bounds (-1)"},
    };
    for (const Case &c : cases) {
        // The cases are const, so each list is copied before the format is put in front. An empty
        // value such as "" after --deposit has to survive as an argument of its own.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--format", "json"});
        SCOPED_TRACE(c.error);
        const BatchRun run = runBatch(args);
        // Status 1 goes together with a complete JSON document. The message is in its "error"
        // member, and a reader of the output does not have to look at standard error.
        EXPECT_EQ(run.exitCode, 1);
        const rapidjson::Document doc = parse(run);
        expectError(doc, c.error);
        expectLabels(doc, untouchedLabels());
        expectEmpty(doc, {"rows", "points", "closedDeals", "bars"});
    }
}

// A first report without a deposit line but with a close: the chart starts where that close's
// balance started (5.00 - 5.00), and the first point is the other report's first close.
TEST(BatchJson, FirstReportWithoutDepositLineStartsWhereItsFirstCloseStarted)
{
    const BatchRun run = runBatch({"--format", "json", kNoDeposit, kCp1251});
    EXPECT_EQ(run.exitCode, 0);
    const rapidjson::Document doc = parse(run);
    expectError(doc, std::nullopt);
    // RapidJSON asserts on an index beyond the end of an array, so the type and the content are
    // checked before element 0 is read.
    ASSERT_TRUE(doc["points"].IsArray());
    ASSERT_FALSE(doc["points"].Empty());
    // The start is 5.00 - 5.00 = 0, so the first point is the loss itself. Comparing as float
    // allows for the decimal text having come from a 32-bit figure.
    EXPECT_FLOAT_EQ(float(doc["points"][0]["value"].GetDouble()), -2.91f);
}

// Virtual deposit 0: the peak starts at 0, so the first close (-2.91) divides by zero. The
// two opening deals before it are listed and their running figures written; the close is
// kept but gets no row and no point, and no amount is written.
TEST(BatchJson, ErrorKeepsWhatWasProduced)
{
    const BatchRun run = runBatch({"--format", "json", "--deposit", "0", kCp1251});
    EXPECT_EQ(run.exitCode, 1);
    const rapidjson::Document doc = parse(run);
    expectError(doc, std::string("Floating point division by zero"));
    // The colours show how far the run got. The counts were written by the two openings and are
    // "0" in green and red, while the amounts have no colour because nothing has written them.
    // Untouched and computed zeros differ in nothing else.
    expectLabels(doc,
                 {
                     {"Form1", "Label10", "0", nullptr},
                     {"Form1", "Label13", "0", kGreen},
                     {"Form1", "Label15", "0", kRed},
                     {"Form1", "RzLabel2", "0", nullptr},
                     {"Form1", "Label2", "0", nullptr},
                     {"Form1", "Label4", "0", nullptr},
                     {"Form1", "Label11", "0", nullptr},
                     {"Form2", "Label10", "0", nullptr},
                     {"Form2", "Label14", "0", kGreen},
                     {"Form2", "Label16", "0", kRed},
                     {"Form2", "RzLabel2", "0", nullptr},
                     {"Form2", "Label6", "0", nullptr},
                     {"Form2", "Label8", "0", nullptr},
                     {"Form2", "Label12", "0", nullptr},
                     {"Form2", "Label3", "0", nullptr},
                 });
    const std::string t1 = "Тест № 1";
    expectRows(doc,
               {
                   {"2018.01.02 09:00", "1", t1, "0.10", "buy", " "},
                   {"2018.01.02 14:00", "2", t1, "0.10", "sell", " "},
               });
    // The failing close is in closedDeals but in neither of these lists. It is recorded before the
    // drawdown is computed, while its row and its point come after that step. The grouping into
    // bars does not run after an error.
    expectEmpty(doc, {"points", "bars"});
    expectClosedDeals(doc, {{"2018.01.03 00:03", "1", t1, "0.10", "s/l", "-2.91", "2018.01.03"}});
}

// --- loading -------------------------------------------------------------------------------

TEST(BatchLoad, MissingFileStopsBeforeTheComputation)
{
    const std::string missing = fixture("batch/no such report.htm");
    const std::string message = "Cannot open file \"" + missing + "\". No such file or directory";

    // The third report is valid but stands after the missing one. Loading stops at the first
    // failure, and in text form nothing is printed to standard output.
    const BatchRun text = runBatch({kCp1251, missing, kUtf8});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, message + "\n");
    EXPECT_EQ(text.out, "");

    const BatchRun json = runBatch({"--format", "json", kCp1251, missing, kUtf8});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.err, message + "\n");
    const rapidjson::Document doc = parse(json);
    // In JSON form the document is still written and lists the report loaded before the failure.
    // The one that failed and the one after it are absent.
    expectTests(doc, {{1, "report_cp1251.htm", true}});
    expectError(doc, message);
    expectEmpty(doc, {"rows", "points", "closedDeals", "bars"});
    // No computation took place, so both forms are empty objects. That differs from an error
    // during the computation, where they hold their labels with "0".
    EXPECT_EQ(member(doc, "Form1").MemberCount(), 0u);
    EXPECT_EQ(member(doc, "Form2").MemberCount(), 0u);
}

TEST(BatchLoad, FolderIsNoReport)
{
    const std::string folder = fixture("batch");
    // A folder can be opened on some systems and fails only when it is read. The message has to
    // name the real reason and differ from the one for a missing file.
    const BatchRun run = runBatch({folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Cannot open file \"" + folder + "\". Is a directory\n");
}

// The file name is the path's last part, decoded from the command line as the locale
// writes it (UTF-8 here).
TEST(BatchLoad, CyrillicFileName)
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal. The name is unique, which keeps parallel test runs apart.
    char folder[] = "/tmp/quorvane-batch-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
    const std::string copy = std::string(folder) + "/отчёт №1.htm";
    {
        // The block closes both streams at its end. Without it the last part of the copy could
        // still be in the buffer when the program reads the file.
        std::ifstream in(kCp1251, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    const BatchRun json = runBatch({"--format", "json", copy});
    const BatchRun text = runBatch({copy});
    // Cleaning up comes before the checks, so nothing is left behind when one of them fails. The
    // file goes first, since rmdir removes empty folders only.
    std::remove(copy.c_str());
    rmdir(folder);

    EXPECT_EQ(json.exitCode, 0) << json.err;
    expectTests(parse(json), {{1, "отчёт №1.htm", true}});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The text form writes "Тест №1- " without a blank after the sign, unlike the "Тест № 1" of
    // the deal table.
    EXPECT_NE(text.out.find("Тест №1- отчёт №1.htm\n"), std::string::npos) << text.out;
}

// --- text form -----------------------------------------------------------------------------

bool hasLine(const std::string &text, const std::string &line)
{
    // The line break put in front lets the first line match like the others. A match must be a
    // whole line ended by a line feed, so "rows: 6" is not found in "rows: 60", nor in a last line
    // without an end.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(BatchText, SummaryShowsCaptionsCountsAndError)
{
    const BatchRun run = runBatch({kCp1251});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each caption with the value beside it, the main window's first, then the balance
    // chart window's (which alone has the balance).
    const std::vector<std::string> form1 = {
        "Общее количество сделок: 3", "Прибыльных сделок: 2", "Убыточных сделок: 1",    "Просадка % 0,290997",
        "Общая прибыль: 20$",         "Общий убыток: -2,91$", "Чистая прибыль: 17,09$",
    };
    // The search position moves on with each match and is not reset between the two windows. This
    // proves the order of the captions and that they appear twice: the second round starts behind
    // the last caption of the first.
    std::size_t at = 0;
    for (int window = 0; window < 2; ++window) {
        for (const std::string &line : form1) {
            at = run.out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in window " << window << ":\n" << run.out;
        }
    }
    EXPECT_NE(run.out.find("Итог баланса: 1017,09$", at), std::string::npos) << run.out;
    // The first and the last occurrence are the same, so the balance is printed once only.
    EXPECT_EQ(run.out.find("Итог баланса:"), run.out.rfind("Итог баланса:"));
    EXPECT_TRUE(hasLine(run.out, "rows: 6")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "points: 3")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "kept deals: 3")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "bars: 2")) << run.out;
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;

    // In text form too, a failed run prints its summary with zeros, and the message stands in an
    // "error: " line of the standard output.
    const BatchRun failed = runBatch({"--deposit", "1000.00", kCp1251});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(hasLine(failed.out, "error: '1000.00' is not a valid floating point value")) << failed.out;
    EXPECT_TRUE(hasLine(failed.out, "rows: 0")) << failed.out;
    EXPECT_NE(failed.out.find("Общее количество сделок: 0"), std::string::npos) << failed.out;
}

// Ticked MetaTrader 5 reports in different account currencies: one note, in both forms;
// the same currency everywhere adds no member and no line.
TEST(BatchText, NoteOnDifferentAccountCurrencies)
{
    char folder[] = "/tmp/quorvane-batch-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
    const std::string euro = std::string(folder) + "/eur.htm";
    {
        std::ifstream in(fixture("mt5_netting_ru_utf8.htm"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fixture has its currency in bold. The replaced text is 10 characters long: three for
        // the opening tag, three for the code, four for the closing tag. The assertion stops the
        // test if the fixture no longer has that form.
        const std::size_t at = text.find("<b>USD</b>");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 10, "<b>EUR</b>");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the first run reads the file.
        std::ofstream(euro, std::ios::binary) << text;
    }
    const std::string dollars = fixture("mt5_hedging_en.htm");
    // All four runs come before the file is removed, since three of them read it. They cover both
    // forms, two reports in the same currency, and a differing report that is unticked and
    // therefore must not cause a note.
    const BatchRun json = runBatch({"--format", "json", dollars, euro});
    const BatchRun text = runBatch({dollars, euro});
    const BatchRun same = runBatch({"--format", "json", dollars, fixture("mt5_netting_ru_utf8.htm")});
    const BatchRun unticked = runBatch({"--untick", "2", dollars, euro});
    std::remove(euro.c_str());
    rmdir(folder);

    const std::string note = "Валюты счетов отчётов различаются (USD, EUR): суммы сложены без пересчёта.";
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The parsed document is a temporary that lives until the end of this statement. That is
    // enough, because str copies the text while it still exists.
    EXPECT_EQ(str(member(parse(json), "note")), note);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(hasLine(text.out, "note: " + note)) << text.out;
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_FALSE(parse(same).HasMember("note"));
    ASSERT_EQ(unticked.exitCode, 0) << unticked.err;
    EXPECT_EQ(unticked.out.find("note:"), std::string::npos) << unticked.out;
}

// --- usage ---------------------------------------------------------------------------------

TEST(BatchUsage, BadUsageGivesOneLineAndStatus2)
{
    // Values are checked strictly: "Day" fails because case counts, "1x" because of the trailing
    // letter, and "0" because numbering starts at 1. "2" is wrong with one report and "3" with
    // two. Options without any report are bad usage as well.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--format", "json"},
        {"--bogus", kCp1251},
        {"-x", kCp1251},
        {kCp1251, "--limit"},
        {kCp1251, "--period", "week"},
        {kCp1251, "--period", "Day"},
        {kCp1251, "--format", "xml"},
        {kCp1251, "--untick", "0"},
        {kCp1251, "--untick", "2"},
        {kCp1251, kUtf8, "--untick", "3"},
        {kCp1251, "--untick", "-1"},
        {kCp1251, "--untick", "one"},
        {kCp1251, "--untick", "1x"},
        {kCp1251, "--format", "csv", "--csv-dialect", "tab"},
        {kCp1251, "--csv-dialect"},
    };
    for (const std::vector<std::string> &args : cases) {
        std::string shown;
        for (const std::string &a : args)
            shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        const BatchRun run = runBatch(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // Needed for the next check. For an empty text find gives npos and size() - 1 wraps round
        // to the same value, so the comparison would hold without any message.
        ASSERT_FALSE(run.err.empty());
        // The first line feed is also the last character, which means exactly one complete line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(BatchUsage, VersionAndHelp)
{
    const BatchRun version = runBatch({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quorvane-batch 1.1\n");

    const BatchRun help = runBatch({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match at the very start only, so this tests what the help begins
    // with.
    EXPECT_EQ(help.out.rfind("Usage: quorvane-batch", 0), 0u) << help.out;
    for (const char *option : {"--limit", "--deposit", "--period", "--untick", "--format", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
}

// Edit texts go in exactly as typed, even when they look like options.
TEST(BatchUsage, ValuesAreTakenAsTyped)
{
    // The argument after --limit is its value even though it starts with a dash. -1 is a valid
    // integer here, whereas --untick refuses it as a test number.
    const BatchRun negative = runBatch({"--format", "json", "--limit", "-1", kCp1251});
    EXPECT_EQ(negative.exitCode, 0) << negative.err;
    const rapidjson::Document doc = parse(negative);
    // A negative limit accepts nothing: only the balance label is written.
    EXPECT_EQ(arraySize(member(doc, "rows")), 0u);
    // With nothing accepted the balance is still computed, and shows the deposit without decimals.
    EXPECT_EQ(str(member(member(member(doc, "Form2"), "Label3"), "text")), "1000$");

    // A leading blank and a decimal comma are both accepted, and the blank has to reach the
    // program unchanged.
    const BatchRun spaced = runBatch({"--format", "json", "--deposit", " 1000,5", kCp1251});
    EXPECT_EQ(spaced.exitCode, 0) << spaced.err;
    const rapidjson::Document doc2 = parse(spaced);
    // 1000.5 - 2.91 + 12.40 + 7.60
    EXPECT_EQ(str(member(member(member(doc2, "Form2"), "Label3"), "text")), "1017,59$");
}

} // namespace

// The figures as JSON numbers: counts as integers, 32-bit figures as the shortest decimal
// that reads back to the same float; null for what the run never computed.
TEST(BatchJson, SummaryHoldsTheComputedFiguresAsNumbers)
{
    // The expected text is searched for in the raw output. Parsing would hide what matters here:
    // the order of the members, integers without a decimal point, and the number of digits. Any
    // blank between the members would break the match.
    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    // 0.29099733 is the drawdown whose label reads "0,290997": here all digits needed to restore
    // the float are given. A deposit of 0 leaves the counts at 0 and the amounts null, while an
    // invalid deposit leaves both null, so null and 0 keep different meanings. The last case
    // starts in the middle of the object and says nothing about the counts.
    const Case cases[] = {
        {{kCp1251},
         R"("summary":{"deals":3,"profitable":2,"losing":1,"maxDrawdownPercent":0.29099733,)"
         R"("totalProfit":20,"totalLoss":-2.91,"netProfit":17.09,"finalBalance":1017.09})"},
        // Stopped at the first close: the counts are computed (nothing was accepted with a
        // result yet), the amounts never are.
        {{"--deposit", "0", kCp1251},
         R"("summary":{"deals":0,"profitable":0,"losing":0,"maxDrawdownPercent":0,)"
         R"("totalProfit":null,"totalLoss":null,"netProfit":null,"finalBalance":null})"},
        {{"--deposit", "1000.00", kCp1251},
         R"("summary":{"deals":null,"profitable":null,"losing":null,"maxDrawdownPercent":null,)"
         R"("totalProfit":null,"totalLoss":null,"netProfit":null,"finalBalance":null})"},
        // The first test unticked: only the second one's deals count.
        {{"--untick", "1", kCp1251, kUtf8},
         R"("totalProfit":60,"totalLoss":-105.5,"netProfit":-45.5,"finalBalance":954.5})"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--format", "json"});
        const BatchRun run = runBatch(args);
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out.substr(0, 2000);
        const rapidjson::Document doc = parse(run);
        EXPECT_TRUE(member(doc, "summary").IsObject());
    }
}

// --- portfolio analysis --------------------------------------------------------------------

namespace {

// Without an expected value the member must be null. Otherwise the tolerance is relative for
// amounts above 1 and absolute below: 4e-8 for an expected 40, 1e-9 for 0.24225.
void expectNumber(const rapidjson::Value &object, const char *name, std::optional<double> expected)
{
    const rapidjson::Value &v = member(object, name);
    if (!expected) {
        EXPECT_TRUE(v.IsNull()) << name;
        return;
    }
    ASSERT_TRUE(v.IsNumber()) << name;
    EXPECT_NEAR(v.GetDouble(), *expected, 1e-9 * std::max(1.0, std::abs(*expected))) << name;
}

// Works out the correlation independently of the program, in two passes: the means first, then the
// sums of the centred products. Both series must have the same length and neither may be constant,
// or the result is 0 / 0. A division by n or n - 1 would cancel out, so it is left out.
double pearson(const std::vector<double> &a, const std::vector<double> &b)
{
    const double n = double(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += (a[i] - ma) * (b[i] - mb);
        na += (a[i] - ma) * (a[i] - ma);
        nb += (b[i] - mb) * (b[i] - mb);
    }
    return dot / std::sqrt(na * nb);
}

} // namespace

// Limit 1 over the same two reports as above: each test has one opening refused. Closes:
// -2.91 (test 1), +30, +15, -40 (test 2), +7.60 (test 1), each on its own day. Test 1 has
// seven deal rows, a modify among them.
TEST(BatchJson, AnalysisFollowsTheExistingMembers)
{
    const BatchRun run = runBatch({"--limit", "1", "--format", "json", kCp1251, kOverlap});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const rapidjson::Document doc = parse(run);
    // RapidJSON keeps members in the order in which they were read, so this list checks the order
    // as well as the names. The three analysis members have to come last, behind "error", and no
    // optional member may appear unasked.
    std::vector<std::string> keys;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"tests", "Form1", "Form2", "summary", "rows", "points", "closedDeals", "bars",
                                        "error", "statistics", "perTest", "correlation"}));

    const rapidjson::Value &s = member(doc, "statistics");
    // One amount per day on which something was closed. Days without a close are not counted as
    // zeros, although the run stretches to 1 February; that is why tradingDays is 5.
    const std::vector<double> daily{-2.91, 30, 15, -40, 7.6};
    double mean = 0;
    for (double d : daily)
        mean += d / 5;
    // The squares are later divided by 4, one less than the number of days, which gives the sample
    // deviation. With a mean of 1.938 and a deviation of about 26.33, times the root of 252, the
    // ratio is about 1.17.
    double squares = 0;
    for (double d : daily)
        squares += (d - mean) * (d - mean);
    expectNumber(s, "closingDeals", 5);
    // The running result is -2.91, 27.09, 42.09, 2.09, 9.69. The drawdown in money is the largest
    // fall between two of these, and the recovery factor divides the final 9.69 by it.
    expectNumber(s, "maxDrawdownMoney", 40); // 42.09 down to 2.09
    expectNumber(s, "recoveryFactor", 9.69 / 40);
    expectNumber(s, "profitFactor", 52.6 / 42.91);
    expectNumber(s, "expectedPayoff", 9.69 / 5);
    expectNumber(s, "averageProfit", 52.6 / 3);
    expectNumber(s, "averageLoss", -42.91 / 2);
    expectNumber(s, "largestProfit", 30);
    expectNumber(s, "largestLoss", -40);
    expectNumber(s, "longestWinningRun", 2);
    expectNumber(s, "longestLosingRun", 1);
    expectNumber(s, "tradingDays", 5);
    expectNumber(s, "sharpeRatio", mean / std::sqrt(squares / 4) * std::sqrt(252.0));
    EXPECT_TRUE(member(s, "closingDeals").IsInt());
    // Nothing of the summary is repeated.
    for (const char *name : {"deals", "profitable", "losing", "netProfit", "totalProfit", "totalLoss"})
        EXPECT_FALSE(s.HasMember(name)) << name;

    const rapidjson::Value &perTest = member(doc, "perTest");
    ASSERT_EQ(arraySize(perTest), 2u);
    const struct {
        // Test 1 had buys 1 and 3 accepted and sell 2 refused; its closes are -2.91 and +7.60.
        // Test 2 had 7, 8 and 11 accepted and its buy 1 refused; its closes are +30, +15 and -40,
        // and the "delete" is not counted as one. Each drawdown is measured on that test's own
        // running result, which starts at 0: test 1 falls by 2.91 at once.
        int number;
        const char *file;
        int rows, accepted, refused, closes;
        double net, profit, loss, drawdown;
    } tests[] = {
        {1, "report_cp1251.htm", 7, 2, 1, 2, 4.69, 7.6, -2.91, 2.91},
        {2, "overlap.htm", 9, 3, 1, 3, 5, 45, -40, 40},
    };
    for (rapidjson::SizeType k = 0; k < 2; ++k) {
        const auto &e = tests[k];
        const rapidjson::Value &t = perTest[k];
        EXPECT_EQ(member(t, "number").GetInt(), e.number);
        EXPECT_EQ(str(member(t, "file")), e.file);
        EXPECT_EQ(member(t, "dealRows").GetInt(), e.rows) << k;
        EXPECT_EQ(member(t, "openingsAccepted").GetInt(), e.accepted) << k;
        EXPECT_EQ(member(t, "openingsRefused").GetInt(), e.refused) << k;
        EXPECT_EQ(member(t, "closingDeals").GetInt(), e.closes) << k;
        expectNumber(t, "netProfit", e.net);
        expectNumber(t, "totalProfit", e.profit);
        expectNumber(t, "totalLoss", e.loss);
        expectNumber(t, "maxDrawdownMoney", e.drawdown);
        // The share refers to the net result of the whole run: 4.69 / 9.69 is 48.40 % and 5 / 9.69
        // is 51.60 %, together 100.
        expectNumber(t, "netProfitSharePercent", e.net / 9.69 * 100);
    }

    const rapidjson::Value &c = member(doc, "correlation");
    const rapidjson::Value &numbers = member(c, "tests");
    ASSERT_EQ(arraySize(numbers), 2u);
    EXPECT_EQ(numbers[0].GetInt(), 1);
    EXPECT_EQ(numbers[1].GetInt(), 2);
    const rapidjson::Value &m = member(c, "matrix");
    ASSERT_EQ(arraySize(m), 2u);
    ASSERT_EQ(arraySize(m[0]), 2u);
    // The two series must cover the same days, so a day on which only one test closed counts as 0
    // for the other. This gives about -0.0114. Leaving those days out would leave no common day at
    // all.
    const double r = pearson({-2.91, 0, 0, 0, 7.6}, {0, 30, 15, -40, 0});
    // Both halves of the matrix are written out and must agree. The diagonal is compared exactly,
    // so it has to be 1 without a rounding error.
    EXPECT_NEAR(m[0][1].GetDouble(), r, 1e-12);
    EXPECT_NEAR(m[1][0].GetDouble(), r, 1e-12);
    EXPECT_EQ(m[0][0].GetDouble(), 1.0);
}

TEST(BatchJson, NoAnalysisAfterAnError)
{
    // One run fails in the computation and the other while loading. In both, the three members are
    // present as null, so a reader can count on the keys whatever happened.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--format", "json", "--deposit", "0", kCp1251},
          std::vector<std::string>{"--format", "json", kCp1251, fixture("missing.htm")}}) {
        const BatchRun run = runBatch(args);
        EXPECT_EQ(run.exitCode, 1);
        const rapidjson::Document doc = parse(run);
        EXPECT_FALSE(member(doc, "error").IsNull());
        for (const char *name : {"statistics", "perTest", "correlation"})
            EXPECT_TRUE(member(doc, name).IsNull()) << name;
    }
}

TEST(BatchText, StatisticsAndPerTestTablesFollowTheSummary)
{
    const BatchRun run = runBatch({"--limit", "1", kCp1251, kOverlap});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The line breaks in the searched texts tie the headings to the start of a line. The captions
    // below them are indented by two blanks, which hasLine compares as well.
    const std::size_t bars = run.out.find("\nbars: ");
    const std::size_t statistics = run.out.find("\nStatistics:\n");
    const std::size_t perTest = run.out.find("\nPer test:\n");
    ASSERT_NE(statistics, std::string::npos) << run.out;
    EXPECT_LT(bars, statistics);
    EXPECT_LT(statistics, perTest);
    EXPECT_TRUE(hasLine(run.out, "  Закрытых сделок 5")) << run.out;
    // Amounts in these tables have two decimals, "40,00$", whereas the summary labels drop
    // trailing zeros and print "20$".
    EXPECT_TRUE(hasLine(run.out, "  Макс. просадка, $ 40,00$")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "  Профит-фактор 1,23")) << run.out;
    // Number, rows, accepted, refused, closes, net, profit, loss, drawdown, share.
    EXPECT_TRUE(hasLine(
        run.out,
        "     1     7       2         1       2          4,69$         7,60$       -2,91$       2,91$       48,40%"))
        << run.out;

    // After an error the tables are left out of the text form, where the JSON form has null.
    const BatchRun failed = runBatch({"--deposit", "1000.00", kCp1251});
    EXPECT_EQ(failed.out.find("Statistics:"), std::string::npos) << failed.out;
}

// The deal table as "Сохранить таблицу…" writes it, in both kinds.
TEST(BatchCsv, DealTableInBothDialects)
{
    // The separator and the decimal sign change together. With ";" the numbers have a decimal
    // comma; with "," they keep the point, so that a number is not split into two cells. The first
    // case gives no dialect and must equal the semicolon one.
    struct Case {
        std::vector<std::string> dialectArgs;
        QChar separator;
        QString lastProfit;
        QString volume;
    } cases[] = {
        {{}, u';', "-105,50", "2,50"},
        {{"--csv-dialect", "semicolon"}, u';', "-105,50", "2,50"},
        {{"--csv-dialect=comma"}, u',', "-105.50", "2.50"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"--format", "csv"};
        args.insert(args.end(), c.dialectArgs.begin(), c.dialectArgs.end());
        args.push_back(kCp1251);
        args.push_back(kUtf8);
        const BatchRun run = runBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The output starts with the three bytes of the UTF-8 byte order mark. They are cut off
        // before reading, or they would become part of the first heading.
        ASSERT_EQ(run.out.rfind("\xEF\xBB\xBF", 0), 0u);
        const std::vector<QStringList> rows = testcsv::readCsv(QByteArray::fromStdString(run.out.substr(3)),
                                                               c.separator);
        // One heading, six rows of the first report and four of the second.
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows[0], (QStringList{"Дата", "№ Ордера", "№ Советника", "Объем", "Тип", "Прибыль"}));
        // The volume changes its decimal sign with the dialect, but the date keeps its points
        // although it contains digits too. An opening deal keeps its single blank as the profit.
        EXPECT_EQ(rows[1],
                  (QStringList{"2018.01.02 09:00", "1", "Тест № 1", c.separator == u';' ? "0,10" : "0.10", "buy",
                               " "}));
        EXPECT_EQ(rows[10], (QStringList{"2019.01.07 03:05", "2", "Тест № 2", c.volume, "s/l", c.lastProfit}));
    }
}

TEST(BatchCsv, ErrorsGoToStandardErrorWithStatus1)
{
    // When loading fails, not even the heading is written, so an empty output tells this case from
    // a table without rows.
    const BatchRun missing = runBatch({"--format", "csv", fixture("no-such.htm")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Cannot open file"), std::string::npos) << missing.err;

    // A deposit that is no number: the table holds what the run produced, the message is on stderr.
    const BatchRun bad = runBatch({"--format", "csv", "--deposit", "1000.00", kCp1251});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "'1000.00' is not a valid floating point value\n");
    // The two bytes after the byte order mark are "Д", the first letter of the heading "Дата". The
    // table therefore has its heading even if the run accepted no deal.
    EXPECT_EQ(bad.out.rfind("\xEF\xBB\xBF\xD0\x94", 0), 0u) << bad.out;
}

// --- drawdowns, months and lot multipliers -------------------------------------------------

namespace {

// Closes with an order limit of 1 (tests/fixtures/batch/EXPECTED.md): -2.91 on 2018.01.03,
// +30 on 01.04, +15 on 01.05, -40 on 01.06, +7.60 on 02.01, from 1000.
const std::vector<std::string> kOverlapRun{"--limit", "1", kCp1251, kOverlap};

// Puts the additional arguments in front of the given ones and returns a copy, so kOverlapRun
// stays unchanged between tests. Some tests pass options first and reports second, which puts the
// reports in front; the program takes both orders.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.begin(), more.begin(), more.end());
    return args;
}

} // namespace

TEST(BatchTearSheet, DrawdownsAndMonthsAsJsonMembersAfterTheAnalysis)
{
    const BatchRun plain = runBatch(with(kOverlapRun, {"--format", "json"}));
    // Without --tear-sheet the member is absent. After an error with the option it is present and
    // null, as the end of this test shows.
    EXPECT_FALSE(parse(plain).HasMember("drawdowns"));
    const BatchRun run = runBatch(with(kOverlapRun, {"--format", "json", "--tear-sheet"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const rapidjson::Document doc = parse(run);
    const rapidjson::Value &d = member(doc, "drawdowns");
    const rapidjson::Value &worst = member(d, "worst");
    // Two periods, the deepest first and not the earliest: 40 from the peak of 1042.09, then 2.91
    // from the deposit.
    ASSERT_EQ(arraySize(worst), 2u);
    // The deepest: from the peak 1042.09 down 40 and never back; its per cent is «Просадка %».
    const rapidjson::Value &w0 = worst[0];
    EXPECT_EQ(str(member(w0, "start")), "2018.01.05 12:00");
    EXPECT_EQ(str(member(w0, "lowest")), "2018.01.06 11:00");
    EXPECT_TRUE(member(w0, "recovery").IsNull());
    // The depth is the difference of two 32-bit balances, so it may miss 40 slightly. The per cent
    // in the next check must equal the summary's figure exactly once both are taken as floats.
    EXPECT_NEAR(member(w0, "depthMoney").GetDouble(), 40, 1e-3);
    EXPECT_EQ(float(member(w0, "depthPercent").GetDouble()),
              float(member(member(doc, "summary"), "maxDrawdownPercent").GetDouble()));
    // The period is still open, so it is measured to the last close, on 1 February. The dates 5
    // January and 1 February are 27 days apart, although only 26 full spans of 24 hours lie
    // between the two times.
    EXPECT_EQ(member(w0, "lengthDays").GetInt(), 27);
    EXPECT_TRUE(member(w0, "recoveryDays").IsNull());
    // The first: from the deposit at the first deal, back on 01.04.
    const rapidjson::Value &w1 = worst[1];
    // There is no earlier close to serve as the peak, so this period starts with the first deal,
    // an opening. It reaches its low on 3 January and is back a day later, which gives 2 days in
    // total and 1 for the recovery.
    EXPECT_EQ(str(member(w1, "start")), "2018.01.02 09:00");
    EXPECT_EQ(str(member(w1, "recovery")), "2018.01.04 09:00");
    EXPECT_EQ(member(w1, "lengthDays").GetInt(), 2);
    EXPECT_EQ(member(w1, "recoveryDays").GetInt(), 1);
    const rapidjson::Value &stagnation = member(d, "longestStagnation");
    EXPECT_EQ(str(member(stagnation, "from")), "2018.01.05 12:00");
    EXPECT_EQ(str(member(stagnation, "to")), "2018.02.01 08:45");
    EXPECT_EQ(member(stagnation, "days").GetInt(), 27);
    EXPECT_TRUE(member(stagnation, "open").GetBool());
    EXPECT_GT(member(d, "ulcerIndex").GetDouble(), 0);

    const rapidjson::Value &months = member(doc, "months");
    ASSERT_EQ(arraySize(months), 1u);
    EXPECT_EQ(member(months[0], "year").GetInt(), 2018);
    const rapidjson::Value &grid = member(months[0], "months");
    // The grid has 12 entries for the year even though only two months have closes, so a month can
    // be found by its index: 0 is January.
    ASSERT_EQ(arraySize(grid), 12u);
    EXPECT_EQ(member(grid[0], "closes").GetInt(), 4);
    EXPECT_NEAR(member(grid[0], "net").GetDouble(), 2.09, 1e-9);
    // January's result is -2.91 + 30 + 15 - 40 = 2.09, set against the 1000 at its start. February
    // is set against the 1002.09 it starts with and not against the deposit. A month without
    // closes has 0 closes and a null percentage.
    EXPECT_NEAR(member(grid[0], "percent").GetDouble(), 0.209, 1e-9);
    EXPECT_NEAR(member(grid[1], "percent").GetDouble(), 7.6 / 1002.09 * 100, 1e-9);
    EXPECT_EQ(member(grid[2], "closes").GetInt(), 0);
    EXPECT_TRUE(member(grid[2], "percent").IsNull());
    EXPECT_NEAR(member(member(months[0], "total"), "net").GetDouble(), 9.69, 1e-9);

    // After an error: null.
    const BatchRun failed = runBatch({"--format", "json", "--tear-sheet", "--deposit", "1000.00", kCp1251});
    const rapidjson::Document bad = parse(failed);
    EXPECT_TRUE(member(bad, "drawdowns").IsNull());
    EXPECT_TRUE(member(bad, "months").IsNull());
}

TEST(BatchTearSheet, TextTablesAndCsvTables)
{
    const BatchRun text = runBatch(with(kOverlapRun, {"--tear-sheet"}));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::size_t perTest = text.out.find("\nPer test:\n");
    const std::size_t drawdowns = text.out.find("\nDrawdowns:\n");
    const std::size_t months = text.out.find("\nMonths:\n");
    ASSERT_NE(drawdowns, std::string::npos) << text.out;
    EXPECT_LT(perTest, drawdowns);
    EXPECT_LT(drawdowns, months);
    EXPECT_NE(text.out.find("не восстановлена"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Самый долгий застой: 27 дн. (2018.01.05 12:00 — 2018.02.01 08:45, продолжается)"),
              std::string::npos)
        << text.out;
    // The same run without the option has no such table.
    EXPECT_EQ(runBatch(kOverlapRun).out.find("Drawdowns:"), std::string::npos);

    const BatchRun csv = runBatch(
        with(kOverlapRun, {"--format", "csv", "--table", "months", "--csv-dialect", "comma"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ASSERT_EQ(csv.out.rfind("\xEF\xBB\xBF", 0), 0u);
    const std::vector<QStringList> rows = testcsv::readCsv(QByteArray::fromStdString(csv.out.substr(3)), u',');
    // One heading, two months and the year's total. The CSV table leaves out months without
    // closes, unlike the JSON grid, and marks the total by an empty month.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (QStringList{"Год", "Месяц", "Закрытых сделок", "Результат, $", "Результат, %"}));
    // The percentages are rounded to two decimals: 0.209 becomes 0.21, February's 0.758 becomes
    // 0.76 and the year's 0.969 becomes 0.97.
    EXPECT_EQ(rows[1], (QStringList{"2018", "1", "4", "2.09", "0.21"}));
    EXPECT_EQ(rows[2], (QStringList{"2018", "2", "1", "7.60", "0.76"}));
    EXPECT_EQ(rows[3], (QStringList{"2018", "", "5", "9.69", "0.97"}));

    const BatchRun periods = runBatch(with(kOverlapRun, {"--format", "csv", "--table", "drawdowns"}));
    ASSERT_EQ(periods.exitCode, 0) << periods.err;
    const std::vector<QStringList> p = testcsv::readCsv(QByteArray::fromStdString(periods.out.substr(3)), u';');
    ASSERT_EQ(p.size(), 3u);
    // Row 0 is the heading, so row 1 is the deepest period. An open period has a text in the
    // recovery column where a date would stand.
    EXPECT_EQ(p[1][2], "не восстановлена");
    EXPECT_EQ(p[1][3], "40,00");
    EXPECT_EQ(p[2][6], "1");
}

TEST(BatchWeight, DoubledLotsWithTheDepositDoubledDoubleTheMoneyAndKeepThePerCent)
{
    const BatchRun plain = runBatch(with(kOverlapRun, {"--format", "json"}));
    // The option's value has a "=" of its own: in "--weight=2=2,00" the first one ends the
    // option's name and the second separates the test's number from its multiplier. The deposit is
    // doubled as well, since otherwise the drawdown would be 80 / 1084.18, about 7.38 %, instead
    // of 3.84 %.
    const BatchRun twice = runBatch(
        with(kOverlapRun, {"--format", "json", "--weight", "1=2", "--weight=2=2,00", "--deposit", "2000,00"}));
    ASSERT_EQ(twice.exitCode, 0) << twice.err;
    const rapidjson::Document a = parse(plain);
    const rapidjson::Document b = parse(twice);
    // Reads a summary figure as float. Doubling is exact in binary floating point, so the
    // comparisons below can demand equality without a tolerance. It also reads the counts, which
    // small floats hold exactly.
    const auto figure = [](const rapidjson::Document &doc, const char *name) {
        return float(member(member(doc, "summary"), name).GetDouble());
    };
    for (const char *name : {"netProfit", "totalProfit", "totalLoss", "finalBalance"})
        EXPECT_EQ(figure(b, name), 2 * figure(a, name)) << name;
    for (const char *name : {"maxDrawdownPercent", "deals", "profitable", "losing"})
        EXPECT_EQ(figure(b, name), figure(a, name)) << name;
    // Row 3 is the close of ticket 7, which is 0.10 lots and 30.00 in the plain run. Both the
    // volume and the result are scaled, and they keep their two decimals.
    const rapidjson::Value &row = member(b, "rows")[3];
    EXPECT_EQ(str(row[3]), "0.20");
    EXPECT_EQ(str(row[5]), "60.00");

    // A multiplier of 1 changes no byte; another shows after the test's name.
    EXPECT_EQ(runBatch(with(kOverlapRun, {"--weight", "2=1"})).out, runBatch(kOverlapRun).out);
    const BatchRun text = runBatch(with(kOverlapRun, {"--weight", "2=1,5"}));
    EXPECT_TRUE(hasLine(text.out, "[x] Тест №2- overlap.htm ×1,5")) << text.out;

    // The first list names its type so that the others can be written as bare braces. They stand
    // for a test that does not exist, a missing "=", a multiplier of zero, a text, a number that
    // is none, a decimal point instead of the comma, and an unknown table. All are refused before
    // any output is written.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--weight", "3=2"},
                                                 {"--weight", "1"},
                                                 {"--weight", "1=0"},
                                                 {"--weight", "1=abc"},
                                                 {"--weight", "x=2"},
                                                 {"--weight", "1=1.5"},
                                                 {"--table", "pie"}}) {
        const BatchRun bad = runBatch(with(kOverlapRun, args));
        EXPECT_EQ(bad.exitCode, 2) << args[1];
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
}

// --split: the plain run's deals in two parts by their position's opening, each from the
// deposit; the parts add up to the whole, in both forms.
TEST(BatchSplit, PartsAddUpToTheWholeInJsonAndText)
{
    // The example reports lie outside the fixture folder, two levels above it.
    const std::string dir = std::string(QUORVANE_FIXTURES) + "/../../examples/";
    const std::vector<std::string> reports{dir + "eurusd_trend.htm", dir + "usdchf_breakout.htm"};
    const BatchRun json = runBatch(with({"--format", "json", "--split", "2018.01.08"}, reports));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const rapidjson::Document doc = parse(json);
    const rapidjson::Value &parts = member(doc, "outOfSample");
    const rapidjson::Value &before = member(parts, "before");
    const rapidjson::Value &after = member(parts, "after");
    // Gives -1 for a value that is no integer, so the checks for more than 0 fail in an orderly
    // way where GetInt64 would trip an assertion. Those checks also make sure that the date really
    // divides the deals, as an empty part would add up just as well.
    const auto integer = [](const rapidjson::Value &v) { return v.IsInt64() ? v.GetInt64() : -1; };
    EXPECT_GT(integer(member(before, "deals")), 0);
    EXPECT_GT(integer(member(after, "deals")), 0);
    // "deals" counts rows of the deal table, openings as well as closes, while "closes" is
    // compared with the list of closing deals. No deal may be lost or counted twice at the border.
    EXPECT_EQ(integer(member(before, "deals")) + integer(member(after, "deals")),
              (long long)arraySize(member(doc, "rows")));
    EXPECT_EQ(integer(member(before, "closes")) + integer(member(after, "closes")),
              (long long)arraySize(member(doc, "closedDeals")));
    // The parts are added as doubles, while the summary's figure is a 32-bit one. Comparing as
    // float allows for the last digits.
    EXPECT_FLOAT_EQ(float(member(before, "netProfit").GetDouble() + member(after, "netProfit").GetDouble()),
                    float(member(member(doc, "summary"), "netProfit").GetDouble()));

    const BatchRun text = runBatch(with({"--split", "2018.01.08"}, reports));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The columns are separated by tabs, not padded with blanks.
    EXPECT_TRUE(hasLine(text.out, "Out of sample from 2018.01.08\tbefore\tafter")) << text.out;
    EXPECT_TRUE(hasLine(text.out,
                        "deals\t" + std::to_string(integer(member(before, "deals"))) + "\t"
                            + std::to_string(integer(member(after, "deals")))))
        << text.out;

    const BatchRun plain = runBatch(with({"--format", "json"}, reports));
    EXPECT_FALSE(parse(plain).HasMember("outOfSample"));
    const BatchRun bad = runBatch(with({"--split", "8.1.2018"}, reports));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--split needs a date YYYY.MM.DD, not '8.1.2018'"), std::string::npos) << bad.err;
}

namespace {

// A folder with copies of three fixture reports and a portfolio file beside them.
struct PortfolioFolder {
    // Removes the folder with its contents when the object is destroyed, so the object must live
    // as long as runs use its paths.
    QTemporaryDir dir;
    QString file;
    std::vector<std::string> reports;

    // The callback changes the portfolio after the defaults are set and before it is saved, so a
    // test only states what differs. Without one the file holds the settings that the tests repeat
    // as options.
    explicit PortfolioFolder(const std::function<void(qv::Portfolio &)> &edit = {})
    {
        qv::Portfolio p;
        QDir().mkpath(dir.path() + QStringLiteral("/r"));
        for (const std::string &source : {kCp1251, kOverlap, kUtf16le}) {
            const QString copy = dir.path() + QStringLiteral("/r/")
                + QFileInfo(QString::fromStdString(source)).fileName();
            EXPECT_TRUE(QFile::copy(QString::fromStdString(source), copy));
            reports.push_back(copy.toStdString());
            // The fingerprint is taken from the copy before the portfolio is saved. A later change
            // to that copy is what the program has to notice; taking the fixture's own path would
            // tie the test to the source tree.
            p.reports.push_back({copy, true, qv::LotMultiplier(), qv::fingerprintFile(copy)});
        }
        // Index 1 is test 2 on the command line and index 2 is test 3, which is why the matching
        // options read "--untick 2" and "--weight 3=1,5".
        p.reports[1].ticked = false;
        p.reports[2].multiplier = qv::LotMultiplier::fromText(u"1,5");
        p.limitText = QStringLiteral("2");
        p.depositText = QStringLiteral("2000,00");
        p.period = qv::Period::Month;
        if (edit)
            edit(p);
        file = dir.path() + QStringLiteral("/set.qvportfolio");
        // A result that converts to true is the failure case, so false is expected here.
        EXPECT_FALSE(qv::savePortfolio(file, p));
    }
    std::string path() const { return file.toStdString(); }
};

} // namespace

TEST(BatchPortfolio, TheFileGivesWhatTheOptionsWouldAndOptionsBesideItWin)
{
    const PortfolioFolder folder;
    // These options repeat the settings of PortfolioFolder one by one. Whoever changes the
    // defaults there has to change them here and in the split test as well.
    const std::vector<std::string> same{"--limit", "2",        "--deposit", "2000,00",  "--period",
                                        "month",   "--untick", "2",         "--weight", "3=1,5"};
    for (const char *format : {"json", "text"}) {
        std::vector<std::string> explicitArgs{"--format", format};
        explicitArgs.insert(explicitArgs.end(), same.begin(), same.end());
        explicitArgs.insert(explicitArgs.end(), folder.reports.begin(), folder.reports.end());
        const BatchRun byOptions = runBatch(explicitArgs);
        const BatchRun byFile = runBatch({"--format", format, "--portfolio", folder.path()});
        EXPECT_EQ(byFile.exitCode, 0) << byFile.err;
        EXPECT_EQ(byFile.err, "");
        // The complete outputs are compared, so a setting that the program failed to take from the
        // file shows up wherever it has an effect. Both runs use the same copies, which keeps the
        // file names equal.
        EXPECT_EQ(byFile.out, byOptions.out) << format;
    }
    // Options beside the file win; --untick and --weight add to the file's.
    const BatchRun overridden = runBatch({"--format", "json", "--portfolio", folder.path(), "--limit", "1", "--period",
                                          "day", "--untick", "1", "--weight", "3=2", "--deposit", "900"});
    std::vector<std::string> expectedArgs{"--format", "json", "--limit",  "1", "--deposit", "900", "--period", "day",
                                          "--untick", "1",    "--untick", "2", "--weight",  "3=2"};
    expectedArgs.insert(expectedArgs.end(), folder.reports.begin(), folder.reports.end());
    const BatchRun expected = runBatch(expectedArgs);
    EXPECT_EQ(overridden.exitCode, expected.exitCode);
    EXPECT_EQ(overridden.out, expected.out);
    // Guards against a comparison that proves nothing: the options must have changed the result at
    // all.
    EXPECT_NE(overridden.out, runBatch({"--format", "json", "--portfolio", folder.path()}).out);
}

// The file's split date is taken as --split would be; one given beside it wins.
TEST(BatchPortfolio, TheFilesSplitDateGivesTheOutOfSampleParts)
{
    // The robustness settings are optional and absent by default, so they have to be created
    // before the date can be set.
    const PortfolioFolder folder([](qv::Portfolio &p) {
        p.robustness.emplace();
        p.robustness->split = QStringLiteral("2018.01.03");
    });
    std::vector<std::string> explicitArgs{"--format", "json",     "--limit", "2",         "--deposit",
                                          "2000,00",  "--period", "month",   "--untick",  "2",
                                          "--weight", "3=1,5",    "--split", "2018.01.03"};
    explicitArgs.insert(explicitArgs.end(), folder.reports.begin(), folder.reports.end());
    const BatchRun byFile = runBatch({"--format", "json", "--portfolio", folder.path()});
    ASSERT_EQ(byFile.exitCode, 0) << byFile.err;
    EXPECT_EQ(byFile.out, runBatch(explicitArgs).out);
    EXPECT_TRUE(parse(byFile).HasMember("outOfSample"));
    // The date is the last argument before the three report paths, so its index is the size minus
    // 3 minus 1. An option added after it in the list above would make this overwrite the wrong
    // one.
    explicitArgs[explicitArgs.size() - folder.reports.size() - 1] = "2018.01.02";
    // --split stands before --portfolio here. It wins all the same, so the file must not overwrite
    // a value that has already been given.
    EXPECT_EQ(runBatch({"--format", "json", "--split", "2018.01.02", "--portfolio", folder.path()}).out,
              runBatch(explicitArgs).out);
}

TEST(BatchPortfolio, AChangedReportIsUsedAndNamedAMissingOneStopsTheRun)
{
    const PortfolioFolder folder;
    {
        // One more line feed at the end changes the file but none of its deals. The report is the
        // unticked one, which shows that unticked reports are compared too. The block closes the
        // file before the program runs.
        QFile f(QString::fromStdString(folder.reports[1]));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n");
    }
    const BatchRun changed = runBatch({"--portfolio", folder.path()});
    // A changed report is only a notice on standard error: the run succeeds with the file as it is
    // now, and exactly one line is written for the one report that changed.
    EXPECT_EQ(changed.exitCode, 0);
    EXPECT_NE(changed.err.find("report 2"), std::string::npos) << changed.err;
    EXPECT_NE(changed.err.find("changed since the portfolio was saved"), std::string::npos) << changed.err;
    EXPECT_EQ(std::count(changed.err.begin(), changed.err.end(), '\n'), 1) << changed.err;

    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder.reports[0])));
    const BatchRun missing = runBatch({"--portfolio", folder.path()});
    // A report that is missing altogether ends the run with status 1 and the same message as a
    // missing path on the command line.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Cannot open file \"" + folder.reports[0] + "\""), std::string::npos) << missing.err;
}

TEST(BatchPortfolio, ADamagedFileOrReportsBesideItAreRefused)
{
    const PortfolioFolder folder;
    // Naming reports beside a portfolio is a mistake in usage and gives status 2. A portfolio that
    // cannot be read or understood gives status 1, as the following runs expect.
    const BatchRun both = runBatch({"--portfolio", folder.path(), kCp1251});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("give no REPORT beside it"), std::string::npos) << both.err;

    QTemporaryDir dir;
    const QString damaged = dir.path() + QStringLiteral("/bad.qvportfolio");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This is well-formed JSON with the right format name, so the run gets as far as the
        // report's entry. The message has to name the report, counted from 1, and the value that
        // was refused.
        f.write(R"({"format": "quorvane-portfolio", "reports": [{"path": "a.htm", "multiplier": "x"}]})");
    }
    const BatchRun bad = runBatch({"--portfolio", damaged.toStdString()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("повреждён: в отчёте 1 множитель «x»"), std::string::npos) << bad.err;
    const BatchRun none = runBatch({"--portfolio", (dir.path() + QStringLiteral("/none.qvportfolio")).toStdString()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("Cannot open file"), std::string::npos) << none.err;
}
