// The input options every sub-command of quorvane-batch shares: the reports or a portfolio
// file, the limit and deposit texts, the period, the ticks, the lot multipliers and the CSV
// dialect, read one way by the plain run, the search and the Monte Carlo.

#include "../core/csvreader.h"
#include "batchprocess.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Resolves a path from two levels above the fixtures directory, so that both examples/ and
// tests/fixtures/ can be named from the same root.
std::string source(const std::string &name)
{
    return std::string(QUORVANE_FIXTURES) + "/../../" + name;
}

// The order matters: --untick and --weight count the reports from 1 as they stand on the command
// line, so test 4 is usdchf_breakout.
const std::vector<std::string> kExamples{source("examples/audusd_swing_months.htm"),
                                         source("examples/eurusd_trend.htm"),
                                         source("examples/gbpusd_scalper.htm"),
                                         source("examples/usdchf_breakout.htm")};
// Its reports are the examples: 2 unticked, 3 at ×0,5, 4 at ×2; limit 3, deposit 2000,00,
// month; robustness 150 runs, seed 11, skip 10 % with reorder, the 10/10/5 challenge, split
// 2018.02.01.
const std::string kPortfolio = source("tests/fixtures/batch/examples.qvportfolio");

// The same run spelled out as options.
const std::vector<std::string> kPortfolioAsOptions{"--untick",  "2",       "--weight", "3=0,5", "--weight",
                                                   "4=2",       "--limit", "3",        "--deposit",
                                                   "2000,00",   "--period", "month"};

// Joins argument lists in reading order. The left side is taken by value and moved out again, so a
// chain of sums keeps extending one vector instead of copying it at each step.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SubCommand {
    const char *name;
    std::vector<std::string> args; // the sub-command and what it needs besides its input
};

// The plain run has no word of its own, so its argument list is empty and the options come first.
const SubCommand kSubCommands[] = {
    {"plain run", {}},
    {"search", {"search", "--size", "2"}},
    {"montecarlo", {"montecarlo", "--runs", "20"}},
};

} // namespace

// Runs each bad input through each sub-command, 3 times 10 processes, and expects the same exit
// code and message whichever sub-command reads it. Wrong usage exits with 2; a portfolio that
// cannot be opened exits with 1.
TEST(BatchInput, EverySubCommandRefusesABadInputInTheSameWords)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        // False where the input is the portfolio file itself or where there must be none; the
        // example reports are left off the command line then.
        bool withReports;
        int exitCode;
        // A fragment looked for anywhere in stderr. "--weight 2=500: " stops at the colon, so the
        // wording of the reason after it is left open.
        std::string message;
    };
    const Case cases[] = {
        {"period", {"--period", "week"}, true, 2, "--period must be day or month, not 'week'"},
        {"untick of no test", {"--untick", "9"}, true, 2, "--untick needs a test number from 1 to 4, not '9'"},
        {"weight of no test", {"--weight", "5=2"}, true, 2,
         "--weight needs N=W with a test number N from 1 to 4, not '5=2'"},
        {"weight without a number", {"--weight", "2"}, true, 2,
         "--weight needs N=W with a test number N from 1 to 4, not '2'"},
        {"weight out of range", {"--weight", "2=500"}, true, 2, "--weight 2=500: "},
        {"csv dialect", {"--csv-dialect", "tab"}, true, 2, "--csv-dialect must be semicolon or comma, not 'tab'"},
        {"portfolio beside reports", {"--portfolio", kPortfolio}, true, 2, "give no REPORT beside it"},
        {"untick of no test of the portfolio", {"--portfolio", kPortfolio, "--untick", "5"}, false, 2,
         "--untick needs a test number from 1 to 4, not '5'"},
        {"missing portfolio", {"--portfolio", source("tests/fixtures/batch/none.qvportfolio")}, false, 1,
         "Cannot open file"},
        {"no input", {}, false, 2, "no REPORT given"},
    };
    for (const SubCommand &command : kSubCommands) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(command.name) + ": " + c.what);
            const BatchRun run = runBatch(command.args + c.args + (c.withReports ? kExamples : std::vector<std::string>{}));
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            // A refused run must leave stdout empty, so that a script reading it cannot take half
            // a result for a whole one.
            EXPECT_EQ(run.out, "");
        }
    }
}

// Runs each sub-command twice, once with the portfolio file and once with its settings spelled
// out, and compares the two outputs byte for byte. The options side lists the robustness settings
// too where the sub-command uses them. In the last case --runs 30 and --resample replace the
// file's 150 runs and its skip and reorder, while its seed, challenge and split still count.
TEST(BatchInput, APortfolioFileGivesWhatItsOptionsWouldAndOptionsBesideItWin)
{
    struct Case {
        const char *what;
        std::vector<std::string> byFile;
        std::vector<std::string> byOptions;
    };
    const Case cases[] = {
        {"plain run", {"--format", "json"}, {"--format", "json", "--split", "2018.02.01"}},
        // The search ranks on the whole run: the file's split date is the robustness tab's.
        {"search", {"search", "--sizes", "1-3", "--format", "json"}, {"search", "--sizes", "1-3", "--format", "json"}},
        {"montecarlo",
         {"montecarlo", "--format", "json", "--points", "20"},
         {"montecarlo", "--format", "json", "--points", "20", "--runs", "150", "--seed", "11", "--skip", "10",
          "--reorder", "--challenge", "10/10/5", "--split", "2018.02.01"}},
        {"montecarlo with its own method and runs",
         {"montecarlo", "--format", "json", "--runs", "30", "--resample"},
         {"montecarlo", "--format", "json", "--runs", "30", "--resample", "--seed", "11", "--challenge", "10/10/5",
          "--split", "2018.02.01"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first round adds nothing; the second overrides the file. On the options side --limit
        // 3 is then followed by --limit 2, so the later value has to win there just as the option
        // wins over the file, and test 1 gets a multiplier beside those of tests 3 and 4.
        for (const std::vector<std::string> &beside : {std::vector<std::string>{},
                                                      std::vector<std::string>{"--limit", "2", "--weight", "1=3"}}) {
            const BatchRun byFile = runBatch(c.byFile + std::vector<std::string>{"--portfolio", kPortfolio} + beside);
            const BatchRun byOptions = runBatch(c.byOptions + kPortfolioAsOptions + beside + kExamples);
            EXPECT_EQ(byFile.exitCode, 0) << byFile.err;
            EXPECT_EQ(byFile.err, "");
            // Two empty outputs would also compare equal, so the output must hold something before
            // the comparison means anything.
            EXPECT_FALSE(byFile.out.empty());
            EXPECT_EQ(byFile.out, byOptions.out);
            EXPECT_EQ(byFile.exitCode, byOptions.exitCode);
        }
    }
}

TEST(BatchInput, LotMultipliersReachTheMonteCarlo)
{
    // No order refused: the money of each test adds up.
    const std::vector<std::string> args{"montecarlo", "--runs", "10", "--format", "json", "--limit", "1000"};
    const BatchRun plain = runBatch(args + kExamples);
    // A multiplier of 1 given outright must change nothing, not even a byte of the output.
    const BatchRun once = runBatch(args + std::vector<std::string>{"--weight", "1=1", "--weight", "4=1"} + kExamples);
    const BatchRun doubled = runBatch(args + std::vector<std::string>{"--weight", "4=2"} + kExamples);
    // The runs below are measured against this one, so the test stops here if it failed.
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(once.out, plain.out);
    EXPECT_EQ(doubled.exitCode, 0) << doubled.err;
    EXPECT_NE(doubled.out, plain.out);
    // The real replay's net profit grows by test 4's net profit once more.
    const auto realNet = [](const std::string &out) {
        // Looks for "real" opening an object, since the figures also have a "real" member that is
        // a plain number. The next "netProfit": after it is 12 characters long, and stod reads the
        // number that follows and stops at the comma or brace.
        const std::size_t at = out.find("\"real\":{");
        const std::size_t net = out.find("\"netProfit\":", at);
        return std::stod(out.substr(net + 12));
    };
    // Unticking tests 1 to 3 leaves test 4 alone, which gives its share of the net profit. If the
    // plain run made 100 and test 4 alone 30, the doubled run must make 130.
    const BatchRun onlyFour =
        runBatch(args + std::vector<std::string>{"--untick", "1", "--untick", "2", "--untick", "3"} + kExamples);
    EXPECT_NEAR(realNet(doubled.out), realNet(plain.out) + realNet(onlyFour.out), 0.05);
}

// Runs each kind of CSV output three times: without a dialect, with semicolon and with comma. The
// first must equal one of the other two byte for byte, and those two must hold the same table cell
// by cell.
TEST(BatchInput, EachSubCommandWritesBothCsvDialectsFromItsOwnDefault)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        // Picks which of the two explicit runs the default must match; the search is the one case
        // here that defaults to a comma.
        char defaultSeparator;
    };
    const Case cases[] = {
        {"plain run", {"--format", "csv"}, ';'},
        {"months table", {"--format", "csv", "--table", "months"}, ';'},
        {"search", {"search", "--size", "2", "--format", "csv"}, ','},
        {"montecarlo", {"montecarlo", "--runs", "20", "--format", "csv"}, ';'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BatchRun byDefault = runBatch(c.args + kExamples);
        const BatchRun semicolon = runBatch(c.args + std::vector<std::string>{"--csv-dialect", "semicolon"} + kExamples);
        const BatchRun comma = runBatch(c.args + std::vector<std::string>{"--csv-dialect", "comma"} + kExamples);
        ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
        EXPECT_EQ(byDefault.out, c.defaultSeparator == ';' ? semicolon.out : comma.out);
        const std::vector<QStringList> a = testcsv::readCsv(QByteArray::fromStdString(semicolon.out), u';');
        const std::vector<QStringList> b = testcsv::readCsv(QByteArray::fromStdString(comma.out), u',');
        ASSERT_EQ(a.size(), b.size());
        // More than one row, so that a table of nothing but its heading does not pass.
        ASSERT_GT(a.size(), 1u);
        // Counts the cells that went through the decimal comparison; with none of them the test
        // would say nothing about the decimal sign.
        int decimals = 0;
        for (std::size_t row = 0; row < a.size(); ++row) {
            ASSERT_EQ(a[row].size(), b[row].size()) << row;
            for (qsizetype col = 0; col < a[row].size(); ++col) {
                // The same cell, a number's decimal comma against its decimal point.
                QString pointed = a[row][col];
                bool number = false;
                // replace changes the cell in place, so "1,5" is now "1.5" and is compared in that
                // form. A whole number such as "12" has no point and is compared as it came. A
                // date such as 2018.02.01 does not parse as a number, so it must be the same in
                // both dialects.
                pointed.replace(u',', u'.').toDouble(&number);
                if (number && pointed.contains(u'.')) {
                    ++decimals;
                    EXPECT_EQ(pointed, b[row][col]);
                } else {
                    EXPECT_EQ(a[row][col], b[row][col]);
                }
            }
        }
        EXPECT_GT(decimals, 0);
    }
}

// The merge prints CSV from JSON shards, so its comma output is held against an unsharded run in
// the same dialect, and its default against an explicit semicolon.
TEST(BatchInput, MergeWritesBothCsvDialects)
{
    // Shards of a Monte Carlo written as JSON, merged into each CSV dialect.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::string> shards;
    for (const char *shard : {"1/2", "2/2"}) {
        const BatchRun run = runBatch(std::vector<std::string>{"montecarlo", "--runs", "20", "--shard", shard,
                                                               "--format", "json"}
                                      + kExamples);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The size is read before the new path goes in, so the shards are named 0.json and 1.json.
        shards.push_back(dir.path().toStdString() + "/" + std::to_string(shards.size()) + ".json");
        QFile f(QString::fromStdString(shards.back()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f leaves scope at the end of this round, before the
        // merge reads it.
        f.write(run.out.data(), qint64(run.out.size()));
    }
    const BatchRun whole = runBatch(std::vector<std::string>{"montecarlo", "--runs", "20", "--format", "csv",
                                                             "--csv-dialect", "comma"}
                                    + kExamples);
    const BatchRun merged =
        runBatch(std::vector<std::string>{"merge", "--format", "csv", "--csv-dialect", "comma"} + shards);
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    const BatchRun semicolon = runBatch(std::vector<std::string>{"merge", "--csv-dialect", "semicolon", "--format",
                                                                 "csv"}
                                        + shards);
    // Guards against a dialect option that is accepted and then ignored.
    EXPECT_NE(semicolon.out, merged.out);
    EXPECT_EQ(semicolon.out, runBatch(std::vector<std::string>{"merge", "--format", "csv"} + shards).out);
}
