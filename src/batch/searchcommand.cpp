#include "searchcommand.h"

#include "arguments.h"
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
    return QStringLiteral("Usage: quorvane-batch search (--size K | --sizes A-B) [options] REPORT...\n"
                          "       quorvane-batch merge [--format json|text|csv] FILE...\n"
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
                          "  --limit TEXT         order-limit text, as typed in the main window (default \"5\")\n"
                          "  --deposit TEXT       virtual-deposit text, decimal comma (default \"1000,00\")\n"
                          "  --untick N           untick test number N (1-based); repeatable\n"
                          "  --weight N=W         lot multiplier W of test number N, decimal comma; repeatable\n"
                          "  --split YYYY.MM.DD   rank on the deals before the date, each combination's part\n"
                          "                       from it on given beside (after ...)\n"
                          "  --format json|text|csv  output form (default text)\n"
                          "\n"
                          "Exit status: 0 done, 1 a report or shard could not be used, 2 bad usage.\n");
}

int written(bool ok)
{
    if (ok)
        return kDone;
    printLine(stderr, QStringLiteral("quorvane-batch: cannot write the output"));
    return kFailed;
}

int runSearch(const QStringList &args)
{
    const QString cmd = QStringLiteral("search");
    SearchDocument d;
    Format format = Format::Text;
    QStringList untickTexts;
    QStringList requireTexts;
    QStringList weightTexts;
    bool sized = false;
    const OptionScan scan =
        scanOptions(args, cmd,
                    {u"--size", u"--sizes", u"--require", u"--rank", u"--top", u"--budget", u"--shard", u"--limit",
                     u"--deposit", u"--untick", u"--format", u"--weight", u"--split"},
                    {u"--help"}, [&](const QString &name, const QString &value) -> std::optional<QString> {
                        const auto bad = [&](const QString &what) {
                            return QStringLiteral("%1 needs %2, not '%3'").arg(name, what, value);
                        };
                        if (name == u"--size") {
                            const auto k = plainNumber(value);
                            if (!k || *k < 1 || *k > 100000)
                                return bad(QStringLiteral("a number of tests"));
                            d.minSize = d.maxSize = int(*k);
                            sized = true;
                        } else if (name == u"--sizes") {
                            const auto sizes = numberPair(value, u'-');
                            if (!sizes || sizes->first < 1 || sizes->second < sizes->first || sizes->second > 100000)
                                return bad(QStringLiteral("A-B with 1 <= A <= B"));
                            d.minSize = int(sizes->first);
                            d.maxSize = int(sizes->second);
                            sized = true;
                        } else if (name == u"--require") {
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
                        } else if (name == u"--limit") {
                            d.limit = value;
                        } else if (name == u"--deposit") {
                            d.deposit = value;
                        } else if (name == u"--untick") {
                            untickTexts << value;
                        } else if (name == u"--weight") {
                            weightTexts << value;
                        } else if (name == u"--split") {
                            if (!splitDate(value))
                                return bad(QStringLiteral("a date YYYY.MM.DD"));
                            d.split = value;
                        } else {
                            const auto f = formatNamed(value);
                            if (!f)
                                return bad(QStringLiteral("json, text or csv"));
                            format = *f;
                        }
                        return std::nullopt;
                    });
    if (const std::optional<int> status = endedEarly(scan, searchUsage()))
        return *status;
    const QStringList &reports = scan.operands;
    if (!sized) {
        printLine(stderr, usageHint(cmd, QStringLiteral("--size or --sizes is needed")));
        return kBadUsage;
    }
    if (reports.isEmpty()) {
        printLine(stderr, usageHint(cmd, QStringLiteral("no REPORT given")));
        return kBadUsage;
    }
    const auto testNumberOf = [&](const QString &option, const QString &text) -> std::optional<int> {
        const auto n = plainNumber(text);
        if (!n || *n < 1 || *n > std::uint64_t(reports.size())) {
            printLine(stderr,
                      usageHint(cmd,
                                QStringLiteral("%1 needs a test number from 1 to %2, not '%3'")
                                    .arg(option)
                                    .arg(reports.size())
                                    .arg(text)));
            return std::nullopt;
        }
        return int(*n);
    };
    std::vector<int> untick;
    for (const QString &t : untickTexts) {
        const auto n = testNumberOf(QStringLiteral("--untick"), t);
        if (!n)
            return kBadUsage;
        untick.push_back(*n);
    }
    for (const QString &t : requireTexts) {
        const auto n = testNumberOf(QStringLiteral("--require"), t);
        if (!n)
            return kBadUsage;
        if (std::find(d.require.begin(), d.require.end(), *n) == d.require.end())
            d.require.push_back(*n);
    }
    std::sort(d.require.begin(), d.require.end());
    std::vector<TestWeight> weights;
    for (const QString &t : weightTexts) {
        weights.push_back(weightNamed(t, reports.size()));
        if (!weights.back().problem.isEmpty()) {
            printLine(stderr, usageHint(cmd, weights.back().problem));
            return kBadUsage;
        }
    }

    TestSet tests;
    for (const QString &path : reports) {
        try {
            tests.add(loadReport(path), QFileInfo(path).fileName());
        } catch (const PlatformError &e) {
            printLine(stderr, e.message());
            return kFailed;
        }
    }
    for (int n : untick)
        tests.setTicked(n - 1, false);
    for (const TestWeight &w : weights)
        tests.setMultiplier(w.test - 1, w.multiplier);

    const PortfolioSearch search(tests, d.limit, d.deposit, d.split.isEmpty() ? std::nullopt : splitDate(d.split));
    const std::size_t ticked = search.tickedSlots().size();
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
    for (int n : d.require)
        request.required.push_back(n - 1);
    request.ranking = d.ranking;
    request.top = std::size_t(d.top);
    request.budget = d.budget;
    if (d.shard) {
        request.shardIndex = d.shard->first;
        request.shardCount = d.shard->second;
    }
    if (const auto problem = search.requestProblem(request)) {
        printLine(stderr, usageHint(cmd, *problem));
        return kBadUsage;
    }
    const std::uint64_t combinations = search.combinationCount(request);
    if (d.shard && combinations > d.budget) {
        printLine(stderr,
                  usageHint(cmd,
                            QStringLiteral("--shard needs an exhaustive search, but %1 combinations "
                                           "exceed the budget of %2")
                                .arg(combinations)
                                .arg(d.budget)));
        return kBadUsage;
    }

    for (int k = 0; k < tests.count(); ++k)
        d.reports.push_back(
            {tests.fileName(k), tests.ticked(k), tests.ticked(k) ? search.dealRows(k) : 0, tests.multiplier(k)});
    SearchOutcome outcome = search.run(request);
    d.heuristic = outcome.heuristic;
    d.combinations = outcome.combinations;
    d.evaluated = outcome.evaluated;
    d.results = std::move(outcome.ranked);
    return written(writeSearchDocument(d, format));
}

int runMerge(const QStringList &args)
{
    const QString cmd = QStringLiteral("merge");
    Format format = Format::Text;
    const OptionScan scan =
        scanOptions(args, cmd, {u"--format"}, {u"--help"},
                    [&](const QString &, const QString &value) -> std::optional<QString> {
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
        if (const auto problem = merger.add(shard.heading))
            return refuse(*problem);
        if (first)
            merged = std::move(shard.search);
        first = false;
        merger.addResults(std::move(shard.results));
    }
    if (const auto missing = merger.missingShard())
        return refuse(*missing);
    merged.evaluated = merger.evaluated();
    merged.results = merger.merge(merged.ranking, std::size_t(merged.top));
    return written(writeSearchDocument(merged, format));
}

} // namespace

bool isSearchCommand(const QString &firstArgument)
{
    return firstArgument == u"search" || firstArgument == u"merge";
}

int runSearchCommand(const QStringList &args)
{
    return args.first() == u"search" ? runSearch(args.mid(1)) : runMerge(args.mid(1));
}

} // namespace qv::batch
