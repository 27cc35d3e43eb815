/*
 * Pins down how a portfolio is turned into JSON, saved, read back, and refused when it is damaged.
 * The tests share three helpers: one writes raw bytes to disk, one builds a fully filled
 * portfolio, and one turns a parse failure into its message. Data runs from a Portfolio through
 * portfolioJson or savePortfolio to parsePortfolio or readPortfolio, and the result is compared
 * with the original by equality. Report paths depend on the folder handed to these functions, so
 * the writing and the reading folder matter in each round trip. The closing tests cover the
 * fingerprint, the file extension and the conversion to simulation settings.
 */
#include "base/errors.h"
#include "portfolio/portfoliofile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// Returns void because the ASSERT macros leave a function with a bare return. A failure here
// therefore ends only this helper, and the calling test runs on. WriteOnly truncates, so a second
// call on the same path replaces the old bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The three reports cover a path below root with a fingerprint, a path with a space and default
// multiplier, and a path outside root. Most of the settings carry distinctive values, so that one
// lost or swapped in the JSON breaks the equality check.
Portfolio sample(const QString &root)
{
    Portfolio p;
    PortfolioReport a{root + QStringLiteral("/reports/a.htm"), true, LotMultiplier::fromText(u"1,5"),
                      FileFingerprint{3, QByteArray(64, 'a')}};
    PortfolioReport b{root + QStringLiteral("/b b.htm"), false, LotMultiplier(), std::nullopt};
    PortfolioReport c{root + QStringLiteral("/../outside/c.htm"), true, LotMultiplier::fromText(u"0,25"), std::nullopt};
    // A path that is read back comes out without the ".." step, so the sample must be cleaned too
    // or the two portfolios would differ in spelling alone.
    c.path = QDir::cleanPath(c.path);
    p.reports = {a, b, c};
    p.limitText = QStringLiteral(" 3x");
    p.depositText = QStringLiteral("5000,50");
    p.period = Period::Month;
    RobustnessSettings r;
    r.runs = 250;
    // This is 2^64 - 1, the largest seed. A JSON number kept as a double holds integers exactly
    // only up to 2^53, which is why the seed is expected as a string in the file.
    r.seed = 18446744073709551615ull;
    r.skipPercent = 12.5;
    r.reorder = true;
    r.ruinLevel = -20.25;
    r.challenge = false;
    r.rules.targetPercent = 8;
    r.rules.minTradingDays = 4;
    r.rules.dayLimit = 30;
    r.split = QStringLiteral("2018.06.01");
    p.robustness = r;
    return p;
}

// Gives a null string when the parse succeeds. The caller's check of the message prefix then
// fails, so wrongly accepted input does not pass unnoticed.
QString damageOf(const QByteArray &json)
{
    try {
        parsePortfolio(json, QStringLiteral("/tmp"), QStringLiteral("p.qvportfolio"));
    } catch (const PlatformError &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(PortfolioFile, RoundTripsEverySettingWithPathsRelativeToTheFile)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/set");
    const Portfolio p = sample(root);
    // The second argument is the folder the paths are made relative to, which is the folder the
    // file would lie in.
    const QByteArray json = portfolioJson(p, root);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QJsonArray reports = o.value(u"reports").toArray();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].toObject().value(u"path").toString(), QStringLiteral("reports/a.htm"));
    EXPECT_EQ(reports[1].toObject().value(u"path").toString(), QStringLiteral("b b.htm"));
    EXPECT_EQ(reports[2].toObject().value(u"path").toString(), QStringLiteral("../outside/c.htm"));
    EXPECT_EQ(reports[0].toObject().value(u"multiplier").toString(), QStringLiteral("1,5"));
    EXPECT_EQ(o.value(u"robustness").toObject().value(u"seed").toString(), QStringLiteral("18446744073709551615"));

    // The folder used for writing is passed again, so relative paths resolve to the ones in the
    // sample, the one outside root included.
    EXPECT_EQ(parsePortfolio(json, root, QStringLiteral("x")), p);
    // The same file read from another folder names the reports there.
    const Portfolio moved = parsePortfolio(json, QStringLiteral("/elsewhere/now"), QStringLiteral("x"));
    EXPECT_EQ(moved.reports[0].path, QStringLiteral("/elsewhere/now/reports/a.htm"));
    // The stored "../outside/c.htm" climbs out of "now" before it goes down, so "/elsewhere/now"
    // gives "/elsewhere/outside/c.htm".
    EXPECT_EQ(moved.reports[2].path, QStringLiteral("/elsewhere/outside/c.htm"));
}

TEST(PortfolioFile, SavesThroughATemporaryFileAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/my.qvportfolio");
    const Portfolio p = sample(dir.path());
    // An empty optional means success; on failure it holds the reason as text.
    EXPECT_FALSE(savePortfolio(path, p));
    EXPECT_EQ(readPortfolio(path), p);
    // The listing must hold the saved file alone, so a temporary file left behind by the save
    // would fail here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("my.qvportfolio")});
    // A folder that does not exist: the reason, and no file.
    const std::optional<QString> failed = savePortfolio(dir.path() + QStringLiteral("/no/such/x.qvportfolio"), p);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isEmpty());
}

TEST(PortfolioFile, MembersItDoesNotKnowAreIgnoredAndMissingOnesTakeTheDefaults)
{
    // Absolute on this system: on Windows a path needs its drive.
    const QString root = QDir::rootPath();
    // The literal is cut around the first path so that root can be spliced in. Where root is "/",
    // that path reads "/r/a.htm". The JSON mixes unknown members on three levels with a version
    // number of 7, and none of these may cause an error.
    const QByteArray json = R"({"format": "quorvane-portfolio", "version": 7, "colour": "blue",
        "reports": [{"path": ")"
        + (root + "r/a.htm").toUtf8() + R"(", "comment": {"x": [1, 2]}}, {"path": "b.htm", "ticked": false}],
        "robustness": {"runs": 10, "future": true}, "layout": [1, 2, 3]})";
    const Portfolio p = parsePortfolio(json, root + "base", QStringLiteral("x"));
    ASSERT_EQ(p.reports.size(), 2u);
    EXPECT_EQ(p.reports[0].path, root + "r/a.htm");
    EXPECT_TRUE(p.reports[0].ticked);
    EXPECT_TRUE(p.reports[0].multiplier.isOne());
    EXPECT_FALSE(p.reports[0].fingerprint);
    // Only the relative path is joined to the folder passed in; the absolute one above stays as
    // written.
    EXPECT_EQ(p.reports[1].path, root + "base/b.htm");
    EXPECT_FALSE(p.reports[1].ticked);
    EXPECT_EQ(p.limitText, QStringLiteral("5"));
    EXPECT_EQ(p.depositText, QStringLiteral("1000,00"));
    EXPECT_EQ(p.period, Period::Day);
    ASSERT_TRUE(p.robustness);
    EXPECT_EQ(p.robustness->runs, 10);
    // Comparing with a default object in which runs alone is changed checks all the settings that
    // were left out at once, including ones added later that take part in the equality.
    RobustnessSettings defaults;
    defaults.runs = 10;
    EXPECT_EQ(*p.robustness, defaults);
}

TEST(PortfolioFile, ADamagedFileIsOneErrorNamingWhatIsWrong)
{
    // Each row pairs a broken text with a fragment its message must contain. The rows go from text
    // that is not JSON, through a wrong top level and wrong reports, to single settings out of
    // range. Reports are counted from 1 in messages, so the second entry without a path is
    // reported as number 2.
    const struct {
        const char *json;
        const char *says;
    } cases[] = {
        {"", "это не JSON"},
        {"{\"format\": \"quorvane-portfolio\",\n \"reports\": [}", "строка 2"},
        {"[1, 2]", "это не файл портфеля Quorvane"},
        {R"({"reports": []})", "это не файл портфеля Quorvane"},
        {R"({"format": "quorvane-portfolio"})", "нет списка отчётов"},
        {R"({"format": "quorvane-portfolio", "reports": {}})", "нет списка отчётов"},
        {R"({"format": "quorvane-portfolio", "reports": [3]})", "отчёт 1 должен быть объектом"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a"}, {"ticked": true}]})", "в отчёте 2 нет пути"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": 5}]})", "«path» должно быть строкой"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a", "ticked": "yes"}]})", "«ticked»"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a", "multiplier": "1.5"}]})",
         "множитель «1.5»: '1.5' is not a valid floating point value"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a", "multiplier": "500"}]})", "множитель «500»"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a", "size": 5}]})", "«sha256»"},
        {R"({"format": "quorvane-portfolio", "reports": [{"path": "a", "size": 5, "sha256": "xyz"}]})", "«sha256»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "limit": 5})", "«limit» должно быть строкой"},
        {R"({"format": "quorvane-portfolio", "reports": [], "period": "week"})", "«period»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": 1})", "«robustness» должно быть объектом"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"runs": 0}})", "«runs»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"runs": 2.5}})", "целым"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"seed": "-1"}})", "«seed»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"seed": "99999999999999999999"}})",
         "«seed»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"skipPercent": 101}})", "«skipPercent»"},
        {R"({"format": "quorvane-portfolio", "reports": [], "robustness": {"challenge": {"dayLimit": -1}}})",
         "в «challenge» «dayLimit»"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const QString message = damageOf(QByteArray(c.json));
        // The prefix carries the name handed to the parser, not a path, and is the same for each
        // kind of damage.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Файл портфеля \"p.qvportfolio\" повреждён: ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    }
}

TEST(PortfolioFile, AFileThatCannotBeReadOrIsFarTooLargeIsRefused)
{
    QTemporaryDir dir;
    EXPECT_THROW(readPortfolio(dir.path() + QStringLiteral("/none.qvportfolio")), FileOpenError);
    // A folder exists but cannot be read as a file, and it must end in the same error type as a
    // missing file.
    EXPECT_THROW(readPortfolio(dir.path()), FileOpenError);
    const QString big = dir.path() + QStringLiteral("/big.qvportfolio");
    {
        // The inner block closes the file before it is read below.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file with resize gives 17 MiB without writing any content. The message must
        // name the size rather than complain about the JSON.
        ASSERT_TRUE(f.resize(17 * 1024 * 1024));
    }
    try {
        readPortfolio(big);
        FAIL();
    } catch (const PlatformError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("слишком велик"))) << e.message().toStdString();
    }
}

TEST(PortfolioFile, FingerprintIsTheSizeAndSha256OfTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/r.htm");
    writeFile(path, "abc");
    const FileFingerprint f = fingerprintFile(path);
    EXPECT_EQ(f.size, 3);
    // The well-known SHA-256 digest of "abc". The fingerprint holds it as 64 lower-case hex
    // characters, not as 32 raw bytes.
    EXPECT_EQ(f.sha256, QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The new content has the same length, so only the hash can tell the two files apart.
    writeFile(path, "abd");
    EXPECT_NE(fingerprintFile(path), f);
    EXPECT_THROW(fingerprintFile(dir.path() + QStringLiteral("/missing.htm")), FileOpenError);
}

TEST(PortfolioFile, RecognisedByItsExtensionInAnyCase)
{
    EXPECT_TRUE(isPortfolioPath(QStringLiteral("/a/b.qvportfolio")));
    EXPECT_TRUE(isPortfolioPath(QStringLiteral("B.QVPortfolio")));
    EXPECT_FALSE(isPortfolioPath(QStringLiteral("b.htm")));
    // Without a dot the word is the file's name and not its extension.
    EXPECT_FALSE(isPortfolioPath(QStringLiteral("qvportfolio")));
    EXPECT_FALSE(isPortfolioPath(QStringLiteral("b.qvportfolio.htm")));
}

TEST(PortfolioFile, RobustnessSettingsBecomeTheMonteCarloSettings)
{
    RobustnessSettings r;
    r.runs = 7;
    r.seed = 9;
    r.skipPercent = 25;
    r.resample = true;
    MonteCarloSettings s = r.monteCarlo();
    EXPECT_EQ(s.runs, 7);
    EXPECT_EQ(s.seed, 9u);
    // The settings hold a percentage and the simulation a probability, so 25 becomes 0.25.
    EXPECT_DOUBLE_EQ(s.skipProbability, 0.25);
    EXPECT_TRUE(s.resample);
    ASSERT_TRUE(s.challenge);
    // The challenge is on by default, since r never sets it. Its rules are then passed on
    // unchanged, and switching it off leaves the optional empty.
    EXPECT_EQ(*s.challenge, r.rules);
    r.challenge = false;
    EXPECT_FALSE(r.monteCarlo().challenge);
}
