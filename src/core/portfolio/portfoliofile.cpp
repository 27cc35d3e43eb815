/*
 * Writes a portfolio as JSON and reads it back, with report paths kept relative to the file's
 * folder. Reading goes from the size check through the JSON parser to small member readers, which
 * return a fallback for what is absent and throw Damage for what is wrong. parsePortfolio catches
 * Damage in one place and rethrows it as a PlatformError that names the file. The member names in
 * portfolioJson and robustnessJson must match those in parsePortfolio, reportOf and robustnessOf,
 * as nothing else ties the two directions together.
 */
#include "portfolio/portfoliofile.h"

#include "base/errors.h"
#include "base/workcontrol.h"
#include "output/savefile.h"
#include "base/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr QLatin1StringView kFormat("quorvane-portfolio");
constexpr int kVersion = 1;
// Far above any real portfolio (a thousand reports take some 200 KB): a larger file is no
// portfolio and is not read into memory.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// Why a document cannot be a portfolio; the caller names the file.
struct Damage {
    QString what;
};

QString stringMember(const QJsonObject &o, QLatin1StringView name, const QString &fallback, const QString &where)
{
    // Absence and a wrong type differ: a member that is not there gives fallback, while one that
    // is there, even as null, must be a string. boolMember and numberMember follow the same rule.
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw Damage{QStringLiteral("%1«%2» должно быть строкой").arg(where, name)};
    return v.toString();
}

bool boolMember(const QJsonObject &o, QLatin1StringView name, bool fallback, const QString &where)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        throw Damage{QStringLiteral("%1«%2» должно быть true или false").arg(where, name)};
    return v.toBool();
}

double numberMember(const QJsonObject &o, QLatin1StringView name, double fallback, double lo, double hi,
                    const QString &where)
{
    // The fallback is returned before the range check, so a caller may pass one outside lo to hi,
    // as reportOf does with -1 for a size that is not there.
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < lo || v.toDouble() > hi)
        throw Damage{QStringLiteral("%1«%2» должно быть числом от %3 до %4").arg(where, name).arg(lo).arg(hi)};
    return v.toDouble();
}

int wholeMember(const QJsonObject &o, QLatin1StringView name, int fallback, int lo, int hi, const QString &where)
{
    // numberMember has already held d within lo to hi, which the callers choose well inside int,
    // so the cast cannot overflow. 5.0 passes and 5.5 is refused.
    const double d = numberMember(o, name, fallback, lo, hi, where);
    if (d != std::floor(d))
        throw Damage{QStringLiteral("%1«%2» должно быть целым числом").arg(where, name)};
    return int(d);
}

QJsonObject objectMember(const QJsonObject &o, QLatin1StringView name, const QString &where)
{
    // There is no fallback here: a missing member is damage too, so a caller for whom the object
    // is optional tests contains first.
    const QJsonValue v = o.value(name);
    if (!v.isObject())
        throw Damage{QStringLiteral("%1«%2» должно быть объектом").arg(where, name)};
    return v.toObject();
}

// Lines count from 1, as an editor shows them.
int lineAt(const QByteArray &json, qsizetype offset)
{
    return int(json.left(offset).count('\n')) + 1;
}

QJsonObject robustnessJson(const RobustnessSettings &s)
{
    // The rules are written with the challenge off as well, so they are still there when it is
    // turned on after a reload.
    QJsonObject challenge{{"enabled", s.challenge},
                          {"targetPercent", s.rules.targetPercent},
                          {"totalLossPercent", s.rules.totalLossPercent},
                          {"dailyLossPercent", s.rules.dailyLossPercent},
                          {"minTradingDays", s.rules.minTradingDays},
                          {"dayLimit", s.rules.dayLimit}};
    // The seed is a 64-bit number, beyond what a JSON number keeps exactly in most readers.
    return QJsonObject{{"runs", s.runs},
                       {"seed", QString::number(s.seed)},
                       {"skipPercent", s.skipPercent},
                       {"reorder", s.reorder},
                       {"resample", s.resample},
                       {"ruinLevel", s.ruinLevel},
                       {"challenge", challenge},
                       {"split", s.split}};
}

// Reading starts from the struct's defaults and passes them as the fallbacks, so a member left out
// keeps its default: without "runs" there are 1000, and without "challenge" it stays on with the
// default rules.
RobustnessSettings robustnessOf(const QJsonObject &o)
{
    const QString where = QStringLiteral("в «robustness» ");
    RobustnessSettings s;
    s.runs = wholeMember(o, QLatin1StringView("runs"), s.runs, 1, 1'000'000, where);
    const QString seed = stringMember(o, QLatin1StringView("seed"), QString::number(s.seed), where);
    // 2^64 - 1 has 20 digits, so longer texts are refused outright. Twenty nines pass this test
    // but overflow in toULongLong, which then clears ok. Checking the digits first keeps out signs
    // and spaces that the conversion would accept.
    bool ok = !seed.isEmpty() && seed.size() <= 20;
    for (QChar c : seed)
        ok = ok && c >= u'0' && c <= u'9';
    s.seed = ok ? seed.toULongLong(&ok) : 0;
    if (!ok)
        throw Damage{QStringLiteral("%1«seed» должно быть строкой из цифр, не «%2»").arg(where, seed)};
    s.skipPercent = numberMember(o, QLatin1StringView("skipPercent"), s.skipPercent, 0, 100, where);
    s.reorder = boolMember(o, QLatin1StringView("reorder"), s.reorder, where);
    s.resample = boolMember(o, QLatin1StringView("resample"), s.resample, where);
    s.ruinLevel = numberMember(o, QLatin1StringView("ruinLevel"), s.ruinLevel, -1e9, 1e9, where);
    if (o.contains(QLatin1StringView("challenge"))) {
        const QJsonObject c = objectMember(o, QLatin1StringView("challenge"), where);
        const QString in = QStringLiteral("в «challenge» ");
        s.challenge = boolMember(c, QLatin1StringView("enabled"), s.challenge, in);
        s.rules.targetPercent = numberMember(c, QLatin1StringView("targetPercent"), s.rules.targetPercent, 0, 100, in);
        s.rules.totalLossPercent = numberMember(c, QLatin1StringView("totalLossPercent"), s.rules.totalLossPercent, 0,
                                                100, in);
        s.rules.dailyLossPercent = numberMember(c, QLatin1StringView("dailyLossPercent"), s.rules.dailyLossPercent, 0,
                                                100, in);
        s.rules.minTradingDays = wholeMember(c, QLatin1StringView("minTradingDays"), s.rules.minTradingDays, 0, 100000,
                                             in);
        s.rules.dayLimit = wholeMember(c, QLatin1StringView("dayLimit"), s.rules.dayLimit, 0, 100000, in);
    }
    s.split = stringMember(o, QLatin1StringView("split"), s.split, where);
    return s;
}

PortfolioReport reportOf(const QJsonValue &v, int number, const QDir &folder)
{
    const QString where = QStringLiteral("в отчёте %1 ").arg(number);
    if (!v.isObject())
        throw Damage{QStringLiteral("отчёт %1 должен быть объектом").arg(number)};
    const QJsonObject o = v.toObject();
    PortfolioReport r;
    const QString path = stringMember(o, QLatin1StringView("path"), QString(), where);
    if (path.isEmpty())
        throw Damage{QStringLiteral("%1нет пути «path»").arg(where)};
    // An absolute path passes through absoluteFilePath unchanged and a relative one is joined to
    // folder; cleanPath then folds the dots, so "../x.htm" read from /a/b becomes /a/x.htm.
    r.path = QDir::cleanPath(folder.absoluteFilePath(QDir::fromNativeSeparators(path)));
    r.ticked = boolMember(o, QLatin1StringView("ticked"), true, where);
    const QString multiplier = stringMember(o, QLatin1StringView("multiplier"), QStringLiteral("1"), where);
    // The multiplier's own error is rethrown as Damage, so that the message gains the report's
    // number here and the file's name in parsePortfolio.
    try {
        r.multiplier = LotMultiplier::fromText(multiplier);
    } catch (const PlatformError &e) {
        throw Damage{QStringLiteral("%1множитель «%2»: %3").arg(where, multiplier, e.message())};
    }
    const bool hasSize = o.contains(QLatin1StringView("size"));
    const bool hasHash = o.contains(QLatin1StringView("sha256"));
    // One member without the other is damage. The hash is lowered before the check, so capitals
    // are accepted and stored as small letters. The size bound of 9e15 lies just under 2^53, about
    // 9.007e15, up to which a double holds whole numbers exactly.
    if (hasSize || hasHash) {
        FileFingerprint f;
        f.size = qint64(numberMember(o, QLatin1StringView("size"), -1, 0, 9e15, where));
        f.sha256 = stringMember(o, QLatin1StringView("sha256"), QString(), where).toLatin1().toLower();
        const bool hex = f.sha256.size() == 64 && std::all_of(f.sha256.begin(), f.sha256.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
        if (!hasSize || !hex)
            throw Damage{QStringLiteral("%1«size» и «sha256» (64 шестнадцатеричные цифры) идут вместе").arg(where)};
        r.fingerprint = f;
    }
    return r;
}

} // namespace

bool isPortfolioPath(const QString &path)
{
    // suffix is what follows the last dot, so "a.b.QVPORTFOLIO" is a portfolio path too.
    return QFileInfo(path).suffix().compare(kPortfolioSuffix, Qt::CaseInsensitive) == 0;
}

QByteArray portfolioJson(const Portfolio &portfolio, const QString &folder)
{
    const QDir dir(folder);
    QJsonArray reports;
    for (const PortfolioReport &r : portfolio.reports) {
        // A path with no relative form, such as one on another Windows drive, stays absolute.
        QJsonObject o{{"path", dir.relativeFilePath(r.path)},
                      {"ticked", r.ticked},
                      {"multiplier", r.multiplier.text()}};
        if (r.fingerprint) {
            o.insert(QLatin1StringView("size"), double(r.fingerprint->size));
            o.insert(QLatin1StringView("sha256"), QString::fromLatin1(r.fingerprint->sha256));
        }
        reports.append(o);
    }
    QJsonObject root{{"format", QString(kFormat)},
                     {"version", kVersion},
                     {"reports", reports},
                     {"limit", portfolio.limitText},
                     {"deposit", portfolio.depositText},
                     {"period", portfolio.period == Period::Day ? "day" : "month"}};
    if (portfolio.robustness)
        root.insert(QLatin1StringView("robustness"), robustnessJson(*portfolio.robustness));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Portfolio parsePortfolio(const QByteArray &json, const QString &folder, const QString &fileName)
{
    // Results gather in a local Portfolio, so a document that fails at its third report gives the
    // caller the exception and no half-filled portfolio.
    try {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError)
            throw Damage{
                QStringLiteral("это не JSON (строка %1: %2)").arg(lineAt(json, error.offset)).arg(error.errorString())};
        // This comes before the other members are looked at, so that foreign JSON is named as such
        // and not blamed for a missing list. A "format" that is not a string reads as empty and
        // fails too.
        if (!document.isObject() || document.object().value(QLatin1StringView("format")).toString() != kFormat)
            throw Damage{QStringLiteral("это не файл портфеля Quorvane (нет «\"format\": \"%1\"»)").arg(kFormat)};
        const QJsonObject root = document.object();
        const QJsonValue reports = root.value(QLatin1StringView("reports"));
        if (!reports.isArray())
            throw Damage{QStringLiteral("нет списка отчётов «reports»")};
        Portfolio p;
        const QDir dir(folder);
        int number = 0;
        for (const QJsonValue &v : reports.toArray())
            p.reports.push_back(reportOf(v, ++number, dir));
        const QString top;
        p.limitText = stringMember(root, QLatin1StringView("limit"), p.limitText, top);
        p.depositText = stringMember(root, QLatin1StringView("deposit"), p.depositText, top);
        const QString period = stringMember(root, QLatin1StringView("period"), QStringLiteral("day"), top);
        if (period != u"day" && period != u"month")
            throw Damage{QStringLiteral("«period» должно быть «day» или «month», не «%1»").arg(period)};
        p.period = period == u"day" ? Period::Day : Period::Month;
        if (root.contains(QLatin1StringView("robustness")))
            p.robustness = robustnessOf(objectMember(root, QLatin1StringView("robustness"), top));
        return p;
    } catch (const Damage &d) {
        throw PlatformError(QStringLiteral("Файл портфеля \"%1\" повреждён: %2").arg(fileName, d.what));
    }
}

std::optional<QString> savePortfolio(const QString &path, const Portfolio &portfolio)
{
    // Paths are taken relative to the folder being written to, so the file and reports beneath it
    // can be moved together and still find each other.
    return saveWholeFile(path, portfolioJson(portfolio, QFileInfo(path).absolutePath()));
}

Portfolio readPortfolio(const QString &path)
{
    const QFileInfo info(path);
    // The size is tested before reading, so an oversized file costs no memory. A path that is not
    // a file skips this test and is left to readRegularFile.
    if (info.isFile() && info.size() > kMaxFileSize)
        throw PlatformError(
            QStringLiteral("Файл портфеля \"%1\" повреждён: он слишком велик для файла портфеля (%2 байт)")
                .arg(QDir::toNativeSeparators(path))
                .arg(info.size()));
    const QByteArray json = readRegularFile(path);
    return parsePortfolio(json, info.absolutePath(), QDir::toNativeSeparators(path));
}

} // namespace qv
