/*
 * Turns a MonteCarloDocument into JSON, CSV or text on stdout, and reads the JSON of one shard
 * back so that shards can be joined. writeMonteCarloDocument picks the form and summarizes the
 * runs, except for a shard, whose runs go out as they are. readMonteCarloShard takes that form
 * apart again: readHeader restores the settings, readRun the real replay and the runs. The keys
 * are spelled out separately on both sides, so a change in writeHeader or writeRun needs the
 * matching change in its reader. Numbers are parsed as text and converted to the type of their
 * field, which keeps them exact on the way through.
 */
#include "montecarlodocument.h"

#include "outofsamplereport.h"

#include "base/errors.h"
#include "output/numberformat.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <string>

namespace qv::batch {

namespace {

// Writes the value for a key the caller has already written. An absent figure becomes null instead
// of being left out, since readRun takes a null as "no figure" but refuses a run whose key is
// missing.
void optionalFigure(JsonStream &s, RunFigure f, const std::optional<double> &v)
{
    if (v)
        s.numberText(figureText(f, *v));
    else
        s.w().Null();
}

// The heading is the same for a shard and for a complete output. The merge keeps this object as
// written and expects it to be equal in every shard of one run, so anything that differs from
// shard to shard has to stay outside it, as the "shard" member does.
void writeHeader(JsonStream &s, const MonteCarloDocument &d)
{
    auto &w = s.w();
    const MonteCarloSettings &m = d.settings;
    w.Key("montecarlo");
    w.StartObject();
    w.Key("reports");
    w.StartArray();
    for (std::size_t k = 0; k < d.reports.size(); ++k) {
        const MonteCarloDocument::Report &r = d.reports[k];
        w.StartObject();
        w.Key("number");
        // Counts from 1: reports[0] is number 1. readHeader ignores the number and goes by the
        // order of the array.
        w.Int(int(k + 1));
        w.Key("file");
        s.string(r.file);
        w.Key("ticked");
        w.Bool(r.ticked);
        // Written only when it differs from one; without the key readHeader keeps the weight a new
        // Report starts with.
        if (!r.weight.isOne()) {
            w.Key("weight");
            s.string(r.weight.text());
        }
        w.EndObject();
    }
    w.EndArray();
    w.Key("limit");
    s.string(d.limit);
    w.Key("deposit");
    s.string(d.deposit);
    w.Key("runs");
    w.Int(m.runs);
    w.Key("seed");
    w.Uint64(m.seed);
    // The percentage as given, not settings.skipProbability, so that no rounding from the division
    // by 100 shows in the output.
    w.Key("skipPercent");
    s.numberText(shortest(d.skipPercent));
    w.Key("reorder");
    w.Bool(m.reorder);
    w.Key("resample");
    w.Bool(m.resample);
    w.Key("ruinLevel");
    s.numberText(shortest(m.ruinLevel));
    w.Key("points");
    w.Int(m.pathPoints);
    w.Key("split");
    if (d.split.isEmpty())
        w.Null();
    else
        s.string(d.split);
    w.Key("challenge");
    // The rules go out together or not at all: readHeader refuses an object that lacks one of the
    // five.
    if (m.challenge) {
        w.StartObject();
        w.Key("targetPercent");
        s.numberText(shortest(m.challenge->targetPercent));
        w.Key("totalLossPercent");
        s.numberText(shortest(m.challenge->totalLossPercent));
        w.Key("dailyLossPercent");
        s.numberText(shortest(m.challenge->dailyLossPercent));
        w.Key("minTradingDays");
        w.Int(m.challenge->minTradingDays);
        w.Key("dayLimit");
        w.Int(m.challenge->dayLimit);
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

// Serves the real replay as well as the runs of a shard, and readRun reads both back. The flag
// tells whether challenge rules were set; the run alone can't say, because its challenge member
// exists either way.
void writeRun(JsonStream &s, const MonteCarloRun &r, bool challenge)
{
    auto &w = s.w();
    w.StartObject();
    w.Key("index");
    w.Int(r.index);
    w.Key("error");
    s.optionalString(r.error);
    for (const RunFigureInfo &info : runFigureTable()) {
        w.Key(info.key);
        optionalFigure(s, info.figure, r[info.figure]);
    }
    w.Key("closes");
    w.Int(r.closes);
    w.Key("ruined");
    w.Bool(r.ruined);
    w.Key("challenge");
    // A run that stopped with an error has no verdict to report, so it gets null even when rules
    // were set.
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
    // The balances along the path take the text form of the final balance, and readRun converts
    // them back to float.
    for (float v : r.path)
        s.numberText(figureText(RunFigure::FinalBalance, v));
    w.EndArray();
    w.EndObject();
}

// Adds its members to the object writeJson has open, so it must be called between that object's
// start and end. The "real" values come from the separate replay and are not part of the summary
// over the runs.
void writeSummary(JsonStream &s, const MonteCarloSummary &m, const MonteCarloRun &real)
{
    auto &w = s.w();
    w.Key("ended");
    // The summary's own count, under another key than the requested number, which the header holds
    // as "runs".
    w.Int(m.runs);
    w.Key("aborted");
    w.Int(m.aborted);
    w.Key("figures");
    w.StartObject();
    for (const RunFigureInfo &info : runFigureTable()) {
        const FigureLevels &l = m.figures[std::size_t(info.figure)];
        w.Key(info.key);
        w.StartObject();
        w.Key("levels");
        w.StartObject();
        // Levels are matched by position: levels[c] belongs to kConfidenceLevels[c]. The
        // percentage itself is the key, so a level of 95 would be written as "95".
        for (std::size_t c = 0; c < kConfidenceLevels.size(); ++c) {
            w.Key(std::to_string(kConfidenceLevels[c]).c_str());
            optionalFigure(s, info.figure, l.levels[c]);
        }
        w.EndObject();
        w.Key("mean");
        // An average need not be a value the figure itself could take, so it is written with
        // shortest and not in the figure's own text form.
        if (l.mean)
            s.numberText(shortest(*l.mean));
        else
            w.Null();
        w.Key("worst");
        optionalFigure(s, info.figure, l.worst);
        w.Key("best");
        optionalFigure(s, info.figure, l.best);
        w.Key("real");
        optionalFigure(s, info.figure, real[info.figure]);
        w.EndObject();
    }
    w.EndObject();
    w.Key("ruinProbability");
    s.numberText(shortest(m.ruinProbability));
    w.Key("challengeOdds");
    if (m.challenge) {
        const ChallengeOdds &c = *m.challenge;
        w.StartObject();
        // The list fixes the order of the keys. Its elements must all be the same pair type, or
        // the braces no longer deduce to one list to loop over.
        for (auto [key, value] :
             {std::pair{"passed", c.passed}, std::pair{"failedTotalLoss", c.failedTotalLoss},
              std::pair{"failedDailyLoss", c.failedDailyLoss}, std::pair{"failedDayLimit", c.failedDayLimit},
              std::pair{"notReached", c.notReached}}) {
            w.Key(key);
            s.numberText(shortest(value));
        }
        w.Key("medianDaysToPass");
        if (c.medianDaysToPass)
            s.numberText(shortest(*c.medianDaysToPass));
        else
            w.Null();
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("fan");
    w.StartObject();
    for (std::size_t b = 0; b < kFanPercents.size(); ++b) {
        // A percentile of 5 would give the key "p5". The joined string is a temporary that lives
        // until Key has returned, which is long enough for its c_str().
        w.Key(("p" + std::to_string(kFanPercents[b])).c_str());
        w.StartArray();
        for (double v : m.fan[b])
            s.numberText(figureText(RunFigure::FinalBalance, v));
        w.EndArray();
    }
    w.EndObject();
}

// A shard writes its runs instead of the figures over them.
bool writeJson(const MonteCarloDocument &d, const MonteCarloSummary &m)
{
    const bool challenge = d.settings.challenge.has_value();
    const MonteCarloOutcome &o = d.outcome;
    JsonStream s(stdout);
    auto &w = s.w();
    w.StartObject();
    writeHeader(s, d);
    // Has to come out for a shard, because readMonteCarloShard refuses a file without a "shard"
    // object.
    writeShardMember(s, d.shard);
    w.Key("real");
    writeRun(s, o.real, challenge);
    if (d.parts) {
        w.Key("outOfSample");
        writeOutOfSample(s, *d.parts);
    }
    if (d.shard) {
        w.Key("runs");
        w.StartArray();
        for (const MonteCarloRun &r : o.runs) {
            writeRun(s, r, challenge);
            // Asked after each run, as the output of a shard grows with its runs and their paths.
            s.maybeFlush();
        }
        w.EndArray();
    } else {
        writeSummary(s, m, o.real);
    }
    w.EndObject();
    return s.finish();
}

// One row for each figure, with the columns in the order figure, levels, mean, worst, best, real.
// The header and the cells are built separately and must keep the same order. The ruin
// probability, the challenge odds and the fan have no place in this table and are left to the
// other forms.
bool writeCsvOut(const MonteCarloDocument &d, const MonteCarloSummary &m, CsvDialect dialect)
{
    CsvTable table;
    table.header << QStringLiteral("figure");
    for (int c : kConfidenceLevels)
        table.header << QStringLiteral("%1%").arg(c);
    table.header << QStringLiteral("mean") << QStringLiteral("worst") << QStringLiteral("best")
                 << QStringLiteral("real");
    // Sized from the finished header, so a new column has to be added above this line. Column 0
    // holds the figure's key and is the one that is not a number.
    table.numeric.assign(std::size_t(table.header.size()), true);
    table.numeric[0] = false;
    table.rowCount = kRunFigureCount;
    // Captures by reference, which holds because the table is written before this function
    // returns.
    table.row = [&](qsizetype row) {
        const RunFigureInfo &info = runFigureTable()[std::size_t(row)];
        const FigureLevels &l = m.figures[std::size_t(info.figure)];
        QStringList cells{QString::fromLatin1(info.key)};
        // An absent value still adds an empty cell; skipping it would shift the later values of
        // the row under the wrong headings.
        const auto cell = [&](const std::optional<std::string> &t) {
            cells << (t ? QString::fromStdString(*t) : QString());
        };
        for (const auto &v : l.levels)
            cell(v ? std::optional(figureText(info.figure, *v)) : std::nullopt);
        cell(l.mean ? std::optional(shortest(*l.mean)) : std::nullopt);
        for (const auto &v : {l.worst, l.best, d.outcome.real[info.figure]})
            cell(v ? std::optional(figureText(info.figure, *v)) : std::nullopt);
        return cells;
    };
    // Opening a QFile on an existing stream leaves that stream open when the object goes away, so
    // stdout stays usable for the caller.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    // The flush is part of the result, because a write error may show only when the buffered bytes
    // go out.
    return writeCsv(out, table, dialect) && out.flush();
}

// Rounded for reading as the window shows the same figures, with points.
std::string monteCarloText(const MonteCarloDocument &d, const MonteCarloSummary &m)
{
    const MonteCarloSettings &settings = d.settings;
    const MonteCarloRun &real = d.outcome.real;
    const auto count = [](double n) { return countText(n).toStdString(); };
    std::string t = "Monte Carlo: " + count(settings.runs) + " runs, seed " + std::to_string(settings.seed)
        + ", skip " + roundedText(ValueKind::Percent, d.skipPercent) + "%" + (settings.reorder ? ", reorder" : "")
        + (settings.resample ? ", resample" : "") + "; ended " + count(m.runs) + ", aborted " + count(m.aborted)
        + "\n";
    // The table still follows; of the later lines, only the challenge's real result is withheld
    // when the replay stopped.
    if (real.error)
        t += "The real replay stopped: " + real.error->toStdString() + "\n";
    t += "figure";
    for (int c : kConfidenceLevels)
        t += "\t" + std::to_string(c) + "%";
    t += "\tmean\tworst\tbest\treal\n";
    for (const RunFigureInfo &info : runFigureTable()) {
        const FigureLevels &l = m.figures[std::size_t(info.figure)];
        t += info.key;
        for (const auto &v : l.levels)
            t += "\t" + runFigureText(info, v, TextFigures::Rounded);
        // The mean is rounded by a kind of its own, which the figure table supplies, and not
        // through runFigureText like its neighbours.
        t += "\t" + roundedText(info.meanKind(), l.mean);
        for (const auto &v : {l.worst, l.best, real[info.figure]})
            t += "\t" + runFigureText(info, v, TextFigures::Rounded);
        t += "\n";
    }
    t += "Ruin probability (balance <= " + roundedText(ValueKind::Money, settings.ruinLevel)
        + "): " + roundedText(ValueKind::Ratio, m.ruinProbability) + "\n";
    if (m.challenge) {
        const ChallengeOdds &c = *m.challenge;
        t += "Challenge: passed " + roundedText(ValueKind::Ratio, c.passed) + ", failed on total loss "
            + roundedText(ValueKind::Ratio, c.failedTotalLoss) + ", on daily loss "
            + roundedText(ValueKind::Ratio, c.failedDailyLoss) + ", on the day limit "
            + roundedText(ValueKind::Ratio, c.failedDayLimit) + ", target not reached "
            + roundedText(ValueKind::Ratio, c.notReached) + ", median days to pass "
            + roundedText(ValueKind::Ratio, c.medianDaysToPass) + "\n";
        // The same condition under which writeRun puts null: a stopped replay has no verdict.
        if (!real.error)
            t += std::string("Real result: ") + challengeOutcomeKey(real.challenge.outcome)
                + (real.challenge.rule != ChallengeRule::None
                       ? std::string(" (") + challengeRuleKey(real.challenge.rule) + ")"
                       : std::string())
                + ", day " + count(real.challenge.day) + "\n";
    }
    if (d.parts)
        t += outOfSampleText(d.split, *d.parts, TextFigures::Rounded);
    return t;
}

// The count from fwrite is not needed: a short write sets the stream's error flag, which ferror
// reports after the flush.
bool writeText(const MonteCarloDocument &d, const MonteCarloSummary &m)
{
    const std::string text = monteCarloText(d, m);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

} // namespace

// The shard test comes before the format's, so a shard asked for as CSV still goes out as JSON,
// the form the merge can read. Its summary stays empty and writeJson does not touch it, as levels
// over a part of the runs would say nothing about the whole.
bool writeMonteCarloDocument(const MonteCarloDocument &d, Format format, CsvDialect dialect)
{
    const MonteCarloSummary m = d.shard ? MonteCarloSummary{} : summarizeMonteCarlo(d.outcome.runs, d.settings);
    if (format == Format::Json || d.shard)
        return writeJson(d, m);
    if (format == Format::Csv)
        return writeCsvOut(d, m, dialect);
    return writeText(d, m);
}

namespace {

// Numbers come back from their text, exactly.
using jsonread::member;
using jsonread::number;
using jsonread::text;

// Reads what writeRun wrote, or gives nothing at all: one required member that is missing or of
// the wrong type rejects the whole run, so a caller does not get a half-filled one.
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
        // Null leaves the figure absent, the counterpart of optionalFigure.
        if (x->IsNull())
            continue;
        double value = 0;
        // A single-precision figure must pass through float before it is widened. The text 0.1
        // read as float and widened gives about 0.1000000015, the value the run held; read
        // straight as double it would give 0.1 and compare differently.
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
        // Compares with the same key functions the writer uses. A name that matches nothing leaves
        // the member at its default, which is also how the null written for ChallengeRule::None
        // comes back.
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
bool readHeader(const rapidjson::Value &m, MonteCarloDocument &d)
{
    // On false the document may already be partly filled, so the caller must not use it.
    const rapidjson::Value *reports = member(m, "reports");
    if (!reports || !reports->IsArray())
        return false;
    for (const auto &r : reports->GetArray()) {
        MonteCarloDocument::Report report;
        const auto file = text(member(r, "file"));
        const rapidjson::Value *ticked = member(r, "ticked");
        if (!file || !ticked || !ticked->IsBool())
            return false;
        report.file = QString::fromStdString(*file);
        report.ticked = ticked->GetBool();
        // The weight is optional, but one that is present has to be valid: fromText throws on bad
        // text, and that is turned into the same false as other unreadable members.
        if (const auto weight = jsonread::string(member(r, "weight"))) {
            try {
                report.weight = LotMultiplier::fromText(*weight);
            } catch (const PlatformError &) {
                return false;
            }
        }
        // Appends, so the document has to arrive with no reports in it.
        d.reports.push_back(report);
    }
    const auto limit = text(member(m, "limit"));
    const auto deposit = text(member(m, "deposit"));
    if (!limit || !deposit)
        return false;
    d.limit = QString::fromStdString(*limit);
    d.deposit = QString::fromStdString(*deposit);
    if (const auto split = text(member(m, "split")))
        d.split = QString::fromStdString(*split);
    MonteCarloSettings &s = d.settings;
    const rapidjson::Value *reorder = member(m, "reorder");
    const rapidjson::Value *resample = member(m, "resample");
    // This "runs" is the number from the heading; the array of the same name lies beside the
    // heading in the file.
    if (!number(member(m, "runs"), s.runs) || !number(member(m, "seed"), s.seed)
        || !number(member(m, "skipPercent"), d.skipPercent) || !number(member(m, "ruinLevel"), s.ruinLevel)
        || !number(member(m, "points"), s.pathPoints) || !reorder || !reorder->IsBool() || !resample
        || !resample->IsBool())
        return false;
    // Derived again and not stored in the file: a skipPercent of 10 gives 0.1.
    s.skipProbability = d.skipPercent / 100;
    s.reorder = reorder->GetBool();
    s.resample = resample->GetBool();
    const rapidjson::Value *c = member(m, "challenge");
    // A null here means no challenge was set and leaves the rules empty.
    if (c && c->IsObject()) {
        ChallengeRules r;
        if (!number(member(*c, "targetPercent"), r.targetPercent)
            || !number(member(*c, "totalLossPercent"), r.totalLossPercent)
            || !number(member(*c, "dailyLossPercent"), r.dailyLossPercent)
            || !number(member(*c, "minTradingDays"), r.minTradingDays) || !number(member(*c, "dayLimit"), r.dayLimit))
            return false;
        s.challenge = r;
    }
    return true;
}

} // namespace

// A returned message means the file is no shard at all. Without one, realProblem and runsProblem
// must still be checked before those parts are used. Reports and runs are appended, so the shard
// passed in should be a new one.
std::optional<QString> readMonteCarloShard(const QString &path, MonteCarloShard &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open '%1': %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    rapidjson::Document doc;
    // Keeps each number as its text, so that number() can convert it to the field's own type
    // without a detour through double.
    doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(bytes.constData(), std::size_t(bytes.size()));
    // If the parse failed or the heading is missing, the other pointers stay null too, and the
    // check below turns it all into one message.
    const rapidjson::Value *m = doc.HasParseError() ? nullptr : member(doc, "montecarlo");
    const rapidjson::Value *shard = m ? member(doc, "shard") : nullptr;
    const rapidjson::Value *runs = m ? member(doc, "runs") : nullptr;
    const rapidjson::Value *real = m ? member(doc, "real") : nullptr;
    MonteCarloDocument &d = out.document;
    // The index counts from 1 up to the count: 3 of 3 passes, 0 of 3 and 4 of 3 do not. A count of
    // 0 fails with any index.
    if (!m || !readHeader(*m, d) || !shard || !shard->IsObject() || !runs || !runs->IsArray() || !real
        || !number(member(*shard, "index"), out.index) || !number(member(*shard, "count"), out.count)
        || out.index < 1 || out.index > out.count)
        return QStringLiteral("'%1' is not the JSON output of a Monte Carlo shard").arg(path);
    d.shard = std::pair{out.index, out.count};
    // A deep copy into the heading's own allocator, because doc and its memory end with this
    // function.
    out.heading.CopyFrom(*m, out.heading.GetAllocator());

    const QString runProblem = QStringLiteral("'%1' holds a run that does not read").arg(path);
    if (const auto r = readRun(*real)) {
        d.outcome.real = *r;
        // The number of points is one less than the length of the path: 101 balances give 100.
        d.outcome.pathPoints = std::int32_t(r->path.size()) - 1;
        // The parts are looked for only when the heading names a split. If they are then missing
        // or unreadable, it counts as a problem of the real side, and the runs are still read.
        if (!d.split.isEmpty()) {
            const rapidjson::Value *p = member(doc, "outOfSample");
            d.parts = p ? readOutOfSample(*p) : std::nullopt;
            if (!d.parts)
                out.realProblem = QStringLiteral("'%1' holds a split that does not read").arg(path);
        }
    } else {
        out.realProblem = runProblem;
    }
    for (const auto &v : runs->GetArray()) {
        auto r = readRun(v);
        if (!r) {
            out.runsProblem = runProblem;
            // The runs before the bad one stay in the outcome, so their presence does not mean the
            // list is complete; runsProblem does the telling.
            break;
        }
        d.outcome.runs.push_back(std::move(*r));
    }
    return std::nullopt;
}

} // namespace qv::batch
