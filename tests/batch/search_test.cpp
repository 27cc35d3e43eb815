// quorvane-batch search and merge, run as processes on the example reports.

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

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class SearchCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/quorvane-search-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + shellQuoted(m_dir)).c_str()); }

    std::vector<std::string> examples() const
    {
        const std::string e = std::string(QUORVANE_FIXTURES) + "/../../examples/";
        return {e + "audusd_swing_months.htm", e + "eurusd_trend.htm", e + "gbpusd_scalper.htm",
                e + "usdchf_breakout.htm"};
    }

    Outcome run(const std::vector<std::string> &args)
    {
        std::string command = shellQuoted(QUORVANE_BATCH);
        for (const std::string &a : args)
            command += ' ' + shellQuoted(a);
        const std::string out = m_dir + "/out";
        const std::string err = m_dir + "/err";
        const int status = std::system((command + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
        Outcome r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }

    std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string save(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
};

std::string raw(const rapidjson::Value &v)
{
    return v.IsNull() ? "null" : std::string(v.GetString(), v.GetStringLength());
}

// The plain run of one ranked combination of the four examples: the others unticked.
void untickOthers(std::vector<std::string> &args, const rapidjson::Value &result)
{
    std::vector<bool> in(5, false);
    for (const auto &t : result["tests"].GetArray())
        in[std::size_t(std::stoi(raw(t["number"])))] = true;
    for (int n = 1; n <= 4; ++n)
        if (!in[std::size_t(n)])
            args.insert(args.end(), {"--untick", std::to_string(n)});
}

} // namespace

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
        const auto &results = doc["results"].GetArray();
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

TEST_F(SearchCommand, ShardsMergeIntoExactlyTheUnshardedOutput)
{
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
    const Outcome merged = run({"merge", "--format", "json", shards[2], shards[0], shards[1]});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    // Its options read as every sub-command's do.
    const Outcome mergedJoined = run({"merge", "--format=json", "--", shards[1], shards[2], shards[0]});
    ASSERT_EQ(mergedJoined.exitCode, 0) << mergedJoined.err;
    EXPECT_EQ(mergedJoined.out, whole.out);

    const Outcome wholeText = run(with({"search", "--sizes", "2-3", "--rank", "drawdown", "--top", "4"}, examples()));
    const Outcome mergedText = run({"merge", shards[0], shards[1], shards[2]});
    EXPECT_EQ(mergedText.out, wholeText.out);
    EXPECT_NE(wholeText.out.find("exhaustive, all 10 combinations evaluated"), std::string::npos) << wholeText.out;

    // Refusals: what is missing, repeated or of another search is named.
    const Outcome other = run(with({"search", "--sizes", "2-3", "--rank", "drawdown", "--top", "4", "--format", "json",
                                    "--limit", "3", "--shard", "3/3"},
                                   examples()));
    const std::string otherPath = save("other.json", other.out);
    const Outcome unsharded = run(with(base, examples()));
    const std::string unshardedPath = save("unsharded.json", unsharded.out);
    const std::string textPath = save("text.txt", wholeText.out);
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
    for (const Case &c : cases) {
        const Outcome r = run(with({"merge"}, c.files));
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
}

TEST_F(SearchCommand, HeuristicAboveTheBudgetSaysSoAndRefusesShards)
{
    const Outcome h = run(with({"search", "--size", "2", "--budget", "3", "--format", "json"}, examples()));
    ASSERT_EQ(h.exitCode, 0) << h.err;
    rapidjson::Document doc;
    doc.Parse(h.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["method"].GetString(), "heuristic");
    EXPECT_GT(doc["evaluated"].GetUint64(), 3u);
    EXPECT_EQ(doc["combinations"].GetUint64(), 6u);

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
    std::getline(lines, line);
    EXPECT_EQ(line,
              "\xEF\xBB\xBFrank,tests,files,deals,profitable,losing,totalProfit,totalLoss,netProfit,"
              "finalBalance,maxDrawdownPercent,maxDrawdownMoney,recoveryFactor,profitFactor,"
              "openingsRefused,error\r");
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        const std::string tests = line.substr(line.find(',') + 1,
                                              line.find(',', line.find(',') + 1) - line.find(',') - 1);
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
    const std::vector<std::string> options{"--split", "2018.01.10", "--weight", "2=1,5", "--limit", "2"};
    const Outcome search = run(
        with(with({"search", "--sizes", "1-4", "--top", "0", "--format", "json"}, options), examples()));
    ASSERT_EQ(search.exitCode, 0) << search.err;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(search.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_EQ(raw(doc["search"]["split"]), "2018.01.10");
    EXPECT_EQ(raw(doc["search"]["reports"][1]["weight"]), "1,5");
    EXPECT_FALSE(doc["search"]["reports"][0].HasMember("weight"));
    const auto &results = doc["results"].GetArray();
    ASSERT_EQ(results.Size(), 15u);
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
        for (const auto &m : after.GetObject())
            EXPECT_EQ(raw(r["after"][m.name.GetString()]), raw(m.value)) << m.name.GetString();
        cut += raw(before["deals"]) != "0" && raw(after["deals"]) != "0";
    }
    EXPECT_GT(cut, 5);

    const auto base = with({"search", "--sizes", "2-3", "--top", "5"}, options);
    const Outcome whole = run(with(with(base, {"--format", "json"}), examples()));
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
        EXPECT_EQ(r.err, "quorvane-batch search: " + c.problem + " (try 'quorvane-batch search --help')\n");
        EXPECT_TRUE(r.out.empty()) << c.problem;
    }
}
