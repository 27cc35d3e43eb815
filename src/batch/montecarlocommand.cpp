/*
 * Carries out two commands: montecarlo replays a set of reports many times, or computes one slice
 * of those runs, and merge joins slices saved as JSON back into the whole. runMonteCarlo collects
 * settings from the options, fills gaps from a portfolio file, loads the reports and runs the
 * simulation; runMerge reads the shard files and checks that they fit together. Both end in a
 * MonteCarloDocument handed to writeMonteCarloDocument. The caller asks isMonteCarloCommand first,
 * since merge is taken here only when its first file starts like a shard.
 */
#include "montecarlocommand.h"

#include "arguments.h"
#include "inputoptions.h"
#include "montecarlodocument.h"

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "base/errors.h"
#include "reports/testset.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace qv::batch {

namespace {

// A decimal number with a point or a comma.
std::optional<double> decimal(QString text)
{
    text.replace(u',', u'.');
    const std::string s = text.toStdString();
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be used up: 1,5 reads as 1.5, while 1.000,5 has become 1.000.5, stops
    // at the second point and is refused. from_chars also accepts inf and nan, hence the check for
    // a finite value.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The defaults named here are plain text; changing one in the settings does not change it here.
QString usage()
{
    return QStringLiteral(
               "Usage: quorvane-batch montecarlo [--runs N] [--seed S] [--skip PERCENT] [--reorder] [--resample]\n"
               "           [--ruin LEVEL] [--challenge TARGET/TOTAL/DAILY[/MINDAYS[/DAYLIMIT]]] [--points N]\n"
               "           [--split YYYY.MM.DD] [--shard I/N] [--format json|text|csv] [input options]\n"
               "           (REPORT... | --portfolio FILE)\n"
               "       quorvane-batch merge [--format json|text|csv] [--csv-dialect semicolon|comma] SHARD.json...\n"
               "\n"
               "Replays the ticked reports N times (default 1000) as one account, each run with its own\n"
               "random stream from the seed (default 1) and its index. --skip leaves each position out\n"
               "with PERCENT per cent (10 when no method is named), --reorder applies the accepted closes'\n"
               "money in a random order, --resample draws it with replacement. --ruin: the balance level\n"
               "of ruin (0). --challenge: profit target, total and daily loss in per cent, the minimum\n"
               "trading days and a limit in calendar days (0: none). --points: positions of the balance\n"
               "fan (at most 1000). --shard I/N computes the I-th of N slices of the runs; merge combines\n"
               "the shards' JSON into exactly the unsharded output. --split also shows the plain result's\n"
               "deals by their position's opening before the date and from it on, each part from the deposit.\n"
               "A portfolio file's robustness settings (runs, seed, method, ruin level, challenge, split\n"
               "date) stand where no option gives them.\n"
               "\n")
        + inputOptionsHelp(QStringLiteral("semicolon"))
        + QStringLiteral("\nExit status: 0 done, 1 a report or shard could not be used, 2 bad usage.\n");
}

// Scans the options, reads the portfolio, fills in what no option gave, loads the reports, then
// runs and writes. The file's settings can only be merged once the whole command line is known,
// and the number of runs has to be final before the shard's bounds are worked out from it. An
// error in outcome.real still leaves a written document but ends in kFailed.
int runMonteCarlo(const QStringList &args)
{
    const QString cmd = QStringLiteral("montecarlo");
    MonteCarloDocument d;
    Format format = Format::Text;
    InputOptions input;
    // What the command line gives, to take the rest from a portfolio file's robustness settings.
    bool runsGiven = false, seedGiven = false, skipGiven = false, ruinGiven = false, challengeGiven = false;
    const OptionScan scan = scanOptions(
        args, cmd,
        InputOptions::names(
            {u"--runs", u"--seed", u"--skip", u"--ruin", u"--challenge", u"--points", u"--shard", u"--format", u"--split"}),
        {u"--help"},
        [&](const QString &name, const QString &value) -> std::optional<QString> {
            // take answers in three ways: no value means the name is not an input option, an empty
            // text that it was taken, and any other text is the problem to report.
            if (std::optional<QString> problem = input.take(name, value))
                return problem->isEmpty() ? std::nullopt : problem;
            const auto bad = [&](const QString &what) {
                return QStringLiteral("%1 needs %2, not '%3'").arg(name, what, value);
            };
            if (name == u"--reorder" || name == u"--resample") {
                (name == u"--reorder" ? d.settings.reorder : d.settings.resample) = true;
            } else if (name == u"--runs") {
                const auto n = plainNumber(value);
                // The upper bound also keeps the value within the 32-bit number of runs.
                if (!n || *n < 1 || *n > 100'000'000)
                    return bad(QStringLiteral("a number of runs from 1"));
                d.settings.runs = std::int32_t(*n);
                runsGiven = true;
            } else if (name == u"--seed") {
                const auto n = plainNumber(value, 19);
                if (!n)
                    return bad(QStringLiteral("a whole number"));
                d.settings.seed = *n;
                seedGiven = true;
            } else if (name == u"--skip") {
                const auto p = decimal(value);
                if (!p || *p < 0 || *p > 100)
                    return bad(QStringLiteral("a per cent from 0 to 100"));
                d.skipPercent = *p;
                skipGiven = true;
            } else if (name == u"--ruin") {
                const auto x = decimal(value);
                if (!x)
                    return bad(QStringLiteral("a number"));
                d.settings.ruinLevel = *x;
                ruinGiven = true;
            } else if (name == u"--challenge") {
                const QStringList parts = value.split(u'/');
                ChallengeRules r;
                std::optional<double> p[3];
                // Parts that are absent or unreadable stay empty and are caught by the check
                // below. 8/10/5 gives target 8, total loss 10, daily loss 5 and 0 for both day
                // counts.
                for (int k = 0; k < 3 && k < parts.size(); ++k)
                    p[k] = decimal(parts[k]);
                const auto minDays = parts.size() > 3 ? plainNumber(parts[3]) : std::optional<std::uint64_t>(0);
                const auto limit = parts.size() > 4 ? plainNumber(parts[4]) : std::optional<std::uint64_t>(0);
                // The target has no upper bound, while the two losses end at 100 per cent. The
                // bounds on the days keep the casts to int below in range.
                if (parts.size() < 3 || parts.size() > 5 || !p[0] || !p[1] || !p[2] || *p[0] < 0 || *p[1] < 0
                    || *p[1] > 100 || *p[2] < 0 || *p[2] > 100 || !minDays || !limit || *minDays > 100000
                    || *limit > 100000)
                    return bad(QStringLiteral("TARGET/TOTAL/DAILY[/MINDAYS[/DAYLIMIT]] in per cent and days"));
                r.targetPercent = *p[0];
                r.totalLossPercent = *p[1];
                r.dailyLossPercent = *p[2];
                r.minTradingDays = int(*minDays);
                r.dayLimit = int(*limit);
                d.settings.challenge = r;
                challengeGiven = true;
            } else if (name == u"--points") {
                const auto n = plainNumber(value);
                if (!n || *n < 1 || *n > 1000)
                    return bad(QStringLiteral("a number from 1 to 1000"));
                d.settings.pathPoints = std::int32_t(*n);
            } else if (name == u"--shard") {
                const auto shard = shardNamed(value);
                if (!shard)
                    return bad(QStringLiteral("I/N with 1 <= I <= N"));
                d.shard = *shard;
            } else if (name == u"--split") {
                if (!splitDate(value))
                    return bad(QStringLiteral("a date YYYY.MM.DD"));
                d.split = value;
            } else {
                // What remains is --format, as take has dealt with the input options; a new option
                // needs its own branch above.
                const auto f = formatNamed(value);
                if (!f)
                    return bad(QStringLiteral("json, text or csv"));
                format = *f;
            }
            return std::nullopt;
        },
        {u"--reorder", u"--resample"});
    if (const std::optional<int> status = endedEarly(scan, usage()))
        return *status;
    input.reports = scan.operands;
    const InputPortfolio in = readInputOrPrint(input, cmd);
    if (in.exitStatus)
        return *in.exitStatus;
    // A portfolio file's robustness settings stand where no option is given, as the
    // robustness tab would run them.
    if (const std::optional<RobustnessSettings> &r = in.portfolio.robustness) {
        if (!runsGiven)
            d.settings.runs = r->runs;
        if (!seedGiven)
            d.settings.seed = r->seed;
        // The method is taken from the file as a whole or not at all: any of --skip, --reorder or
        // --resample on the command line keeps out all three of the file's values. skipGiven is
        // then set so that the file's percentage survives the step below; a file with reordering
        // and 5 per cent would otherwise end up with 0.
        if (!skipGiven && !d.settings.reorder && !d.settings.resample) {
            d.settings.reorder = r->reorder;
            d.settings.resample = r->resample;
            d.skipPercent = r->skipPercent;
            skipGiven = true;
        }
        if (!ruinGiven)
            d.settings.ruinLevel = r->ruinLevel;
        if (!challengeGiven && r->challenge)
            d.settings.challenge = r->rules;
        if (d.split.isEmpty() && in.portfolio.splitDay())
            d.split = r->split;
    }
    // Skipping is the method when none is named.
    if (!skipGiven && (d.settings.reorder || d.settings.resample))
        d.skipPercent = 0;
    d.settings.skipProbability = d.skipPercent / 100;
    d.limit = in.portfolio.limitText;
    d.deposit = in.portfolio.depositText;
    const InputRun loaded = loadInputOrPrint(in.portfolio);
    if (loaded.exitStatus)
        return *loaded.exitStatus;
    const TestSet &tests = loaded.run.tests;
    for (int k = 0; k < tests.count(); ++k)
        d.reports.push_back({tests.fileName(k), tests.ticked(k), tests.multiplier(k)});
    if (d.shard) {
        const auto [i, n] = *d.shard;
        // The product can exceed 32 bits, so it is taken in 64. With 1000 runs in 3 shards the
        // bounds are 0 to 333, 333 to 666 and 666 to 1000: each slice starts at the number where
        // the one before ended, so rounding leaves no gap.
        d.settings.firstRun = std::int32_t(std::int64_t(d.settings.runs) * (i - 1) / n);
        d.settings.lastRun = std::int32_t(std::int64_t(d.settings.runs) * i / n);
    }
    const MonteCarlo mc(tests, d.limit, d.deposit);
    d.outcome = mc.run(d.settings);
    // The date is read again from the text and used without a check, so each way of setting
    // d.split has to test it first, as the --split branch does with splitDate and the file's
    // branch with splitDay.
    if (!d.split.isEmpty())
        d.parts = outOfSample(mc.replay(), *splitDate(d.split));
    if (!writeMonteCarloDocument(d, format, input.csvDialect.value_or(CsvDialect::SemicolonDecimalComma))) {
        printLine(stderr, QStringLiteral("quorvane-batch montecarlo: cannot write the output"));
        return kFailed;
    }
    return d.outcome.real.error ? kFailed : kDone;
}

// Starts at 1 because the command word is still in the list. The two options that take a value are
// skipped together with it, so for merge --format json a.json the answer is a.json and not json.
std::optional<QString> firstFile(const QStringList &args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--format" || args[i] == u"--csv-dialect") {
            ++i;
            continue;
        }
        if (!args[i].startsWith(u"--"))
            return args[i];
    }
    return std::nullopt;
}

// Reads the shards one by one, moving their runs into the first one's document, and refuses at the
// first thing that does not fit. The runs are sorted afterwards, so the files may be given in any
// order.
int runMerge(const QStringList &args)
{
    const QString cmd = QStringLiteral("merge");
    Format format = Format::Text;
    std::optional<CsvDialect> dialect;
    const OptionScan scan = scanOptions(
        args, cmd, {u"--format", u"--csv-dialect"}, {},
        [&](const QString &name, const QString &value) -> std::optional<QString> {
            if (name == u"--csv-dialect") {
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
    if (const std::optional<int> status = endedEarly(scan, usage()))
        return *status;
    const QStringList &files = scan.operands;
    const auto refuse = [&](const QString &message) {
        printLine(stderr, QStringLiteral("quorvane-batch merge: ") + message);
        return kFailed;
    };
    // The first shard's document takes the runs of every shard.
    std::optional<MonteCarloDocument> merged;
    rapidjson::Document firstHeading;
    std::map<int, QString> byIndex;
    int shardCount = 0;
    for (const QString &path : files) {
        MonteCarloShard shard;
        if (const std::optional<QString> problem = readMonteCarloShard(path, shard))
            return refuse(*problem);
        const bool first = !merged;
        if (first) {
            if (shard.realProblem)
                return refuse(*shard.realProblem);
            shardCount = shard.count;
            // Kept for comparison with the later shards. Swap takes the heading over without
            // copying it, and shard.heading is not read again for this file.
            firstHeading.Swap(shard.heading);
        } else if (!(shard.heading == firstHeading) || shard.count != shardCount) {
            return refuse(QStringLiteral("'%1' is a shard of another Monte Carlo").arg(path));
        }
        // emplace leaves an existing entry alone, so on a repeat byIndex still names the earlier
        // file for the message.
        if (!byIndex.emplace(shard.index, path).second)
            return refuse(QStringLiteral("'%1' repeats shard %2/%3 of '%4'")
                              .arg(path)
                              .arg(shard.index)
                              .arg(shard.count)
                              .arg(byIndex[shard.index]));
        // Tested after the heading and the index, so a foreign or repeated shard is reported as
        // that even if its runs are unusable too.
        if (shard.runsProblem)
            return refuse(*shard.runsProblem);
        if (first) {
            merged = std::move(shard.document);
        } else {
            std::vector<MonteCarloRun> &runs = merged->outcome.runs;
            runs.insert(runs.end(), std::make_move_iterator(shard.document.outcome.runs.begin()),
                        std::make_move_iterator(shard.document.outcome.runs.end()));
        }
    }
    if (!merged)
        return refuse(QStringLiteral("no FILE given"));
    // Shard indexes count from 1; with 1/3 and 3/3 given, the message names shard 2/3.
    for (int i = 1; i <= shardCount; ++i)
        if (!byIndex.count(i))
            return refuse(QStringLiteral("shard %1/%2 is missing").arg(i).arg(shardCount));
    std::vector<MonteCarloRun> &runs = merged->outcome.runs;
    std::sort(runs.begin(), runs.end(), [](const MonteCarloRun &a, const MonteCarloRun &b) { return a.index < b.index; });
    // After sorting, run k has to sit at place k. Indexes 0, 1, 1, 2 fail at place 2, and a gap
    // fails in the same way; runs lacking at the end pass this loop and are caught by the count
    // after it.
    for (std::size_t k = 0; k < runs.size(); ++k)
        if (runs[k].index != std::int32_t(k))
            return refuse(QStringLiteral("the shards do not hold every run exactly once"));
    if (std::int32_t(runs.size()) != merged->settings.runs)
        return refuse(QStringLiteral("the shards do not hold every run exactly once"));
    // Every run together: the figures over them, not a shard's.
    merged->shard.reset();
    if (!writeMonteCarloDocument(*merged, format, dialect.value_or(CsvDialect::SemicolonDecimalComma))) {
        printLine(stderr, QStringLiteral("quorvane-batch merge: cannot write the output"));
        return kFailed;
    }
    return merged->outcome.real.error ? kFailed : kDone;
}

} // namespace

// The word merge alone does not decide: the first file has to begin like a shard's output. With no
// file, or one that cannot be opened, the answer is false and main goes on to its other commands.
bool isMonteCarloCommand(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    if (args.first() == u"montecarlo")
        return true;
    if (args.first() != u"merge")
        return false;
    const std::optional<QString> path = firstFile(args);
    if (!path)
        return false;
    QFile file(*path);
    // The 16 bytes read below cover the 13 of the expected start, which is compared exactly, so a
    // space or line break before the member means no match.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The member comes first in a shard's output.
    return file.read(16).startsWith("{\"montecarlo\"");
}

// Needs a list that is not empty, which holds once isMonteCarloCommand has returned true. The
// command word is dropped here, so the option scans see just options and operands.
int runMonteCarloCommand(const QStringList &args)
{
    const QStringList rest = args.mid(1);
    return args.first() == u"merge" ? runMerge(rest) : runMonteCarlo(rest);
}

} // namespace qv::batch
