/*
 * Runs the search and merge sub-commands, from their arguments to an exit status. A search
 * collects its settings in a SearchDocument, loads the reports, checks the request against them,
 * runs PortfolioSearch and writes the document with the ranked results. A merge reads such
 * documents back from JSON, lets ShardMerger check that they fit together and writes one document
 * through the same writer. Test numbers are 1-based on the command line and in the output, but
 * 0-based slots inside the search.
 */
#include "searchcommand.h"

#include "arguments.h"
#include "inputoptions.h"
#include "base/errors.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "search/portfoliosearch.h"
#include "searchdocument.h"

#include "analysis/outofsample.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace qv::batch {

namespace {

QString searchUsage()
{
    return QStringLiteral(
               "Usage: quorvane-batch search (--size K | --sizes A-B) [options] (REPORT... | --portfolio FILE)\n"
               "       quorvane-batch merge [--format json|text|csv] [--csv-dialect semicolon|comma] FILE...\n"
               "\n"
               "search replays every combination of K (or A to B) of the ticked tests exactly as\n"
               "\"Сформировать результат\" would with only those tests ticked, and prints them ranked.\n"
               "Above the budget a heuristic (greedy selection, then swaps) runs instead and says so.\n"
               "merge combines the JSON outputs of the shards of one search into the ranking the\n"
               "unsharded search gives.\n"
               "\n"
               "Options of search:\n"
               "  --size K             combinations of K tests\n"
               "  --sizes A-B          combinations of A to B tests\n"
               "  --require N          test number N is in every combination; repeatable\n"
               "  --rank NAME          recovery-factor (default), net-profit, drawdown,\n"
               "                       final-balance or profit-factor\n"
               "  --top N              print the N best (default 20; 0 prints all)\n"
               "  --budget N           most combinations evaluated exhaustively (default 1000000)\n"
               "  --shard I/N          evaluate only the I-th of N slices (exhaustive searches only)\n"
               "  --split YYYY.MM.DD   rank on the deals before the date, each combination's part\n"
               "                       from it on given beside (after ...); a portfolio file's split\n"
               "                       date is not used for ranking\n"
               "  --format json|text|csv  output form (default text)\n"
               "\n")
        + inputOptionsHelp(QStringLiteral("comma"))
        + QStringLiteral("\nExit status: 0 done, 1 a report or shard could not be used, 2 bad usage.\n");
}

// Both sub-commands end here, so output that could not be written gives a failing status even when
// the computation succeeded.
int written(bool ok)
{
    if (ok)
        return kDone;
    printLine(stderr, QStringLiteral("quorvane-batch: cannot write the output"));
    return kFailed;
}

// The order matters: options are scanned first, then the reports are listed, then loaded, and the
// request is checked before the search starts. Mistakes in the arguments return kBadUsage; input
// that cannot be searched returns kFailed.
int runSearch(const QStringList &args)
{
    const QString cmd = QStringLiteral("search");
    SearchDocument d;
    Format format = Format::Text;
    InputOptions input;
    QStringList requireTexts;
    bool sized = false;
    const OptionScan scan =
        scanOptions(args, cmd,
                    InputOptions::names({u"--size", u"--sizes", u"--require", u"--rank", u"--top", u"--budget",
                                         u"--shard", u"--format", u"--split"}),
                    {u"--help"}, [&](const QString &name, const QString &value) -> std::optional<QString> {
                        // The shared input options get the first look. No value means the name is
                        // not one of theirs and is handled below; an empty string means the option
                        // was taken; other text is the problem to report.
                        if (std::optional<QString> problem = input.take(name, value))
                            return problem->isEmpty() ? std::nullopt : problem;
                        const auto bad = [&](const QString &what) {
                            return QStringLiteral("%1 needs %2, not '%3'").arg(name, what, value);
                        };
                        if (name == u"--size") {
                            const auto k = plainNumber(value);
                            // The upper bound also keeps the conversion to int in range.
                            if (!k || *k < 1 || *k > 100000)
                                return bad(QStringLiteral("a number of tests"));
                            // A single size is a range with equal ends: --size 3 is the same as
                            // --sizes 3-3. When both options are given, the later one wins.
                            d.minSize = d.maxSize = int(*k);
                            sized = true;
                        } else if (name == u"--sizes") {
                            const auto sizes = numberPair(value, u'-');
                            // With A at least 1 and B between A and 100000, both ends fit an int.
                            if (!sizes || sizes->first < 1 || sizes->second < sizes->first || sizes->second > 100000)
                                return bad(QStringLiteral("A-B with 1 <= A <= B"));
                            d.minSize = int(sizes->first);
                            d.maxSize = int(sizes->second);
                            sized = true;
                        } else if (name == u"--require") {
                            // Kept as text for now: the highest valid number depends on how many
                            // reports there are, which is known once the input has been read.
                            requireTexts << value;
                        } else if (name == u"--rank") {
                            const auto r = rankingFromName(value);
                            if (!r)
                                return bad(QStringLiteral(
                                    "recovery-factor, net-profit, drawdown, final-balance or profit-factor"));
                            d.ranking = *r;
                        } else if (name == u"--top" || name == u"--budget") {
                            const auto n = plainNumber(value);
                            if (!n)
                                return bad(QStringLiteral("a number"));
                            (name == u"--top" ? d.top : d.budget) = *n;
                        } else if (name == u"--shard") {
                            const auto shard = shardNamed(value);
                            if (!shard)
                                return bad(QStringLiteral("I/N with 1 <= I <= N"));
                            d.shard = *shard;
                        } else if (name == u"--split") {
                            // The date is checked here but kept as text, because the document
                            // prints it; it is converted again when the search is built.
                            if (!splitDate(value))
                                return bad(QStringLiteral("a date YYYY.MM.DD"));
                            d.split = value;
                        } else {
                            // --format is the one name left at this point, so a new option needs
                            // its own branch above.
                            const auto f = formatNamed(value);
                            if (!f)
                                return bad(QStringLiteral("json, text or csv"));
                            format = *f;
                        }
                        return std::nullopt;
                    });
    if (const std::optional<int> status = endedEarly(scan, searchUsage()))
        return *status;
    input.reports = scan.operands;
    if (!sized) {
        printLine(stderr, usageHint(cmd, QStringLiteral("--size or --sizes is needed")));
        return kBadUsage;
    }
    const InputPortfolio in = readInputOrPrint(input, cmd);
    if (in.exitStatus)
        return *in.exitStatus;
    const std::size_t count = in.portfolio.reports.size();
    // The numbers count all reports, ticked or not. Whether a required test is ticked is left to
    // requestProblem.
    for (const QString &t : requireTexts) {
        const auto n = plainNumber(t);
        if (!n || *n < 1 || *n > count) {
            printLine(stderr, usageHint(cmd, QStringLiteral("--require needs a test number from 1 to %1, not '%2'")
                                                 .arg(count)
                                                 .arg(t)));
            return kBadUsage;
        }
        // A repeated number counts once, so --require 2 --require 2 takes one place in the
        // combination, not two.
        if (std::find(d.require.begin(), d.require.end(), int(*n)) == d.require.end())
            d.require.push_back(int(*n));
    }
    // Sorted so that the written settings do not depend on the order of the options: --require 5
    // --require 2 is written as 2, 5.
    std::sort(d.require.begin(), d.require.end());
    d.limit = in.portfolio.limitText;
    d.deposit = in.portfolio.depositText;
    const InputRun loaded = loadInputOrPrint(in.portfolio);
    if (loaded.exitStatus)
        return *loaded.exitStatus;
    const TestSet &tests = loaded.run.tests;

    // d.split is filled by --split alone, so a split date in the portfolio file has no effect
    // here.
    const PortfolioSearch search(tests, d.limit, d.deposit, d.split.isEmpty() ? std::nullopt : splitDate(d.split));
    const std::size_t ticked = search.tickedSlots().size();
    // These two checks return kFailed, not kBadUsage: the arguments were well formed, but the
    // loaded tests leave nothing to combine.
    if (ticked < 2) {
        printLine(stderr,
                  ticked == 0 ? QStringLiteral("quorvane-batch search: no test is ticked")
                              : QStringLiteral("quorvane-batch search: only one test is ticked; a search "
                                               "needs at least two"));
        return kFailed;
    }
    if (search.dealCount() == 0) {
        printLine(stderr, QStringLiteral("quorvane-batch search: the ticked tests have no deal rows"));
        return kFailed;
    }
    SearchRequest request;
    request.minSize = d.minSize;
    request.maxSize = d.maxSize;
    // From test numbers to slots: --require 3 asks for slot 2.
    for (int n : d.require)
        request.required.push_back(n - 1);
    request.ranking = d.ranking;
    request.top = std::size_t(d.top);
    request.budget = d.budget;
    // The shard pair is passed on as it was typed, so 2/5 gives index 2 and count 5.
    if (d.shard) {
        request.shardIndex = d.shard->first;
        request.shardCount = d.shard->second;
    }
    if (const auto problem = search.requestProblem(request)) {
        printLine(stderr, usageHint(cmd, requestProblemText(*problem)));
        return kBadUsage;
    }
    // Above the budget the search turns heuristic, and a heuristic has no fixed list of
    // combinations to slice. A count equal to the budget still passes: 5 ticked tests in pairs
    // make 10 combinations, so a shard is accepted with --budget 10 and refused with --budget 9.
    // The message takes digits() because the count can exceed 64 bits.
    const CombinationCount combinations = search.combinationCount(request);
    if (d.shard && combinations > d.budget) {
        printLine(stderr,
                  usageHint(cmd,
                            QStringLiteral("--shard needs an exhaustive search, but %1 combinations "
                                           "exceed the budget of %2")
                                .arg(QString::fromStdString(combinations.digits()))
                                .arg(d.budget)));
        return kBadUsage;
    }

    // Unticked reports are listed too, with 0 deal rows, so that a slot in a result is also the
    // index into d.reports; the writers look up file names that way.
    for (int k = 0; k < tests.count(); ++k)
        d.reports.push_back(
            {tests.fileName(k), tests.ticked(k), tests.ticked(k) ? search.dealRows(k) : 0, tests.multiplier(k)});
    SearchOutcome outcome = search.run(request);
    d.heuristic = outcome.heuristic;
    d.combinations = outcome.combinations;
    d.evaluated = outcome.evaluated;
    d.results = std::move(outcome.ranked);
    // Without --csv-dialect the search writes commas and decimal points, whereas
    // Options::csvDialect() falls back to the semicolon form.
    return written(writeSearchDocument(d, format, input.csvDialect.value_or(CsvDialect::CommaDecimalPoint)));
}

// Reads the shard files one after another and stops at the first that cannot be used. Nothing is
// written to stdout until all have been accepted and no shard is missing.
int runMerge(const QStringList &args)
{
    const QString cmd = QStringLiteral("merge");
    Format format = Format::Text;
    std::optional<CsvDialect> dialect;
    const OptionScan scan =
        scanOptions(args, cmd, {u"--format", u"--csv-dialect"}, {u"--help"},
                    [&](const QString &name, const QString &value) -> std::optional<QString> {
                        if (name == u"--csv-dialect") {
                            // An unknown name leaves dialect empty and ends the scan with a
                            // message; an option not given leaves it empty too, and the default is
                            // chosen when writing.
                            dialect = csvDialectNamed(value);
                            if (!dialect)
                                return QStringLiteral("--csv-dialect must be semicolon or comma, not '%1'").arg(value);
                            return std::nullopt;
                        }
                        const auto f = formatNamed(value);
                        if (!f)
                            return QStringLiteral("--format needs json, text or csv, not '%1'").arg(value);
                        format = *f;
                        return std::nullopt;
                    });
    if (const std::optional<int> status = endedEarly(scan, searchUsage()))
        return *status;
    const QStringList &files = scan.operands;
    if (files.isEmpty()) {
        printLine(stderr, usageHint(cmd, QStringLiteral("no FILE given")));
        return kBadUsage;
    }
    // Returns the status as well as printing, so each check below can leave in one statement.
    const auto refuse = [&](const QString &message) {
        printLine(stderr, QStringLiteral("quorvane-batch merge: ") + message);
        return kFailed;
    };

    ShardMerger merger;
    SearchDocument merged;
    bool first = true;
    for (const QString &path : files) {
        ShardDocument shard;
        if (const auto problem = readShard(path, shard))
            return refuse(*problem);
        // The heading goes in before the results, so results of a file that does not belong to
        // this search never reach the merger.
        if (const auto problem = merger.add(shard.heading))
            return refuse(*problem);
        // The first file supplies the settings of the merged document: reports, sizes, ranking,
        // top and budget. Its results are a separate member of ShardDocument, so moving the search
        // out leaves them in place for addResults.
        if (first)
            merged = std::move(shard.search);
        first = false;
        merger.addResults(std::move(shard.results));
    }
    // This can be asked only after the last file, because the shards may be named in any order.
    if (const auto missing = merger.missingShard())
        return refuse(*missing);
    // The total and the results replace what the first file gave. readShard does not set the
    // document's shard, so the merged output describes a whole search, not the slice of the first
    // file.
    merged.evaluated = merger.evaluated();
    merged.results = merger.merge(merged.ranking, std::size_t(merged.top));
    return written(writeSearchDocument(merged, format, dialect.value_or(CsvDialect::CommaDecimalPoint)));
}

} // namespace

bool isSearchCommand(const QString &firstArgument)
{
    return firstArgument == u"search" || firstArgument == u"merge";
}

// Call this only after isSearchCommand accepted the first argument: the list must not be empty,
// and any word other than "search" runs the merge. mid(1) drops the sub-command's name.
int runSearchCommand(const QStringList &args)
{
    return args.first() == u"search" ? runSearch(args.mid(1)) : runMerge(args.mid(1));
}

} // namespace qv::batch
