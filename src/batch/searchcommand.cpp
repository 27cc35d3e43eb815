#include "searchcommand.h"

#include "output/csvwriter.h"
#include "base/errors.h"
#include "search/portfoliosearch.h"
#include "reports/reportfile.h"
#include "reports/testset.h"

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace qv::batch {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

enum class OutputFormat { Text, Json, Csv };

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray utf8 = (line + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stream);
    std::fflush(stream);
}

QString hint(const QString &command, QString problem)
{
    for (QChar &c : problem)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return QStringLiteral("quorvane-batch %1: %2 (try 'quorvane-batch %1 --help')").arg(command, problem);
}

std::optional<std::uint64_t> plainNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toULongLong();
}

QString searchUsage()
{
    return QStringLiteral(
        "Usage: quorvane-batch search (--size K | --sizes A-B) [options] REPORT...\n"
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
        "  --format json|text|csv  output form (default text)\n"
        "\n"
        "Exit status: 0 done, 1 a report or shard could not be used, 2 bad usage.\n");
}

// What a search output holds: the search itself (reports, options), which shard, and the
// ranked combinations. The merge reads it back from the JSON form.
struct SearchDocument {
    struct Report {
        QString file;
        bool ticked = true;
        std::uint64_t dealRows = 0;
    };
    std::vector<Report> reports;
    int minSize = 1;
    int maxSize = 1;
    std::vector<int> require; // test numbers
    SearchRanking ranking = SearchRanking::RecoveryFactor;
    std::uint64_t top = 20;
    std::uint64_t budget = 1'000'000;
    QString limit = QStringLiteral("5");
    QString deposit = QStringLiteral("1000,00");
    std::optional<std::pair<int, int>> shard;
    bool heuristic = false;
    std::uint64_t combinations = 0;
    std::uint64_t evaluated = 0;
    std::vector<CombinationResult> results;
};

std::string shortest(float v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string shortest(double v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Each column of the table forms: name, and the text of one result ("" when it has none).
struct Column {
    const char *name;
    bool numeric;
    std::optional<std::string> (*value)(const CombinationResult &);
};

const Column kColumns[] = {
    {"deals", true, [](const CombinationResult &r) { return r.started ? std::optional(std::to_string(r.deals())) : std::nullopt; }},
    {"profitable", true, [](const CombinationResult &r) { return r.started ? std::optional(std::to_string(r.profitable)) : std::nullopt; }},
    {"losing", true, [](const CombinationResult &r) { return r.started ? std::optional(std::to_string(r.losing)) : std::nullopt; }},
    {"totalProfit", true, [](const CombinationResult &r) { return r.finished ? std::optional(shortest(r.totalProfit)) : std::nullopt; }},
    {"totalLoss", true, [](const CombinationResult &r) { return r.finished ? std::optional(shortest(r.totalLoss)) : std::nullopt; }},
    {"netProfit", true, [](const CombinationResult &r) { return r.finished ? std::optional(shortest(r.netProfit)) : std::nullopt; }},
    {"finalBalance", true, [](const CombinationResult &r) { return r.finished ? std::optional(shortest(r.finalBalance)) : std::nullopt; }},
    {"maxDrawdownPercent", true, [](const CombinationResult &r) { return r.started ? std::optional(shortest(r.maxDrawdownPercent)) : std::nullopt; }},
    {"maxDrawdownMoney", true, [](const CombinationResult &r) { return r.finished ? std::optional(shortest(r.maxDrawdownMoney)) : std::nullopt; }},
    {"recoveryFactor", true, [](const CombinationResult &r) { return r.finished && r.recoveryFactor ? std::optional(shortest(*r.recoveryFactor)) : std::nullopt; }},
    {"profitFactor", true, [](const CombinationResult &r) { return r.finished && r.profitFactor ? std::optional(shortest(*r.profitFactor)) : std::nullopt; }},
    {"openingsRefused", true, [](const CombinationResult &r) { return std::optional(std::to_string(r.openingsRefused)); }},
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void string(JsonWriter &w, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

void writeSearchMember(JsonWriter &w, const SearchDocument &d)
{
    w.Key("search");
    w.StartObject();
    w.Key("reports");
    w.StartArray();
    for (std::size_t k = 0; k < d.reports.size(); ++k) {
        w.StartObject();
        w.Key("number");
        w.Uint64(k + 1);
        w.Key("file");
        string(w, d.reports[k].file);
        w.Key("ticked");
        w.Bool(d.reports[k].ticked);
        w.Key("dealRows");
        w.Uint64(d.reports[k].dealRows);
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
    string(w, rankingName(d.ranking));
    w.Key("top");
    w.Uint64(d.top);
    w.Key("budget");
    w.Uint64(d.budget);
    w.Key("limit");
    string(w, d.limit);
    w.Key("deposit");
    string(w, d.deposit);
    w.EndObject();
}

bool writeOut(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool writeJson(const SearchDocument &d)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    writeSearchMember(w, d);
    w.Key("shard");
    if (d.shard) {
        w.StartObject();
        w.Key("index");
        w.Int(d.shard->first);
        w.Key("count");
        w.Int(d.shard->second);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("method");
    w.String(d.heuristic ? "heuristic" : "exhaustive");
    w.Key("combinations");
    w.Uint64(d.combinations);
    w.Key("evaluated");
    w.Uint64(d.evaluated);
    w.Key("results");
    w.StartArray();
    bool ok = true;
    for (std::size_t i = 0; i < d.results.size(); ++i) {
        const CombinationResult &r = d.results[i];
        w.StartObject();
        w.Key("rank");
        w.Uint64(i + 1);
        w.Key("tests");
        w.StartArray();
        for (std::int32_t s : r.tests) {
            w.StartObject();
            w.Key("number");
            w.Int(s + 1);
            w.Key("file");
            string(w, d.reports[std::size_t(s)].file);
            w.EndObject();
        }
        w.EndArray();
        for (const Column &c : kColumns) {
            w.Key(c.name);
            if (const auto v = c.value(r))
                w.RawValue(v->data(), v->size(), rapidjson::kNumberType);
            else
                w.Null();
        }
        w.Key("error");
        if (r.error)
            string(w, *r.error);
        else
            w.Null();
        w.EndObject();
        if (buffer.GetSize() >= (1u << 20)) {
            ok = ok && writeOut(std::string(buffer.GetString(), buffer.GetSize()));
            buffer.Clear();
        }
    }
    w.EndArray();
    w.EndObject();
    buffer.Put('\n');
    return writeOut(std::string(buffer.GetString(), buffer.GetSize())) && ok;
}

QString testNumbers(const CombinationResult &r, const QString &separator)
{
    QStringList n;
    for (std::int32_t s : r.tests)
        n << QString::number(s + 1);
    return n.join(separator);
}

QString methodLine(const SearchDocument &d)
{
    QString how;
    if (d.heuristic)
        how = QStringLiteral("heuristic, %1 combinations evaluated (the space holds %2)").arg(d.evaluated).arg(d.combinations);
    else if (d.shard)
        how = QStringLiteral("exhaustive, shard %1/%2: %3 of %4 combinations evaluated")
                  .arg(d.shard->first)
                  .arg(d.shard->second)
                  .arg(d.evaluated)
                  .arg(d.combinations);
    else
        how = QStringLiteral("exhaustive, all %1 combinations evaluated").arg(d.combinations);
    return QStringLiteral("Portfolio search, %1; sizes %2-%3, ranked by %4")
        .arg(how)
        .arg(d.minSize)
        .arg(d.maxSize)
        .arg(rankingName(d.ranking));
}

bool writeText(const SearchDocument &d)
{
    QString out = methodLine(d) + u'\n';
    for (std::size_t k = 0; k < d.reports.size(); ++k)
        out += QStringLiteral("Test %1%2: %3\n")
                   .arg(k + 1)
                   .arg(d.reports[k].ticked ? QString() : QStringLiteral(" (unticked)"))
                   .arg(d.reports[k].file);
    for (std::size_t i = 0; i < d.results.size(); ++i) {
        const CombinationResult &r = d.results[i];
        out += QStringLiteral("%1. tests %2:").arg(i + 1).arg(testNumbers(r, QStringLiteral(",")));
        for (const Column &c : kColumns) {
            if (const auto v = c.value(r))
                out += u' ' + QLatin1String(c.name) + u'=' + QString::fromStdString(*v);
        }
        if (r.error)
            out += QStringLiteral(" error: ") + *r.error;
        out += u'\n';
    }
    return writeOut(out.toStdString());
}

bool writeCsvOut(const SearchDocument &d)
{
    CsvTable table;
    table.header << QStringLiteral("rank") << QStringLiteral("tests") << QStringLiteral("files");
    table.numeric = {true, false, false};
    for (const Column &c : kColumns) {
        table.header << QLatin1String(c.name);
        table.numeric.push_back(c.numeric);
    }
    table.header << QStringLiteral("error");
    table.rowCount = qsizetype(d.results.size());
    table.row = [&](qsizetype row) {
        const CombinationResult &r = d.results[std::size_t(row)];
        QStringList files;
        for (std::int32_t s : r.tests)
            files << d.reports[std::size_t(s)].file;
        QStringList cells{QString::number(row + 1), testNumbers(r, QStringLiteral(" ")),
                          files.join(QStringLiteral(" | "))};
        for (const Column &c : kColumns)
            cells << QString::fromStdString(c.value(r).value_or(std::string()));
        cells << r.error.value_or(QString());
        return cells;
    };
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    const bool ok = writeCsv(out, table, CsvDialect::CommaDecimalPoint);
    out.close();
    return ok && std::fflush(stdout) == 0;
}

bool writeDocument(const SearchDocument &d, OutputFormat format)
{
    switch (format) {
    case OutputFormat::Json:
        return writeJson(d);
    case OutputFormat::Csv:
        return writeCsvOut(d);
    case OutputFormat::Text:
        break;
    }
    return writeText(d);
}

int written(bool ok)
{
    if (ok)
        return kDone;
    printLine(stderr, QStringLiteral("quorvane-batch: cannot write the output"));
    return kFailed;
}

std::optional<OutputFormat> formatNamed(const QString &name)
{
    if (name == u"text")
        return OutputFormat::Text;
    if (name == u"json")
        return OutputFormat::Json;
    if (name == u"csv")
        return OutputFormat::Csv;
    return std::nullopt;
}

int runSearch(const QStringList &args)
{
    const QString cmd = QStringLiteral("search");
    SearchDocument d;
    OutputFormat format = OutputFormat::Text;
    QStringList reports;
    QStringList untickTexts;
    QStringList requireTexts;
    bool sized = false;
    bool onlyReports = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (onlyReports || arg == u"-" || !arg.startsWith(u'-')) {
            reports << arg;
            continue;
        }
        if (arg == u"--") {
            onlyReports = true;
            continue;
        }
        if (arg == u"--help") {
            return writeOut(searchUsage().toStdString()) ? kDone : kFailed;
        }
        QString name = arg;
        std::optional<QString> value;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 2) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        static const QStringList valued{"--size", "--sizes", "--require", "--rank", "--top", "--budget",
                                        "--shard", "--limit", "--deposit", "--untick", "--format"};
        if (!valued.contains(name)) {
            printLine(stderr, hint(cmd, QStringLiteral("unknown option '%1'").arg(name)));
            return kBadUsage;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                printLine(stderr, hint(cmd, QStringLiteral("option '%1' needs a value").arg(name)));
                return kBadUsage;
            }
            value = args[++i];
        }
        const auto bad = [&](const QString &what) {
            printLine(stderr, hint(cmd, QStringLiteral("%1 needs %2, not '%3'").arg(name, what, *value)));
            return kBadUsage;
        };
        if (name == u"--size") {
            const auto k = plainNumber(*value);
            if (!k || *k < 1 || *k > 100000)
                return bad(QStringLiteral("a number of tests"));
            d.minSize = d.maxSize = int(*k);
            sized = true;
        } else if (name == u"--sizes") {
            const QStringList parts = value->split(u'-');
            const auto a = parts.size() == 2 ? plainNumber(parts[0]) : std::nullopt;
            const auto b = parts.size() == 2 ? plainNumber(parts[1]) : std::nullopt;
            if (!a || !b || *a < 1 || *b < *a || *b > 100000)
                return bad(QStringLiteral("A-B with 1 <= A <= B"));
            d.minSize = int(*a);
            d.maxSize = int(*b);
            sized = true;
        } else if (name == u"--require") {
            requireTexts << *value;
        } else if (name == u"--rank") {
            const auto r = rankingFromName(*value);
            if (!r)
                return bad(QStringLiteral("recovery-factor, net-profit, drawdown, final-balance or profit-factor"));
            d.ranking = *r;
        } else if (name == u"--top") {
            const auto n = plainNumber(*value);
            if (!n)
                return bad(QStringLiteral("a number"));
            d.top = *n;
        } else if (name == u"--budget") {
            const auto n = plainNumber(*value);
            if (!n)
                return bad(QStringLiteral("a number"));
            d.budget = *n;
        } else if (name == u"--shard") {
            const QStringList parts = value->split(u'/');
            const auto a = parts.size() == 2 ? plainNumber(parts[0]) : std::nullopt;
            const auto b = parts.size() == 2 ? plainNumber(parts[1]) : std::nullopt;
            if (!a || !b || *a < 1 || *a > *b || *b > 1000000)
                return bad(QStringLiteral("I/N with 1 <= I <= N"));
            d.shard = std::pair{int(*a), int(*b)};
        } else if (name == u"--limit") {
            d.limit = *value;
        } else if (name == u"--deposit") {
            d.deposit = *value;
        } else if (name == u"--untick") {
            untickTexts << *value;
        } else {
            const auto f = formatNamed(*value);
            if (!f)
                return bad(QStringLiteral("json, text or csv"));
            format = *f;
        }
    }
    if (!sized) {
        printLine(stderr, hint(cmd, QStringLiteral("--size or --sizes is needed")));
        return kBadUsage;
    }
    if (reports.isEmpty()) {
        printLine(stderr, hint(cmd, QStringLiteral("no REPORT given")));
        return kBadUsage;
    }
    const auto testNumberOf = [&](const QString &option, const QString &text) -> std::optional<int> {
        const auto n = plainNumber(text);
        if (!n || *n < 1 || *n > std::uint64_t(reports.size())) {
            printLine(stderr, hint(cmd, QStringLiteral("%1 needs a test number from 1 to %2, not '%3'")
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

    TestSet tests;
    for (const QString &path : reports) {
        try {
            tests.add(loadReportFile(path), QFileInfo(path).fileName());
        } catch (const PlatformError &e) {
            printLine(stderr, e.message());
            return kFailed;
        }
    }
    for (int n : untick)
        tests.setTicked(n - 1, false);

    const PortfolioSearch search(tests, d.limit, d.deposit);
    const std::size_t ticked = search.tickedSlots().size();
    if (ticked < 2) {
        printLine(stderr, ticked == 0 ? QStringLiteral("quorvane-batch search: no test is ticked")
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
        printLine(stderr, hint(cmd, *problem));
        return kBadUsage;
    }
    const std::uint64_t combinations = search.combinationCount(request);
    if (d.shard && combinations > d.budget) {
        printLine(stderr, hint(cmd, QStringLiteral("--shard needs an exhaustive search, but %1 combinations "
                                                   "exceed the budget of %2")
                                        .arg(combinations)
                                        .arg(d.budget)));
        return kBadUsage;
    }

    for (int k = 0; k < tests.count(); ++k)
        d.reports.push_back({tests.fileName(k), tests.ticked(k), tests.ticked(k) ? search.dealRows(k) : 0});
    SearchOutcome outcome = search.run(request);
    d.heuristic = outcome.heuristic;
    d.combinations = outcome.combinations;
    d.evaluated = outcome.evaluated;
    d.results = std::move(outcome.ranked);
    return written(writeDocument(d, format));
}

// Reading a shard's JSON back. Numbers are read from their text, so every figure comes back
// exactly as it was computed.
struct Reader {
    QString problem;

    static const rapidjson::Value *member(const rapidjson::Value &v, const char *name)
    {
        if (!v.IsObject())
            return nullptr;
        const auto it = v.FindMember(name);
        return it == v.MemberEnd() ? nullptr : &it->value;
    }
    static std::optional<std::string> text(const rapidjson::Value *v)
    {
        if (!v || !v->IsString())
            return std::nullopt;
        return std::string(v->GetString(), v->GetStringLength());
    }
    static std::optional<std::uint64_t> count(const rapidjson::Value *v)
    {
        const auto t = text(v);
        if (!t)
            return std::nullopt;
        return plainNumber(QString::fromStdString(*t));
    }
    template <typename T>
    static bool number(const rapidjson::Value *v, T &out)
    {
        const auto t = text(v);
        if (!t)
            return false;
        const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), out);
        return ec == std::errc() && end == t->data() + t->size();
    }

    std::optional<CombinationResult> result(const rapidjson::Value &v, std::size_t reports)
    {
        CombinationResult r;
        const rapidjson::Value *tests = member(v, "tests");
        if (!tests || !tests->IsArray())
            return std::nullopt;
        for (const auto &t : tests->GetArray()) {
            const auto n = count(member(t, "number"));
            if (!n || *n < 1 || *n > reports)
                return std::nullopt;
            r.tests.push_back(std::int32_t(*n - 1));
        }
        const rapidjson::Value *deals = member(v, "deals");
        r.started = deals && !deals->IsNull();
        const rapidjson::Value *net = member(v, "netProfit");
        r.finished = net && !net->IsNull();
        if (r.started && !(number(member(v, "profitable"), r.profitable) && number(member(v, "losing"), r.losing)
                           && number(member(v, "maxDrawdownPercent"), r.maxDrawdownPercent)))
            return std::nullopt;
        if (r.finished) {
            if (!(number(member(v, "totalProfit"), r.totalProfit) && number(member(v, "totalLoss"), r.totalLoss)
                  && number(net, r.netProfit) && number(member(v, "finalBalance"), r.finalBalance)
                  && number(member(v, "maxDrawdownMoney"), r.maxDrawdownMoney)))
                return std::nullopt;
            for (auto [name, ratio] : {std::pair{"recoveryFactor", &r.recoveryFactor},
                                       std::pair{"profitFactor", &r.profitFactor}}) {
                const rapidjson::Value *x = member(v, name);
                double value = 0;
                if (x && !x->IsNull()) {
                    if (!number(x, value))
                        return std::nullopt;
                    *ratio = value;
                }
            }
        }
        if (!number(member(v, "openingsRefused"), r.openingsRefused))
            return std::nullopt;
        if (const auto e = text(member(v, "error")))
            r.error = QString::fromStdString(*e);
        return r;
    }
};

int runMerge(const QStringList &args)
{
    const QString cmd = QStringLiteral("merge");
    OutputFormat format = OutputFormat::Text;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == u"--help")
            return writeOut(searchUsage().toStdString()) ? kDone : kFailed;
        if (arg == u"--format" || arg.startsWith(u"--format=")) {
            QString value;
            if (arg == u"--format") {
                if (i + 1 >= args.size()) {
                    printLine(stderr, hint(cmd, QStringLiteral("option '--format' needs a value")));
                    return kBadUsage;
                }
                value = args[++i];
            } else {
                value = arg.mid(9);
            }
            const auto f = formatNamed(value);
            if (!f) {
                printLine(stderr, hint(cmd, QStringLiteral("--format needs json, text or csv, not '%1'").arg(value)));
                return kBadUsage;
            }
            format = *f;
            continue;
        }
        if (arg.startsWith(u"--")) {
            printLine(stderr, hint(cmd, QStringLiteral("unknown option '%1'").arg(arg)));
            return kBadUsage;
        }
        files << arg;
    }
    if (files.isEmpty()) {
        printLine(stderr, hint(cmd, QStringLiteral("no FILE given")));
        return kBadUsage;
    }
    const auto refuse = [&](const QString &message) {
        printLine(stderr, QStringLiteral("quorvane-batch merge: ") + message);
        return kFailed;
    };

    std::vector<rapidjson::Document> docs(std::size_t(files.size()));
    std::map<int, QString> byIndex;
    int shardCount = 0;
    SearchDocument merged;
    std::vector<CombinationResult> all;
    Reader reader;
    for (std::size_t f = 0; f < docs.size(); ++f) {
        const QString &path = files[qsizetype(f)];
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("cannot open '%1': %2").arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        rapidjson::Document &doc = docs[f];
        doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(bytes.constData(), std::size_t(bytes.size()));
        const rapidjson::Value *search = doc.HasParseError() ? nullptr : Reader::member(doc, "search");
        const rapidjson::Value *shard = search ? Reader::member(doc, "shard") : nullptr;
        const rapidjson::Value *results = search ? Reader::member(doc, "results") : nullptr;
        const rapidjson::Value *reports = search ? Reader::member(*search, "reports") : nullptr;
        if (!search || !shard || !results || !results->IsArray() || !reports || !reports->IsArray())
            return refuse(QStringLiteral("'%1' is not the JSON output of a search").arg(path));
        if (Reader::text(Reader::member(doc, "method")) != std::optional<std::string>("exhaustive"))
            return refuse(QStringLiteral("'%1' is a heuristic search; only exhaustive searches are sharded").arg(path));
        const auto index = shard->IsObject() ? Reader::count(Reader::member(*shard, "index")) : std::nullopt;
        const auto count = shard->IsObject() ? Reader::count(Reader::member(*shard, "count")) : std::nullopt;
        if (!index || !count || *index < 1 || *index > *count)
            return refuse(QStringLiteral("'%1' is not a shard (it was made without --shard)").arg(path));
        if (f == 0) {
            shardCount = int(*count);
            for (const auto &r : reports->GetArray()) {
                SearchDocument::Report rep;
                rep.file = QString::fromStdString(Reader::text(Reader::member(r, "file")).value_or(std::string()));
                const rapidjson::Value *t = Reader::member(r, "ticked");
                rep.ticked = t && t->IsBool() && t->GetBool();
                rep.dealRows = Reader::count(Reader::member(r, "dealRows")).value_or(0);
                merged.reports.push_back(rep);
            }
            const rapidjson::Value *sizes = Reader::member(*search, "sizes");
            merged.minSize = int(Reader::count(sizes ? Reader::member(*sizes, "from") : nullptr).value_or(1));
            merged.maxSize = int(Reader::count(sizes ? Reader::member(*sizes, "to") : nullptr).value_or(1));
            if (const rapidjson::Value *req = Reader::member(*search, "require"); req && req->IsArray())
                for (const auto &n : req->GetArray())
                    merged.require.push_back(int(Reader::count(&n).value_or(0)));
            const auto rank = rankingFromName(
                QString::fromStdString(Reader::text(Reader::member(*search, "rank")).value_or(std::string())));
            if (!rank)
                return refuse(QStringLiteral("'%1' names no known ranking").arg(path));
            merged.ranking = *rank;
            merged.top = Reader::count(Reader::member(*search, "top")).value_or(0);
            merged.budget = Reader::count(Reader::member(*search, "budget")).value_or(0);
            merged.limit = QString::fromStdString(Reader::text(Reader::member(*search, "limit")).value_or(std::string()));
            merged.deposit = QString::fromStdString(Reader::text(Reader::member(*search, "deposit")).value_or(std::string()));
            merged.combinations = Reader::count(Reader::member(doc, "combinations")).value_or(0);
        } else {
            if (*search != *Reader::member(docs[0], "search")
                || Reader::count(Reader::member(doc, "combinations")) != merged.combinations)
                return refuse(QStringLiteral("'%1' is of another search than '%2'").arg(path, files[0]));
            if (int(*count) != shardCount)
                return refuse(QStringLiteral("'%1' is one of %2 shards, '%3' one of %4")
                                  .arg(path)
                                  .arg(*count)
                                  .arg(files[0])
                                  .arg(shardCount));
        }
        if (const auto seen = byIndex.find(int(*index)); seen != byIndex.end())
            return refuse(QStringLiteral("shard %1/%2 is given twice: '%3' and '%4'")
                              .arg(*index)
                              .arg(*count)
                              .arg(seen->second, path));
        byIndex[int(*index)] = path;
        merged.evaluated += Reader::count(Reader::member(doc, "evaluated")).value_or(0);
        for (const auto &v : results->GetArray()) {
            auto r = reader.result(v, merged.reports.size());
            if (!r)
                return refuse(QStringLiteral("'%1' holds a result that cannot be read").arg(path));
            all.push_back(std::move(*r));
        }
    }
    for (int i = 1; i <= shardCount; ++i)
        if (!byIndex.count(i))
            return refuse(QStringLiteral("shard %1/%2 is missing").arg(i).arg(shardCount));
    merged.results = mergeRankings(std::move(all), merged.ranking, std::size_t(merged.top));
    return written(writeDocument(merged, format));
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
