// quorvane-batch montecarlo and the merge of its shards, run as processes on the example reports.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Process {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Nothing is special to the shell between single quotes but the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads the whole file at once; a file that cannot be opened gives an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a temporary directory of its own, which holds the captured output of the last
// run and the shards a test saves. It is removed with its contents when the test ends.
class MonteCarloCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/quorvane-montecarlo-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + shellQuoted(m_dir)).c_str()); }

    // Runs the program through the shell with each argument quoted. The example reports go last,
    // in the order that makes them tests 1 to 4; a merge passes false, since its inputs are shard
    // files.
    Process run(std::vector<std::string> args, bool withExamples = true)
    {
        if (withExamples) {
            const std::string e = std::string(QUORVANE_FIXTURES) + "/../../examples/";
            for (const char *name :
                 {"audusd_swing_months.htm", "eurusd_trend.htm", "gbpusd_scalper.htm", "usdchf_breakout.htm"})
                args.push_back(e + name);
        }
        std::string command = shellQuoted(QUORVANE_BATCH);
        for (const std::string &a : args)
            command += ' ' + shellQuoted(a);
        // Both streams go to files that the next run overwrites, so their text is read into the
        // result before returning.
        const int status = std::system(
            (command + " >" + shellQuoted(m_dir + "/out") + " 2>" + shellQuoted(m_dir + "/err")).c_str());
        // On POSIX std::system returns a wait status, which has to be unpacked before it is
        // compared with an exit code.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(m_dir + "/out"), slurp(m_dir + "/err")};
    }

    std::string save(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a process may read it at once.
        std::ofstream(path) << text;
        return path;
    }

    std::string m_dir;
};

} // namespace

// Splits 50 runs into three shards and expects their merge to print what the undivided run prints,
// byte for byte, in JSON, text and CSV. Then it gives the merge sets that do not belong together
// and expects each to be refused.
TEST_F(MonteCarloCommand, ShardsMergeIntoExactlyTheUnshardedOutput)
{
    const std::vector<std::string> base{"montecarlo", "--runs",    "50",          "--seed",      "7",        "--skip",
                                        "20",         "--reorder", "--challenge", "5/10/4/2/60", "--points", "40",
                                        "--limit",    "2",         "--split",     "2018.01.10"};
    // Adds options after the common ones, so one given again comes later on the command line:
    // --seed 8 here has to win over the --seed 7 of the base.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Process whole = run(with({"--format", "json"}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    rapidjson::Document doc;
    doc.Parse(whole.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    // Each of the 50 runs is counted once, as ended or as aborted.
    EXPECT_EQ(doc["ended"].GetInt() + doc["aborted"].GetInt(), 50);
    // One value more than the 40 of --points.
    EXPECT_EQ(doc["fan"]["p50"].Size(), 41u);
    EXPECT_TRUE(doc["challengeOdds"].IsObject());
    const auto &before = doc["outOfSample"]["before"];
    const auto &after = doc["outOfSample"]["after"];
    // The split date has to leave deals on both sides, or the comparison of merged and whole
    // output would not cover the out-of-sample figures.
    EXPECT_GT(before["deals"].GetInt(), 0);
    EXPECT_GT(after["deals"].GetInt(), 0);
    // The same seed gives the same output.
    EXPECT_EQ(run(with({"--format", "json"})).out, whole.out);
    EXPECT_NE(run(with({"--format", "json", "--seed", "8"})).out, whole.out);

    std::vector<std::string> shards;
    for (int i = 1; i <= 3; ++i) {
        const Process part = run(with({"--format", "json", "--shard", std::to_string(i) + "/3"}));
        ASSERT_EQ(part.exitCode, 0) << part.err;
        shards.push_back(save("shard" + std::to_string(i) + ".json", part.out));
    }
    // The shards are given as 3, 1, 2, so the result must not depend on their order on the command
    // line.
    const Process merged = run({"merge", "--format", "json", shards[2], shards[0], shards[1]}, false);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    // The shards are JSON whatever the merge prints, so they have to carry what the text and CSV
    // forms need as well.
    for (const char *format : {"text", "csv"}) {
        const Process wholeOther = run(with({"--format", format}));
        ASSERT_EQ(wholeOther.exitCode, 0) << wholeOther.err;
        EXPECT_EQ(run({"merge", "--format", format, shards[0], shards[1], shards[2]}, false).out, wholeOther.out)
            << format;
    }

    // Another seed but number 3/3, so that together with shards 1 and 2 the set is complete by its
    // numbers and can be refused for its settings alone.
    const std::string other = save("other.json", run(with({"--format", "json", "--seed", "9", "--shard", "3/3"})).out);
    // In the second set all three numbers are present, so the repeat is what must be reported; the
    // last set is the output of a whole run, which was never a shard.
    struct Case {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{shards[0], shards[1]}, "shard 3/3 is missing"},
        {{shards[0], shards[1], shards[1], shards[2]}, "repeats shard 2/3"},
        {{shards[0], shards[1], other}, "is a shard of another Monte Carlo"},
        {{save("whole.json", whole.out)}, "is not the JSON output of a Monte Carlo shard"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"merge"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const Process r = run(args, false);
        // Files that do not fit together exit with 1, unlike the 2 of wrong usage.
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
}

// Each case breaks one option: 120 is above 100 per cent, 10/10 lacks its third part, shard 4 of 3
// does not exist, test 9 is beyond the four reports and 2020.6.1 lacks its leading zeros.
TEST_F(MonteCarloCommand, BadUsageIsNamed)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"montecarlo", "--runs", "0"}, "--runs needs a number of runs from 1"},
        {{"montecarlo", "--skip", "120"}, "--skip needs a per cent from 0 to 100"},
        {{"montecarlo", "--challenge", "10/10"}, "--challenge needs TARGET/TOTAL/DAILY"},
        {{"montecarlo", "--shard", "4/3"}, "--shard needs I/N"},
        {{"montecarlo", "--bogus"}, "unknown option '--bogus'"},
        {{"montecarlo", "--untick", "9"}, "--untick needs a test number from 1 to 4"},
        {{"montecarlo", "--split", "2020.6.1"}, "--split needs a date YYYY.MM.DD"},
    };
    for (const Case &c : cases) {
        // The reports are given as well, so a missing input cannot be what is refused.
        const Process r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Without skipping or drawing money every run is the real replay.
    const Process plain = run({"montecarlo", "--runs", "5", "--skip", "0", "--format", "json"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    rapidjson::Document doc;
    doc.Parse(plain.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    const auto &net = doc["figures"]["netProfit"];
    // Compared exactly: with nothing skipped or drawn anew, the best and the worst of the 5 runs
    // are the same replay as the real one.
    EXPECT_EQ(net["best"].GetDouble(), net["real"].GetDouble());
    EXPECT_EQ(net["worst"].GetDouble(), net["real"].GetDouble());
}

namespace {

// Empty parts in the middle are kept, so cells hold their column, but a separator at the very end
// adds no empty last part and an empty text gives no parts.
std::vector<std::string> splitOn(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// A text cell against the JSON's value: whole for a count, else two decimals, and within half
// of its last place of the value; "-" for none.
void expectRounded(const std::string &cell, const rapidjson::Value &value, bool count, const std::string &where)
{
    SCOPED_TRACE(where + ": " + cell);
    if (value.IsNull()) {
        EXPECT_EQ(cell, "-");
        return;
    }
    // The form is checked apart from the value, so 12.3 or 12.345 fails even where it is close
    // enough.
    const std::regex form(count ? "-?[0-9]+" : "-?[0-9]+\\.[0-9]{2}");
    EXPECT_TRUE(std::regex_match(cell, form));
    const double v = value.GetDouble();
    // For 12.346 the cell 12.35 is off by 0.004 and passes, while 12.34 is off by 0.006 and fails.
    // The part that grows with the value leaves room for binary rounding when the true figure lies
    // right on half a place.
    EXPECT_LE(std::abs(std::strtod(cell.c_str(), nullptr) - v), (count ? 0.5 : 0.005) + 1e-9 * std::abs(v)) << v;
}

// Returns the first line that begins with the text, or null. The pointer is into the caller's
// vector and lasts as long as that does. Callers looking for a table row add a tab to the key, so
// a longer name with the same beginning does not match.
const std::string *lineStarting(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.rfind(start, 0) == 0)
            return &l;
    return nullptr;
}

} // namespace

// The text is the JSON's figures rounded for reading: money, per cent and ratios with two
// decimals, counts whole, the settings too.
TEST_F(MonteCarloCommand, TextRoundsTheJsonFigures)
{
    // The values are chosen to need rounding or padding: a skip of 12.5 must read 12.50% and a
    // ruin level of 250.125 must read 250.13.
    const std::vector<std::string> base{"montecarlo", "--runs",      "40",      "--seed",  "5",
                                        "--skip",     "12.5",        "--ruin",  "250.125", "--split",
                                        "2018.02.01", "--challenge", "10/10/5", "--limit", "3"};
    auto with = [&](const char *format) {
        std::vector<std::string> a = base;
        a.insert(a.end(), {"--format", format});
        return a;
    };
    const Process json = run(with("json"));
    const Process text = run(with("text"));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    ASSERT_EQ(text.exitCode, 0) << text.err;
    rapidjson::Document doc;
    doc.Parse(json.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    const std::vector<std::string> lines = splitOn(text.out, '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("runs, seed 5, skip 12.50%;"), std::string::npos) << lines[0];

    // These figures are printed whole; the others get two decimals.
    const std::set<std::string> counts{"longestLosingRun", "openingsAccepted"};
    int rows = 0;
    for (const auto &figure : doc["figures"].GetObject()) {
        const std::string key = figure.name.GetString();
        const std::string *line = lineStarting(lines, key + "\t");
        ASSERT_NE(line, nullptr) << key;
        const std::vector<std::string> cells = splitOn(*line, '\t');
        // The name, five levels, the mean, then worst, best and real make ten cells; c starts at 1
        // to pass over the name.
        ASSERT_EQ(cells.size(), 10u) << *line;
        const bool count = counts.count(key) > 0;
        int c = 1;
        for (const char *level : {"50", "75", "90", "95", "99"})
            expectRounded(cells[std::size_t(c++)], figure.value["levels"][level], count, key + " " + level);
        expectRounded(cells[std::size_t(c++)], figure.value["mean"], false, key + " mean"); // a mean of counts too
        for (const char *member : {"worst", "best", "real"})
            expectRounded(cells[std::size_t(c++)], figure.value[member], count, key + " " + member);
        ++rows;
    }
    // Without this, an empty figures object would let the loop above pass with nothing checked.
    EXPECT_EQ(rows, 7);

    const std::string *ruin = lineStarting(lines, "Ruin probability (balance <= 250.13): ");
    ASSERT_NE(ruin, nullptr) << text.out;
    // The first ": " comes after the closing bracket, so what follows it is the number alone.
    expectRounded(ruin->substr(ruin->find(": ") + 2), doc["ruinProbability"], false, "ruin");
    const std::string *challenge = lineStarting(lines, "Challenge: passed ");
    ASSERT_NE(challenge, nullptr) << text.out;
    // Picks the number after each of these words. "loss" can match more than once, so five words
    // can give the six shares. A bare "-" for no value does not match and would show in the count.
    const std::regex share("(passed|loss|limit|reached|pass) (-?[0-9.]+)");
    std::vector<std::string> shares;
    for (auto it = std::sregex_iterator(challenge->begin(), challenge->end(), share); it != std::sregex_iterator();
         ++it)
        shares.push_back((*it)[2]);
    ASSERT_EQ(shares.size(), 6u) << *challenge;
    const auto &odds = doc["challengeOdds"];
    // The shares are matched to the members by position, so this list has to follow the order in
    // which the line prints them.
    int k = 0;
    for (const char *member :
         {"passed", "failedTotalLoss", "failedDailyLoss", "failedDayLimit", "notReached", "medianDaysToPass"})
        expectRounded(shares[std::size_t(k++)], odds[member], false, member);

    // The out-of-sample lines, named as the levels table's rows.
    const auto heading = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string &l) { return l.rfind("Out of sample from ", 0) == 0; });
    ASSERT_NE(heading, lines.end()) << text.out;
    // The search starts after the heading because the levels table further up has rows of the same
    // names, and the first match would be found there.
    const std::vector<std::string> partLines(heading + 1, lines.end());
    const auto &parts = doc["outOfSample"];
    ASSERT_TRUE(parts.HasMember("before")) << json.out;
    for (const auto &member : parts["before"].GetObject()) {
        const std::string key = member.name.GetString();
        const std::string *line = lineStarting(partLines, key + "\t");
        ASSERT_NE(line, nullptr) << key;
        const std::vector<std::string> cells = splitOn(*line, '\t');
        // The name, the value before the split and the value after it.
        ASSERT_EQ(cells.size(), 3u) << *line;
        const bool count = counts.count(key) > 0 || key == "deals" || key == "closes";
        expectRounded(cells[1], member.value, count, "before " + key);
        expectRounded(cells[2], parts["after"][key.c_str()], count, "after " + key);
    }
}

// The header records each report's lot multiplier where it is not 1, so a merge refuses the
// shards of other multipliers and gives back those of the same ones whole.
TEST_F(MonteCarloCommand, MultipliersAreRecordedAndShardsOfOthersRefused)
{
    // Seed, runs and points are fixed, so the runs below differ by their multipliers and shard
    // numbers alone.
    const std::vector<std::string> base{"montecarlo", "--runs", "30", "--seed", "4", "--points", "10", "--format", "json"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    struct Case {
        std::vector<std::string> weights;
        std::vector<const char *> recorded; // per report, null for none
    } cases[] = {
        {{}, {nullptr, nullptr, nullptr, nullptr}},
        {{"--weight", "2=0,5"}, {nullptr, "0,5", nullptr, nullptr}},
        {{"--weight", "1=2", "--weight", "4=1,25"}, {"2", nullptr, nullptr, "1,25"}},
    };
    // Holds the real net profit of each case as text; a set drops equal values, so a size of 3
    // means that no two cases gave the same result.
    std::set<std::string> reals;
    for (const Case &c : cases) {
        const Process whole = run(with(c.weights));
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        rapidjson::Document doc;
        doc.Parse(whole.out.c_str());
        ASSERT_FALSE(doc.HasParseError());
        const auto &reports = doc["montecarlo"]["reports"];
        ASSERT_EQ(reports.Size(), c.recorded.size());
        for (rapidjson::SizeType k = 0; k < reports.Size(); ++k) {
            // The multiplier is recorded with a decimal comma, as it was typed. A report left at 1
            // must have no such member at all, rather than one that says 1.
            if (c.recorded[k])
                EXPECT_STREQ(reports[k]["weight"].GetString(), c.recorded[k]) << k;
            else
                EXPECT_FALSE(reports[k].HasMember("weight")) << k;
        }
        reals.insert(std::to_string(doc["real"]["netProfit"].GetDouble()));
    }
    EXPECT_EQ(reals.size(), 3u); // the multipliers did change the replay

    // Runs one shard and saves it under the given name. The check is an EXPECT because an ASSERT
    // returns without a value and cannot be used where a path is returned.
    const auto shard = [&](const std::string &name, std::vector<std::string> more) {
        const Process p = run(with(more));
        EXPECT_EQ(p.exitCode, 0) << p.err;
        return save(name, p.out);
    };
    const std::string weighted1 = shard("w1.json", {"--weight", "2=0,5", "--shard", "1/2"});
    const std::string weighted2 = shard("w2.json", {"--weight", "2=0,5", "--shard", "2/2"});
    const std::string plain2 = shard("p2.json", {"--shard", "2/2"});
    // Given in reverse, so the order must not matter here either.
    const Process merged = run({"merge", "--format", "json", weighted2, weighted1}, false);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, run(with({"--weight", "2=0,5"})).out);
    // Numbers 1/2 and 2/2 make a full set, so the multiplier of test 2 is the one difference that
    // can have it refused.
    const Process refused = run({"merge", weighted1, plain2}, false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is a shard of another Monte Carlo"), std::string::npos) << refused.err;
}
