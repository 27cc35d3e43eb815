/*
 * Writes a finished portfolio search as JSON, text or CSV, and reads the JSON back so that shards
 * can be merged. All three forms take their figures from searchColumns(), and the form of a column
 * decides whether a value is written as a count, a float or a double. readShard parses one file
 * into a heading, the settings and the results, and readResult rebuilds each result from the
 * members writeJson gave it. A change to the JSON therefore has to be made on the writing and the
 * reading side together.
 */
#include "searchdocument.h"

#include "json.h"

#include "base/errors.h"
#include "outofsamplereport.h"
#include "output/csvwriter.h"
#include "output/numberformat.h"
#include "search/searchcolumns.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <string>

namespace qv::batch {

namespace {

// A figure as the JSON writes it, raw: a count's digits, the shortest text that reads back
// as its float or double.
std::string jsonFigure(FigureForm form, double v)
{
    // Double leaves the switch for the return at the end, which writes the value unnarrowed.
    // Single is narrowed first, or the digits of the widened float would show.
    switch (form) {
    case FigureForm::Count:
        return std::to_string(std::int64_t(v));
    case FigureForm::Single:
        return shortest(float(v));
    case FigureForm::Double:
        break;
    }
    return shortest(v);
}

// The same figure in full for the text and the CSV, through the number formats: the same
// digits.
QString fullFigure(FigureForm form, double v)
{
    switch (form) {
    case FigureForm::Count:
        return countText(v);
    case FigureForm::Single:
        return fullText(float(v));
    case FigureForm::Double:
        break;
    }
    return fullText(v);
}

// No value stays distinct from a text here, because the callers differ: the text output leaves the
// column out, while the CSV needs an empty cell.
std::optional<QString> columnText(const SearchColumn &c, const CombinationResult &r)
{
    const std::optional<double> v = c.value(r);
    return v ? std::optional(fullFigure(c.form, *v)) : std::nullopt;
}

// Empty when it has none.
QString afterText(const SearchAfterColumn &c, const SamplePart &part)
{
    const std::optional<double> v = c.value(part);
    return v ? fullFigure(c.form, *v) : QString();
}

// Holds the settings the shards of one search have in common. The shard, the method and the counts
// are written outside it, since readShard keeps this whole member as one text in the heading; a
// value that differs from shard to shard would make those texts differ.
void writeSearchMember(JsonStream &s, const SearchDocument &d)
{
    auto &w = s.w();
    w.Key("search");
    w.StartObject();
    w.Key("reports");
    w.StartArray();
    for (std::size_t k = 0; k < d.reports.size(); ++k) {
        w.StartObject();
        w.Key("number");
        w.Uint64(k + 1);
        w.Key("file");
        s.string(d.reports[k].file);
        w.Key("ticked");
        w.Bool(d.reports[k].ticked);
        w.Key("dealRows");
        w.Uint64(d.reports[k].dealRows);
        // A weight of one is left out, and readShard then keeps the default weight of the report.
        if (!d.reports[k].weight.isOne()) {
            w.Key("weight");
            s.string(d.reports[k].weight.text());
        }
        w.EndObject();
    }
    w.EndArray();
    w.Key("sizes");
    w.StartObject();
    w.Key("from");
    w.Int(d.minSize);
    w.Key("to");
    w.Int(d.maxSize);
    w.EndObject();
    w.Key("require");
    w.StartArray();
    for (int n : d.require)
        w.Int(n);
    w.EndArray();
    w.Key("rank");
    s.string(rankingName(d.ranking));
    w.Key("top");
    w.Uint64(d.top);
    w.Key("budget");
    w.Uint64(d.budget);
    w.Key("limit");
    s.string(d.limit);
    w.Key("deposit");
    s.string(d.deposit);
    // Left out when there is no split; readShard turns the missing member into an empty text
    // again.
    if (!d.split.isEmpty()) {
        w.Key("split");
        s.string(d.split);
    }
    w.EndObject();
}

bool writeJson(const SearchDocument &d)
{
    JsonStream s(stdout);
    auto &w = s.w();
    w.StartObject();
    writeSearchMember(s, d);
    writeShardMember(s, d.shard);
    w.Key("method");
    w.String(d.heuristic ? "heuristic" : "exhaustive");
    // A number while it fits 64 bits, as every reader takes it; its digits in a string beyond.
    w.Key("combinations");
    if (const std::optional<std::uint64_t> small = d.combinations.toUint64()) {
        w.Uint64(*small);
    } else {
        const std::string digits = d.combinations.digits();
        w.String(digits.data(), rapidjson::SizeType(digits.size()));
    }
    w.Key("evaluated");
    w.Uint64(d.evaluated);
    w.Key("results");
    w.StartArray();
    for (std::size_t i = 0; i < d.results.size(); ++i) {
        const CombinationResult &r = d.results[i];
        w.StartObject();
        w.Key("rank");
        w.Uint64(i + 1);
        w.Key("tests");
        w.StartArray();
        // A slot is written as its test number, slot 0 as 1. The file name is there for the reader
        // of the output; readResult uses the number alone.
        for (std::int32_t slot : r.tests) {
            w.StartObject();
            w.Key("number");
            w.Int(slot + 1);
            w.Key("file");
            s.string(d.reports[std::size_t(slot)].file);
            w.EndObject();
        }
        w.EndArray();
        // Each column is written, with null where the result has no value. readResult relies on
        // this: null in "deals" or "netProfit" tells it how far the run got.
        for (const SearchColumn &c : searchColumns()) {
            w.Key(c.key);
            if (const std::optional<double> v = c.value(r))
                s.numberText(jsonFigure(c.form, *v));
            else
                w.Null();
        }
        w.Key("error");
        s.optionalString(r.error);
        // With a split each result has this member, null when the combination has no later part;
        // without a split it is absent.
        if (!d.split.isEmpty()) {
            w.Key("after");
            if (r.after)
                writeSamplePart(s, *r.after);
            else
                w.Null();
        }
        w.EndObject();
        s.maybeFlush();
    }
    w.EndArray();
    w.EndObject();
    return s.finish();
}

// Slots 0 and 3 give "1,4" with a comma as separator.
QString testNumbers(const CombinationResult &r, const QString &separator)
{
    QStringList n;
    for (std::int32_t s : r.tests)
        n << QString::number(s + 1);
    return n.join(separator);
}

// The heuristic case is tested first, because its count of evaluated combinations is not a share
// of an exhaustive list. A shard names both numbers, such as "shard 2/5: 2 of 10 combinations
// evaluated".
QString methodLine(const SearchDocument &d)
{
    const QString combinations = QString::fromStdString(d.combinations.digits());
    QString how;
    if (d.heuristic)
        how = QStringLiteral("heuristic, %1 combinations evaluated (the space holds %2)")
                  .arg(d.evaluated)
                  .arg(combinations);
    else if (d.shard)
        how = QStringLiteral("exhaustive, shard %1/%2: %3 of %4 combinations evaluated")
                  .arg(d.shard->first)
                  .arg(d.shard->second)
                  .arg(d.evaluated)
                  .arg(combinations);
    else
        how = QStringLiteral("exhaustive, all %1 combinations evaluated").arg(combinations);
    return QStringLiteral("Portfolio search, %1; sizes %2-%3, ranked by %4")
        .arg(how)
        .arg(d.minSize)
        .arg(d.maxSize)
        .arg(rankingName(d.ranking));
}

// Builds the whole text in memory and writes it at once: the method line, the tests with their
// numbers, then one line for each ranked combination.
bool writeText(const SearchDocument &d)
{
    QString out = methodLine(d) + u'\n';
    for (std::size_t k = 0; k < d.reports.size(); ++k)
        out += QStringLiteral("Test %1%2: %3%4\n")
                   .arg(k + 1)
                   .arg(d.reports[k].ticked ? QString() : QStringLiteral(" (unticked)"))
                   .arg(d.reports[k].file)
                   .arg(d.reports[k].weight.isOne() ? QString() : u' ' + d.reports[k].weight.mark());
    if (!d.split.isEmpty())
        out += QStringLiteral("Ranked on the deals before %1; after: the part from it on\n").arg(d.split);
    for (std::size_t i = 0; i < d.results.size(); ++i) {
        const CombinationResult &r = d.results[i];
        out += QStringLiteral("%1. tests %2:").arg(i + 1).arg(testNumbers(r, QStringLiteral(",")));
        // A column without a value is skipped here, whereas the later part below prints "-" for
        // it, so its columns stay the same on each line that has one.
        for (const SearchColumn &c : searchColumns()) {
            if (const auto v = columnText(c, r))
                out += u' ' + QLatin1String(c.key) + u'=' + *v;
        }
        if (r.error)
            out += QStringLiteral(" error: ") + *r.error;
        if (r.after) {
            out += QStringLiteral(" | after:");
            for (const SearchAfterColumn &c : searchAfterColumns()) {
                const QString v = afterText(c, *r.after);
                out += u' ' + QLatin1String(c.key) + u'=' + (v.isEmpty() ? QStringLiteral("-") : v);
            }
        }
        out += u'\n';
    }
    const std::string bytes = out.toStdString();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // A short write shows up here: fwrite sets the stream's error flag, and the flush catches what
    // fails on leaving the buffer.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The header, the numeric flags and the cells of a row are built in three places and must keep one
// order: rank, tests, files, the search columns, the error, then the later part if there is a
// split.
bool writeCsvOut(const SearchDocument &d, CsvDialect dialect)
{
    CsvTable table;
    table.header << QStringLiteral("rank") << QStringLiteral("tests") << QStringLiteral("files");
    // One flag for each header cell so far. The tests column is not numeric, as it may hold
    // several numbers, such as "1 4".
    table.numeric = {true, false, false};
    for (const SearchColumn &c : searchColumns()) {
        table.header << QLatin1String(c.key);
        table.numeric.push_back(true);
    }
    table.header << QStringLiteral("error");
    table.numeric.push_back(false);
    const bool split = !d.split.isEmpty();
    if (split)
        for (const SearchAfterColumn &c : searchAfterColumns()) {
            table.header << QStringLiteral("after ") + QLatin1String(c.key);
            table.numeric.push_back(true);
        }
    table.rowCount = qsizetype(d.results.size());
    // The lambda refers to d and split, so the table must not outlive this call.
    table.row = [&](qsizetype row) {
        const CombinationResult &r = d.results[std::size_t(row)];
        QStringList files;
        for (std::int32_t s : r.tests)
            files << d.reports[std::size_t(s)].file;
        // The test numbers are joined with a space here, because the comma used in the text output
        // is the cell separator of one dialect.
        QStringList cells{QString::number(row + 1), testNumbers(r, QStringLiteral(" ")),
                          files.join(QStringLiteral(" | "))};
        for (const SearchColumn &c : searchColumns())
            cells << columnText(c, r).value_or(QString());
        cells << r.error.value_or(QString());
        // A result without a later part still adds an empty cell for each of these columns, so its
        // row stays as wide as the header.
        if (split)
            for (const SearchAfterColumn &c : searchAfterColumns())
                cells << (r.after ? afterText(c, *r.after) : QString());
        return cells;
    };
    // QFile is opened on the existing stdout stream, so close() flushes it but leaves it open, and
    // the fflush below still has a valid stream.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    const bool ok = writeCsv(out, table, dialect);
    out.close();
    return ok && std::fflush(stdout) == 0;
}

} // namespace

// Sizes leaves the switch for the message at the end. In the TooFewTicked text one arg() fills
// both %1 marks: size 5 with 3 ticked tests reads "a combination of 5 tests needs 5 ticked tests,
// there are 3".
QString requestProblemText(const SearchRequestProblem &p)
{
    using Kind = SearchRequestProblem::Kind;
    switch (p.kind) {
    case Kind::Sizes:
        break;
    case Kind::TooFewTicked:
        return QStringLiteral("a combination of %1 tests needs %1 ticked tests, there are %2").arg(p.size).arg(p.ticked);
    case Kind::RequiredNotTicked:
        return QStringLiteral("required test %1 is not a ticked test").arg(p.test);
    case Kind::TooManyRequired:
        return QStringLiteral("%1 required tests do not fit combinations of at most %2").arg(p.required).arg(p.size);
    case Kind::Shard:
        return QStringLiteral("the shard must be I/N with 1 <= I <= N");
    }
    return QStringLiteral("the sizes must satisfy 1 <= from <= to");
}

bool writeSearchDocument(const SearchDocument &d, Format format, CsvDialect dialect)
{
    switch (format) {
    case Format::Json:
        return writeJson(d);
    case Format::Csv:
        return writeCsvOut(d, dialect);
    case Format::Text:
        break;
    }
    return writeText(d);
}

namespace {

// A result as writeJson wrote it; none when a member is missing or does not read.
std::optional<CombinationResult> readResult(const rapidjson::Value &v, std::size_t reports)
{
    using namespace jsonread;
    CombinationResult r;
    const rapidjson::Value *tests = member(v, "tests");
    if (!tests || !tests->IsArray())
        return std::nullopt;
    for (const auto &t : tests->GetArray()) {
        // The number must name one of the file's reports, because the writers use the slot as an
        // index into d.reports without checking it. With 4 reports, 1 to 4 become slots 0 to 3,
        // and 0 or 5 rejects the result.
        const auto n = count(member(t, "number"));
        if (!n || *n < 1 || *n > reports)
            return std::nullopt;
        r.tests.push_back(std::int32_t(*n - 1));
    }
    const rapidjson::Value *deals = member(v, "deals");
    // The state of the run is not written as such but inferred from which columns are null: a
    // value in "deals" means it started, one in "netProfit" that it finished. Each state then
    // makes its own figures required. The deals value is just a marker here; the profitable and
    // losing counts are what is read.
    r.started = deals && !deals->IsNull();
    const rapidjson::Value *net = member(v, "netProfit");
    r.finished = net && !net->IsNull();
    if (r.started
        && !(number(member(v, "profitable"), r.profitable) && number(member(v, "losing"), r.losing)
             && number(member(v, "maxDrawdownPercent"), r.maxDrawdownPercent)))
        return std::nullopt;
    if (r.finished) {
        if (!(number(member(v, "totalProfit"), r.totalProfit) && number(member(v, "totalLoss"), r.totalLoss)
              && number(net, r.netProfit) && number(member(v, "finalBalance"), r.finalBalance)
              && number(member(v, "maxDrawdownMoney"), r.maxDrawdownMoney)))
            return std::nullopt;
        // Even a finished run may lack these ratios, so null or a missing member leaves them
        // empty; a value that does not read still rejects the result.
        for (auto [name, ratio] :
             {std::pair{"recoveryFactor", &r.recoveryFactor}, std::pair{"profitFactor", &r.profitFactor}}) {
            const rapidjson::Value *x = member(v, name);
            double value = 0;
            if (x && !x->IsNull()) {
                if (!number(x, value))
                    return std::nullopt;
                *ratio = value;
            }
        }
    }
    // Required whatever state the run reached.
    if (!number(member(v, "openingsRefused"), r.openingsRefused))
        return std::nullopt;
    r.error = string(member(v, "error"));
    // The part is created before reading because readSamplePart fills an existing object. A
    // missing or null member leaves the result without one; an unreadable part rejects the whole
    // result.
    if (const rapidjson::Value *after = member(v, "after"); after && !after->IsNull()) {
        r.after.emplace();
        if (!readSamplePart(*after, *r.after))
            return std::nullopt;
    }
    return r;
}

} // namespace

// Returns the message of the first problem, or none on success. On a problem out may be partly
// filled, so the caller must discard it. The settings go to out.search and the results to
// out.results; out.search.results stays untouched.
std::optional<QString> readShard(const QString &path, ShardDocument &out)
{
    using namespace jsonread;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open '%1': %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    rapidjson::Document doc;
    // Numbers are kept as their text, so digits written in full reach the readers unchanged, and
    // counts beyond 64 bits are not rounded to a double.
    doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(bytes.constData(), std::size_t(bytes.size()));
    // After a parse error the document is not searched: search becomes null and the other pointers
    // follow it, so one test covers each case. The shard member has to exist but need not be an
    // object.
    const rapidjson::Value *search = doc.HasParseError() ? nullptr : member(doc, "search");
    const rapidjson::Value *shard = search ? member(doc, "shard") : nullptr;
    const rapidjson::Value *results = search ? member(doc, "results") : nullptr;
    const rapidjson::Value *reports = search ? member(*search, "reports") : nullptr;
    if (!search || !shard || !results || !results->IsArray() || !reports || !reports->IsArray())
        return QStringLiteral("'%1' is not the JSON output of a search").arg(path);

    ShardHeading &h = out.heading;
    h.file = path;
    // Anything but "exhaustive" counts as heuristic, including a missing method.
    h.heuristic = text(member(doc, "method")) != std::optional<std::string>("exhaustive");
    // If the shard is not an object, index and count stay empty.
    if (shard->IsObject()) {
        h.index = count(member(*shard, "index"));
        h.count = count(member(*shard, "count"));
    }
    rapidjson::StringBuffer settings;
    rapidjson::Writer<rapidjson::StringBuffer> settingsWriter(settings);
    // Writing the member out again drops the file's spacing, so two files whose settings differ
    // only in layout give the same text. The order of the members is kept and does count.
    search->Accept(settingsWriter);
    h.search = QByteArray(settings.GetString(), qsizetype(settings.GetSize()));
    // A number or, beyond 64 bits, a string of digits: both read as text here. More than
    // 90,000 digits (beyond the subsets of 300,000 tests) is no search's count and would take
    // long to read: left unread.
    if (const std::optional<std::string> digits = text(member(doc, "combinations")); digits && digits->size() <= 90'000)
        h.combinations = CombinationCount::fromDigits(*digits);
    h.evaluated = count(member(doc, "evaluated")).value_or(0);

    SearchDocument &d = out.search;
    for (const auto &r : reports->GetArray()) {
        SearchDocument::Report rep;
        rep.file = string(member(r, "file")).value_or(QString());
        const rapidjson::Value *t = member(r, "ticked");
        rep.ticked = t && t->IsBool() && t->GetBool();
        rep.dealRows = count(member(r, "dealRows")).value_or(0);
        if (const auto weight = string(member(r, "weight"))) {
            try {
                // fromText throws on a text it cannot read; the exception is turned into a message
                // here, as for the other problems of a file.
                rep.weight = LotMultiplier::fromText(*weight);
            } catch (const PlatformError &) {
                return QStringLiteral("'%1' holds a lot multiplier that cannot be read").arg(path);
            }
        }
        d.reports.push_back(rep);
    }
    const rapidjson::Value *sizes = member(*search, "sizes");
    d.minSize = int(count(sizes ? member(*sizes, "from") : nullptr).value_or(1));
    d.maxSize = int(count(sizes ? member(*sizes, "to") : nullptr).value_or(1));
    if (const rapidjson::Value *req = member(*search, "require"); req && req->IsArray())
        for (const auto &n : req->GetArray())
            d.require.push_back(int(count(&n).value_or(0)));
    // Most settings fall back to a default when they do not read, but the ranking must be known,
    // since the merge orders the results by it.
    const auto rank = rankingFromName(string(member(*search, "rank")).value_or(QString()));
    if (!rank)
        return QStringLiteral("'%1' names no known ranking").arg(path);
    d.ranking = *rank;
    d.top = count(member(*search, "top")).value_or(0);
    d.budget = count(member(*search, "budget")).value_or(0);
    d.limit = string(member(*search, "limit")).value_or(QString());
    d.deposit = string(member(*search, "deposit")).value_or(QString());
    d.split = string(member(*search, "split")).value_or(QString());
    // The document shows 0 for a count that was not read, while the heading keeps it empty, so the
    // two cases can still be told apart there.
    d.combinations = h.combinations.value_or(0);

    // The reports have to be read before this, because their number bounds the test numbers. One
    // unreadable result refuses the whole file, so a ranking is not built from part of a shard.
    for (const auto &v : results->GetArray()) {
        auto r = readResult(v, d.reports.size());
        if (!r)
            return QStringLiteral("'%1' holds a result that cannot be read").arg(path);
        out.results.push_back(std::move(*r));
    }
    return std::nullopt;
}

} // namespace qv::batch
