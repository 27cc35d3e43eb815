// quorvane-batch search and merge, run as processes on the example reports.

#include "../core/reportbuilder.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one run of the program left behind: its exit code and the whole text of its two output
// streams, kept apart so that a test can ask for an empty one.
struct Outcome {
    // run() also stores -1 when the command did not exit normally; real exit codes lie between 0
    // and 255, so the two cannot be confused.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps the text in single quotes, within which the shell expands nothing. A quote inside closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the batch program as a child process and keeps its files in a temporary directory.
// GoogleTest builds a new fixture object for each test, so no test sees another's files. run() and
// save() write into m_dir and therefore need SetUp() to have succeeded.
class SearchCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/quorvane-search-XXXXXX";
        // A failed assertion here makes GoogleTest skip the test body, so no command runs without
        // a directory.
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + shellQuoted(m_dir)).c_str()); }

    std::vector<std::string> examples() const
    {
        const std::string e = std::string(QUORVANE_FIXTURES) + "/../../examples/";
        // The position here is the test number on the command line and in the results: audusd is
        // 1, eurusd 2, gbpusd 3 and usdchf 4. Expectations such as "Test 2: eurusd_trend.htm"
        // depend on this order.
        return {e + "audusd_swing_months.htm", e + "eurusd_trend.htm", e + "gbpusd_scalper.htm",
                e + "usdchf_breakout.htm"};
    }

    // Builds one shell command from the quoted program path and the quoted arguments, waits for it
    // to end and reads back both redirected streams. The arguments reach the program unchanged,
    // even with blanks or an equals sign in them.
    Outcome run(const std::vector<std::string> &args)
    {
        std::string command = shellQuoted(QUORVANE_BATCH);
        for (const std::string &a : args)
            command += ' ' + shellQuoted(a);
        // The next run overwrites these two files, so their text is copied into the Outcome before
        // returning. A file saved under the name "out" or "err" would be lost the same way.
        const std::string out = m_dir + "/out";
        const std::string err = m_dir + "/err";
        const int status = std::system((command + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
        Outcome r;
        // std::system returns a wait status, not the exit code itself; the macros take the code
        // out of it.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }

    // Takes the first list by value and appends to that copy, so a shared base list can be
    // extended again and again, and calls can be nested.
    std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string save(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to another process.
        std::ofstream(path) << text;
        return path;
    }

    // Returns the file's bytes as they are, with line ends untouched on this platform. A file that
    // cannot be opened gives an empty string, not a failure.
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
};

// Gives the text of a value from a document parsed with kParseNumbersAsStringsFlag, where numbers
// keep the digits that were printed. Comparing such texts also catches a difference in formatting.
// The value must be a string, a number parsed that way, or null, which becomes "null".
std::string raw(const rapidjson::Value &v)
{
    return v.IsNull() ? "null" : std::string(v.GetString(), v.GetStringLength());
}

// Reports of one order each, at its own minute, with profits of either sign: small enough
// for a heuristic over many of them to be quick.
std::vector<std::string> smallReports(const std::string &dir, int count)
{
    using namespace testreports;
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
        // Thirty orders fill an hour, two minutes apart: k = 0 opens at 10:00, k = 31 at 11:02 and
        // k = 69 at 12:18. The hour stays below 24 for counts up to 420.
        const QString open = QStringLiteral("2019.01.02 %1:%2").arg(10 + k / 30).arg(2 * (k % 30), 2, 10, QChar(u'0'));
        // The close comes one minute after the open, on the odd minute, so it falls before the
        // next report's open.
        const QString close =
            QStringLiteral("2019.01.02 %1:%2").arg(10 + k / 30).arg(2 * (k % 30) + 1, 2, 10, QChar(u'0'));
        // The whole part runs from -9 to 13: k = 0 gives -9.50, and k = 1 gives 37 % 23 - 9 = 5,
        // so 5.50.
        const QString profit = QString::number((k * 37) % 23 - 9) + QStringLiteral(".50");
        const QString html = textOfLines({QStringLiteral("<html><body><table>"),
                                          depositLine(QStringLiteral("10000.00")),
                                          openRow(open, QStringLiteral("buy"), QStringLiteral("1")),
                                          closeRow(close, QStringLiteral("close"), QStringLiteral("1"), profit),
                                          QStringLiteral("</table></body></html>")});
        // File names count from 1 like the test numbers, so r1.htm is test 1 when the list is
        // passed in this order.
        paths.push_back(dir + "/r" + std::to_string(k + 1) + ".htm");
        // The text is written as UTF-8 behind a byte order mark.
        std::ofstream(paths.back(), std::ios::binary) << "\xEF\xBB\xBF" << html.toUtf8().toStdString();
    }
    return paths;
}

// The plain run of one ranked combination of the four examples: the others unticked.
void untickOthers(std::vector<std::string> &args, const rapidjson::Value &result)
{
    // Five slots let the test numbers 1 to 4 serve as indexes; slot 0 is not used.
    std::vector<bool> in(5, false);
    // The number is read through raw(), so the result must come from a document parsed with
    // numbers as strings.
    for (const auto &t : result["tests"].GetArray())
        in[std::size_t(std::stoi(raw(t["number"])))] = true;
    // For a ranked combination of tests 1 and 3 this appends --untick 2 --untick 4.
    for (int n = 1; n <= 4; ++n)
        if (!in[std::size_t(n)])
            args.insert(args.end(), {"--untick", std::to_string(n)});
}

} // namespace

// Runs one exhaustive search, then a plain run for each combination it ranked, and compares the
// figures. Two values of --limit are tried, passed alike to both commands, since the figures are
// only comparable under the same limit.
TEST_F(SearchCommand, EveryCombinationEqualsThePlainRunWithTheOthersUnticked)
{
    for (const char *limit : {"5", "2"}) {
        const Outcome search = run(
            with({"search", "--sizes", "1-4", "--top", "0", "--limit", limit, "--format", "json"}, examples()));
        ASSERT_EQ(search.exitCode, 0) << search.err;
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(search.out.c_str());
        ASSERT_FALSE(doc.HasParseError());
        EXPECT_EQ(raw(doc["method"]), "exhaustive");
        // GetArray() returns a small proxy object by value; binding it to a const reference keeps
        // it alive for the scope.
        const auto &results = doc["results"].GetArray();
        // Four tests have 2^4 - 1 = 15 subsets that are not empty, and --top 0 lists them all
        // rather than none.
        ASSERT_EQ(results.Size(), 15u);
        for (const auto &r : results) {
            std::vector<std::string> args{"--format", "json", "--limit", limit};
            untickOthers(args, r);
            const Outcome plain = run(with(args, examples()));
            rapidjson::Document p;
            p.Parse<rapidjson::kParseNumbersAsStringsFlag>(plain.out.c_str());
            ASSERT_FALSE(p.HasParseError());
            for (const char *f : {"deals", "profitable", "losing", "maxDrawdownPercent", "totalProfit", "totalLoss",
                                  "netProfit", "finalBalance"})
                EXPECT_EQ(raw(r[f]), raw(p["summary"][f])) << f << " of rank " << raw(r["rank"]);
            // The shared figures are the statistics' numbers; each writer prints the shortest
            // text that reads back as its double.
            for (const char *f : {"maxDrawdownMoney", "recoveryFactor", "profitFactor"}) {
                const auto &mine = r[f];
                const auto &theirs = p["statistics"][f];
                // Both sides have to be null together. The assertion stops the test otherwise, so
                // the conversion below never asks a null for its string.
                ASSERT_EQ(mine.IsNull(), theirs.IsNull()) << f << " of rank " << raw(r["rank"]);
                if (!mine.IsNull()) {
                    EXPECT_EQ(std::strtod(mine.GetString(), nullptr), std::strtod(theirs.GetString(), nullptr))
                        << f << " of rank " << raw(r["rank"]);
                }
            }
            EXPECT_EQ(r["error"].IsNull(), p["error"].IsNull());
        }
    }
}

// Splits a search into three shards, merges them and expects the bytes of the undivided run, in
// JSON and as text. The second half feeds merge sets of files that it has to refuse.
TEST_F(SearchCommand, ShardsMergeIntoExactlyTheUnshardedOutput)
{
    // The options shared by the whole run and its shards. They must be the same in each, because
    // merge refuses shards of different searches.
    const auto base = std::vector<std::string>{"search", "--sizes", "2-3",      "--rank", "drawdown",
                                               "--top",  "4",       "--format", "json"};
    const Outcome whole = run(with(base, examples()));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> shards;
    for (int i = 1; i <= 3; ++i) {
        const Outcome part = run(with(with(base, {"--shard", std::to_string(i) + "/3"}), examples()));
        ASSERT_EQ(part.exitCode, 0) << part.err;
        shards.push_back(save("shard" + std::to_string(i) + ".json", part.out));
    }
    // The shards are given as 3, 1, 2: the merged ranking may not depend on the order of the
    // files.
    const Outcome merged = run({"merge", "--format", "json", shards[2], shards[0], shards[1]});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    // Its options read as every sub-command's do.
    const Outcome mergedJoined = run({"merge", "--format=json", "--", shards[1], shards[2], shards[0]});
    ASSERT_EQ(mergedJoined.exitCode, 0) << mergedJoined.err;
    EXPECT_EQ(mergedJoined.out, whole.out);

    const Outcome wholeText = run(with({"search", "--sizes", "2-3", "--rank", "drawdown", "--top", "4"}, examples()));
    // The shards are JSON files, yet merge writes text when no --format is given, just as search
    // does.
    const Outcome mergedText = run({"merge", shards[0], shards[1], shards[2]});
    EXPECT_EQ(mergedText.out, wholeText.out);
    // Sizes 2 and 3 of four tests give 6 + 4 = 10 combinations. The merged text has to report the
    // full count, not that of a shard.
    EXPECT_NE(wholeText.out.find("exhaustive, all 10 combinations evaluated"), std::string::npos) << wholeText.out;

    // Refusals: what is missing, repeated or of another search is named.
    const Outcome other = run(with({"search", "--sizes", "2-3", "--rank", "drawdown", "--top", "4", "--format", "json",
                                    "--limit", "3", "--shard", "3/3"},
                                   examples()));
    // This is a proper shard 3/3 that differs from the others only in --limit, so the refusal must
    // come from comparing the searches and not from a wrong shard number.
    const std::string otherPath = save("other.json", other.out);
    const Outcome unsharded = run(with(base, examples()));
    const std::string unshardedPath = save("unsharded.json", unsharded.out);
    const std::string textPath = save("text.txt", wholeText.out);
    // The files given to merge and a part of the message expected on the error stream.
    struct Case {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{shards[0], shards[1]}, "shard 3/3 is missing"},
        {{shards[0], shards[1], shards[1], shards[2]}, "shard 2/3 is given twice"},
        {{shards[0], shards[1], otherPath}, "is of another search than"},
        {{unshardedPath}, "is not a shard"},
        {{textPath}, "is not the JSON output of a search"},
    };
    // A refused merge exits with 1 and leaves standard output empty, so a caller never gets a
    // partial ranking.
    for (const Case &c : cases) {
        const Outcome r = run(with({"merge"}, c.files));
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
}

// Pairs of four tests make 6 combinations, over the budget of 3, so the search changes to the
// heuristic and says so. The table after it lists requests that are turned down.
TEST_F(SearchCommand, HeuristicAboveTheBudgetSaysSoAndRefusesShards)
{
    const Outcome h = run(with({"search", "--size", "2", "--budget", "3", "--format", "json"}, examples()));
    ASSERT_EQ(h.exitCode, 0) << h.err;
    rapidjson::Document doc;
    // Parsed without the string flag, unlike in the tests above, so that GetUint64() can be used
    // on the counts.
    doc.Parse(h.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["method"].GetString(), "heuristic");
    // The budget decides which method is chosen; it does not cap the heuristic, which here
    // evaluates more than 3 combinations.
    EXPECT_GT(doc["evaluated"].GetUint64(), 3u);
    EXPECT_EQ(doc["combinations"].GetUint64(), 6u);

    // Requests run on the four examples, hence "from 1 to 4" and "needs 5 ticked tests". Eight
    // expect exit code 2; the run left with a single ticked test expects 1.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"search", "--size", "2", "--budget", "3", "--shard", "1/2"}, 2, "--shard needs an exhaustive search"},
        {{"search", "--top", "3"}, 2, "--size or --sizes is needed"},
        {{"search", "--size", "2", "--rank", "sharpe"}, 2, "--rank needs"},
        {{"search", "--size", "2", "--require", "9"}, 2, "--require needs a test number from 1 to 4"},
        {{"search", "--size", "5"}, 2, "needs 5 ticked tests"},
        {{"search", "--sizes", "3-2"}, 2, "--sizes needs"},
        {{"search", "--size", "2", "--shard", "4/3"}, 2, "--shard needs"},
        {{"search", "--size", "1", "--untick", "1", "--untick", "2", "--untick", "3"}, 1, "only one test is ticked"},
        {{"search", "--size", "2", "--require", "1", "--untick", "1"}, 2, "required test 1 is not a ticked test"},
    };
    for (const Case &c : cases) {
        const Outcome r = run(with(c.args, examples()));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(SearchCommand, RequiredTestsAreInEveryCombinationAndCsvHasEveryColumn)
{
    const Outcome r = run(
        with({"search", "--sizes", "2-3", "--require", "2", "--top", "0", "--format", "csv"}, examples()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    // getline removes only the line feed, so the header still ends in a carriage return and still
    // starts with the byte order mark. Both are part of the expected text.
    std::getline(lines, line);
    EXPECT_EQ(line,
              "\xEF\xBB\xBFrank,tests,files,deals,profitable,losing,totalProfit,totalLoss,netProfit,"
              "finalBalance,maxDrawdownPercent,maxDrawdownMoney,recoveryFactor,profitFactor,"
              "openingsRefused,error\r");
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        // Cuts out the second column, between the first two commas. In a row starting "1,2 3,"
        // they stand at 1 and 5, so 5 - 1 - 1 = 3 characters remain: "2 3".
        const std::string tests = line.substr(line.find(',') + 1,
                                              line.find(',', line.find(',') + 1) - line.find(',') - 1);
        // The added blanks make the first and last number match too, and keep a 2 inside a longer
        // number from counting.
        EXPECT_NE((' ' + tests + ' ').find(" 2 "), std::string::npos) << line;
    }
    // Test 2 with one or two of the other three.
    EXPECT_EQ(rows, 3 + 3);
}

// A split date and a lot multiplier: each combination's figures are the plain run's part
// before the date with the same tests and multiplier, its "after" member the part from the
// date on; shards of such a search merge into exactly its output.
TEST_F(SearchCommand, SplitAndWeightFollowThePlainRunsOutOfSampleParts)
{
    // The multiplier is written with a decimal comma, and the JSON and the text output are
    // expected to repeat it as "1,5".
    const std::vector<std::string> options{"--split", "2018.01.10", "--weight", "2=1,5", "--limit", "2"};
    const Outcome search = run(
        with(with({"search", "--sizes", "1-4", "--top", "0", "--format", "json"}, options), examples()));
    ASSERT_EQ(search.exitCode, 0) << search.err;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(search.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_EQ(raw(doc["search"]["split"]), "2018.01.10");
    // Index 1 is test 2, the weighted one. A report without a multiplier has no such member at
    // all, as the next check shows.
    EXPECT_EQ(raw(doc["search"]["reports"][1]["weight"]), "1,5");
    EXPECT_FALSE(doc["search"]["reports"][0].HasMember("weight"));
    const auto &results = doc["results"].GetArray();
    ASSERT_EQ(results.Size(), 15u);
    // Counts the combinations that have deals on both sides of the split date.
    int cut = 0;
    for (const auto &r : results) {
        std::vector<std::string> args = with({"--format", "json"}, options);
        untickOthers(args, r);
        const Outcome plain = run(with(args, examples()));
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        rapidjson::Document p;
        p.Parse<rapidjson::kParseNumbersAsStringsFlag>(plain.out.c_str());
        ASSERT_FALSE(p.HasParseError());
        const auto &before = p["outOfSample"]["before"];
        const auto &after = p["outOfSample"]["after"];
        for (const char *f :
             {"netProfit", "maxDrawdownPercent", "maxDrawdownMoney", "recoveryFactor", "finalBalance", "profitFactor"})
            EXPECT_EQ(raw(r[f]), raw(before[f])) << f << " of rank " << raw(r["rank"]);
        ASSERT_TRUE(r["after"].IsObject());
        // Walks the members of the plain run's part, so a figure added there must turn up in the
        // search result as well.
        for (const auto &m : after.GetObject())
            EXPECT_EQ(raw(r["after"][m.name.GetString()]), raw(m.value)) << m.name.GetString();
        cut += raw(before["deals"]) != "0" && raw(after["deals"]) != "0";
    }
    // Guards the comparisons above against becoming empty: with a date outside the reports, one
    // part would hold no deals and would match trivially.
    EXPECT_GT(cut, 5);

    // No --format here, because this list serves the JSON, text and CSV runs below, which add
    // their own.
    const auto base = with({"search", "--sizes", "2-3", "--top", "5"}, options);
    const Outcome whole = run(with(with(base, {"--format", "json"}), examples()));
    // This list is the merge command line itself; the loop appends the shard files to its options.
    std::vector<std::string> shards{"merge", "--format", "json"};
    for (int i = 1; i <= 2; ++i) {
        const Outcome part = run(
            with(with(base, {"--format", "json", "--shard", std::to_string(i) + "/2"}), examples()));
        ASSERT_EQ(part.exitCode, 0) << part.err;
        shards.push_back(save("shard" + std::to_string(i) + ".json", part.out));
    }
    const Outcome merged = run(shards);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);

    const Outcome text = run(with(base, examples()));
    EXPECT_NE(text.out.find("Test 2: eurusd_trend.htm ×1,5\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Ranked on the deals before 2018.01.10"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" | after: deals="), std::string::npos) << text.out;
    const Outcome csv = run(with(with(base, {"--format", "csv"}), examples()));
    EXPECT_NE(csv.out.find(",error,after deals,after closes,after netProfit,"), std::string::npos) << csv.out;

    // The value has the right shape but names a month 13, so the month's range has to be checked
    // as well.
    const Outcome badDate = run(with({"search", "--size", "2", "--split", "2018.13.01"}, examples()));
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_NE(badDate.err.find("--split needs a date YYYY.MM.DD, not '2018.13.01'"), std::string::npos) << badDate.err;
    const Outcome badWeight = run(with({"search", "--size", "2", "--weight", "5=2"}, examples()));
    EXPECT_EQ(badWeight.exitCode, 2);
    EXPECT_NE(badWeight.err.find("--weight needs N=W with a test number N from 1 to 4, not '5=2'"), std::string::npos)
        << badWeight.err;
}

// What the core finds wrong with a request, in the batch's words, whole.
TEST_F(SearchCommand, RequestProblemsAreWordedAsBefore)
{
    // The arguments after "search" and the problem without its prefix and suffix. For a range of
    // sizes the upper end counts: 1-4 with test 4 unticked fails on size 4, with three tests left.
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--size", "5"}, "a combination of 5 tests needs 5 ticked tests, there are 4"},
        {{"--sizes", "1-4", "--untick", "4"}, "a combination of 4 tests needs 4 ticked tests, there are 3"},
        {{"--size", "2", "--require", "3", "--untick", "3"}, "required test 3 is not a ticked test"},
        {{"--size", "1", "--require", "4", "--require", "2"}, "2 required tests do not fit combinations of at most 1"},
        {{"--sizes", "1-2", "--require", "1", "--require", "2", "--require", "3"},
         "3 required tests do not fit combinations of at most 2"},
    };
    for (const Case &c : cases) {
        const Outcome r = run(with(with({"search"}, c.args), examples()));
        EXPECT_EQ(r.exitCode, 2) << c.problem;
        // The whole error stream is compared, so any additional line on it would fail the test.
        EXPECT_EQ(r.err, "quorvane-batch search: " + c.problem + " (try 'quorvane-batch search --help')\n");
        EXPECT_TRUE(r.out.empty()) << c.problem;
    }
}

// Over 70 tests the spaces of 30 and 31 tests hold more than 2^64 combinations each: the
// count is written whole, the heuristic runs, and the JSON gives the count as a number while
// it fits 64 bits, as a string of its digits beyond.
TEST_F(SearchCommand, ASpacePast64BitsIsCountedWholeAndSearchedByTheHeuristic)
{
    const std::vector<std::string> reports = smallReports(m_dir, 70);
    const Outcome text = run(with({"search", "--sizes", "30-31", "--top", "3"}, reports));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::string firstLine = text.out.substr(0, text.out.find('\n'));
    const std::string head = "Portfolio search, heuristic, ";
    // The count is C(70,30) + C(70,31) = 55347740058143507128 + 71416438784701299520. How many
    // combinations the heuristic evaluates is not fixed by the test, so the line is checked before
    // and after that number.
    const std::string tail = " combinations evaluated (the space holds 126764178842844806648); sizes 30-31, "
                             "ranked by recovery-factor";
    ASSERT_EQ(firstLine.substr(0, head.size()), head) << firstLine;
    // Makes sure something is left between the two fixed parts; the unsigned subtractions below
    // would wrap around on a shorter line, and stoull throws on an empty text.
    ASSERT_GT(firstLine.size(), head.size() + tail.size()) << firstLine;
    EXPECT_EQ(firstLine.substr(firstLine.size() - tail.size()), tail) << firstLine;
    const std::string evaluated = firstLine.substr(head.size(), firstLine.size() - head.size() - tail.size());
    EXPECT_GT(std::stoull(evaluated), 0u) << firstLine;
    EXPECT_NE(text.out.find("\n1. tests "), std::string::npos) << text.out;

    struct Case {
        std::vector<std::string> args;
        bool number; // the count fits 64 bits
        std::string count;
    } cases[] = {
        {{"--size", "30"}, false, "55347740058143507128"},
        // C(68, 28), past 2^63: a number still.
        {{"--size", "30", "--require", "1", "--require", "70"}, true, "9969468706125227992"},
    };
    for (const Case &c : cases) {
        const Outcome json = run(with(with({"search", "--top", "1", "--format", "json"}, c.args), reports));
        ASSERT_EQ(json.exitCode, 0) << json.err;
        rapidjson::Document doc;
        doc.Parse(json.out.c_str());
        ASSERT_FALSE(doc.HasParseError());
        EXPECT_STREQ(doc["method"].GetString(), "heuristic");
        // Checks the JSON type first, as the getter chosen below is only valid for that type.
        ASSERT_EQ(doc["combinations"].IsString(), !c.number) << c.count;
        EXPECT_EQ(c.number ? std::to_string(doc["combinations"].GetUint64())
                           : std::string(doc["combinations"].GetString()),
                  c.count);
        EXPECT_EQ(doc["results"].Size(), 1u);
    }

    // No --budget is given, so the message shows the default of 1000000. The count in it must be
    // written whole too.
    const Outcome shard = run(with({"search", "--size", "30", "--shard", "1/2"}, reports));
    EXPECT_EQ(shard.exitCode, 2);
    EXPECT_NE(shard.err.find("--shard needs an exhaustive search, but 55347740058143507128 combinations exceed the "
                             "budget of 1000000"),
              std::string::npos)
        << shard.err;
}

// The merge reads the count of combinations in either form the search writes it.
TEST_F(SearchCommand, MergeReadsTheCountAsANumberOrAsItsDigits)
{
    const auto base = std::vector<std::string>{"search", "--sizes", "2-3", "--top", "4", "--format", "json"};
    const Outcome whole = run(with(base, examples()));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> parts;
    for (int i = 1; i <= 3; ++i) {
        const Outcome part = run(with(with(base, {"--shard", std::to_string(i) + "/3"}), examples()));
        ASSERT_EQ(part.exitCode, 0) << part.err;
        // Fixes the exact text that withCount() looks for. Without it find() would return npos and
        // replace() would throw.
        ASSERT_NE(part.out.find("\"combinations\":10,"), std::string::npos) << part.out;
        parts.push_back(part.out);
    }
    // Works on a copy of the JSON and replaces the member together with its comma. The new count
    // is inserted as given, so a string has to bring its own quotes.
    const auto withCount = [](std::string json, const std::string &count) {
        const std::string number = "\"combinations\":10,";
        return json.replace(json.find(number), number.size(), "\"combinations\":" + count + ",");
    };
    // One shard with the count as a string: the same search.
    const Outcome mixed = run({"merge", "--format", "json", save("a.json", parts[0]),
                               save("b.json", withCount(parts[1], "\"10\"")), save("c.json", parts[2])});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ(mixed.out, whole.out);

    // Counts past 64 bits are read and written back whole; one that differs, even past 64
    // bits only, is another search's.
    const std::string big = "\"126764178842844806648\"";
    const std::vector<std::string> bigShards{save("x1.json", withCount(parts[0], big)),
                                             save("x2.json", withCount(parts[1], big)),
                                             save("x3.json", withCount(parts[2], big))};
    const Outcome bigJson = run({"merge", "--format", "json", bigShards[0], bigShards[1], bigShards[2]});
    ASSERT_EQ(bigJson.exitCode, 0) << bigJson.err;
    // The count does not fit these ten combinations, yet it must come out again: merge takes it
    // from the shards and does not work it out anew.
    EXPECT_EQ(bigJson.out, withCount(whole.out, big));
    const Outcome bigText = run({"merge", bigShards[0], bigShards[1], bigShards[2]});
    EXPECT_NE(bigText.out.find("exhaustive, all 126764178842844806648 combinations evaluated"), std::string::npos)
        << bigText.out;
    // The last digit is 9 instead of 8. A double near this value moves in steps of 16384, so a
    // comparison through floating point would take the two counts for equal.
    const Outcome other = run(
        {"merge", bigShards[0], bigShards[1], save("x4.json", withCount(parts[2], "\"126764178842844806649\""))});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("is of another search than"), std::string::npos) << other.err;
}
