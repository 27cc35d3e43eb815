#include "montecarlocommand.h"

#include "arguments.h"
#include "inputoptions.h"
#include "json.h"
#include "outofsamplereport.h"

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "base/errors.h"
#include "output/csvwriter.h"
#include "output/numberformat.h"
#include "reports/reportreader.h"
#include "reports/testset.h"

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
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
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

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

// The command's settings and inputs as the output records them.
struct Header {
    QStringList files;
    std::vector<bool> ticked;
    QString limit = QStringLiteral("5");
    QString deposit = QStringLiteral("1000,00");
    double skipPercent = 10; // as given: the settings hold it divided by 100
    MonteCarloSettings settings;
    std::optional<std::pair<int, int>> shard;
    QString split; // YYYY.MM.DD, or empty
};

void string(JsonWriter &w, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

void raw(JsonWriter &w, const std::string &text)
{
    w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

void optionalFigure(JsonWriter &w, RunFigure f, const std::optional<double> &v)
{
    if (v)
        raw(w, figureText(f, *v));
    else
        w.Null();
}

void writeHeader(JsonWriter &w, const Header &h)
{
    const MonteCarloSettings &s = h.settings;
    w.Key("montecarlo");
    w.StartObject();
    w.Key("reports");
    w.StartArray();
    for (qsizetype k = 0; k < h.files.size(); ++k) {
        w.StartObject();
        w.Key("number");
        w.Int(int(k + 1));
        w.Key("file");
        string(w, h.files[k]);
        w.Key("ticked");
        w.Bool(h.ticked[std::size_t(k)]);
        w.EndObject();
    }
    w.EndArray();
    w.Key("limit");
    string(w, h.limit);
    w.Key("deposit");
    string(w, h.deposit);
    w.Key("runs");
    w.Int(s.runs);
    w.Key("seed");
    w.Uint64(s.seed);
    w.Key("skipPercent");
    raw(w, shortest(h.skipPercent));
    w.Key("reorder");
    w.Bool(s.reorder);
    w.Key("resample");
    w.Bool(s.resample);
    w.Key("ruinLevel");
    raw(w, shortest(s.ruinLevel));
    w.Key("points");
    w.Int(s.pathPoints);
    w.Key("split");
    if (h.split.isEmpty())
        w.Null();
    else
        string(w, h.split);
    w.Key("challenge");
    if (s.challenge) {
        w.StartObject();
        w.Key("targetPercent");
        raw(w, shortest(s.challenge->targetPercent));
        w.Key("totalLossPercent");
        raw(w, shortest(s.challenge->totalLossPercent));
        w.Key("dailyLossPercent");
        raw(w, shortest(s.challenge->dailyLossPercent));
        w.Key("minTradingDays");
        w.Int(s.challenge->minTradingDays);
        w.Key("dayLimit");
        w.Int(s.challenge->dayLimit);
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

void writeRun(JsonWriter &w, const MonteCarloRun &r, bool challenge)
{
    w.StartObject();
    w.Key("index");
    w.Int(r.index);
    w.Key("error");
    if (r.error)
        string(w, *r.error);
    else
        w.Null();
    for (const RunFigureInfo &info : runFigureTable()) {
        w.Key(info.key);
        optionalFigure(w, info.figure, r[info.figure]);
    }
    w.Key("closes");
    w.Int(r.closes);
    w.Key("ruined");
    w.Bool(r.ruined);
    w.Key("challenge");
    if (challenge && !r.error) {
        w.StartObject();
        w.Key("outcome");
        w.String(challengeOutcomeKey(r.challenge.outcome));
        w.Key("rule");
        if (r.challenge.rule == ChallengeRule::None)
            w.Null();
        else
            w.String(challengeRuleKey(r.challenge.rule));
        w.Key("day");
        w.Int(r.challenge.day);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("path");
    w.StartArray();
    for (float v : r.path)
        raw(w, figureText(RunFigure::FinalBalance, v));
    w.EndArray();
    w.EndObject();
}

void writeSummary(JsonWriter &w, const MonteCarloSummary &s, const MonteCarloRun &real)
{
    w.Key("ended");
    w.Int(s.runs);
    w.Key("aborted");
    w.Int(s.aborted);
    w.Key("figures");
    w.StartObject();
    for (const RunFigureInfo &info : runFigureTable()) {
        const FigureLevels &l = s.figures[std::size_t(info.figure)];
        w.Key(info.key);
        w.StartObject();
        w.Key("levels");
        w.StartObject();
        for (std::size_t c = 0; c < kConfidenceLevels.size(); ++c) {
            w.Key(std::to_string(kConfidenceLevels[c]).c_str());
            optionalFigure(w, info.figure, l.levels[c]);
        }
        w.EndObject();
        w.Key("mean");
        if (l.mean)
            raw(w, shortest(*l.mean));
        else
            w.Null();
        w.Key("worst");
        optionalFigure(w, info.figure, l.worst);
        w.Key("best");
        optionalFigure(w, info.figure, l.best);
        w.Key("real");
        optionalFigure(w, info.figure, real[info.figure]);
        w.EndObject();
    }
    w.EndObject();
    w.Key("ruinProbability");
    raw(w, shortest(s.ruinProbability));
    w.Key("challengeOdds");
    if (s.challenge) {
        const ChallengeOdds &c = *s.challenge;
        w.StartObject();
        for (auto [key, value] :
             {std::pair{"passed", c.passed}, std::pair{"failedTotalLoss", c.failedTotalLoss},
              std::pair{"failedDailyLoss", c.failedDailyLoss}, std::pair{"failedDayLimit", c.failedDayLimit},
              std::pair{"notReached", c.notReached}}) {
            w.Key(key);
            raw(w, shortest(value));
        }
        w.Key("medianDaysToPass");
        if (c.medianDaysToPass)
            raw(w, shortest(*c.medianDaysToPass));
        else
            w.Null();
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("fan");
    w.StartObject();
    for (std::size_t b = 0; b < kFanPercents.size(); ++b) {
        w.Key(("p" + std::to_string(kFanPercents[b])).c_str());
        w.StartArray();
        for (double v : s.fan[b])
            raw(w, figureText(RunFigure::FinalBalance, v));
        w.EndArray();
    }
    w.EndObject();
}

bool writeOut(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The text output, rounded for reading as the window shows the same figures, with points.
std::string monteCarloText(const Header &h, const MonteCarloSummary &s, const MonteCarloOutcome &o,
                           const std::optional<OutOfSample> &parts)
{
    const auto count = [](double n) { return countText(n).toStdString(); };
    std::string t = "Monte Carlo: " + count(h.settings.runs) + " runs, seed " + std::to_string(h.settings.seed)
        + ", skip " + roundedText(ValueKind::Percent, h.skipPercent) + "%" + (h.settings.reorder ? ", reorder" : "")
        + (h.settings.resample ? ", resample" : "") + "; ended " + count(s.runs) + ", aborted " + count(s.aborted)
        + "\n";
    if (o.real.error)
        t += "The real replay stopped: " + o.real.error->toStdString() + "\n";
    t += "figure";
    for (int c : kConfidenceLevels)
        t += "\t" + std::to_string(c) + "%";
    t += "\tmean\tworst\tbest\treal\n";
    for (const RunFigureInfo &info : runFigureTable()) {
        const FigureLevels &l = s.figures[std::size_t(info.figure)];
        t += info.key;
        for (const auto &v : l.levels)
            t += "\t" + runFigureText(info, v, TextFigures::Rounded);
        t += "\t" + roundedText(info.meanKind(), l.mean);
        for (const auto &v : {l.worst, l.best, o.real[info.figure]})
            t += "\t" + runFigureText(info, v, TextFigures::Rounded);
        t += "\n";
    }
    t += "Ruin probability (balance <= " + roundedText(ValueKind::Money, h.settings.ruinLevel)
        + "): " + roundedText(ValueKind::Ratio, s.ruinProbability) + "\n";
    if (s.challenge) {
        const ChallengeOdds &c = *s.challenge;
        t += "Challenge: passed " + roundedText(ValueKind::Ratio, c.passed) + ", failed on total loss "
            + roundedText(ValueKind::Ratio, c.failedTotalLoss) + ", on daily loss "
            + roundedText(ValueKind::Ratio, c.failedDailyLoss) + ", on the day limit "
            + roundedText(ValueKind::Ratio, c.failedDayLimit) + ", target not reached "
            + roundedText(ValueKind::Ratio, c.notReached) + ", median days to pass "
            + roundedText(ValueKind::Ratio, c.medianDaysToPass) + "\n";
        if (!o.real.error)
            t += std::string("Real result: ") + challengeOutcomeKey(o.real.challenge.outcome)
                + (o.real.challenge.rule != ChallengeRule::None
                       ? std::string(" (") + challengeRuleKey(o.real.challenge.rule) + ")"
                       : std::string())
                + ", day " + count(o.real.challenge.day) + "\n";
    }
    if (parts)
        t += outOfSampleText(h.split, *parts, TextFigures::Rounded);
    return t;
}

// The whole output of a run or of the merged shards; a shard writes its runs instead of the
// figures over them.
bool writeDocument(const Header &h, const MonteCarloOutcome &o, const std::optional<OutOfSample> &parts, Format format,
                   CsvDialect dialect)
{
    const bool challenge = h.settings.challenge.has_value();
    const MonteCarloSummary s = h.shard ? MonteCarloSummary{} : summarizeMonteCarlo(o.runs, h.settings);
    if (format == Format::Json || h.shard) {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.StartObject();
        writeHeader(w, h);
        w.Key("shard");
        if (h.shard) {
            w.StartObject();
            w.Key("index");
            w.Int(h.shard->first);
            w.Key("count");
            w.Int(h.shard->second);
            w.EndObject();
        } else {
            w.Null();
        }
        w.Key("real");
        writeRun(w, o.real, challenge);
        if (parts) {
            w.Key("outOfSample");
            writeOutOfSample(w, *parts);
        }
        if (h.shard) {
            w.Key("runs");
            w.StartArray();
            for (const MonteCarloRun &r : o.runs)
                writeRun(w, r, challenge);
            w.EndArray();
        } else {
            writeSummary(w, s, o.real);
        }
        w.EndObject();
        return writeOut(std::string(buffer.GetString(), buffer.GetSize()) + "\n");
    }
    if (format == Format::Csv) {
        CsvTable table;
        table.header << QStringLiteral("figure");
        for (int c : kConfidenceLevels)
            table.header << QStringLiteral("%1%").arg(c);
        table.header << QStringLiteral("mean") << QStringLiteral("worst") << QStringLiteral("best")
                     << QStringLiteral("real");
        table.numeric.assign(std::size_t(table.header.size()), true);
        table.numeric[0] = false;
        table.rowCount = kRunFigureCount;
        table.row = [&](qsizetype row) {
            const RunFigureInfo &info = runFigureTable()[std::size_t(row)];
            const FigureLevels &l = s.figures[std::size_t(info.figure)];
            QStringList cells{QString::fromLatin1(info.key)};
            const auto cell = [&](const std::optional<std::string> &t) {
                cells << (t ? QString::fromStdString(*t) : QString());
            };
            for (const auto &v : l.levels)
                cell(v ? std::optional(figureText(info.figure, *v)) : std::nullopt);
            cell(l.mean ? std::optional(shortest(*l.mean)) : std::nullopt);
            for (const auto &v : {l.worst, l.best, o.real[info.figure]})
                cell(v ? std::optional(figureText(info.figure, *v)) : std::nullopt);
            return cells;
        };
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return false;
        return writeCsv(out, table, dialect) && out.flush();
    }
    return writeOut(monteCarloText(h, s, o, parts));
}

int runMonteCarlo(const QStringList &args)
{
    const QString cmd = QStringLiteral("montecarlo");
    Header h;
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
            if (std::optional<QString> problem = input.take(name, value))
                return problem->isEmpty() ? std::nullopt : problem;
            const auto bad = [&](const QString &what) {
                return QStringLiteral("%1 needs %2, not '%3'").arg(name, what, value);
            };
            if (name == u"--reorder" || name == u"--resample") {
                (name == u"--reorder" ? h.settings.reorder : h.settings.resample) = true;
            } else if (name == u"--runs") {
                const auto n = plainNumber(value);
                if (!n || *n < 1 || *n > 100'000'000)
                    return bad(QStringLiteral("a number of runs from 1"));
                h.settings.runs = std::int32_t(*n);
                runsGiven = true;
            } else if (name == u"--seed") {
                const auto n = plainNumber(value, 19);
                if (!n)
                    return bad(QStringLiteral("a whole number"));
                h.settings.seed = *n;
                seedGiven = true;
            } else if (name == u"--skip") {
                const auto p = decimal(value);
                if (!p || *p < 0 || *p > 100)
                    return bad(QStringLiteral("a per cent from 0 to 100"));
                h.skipPercent = *p;
                skipGiven = true;
            } else if (name == u"--ruin") {
                const auto x = decimal(value);
                if (!x)
                    return bad(QStringLiteral("a number"));
                h.settings.ruinLevel = *x;
                ruinGiven = true;
            } else if (name == u"--challenge") {
                const QStringList parts = value.split(u'/');
                ChallengeRules r;
                std::optional<double> p[3];
                for (int k = 0; k < 3 && k < parts.size(); ++k)
                    p[k] = decimal(parts[k]);
                const auto minDays = parts.size() > 3 ? plainNumber(parts[3]) : std::optional<std::uint64_t>(0);
                const auto limit = parts.size() > 4 ? plainNumber(parts[4]) : std::optional<std::uint64_t>(0);
                if (parts.size() < 3 || parts.size() > 5 || !p[0] || !p[1] || !p[2] || *p[0] < 0 || *p[1] < 0
                    || *p[1] > 100 || *p[2] < 0 || *p[2] > 100 || !minDays || !limit || *minDays > 100000
                    || *limit > 100000)
                    return bad(QStringLiteral("TARGET/TOTAL/DAILY[/MINDAYS[/DAYLIMIT]] in per cent and days"));
                r.targetPercent = *p[0];
                r.totalLossPercent = *p[1];
                r.dailyLossPercent = *p[2];
                r.minTradingDays = int(*minDays);
                r.dayLimit = int(*limit);
                h.settings.challenge = r;
                challengeGiven = true;
            } else if (name == u"--points") {
                const auto n = plainNumber(value);
                if (!n || *n < 1 || *n > 1000)
                    return bad(QStringLiteral("a number from 1 to 1000"));
                h.settings.pathPoints = std::int32_t(*n);
            } else if (name == u"--shard") {
                const auto shard = shardNamed(value);
                if (!shard)
                    return bad(QStringLiteral("I/N with 1 <= I <= N"));
                h.shard = *shard;
            } else if (name == u"--split") {
                if (!splitDate(value))
                    return bad(QStringLiteral("a date YYYY.MM.DD"));
                h.split = value;
            } else {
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
            h.settings.runs = r->runs;
        if (!seedGiven)
            h.settings.seed = r->seed;
        if (!skipGiven && !h.settings.reorder && !h.settings.resample) {
            h.settings.reorder = r->reorder;
            h.settings.resample = r->resample;
            h.skipPercent = r->skipPercent;
            skipGiven = true;
        }
        if (!ruinGiven)
            h.settings.ruinLevel = r->ruinLevel;
        if (!challengeGiven && r->challenge)
            h.settings.challenge = r->rules;
        if (h.split.isEmpty() && in.portfolio.splitDay())
            h.split = r->split;
    }
    // Skipping is the method when none is named.
    if (!skipGiven && (h.settings.reorder || h.settings.resample))
        h.skipPercent = 0;
    h.settings.skipProbability = h.skipPercent / 100;
    h.limit = in.portfolio.limitText;
    h.deposit = in.portfolio.depositText;
    const InputRun loaded = loadInputOrPrint(in.portfolio);
    if (loaded.exitStatus)
        return *loaded.exitStatus;
    const TestSet &tests = loaded.run.tests;
    for (int k = 0; k < tests.count(); ++k) {
        h.files << tests.fileName(k);
        h.ticked.push_back(tests.ticked(k));
    }
    if (h.shard) {
        const auto [i, n] = *h.shard;
        h.settings.firstRun = std::int32_t(std::int64_t(h.settings.runs) * (i - 1) / n);
        h.settings.lastRun = std::int32_t(std::int64_t(h.settings.runs) * i / n);
    }
    const MonteCarlo mc(tests, h.limit, h.deposit);
    const MonteCarloOutcome outcome = mc.run(h.settings);
    std::optional<OutOfSample> parts;
    if (!h.split.isEmpty())
        parts = outOfSample(mc.replay(), *splitDate(h.split));
    if (!writeDocument(h, outcome, parts, format, input.csvDialect.value_or(CsvDialect::SemicolonDecimalComma))) {
        printLine(stderr, QStringLiteral("quorvane-batch montecarlo: cannot write the output"));
        return kFailed;
    }
    return outcome.real.error ? kFailed : kDone;
}

// Reading a shard back; numbers come back from their text, exactly.
using jsonread::member;
using jsonread::number;
using jsonread::text;

std::optional<MonteCarloRun> readRun(const rapidjson::Value &v)
{
    MonteCarloRun r;
    if (!number(member(v, "index"), r.index) || !number(member(v, "closes"), r.closes))
        return std::nullopt;
    if (const auto e = text(member(v, "error")))
        r.error = QString::fromStdString(*e);
    for (const RunFigureInfo &info : runFigureTable()) {
        const rapidjson::Value *x = member(v, info.key);
        if (!x)
            return std::nullopt;
        if (x->IsNull())
            continue;
        double value = 0;
        if (isSingle(info.figure)) {
            float single = 0;
            if (!number(x, single))
                return std::nullopt;
            value = single;
        } else if (!number(x, value)) {
            return std::nullopt;
        }
        r.figures[std::size_t(info.figure)] = value;
    }
    const rapidjson::Value *ruined = member(v, "ruined");
    if (!ruined || !ruined->IsBool())
        return std::nullopt;
    r.ruined = ruined->GetBool();
    const rapidjson::Value *c = member(v, "challenge");
    if (c && c->IsObject()) {
        const auto outcome = text(member(*c, "outcome"));
        const auto rule = text(member(*c, "rule"));
        for (auto o : {ChallengeOutcome::Passed, ChallengeOutcome::Failed, ChallengeOutcome::NotReached})
            if (outcome && *outcome == challengeOutcomeKey(o))
                r.challenge.outcome = o;
        for (auto o : {ChallengeRule::TotalLoss, ChallengeRule::DailyLoss, ChallengeRule::DayLimit})
            if (rule && *rule == challengeRuleKey(o))
                r.challenge.rule = o;
        if (!number(member(*c, "day"), r.challenge.day))
            return std::nullopt;
    }
    const rapidjson::Value *path = member(v, "path");
    if (!path || !path->IsArray())
        return std::nullopt;
    for (const auto &p : path->GetArray()) {
        float value = 0;
        if (!number(&p, value))
            return std::nullopt;
        r.path.push_back(value);
    }
    return r;
}

// The header back from a shard's "montecarlo" member.
std::optional<Header> readHeader(const rapidjson::Value &m)
{
    Header h;
    const rapidjson::Value *reports = member(m, "reports");
    if (!reports || !reports->IsArray())
        return std::nullopt;
    for (const auto &r : reports->GetArray()) {
        const auto file = text(member(r, "file"));
        const rapidjson::Value *ticked = member(r, "ticked");
        if (!file || !ticked || !ticked->IsBool())
            return std::nullopt;
        h.files << QString::fromStdString(*file);
        h.ticked.push_back(ticked->GetBool());
    }
    const auto limit = text(member(m, "limit"));
    const auto deposit = text(member(m, "deposit"));
    if (!limit || !deposit)
        return std::nullopt;
    h.limit = QString::fromStdString(*limit);
    h.deposit = QString::fromStdString(*deposit);
    if (const auto split = text(member(m, "split")))
        h.split = QString::fromStdString(*split);
    MonteCarloSettings &s = h.settings;
    const rapidjson::Value *reorder = member(m, "reorder");
    const rapidjson::Value *resample = member(m, "resample");
    if (!number(member(m, "runs"), s.runs) || !number(member(m, "seed"), s.seed)
        || !number(member(m, "skipPercent"), h.skipPercent) || !number(member(m, "ruinLevel"), s.ruinLevel)
        || !number(member(m, "points"), s.pathPoints) || !reorder || !reorder->IsBool() || !resample
        || !resample->IsBool())
        return std::nullopt;
    s.skipProbability = h.skipPercent / 100;
    s.reorder = reorder->GetBool();
    s.resample = resample->GetBool();
    const rapidjson::Value *c = member(m, "challenge");
    if (c && c->IsObject()) {
        ChallengeRules r;
        if (!number(member(*c, "targetPercent"), r.targetPercent)
            || !number(member(*c, "totalLossPercent"), r.totalLossPercent)
            || !number(member(*c, "dailyLossPercent"), r.dailyLossPercent)
            || !number(member(*c, "minTradingDays"), r.minTradingDays) || !number(member(*c, "dayLimit"), r.dayLimit))
            return std::nullopt;
        s.challenge = r;
    }
    return h;
}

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
    std::optional<Header> header;
    std::optional<rapidjson::Document> firstHeader;
    MonteCarloOutcome merged;
    std::optional<OutOfSample> parts;
    std::map<int, QString> byIndex;
    int shardCount = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("cannot open '%1': %2").arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(bytes.constData(), std::size_t(bytes.size()));
        const rapidjson::Value *m = doc.HasParseError() ? nullptr : member(doc, "montecarlo");
        const rapidjson::Value *shard = m ? member(doc, "shard") : nullptr;
        const rapidjson::Value *runs = m ? member(doc, "runs") : nullptr;
        const rapidjson::Value *real = m ? member(doc, "real") : nullptr;
        std::optional<Header> h = m ? readHeader(*m) : std::nullopt;
        int index = 0, count = 0;
        if (!h || !shard || !shard->IsObject() || !runs || !runs->IsArray() || !real
            || !number(member(*shard, "index"), index) || !number(member(*shard, "count"), count) || index < 1
            || index > count)
            return refuse(QStringLiteral("'%1' is not the JSON output of a Monte Carlo shard").arg(path));
        if (!header) {
            header = h;
            shardCount = count;
            firstHeader.emplace();
            firstHeader->CopyFrom(*m, firstHeader->GetAllocator());
            const auto r = readRun(*real);
            if (!r)
                return refuse(QStringLiteral("'%1' holds a run that does not read").arg(path));
            merged.real = *r;
            merged.pathPoints = std::int32_t(r->path.size()) - 1;
            if (!header->split.isEmpty()) {
                const rapidjson::Value *p = member(doc, "outOfSample");
                parts = p ? readOutOfSample(*p) : std::nullopt;
                if (!parts)
                    return refuse(QStringLiteral("'%1' holds a split that does not read").arg(path));
            }
        } else if (!(*m == *firstHeader) || count != shardCount) {
            return refuse(QStringLiteral("'%1' is a shard of another Monte Carlo").arg(path));
        }
        if (!byIndex.emplace(index, path).second)
            return refuse(
                QStringLiteral("'%1' repeats shard %2/%3 of '%4'").arg(path).arg(index).arg(count).arg(byIndex[index]));
        for (const auto &v : runs->GetArray()) {
            const auto r = readRun(v);
            if (!r)
                return refuse(QStringLiteral("'%1' holds a run that does not read").arg(path));
            merged.runs.push_back(*r);
        }
    }
    if (!header)
        return refuse(QStringLiteral("no FILE given"));
    for (int i = 1; i <= shardCount; ++i)
        if (!byIndex.count(i))
            return refuse(QStringLiteral("shard %1/%2 is missing").arg(i).arg(shardCount));
    std::sort(merged.runs.begin(), merged.runs.end(),
              [](const MonteCarloRun &a, const MonteCarloRun &b) { return a.index < b.index; });
    for (std::size_t k = 0; k < merged.runs.size(); ++k)
        if (merged.runs[k].index != std::int32_t(k))
            return refuse(QStringLiteral("the shards do not hold every run exactly once"));
    if (std::int32_t(merged.runs.size()) != header->settings.runs)
        return refuse(QStringLiteral("the shards do not hold every run exactly once"));
    if (!writeDocument(*header, merged, parts, format, dialect.value_or(CsvDialect::SemicolonDecimalComma))) {
        printLine(stderr, QStringLiteral("quorvane-batch merge: cannot write the output"));
        return kFailed;
    }
    return merged.real.error ? kFailed : kDone;
}

} // namespace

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
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The member comes first in a shard's output.
    return file.read(16).startsWith("{\"montecarlo\"");
}

int runMonteCarloCommand(const QStringList &args)
{
    const QStringList rest = args.mid(1);
    return args.first() == u"merge" ? runMerge(rest) : runMonteCarlo(rest);
}

} // namespace qv::batch
