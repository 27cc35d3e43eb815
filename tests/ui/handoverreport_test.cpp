/*
 * Checks the analysis report from the window's save button down to the bytes on disk, then the
 * command-line route to the same export. The fixture loads three reports, runs the analysis,
 * optionally a Monte Carlo, and saves through a hook that stands in for the file dialog. HTML
 * output is parsed as strict XML and boiled down to facts the tests compare; PDF output is read
 * back by separate poppler programs. The order is fixed: analysis first, then the robustness run,
 * then saving, since each step uses what the one before left in the window. The last tests need no
 * window and go through the parser and the exporter directly.
 */
#include "commandline.h"
#include "portfolioanalysiswindow.h"
#include "reportexport.h"
#include "robustnesstab.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace qv;

namespace {

// What a parse of the HTML found.
struct HtmlFacts {
    // Empty input also sets this, since the reader reports a premature end of document; a report
    // file that was never written therefore fails as malformed.
    QString error; // empty when well-formed
    QStringList sectionIds;
    QStringList externalReferences; // any src or href that is not an embedded picture or an anchor
    int pictures = 0;
    int brokenPictures = 0;
    QString text; // all character data
};

// Reads the HTML as XML, so a tag left open, such as a bare <br>, ends the parse with an error.
// The loop stops on an error as it does at the end, and the facts gathered up to there are kept.
HtmlFacts parseHtml(const QByteArray &html)
{
    HtmlFacts facts;
    QXmlStreamReader xml(html);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters())
            facts.text += xml.text();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // A heading without an id adds an empty string, which makes the comparison with the
        // expected ids fail instead of passing unnoticed.
        if (xml.name() == u"h2")
            facts.sectionIds << attributes.value(QStringLiteral("id")).toString();
        // These elements count as external by their mere presence, even with inline content and no
        // address; one that also has an href is recorded twice.
        if (xml.name() == u"link" || xml.name() == u"script" || xml.name() == u"iframe")
            facts.externalReferences << xml.name().toString();
        for (const QXmlStreamAttribute &a : attributes) {
            if (a.name() != u"src" && a.name() != u"href")
                continue;
            const QString value = a.value().toString();
            const QString prefix = QStringLiteral("data:image/png;base64,");
            if (value.startsWith(prefix)) {
                ++facts.pictures;
                QImage image;
                // The format is named so that only data that decodes as PNG passes. A picture that
                // decodes but is narrower than 100 pixels counts as broken too, which catches a
                // chart drawn at a token size.
                if (!image.loadFromData(QByteArray::fromBase64(value.mid(prefix.size()).toLatin1()), "PNG")
                    || image.width() < 100)
                    ++facts.brokenPictures;
            } else if (!value.startsWith(u'#')) {
                // Cut to 80 characters because the value goes into the failure message, and an
                // embedded picture of another type could be very long.
                facts.externalReferences << value.left(80);
            }
        }
    }
    if (xml.hasError())
        facts.error = QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
    return facts;
}

// Gives empty bytes for a file that cannot be opened, so the callers' own checks of the content
// report the failure.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Share of pixels that are not near white.
double inkShare(const QImage &image)
{
    // A null image has no pixels, and the division below would be 0/0.
    if (image.isNull())
        return 0;
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 200;
    // The product is taken in double, so a large image cannot overflow int.
    return double(ink) / (double(image.width()) * image.height());
}

class HandoverReportTest : public WindowsTest {
protected:
    void TearDown() override
    {
        // The hook is static and would otherwise stay set for the tests that run after this one.
        PortfolioAnalysisWindow::setReportSaveHook(nullptr);
        WindowsTest::TearDown();
    }

    // Loads the three reports, combines them and waits up to 30 seconds for the analysis view. It
    // returns a reference, so it can use only EXPECT: after a timeout the failure is recorded, but
    // the caller still gets the window.
    PortfolioAnalysisWindow &analysed()
    {
        addFixture("report_cp1251.htm");
        addFixture("batch/overlap.htm");
        addFixture("report_utf16le.htm");
        child<QLineEdit>(mainWindow(), "Edit1")->setText(QStringLiteral("2"));
        click(mainWindow(), "Button3");
        click(mainWindow(), "ButtonAnalysis");
        PortfolioAnalysisWindow *w = mainWindow().analysisWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isAnalysing() && w->view(); }, 30000));
        return *w;
    }

    // The 60 runs set here are the count the HTML test looks for in the text. An ASSERT that fails
    // here returns from this helper only; the calling test goes on.
    void runMonteCarlo(PortfolioAnalysisWindow &w)
    {
        RobustnessTab &tab = *w.robustnessTab();
        child<QSpinBox>(tab, "SpinRuns")->setValue(60);
        child<QLineEdit>(tab, "EditSplit")->setText(QStringLiteral("2018.01.10"));
        tab.start();
        tab.jobs().waitForJob();
        ASSERT_TRUE(tab.viewIsCurrent());
    }

    // Presses the real save button with the dialog answered by the hook, and returns once the job
    // is done, so the file can be read at once. The lambda holds a copy of the path because the
    // hook stays set after this function returns.
    QString save(PortfolioAnalysisWindow &w, const char *name)
    {
        const QString path = dir.path() + u'/' + QString::fromLatin1(name);
        PortfolioAnalysisWindow::setReportSaveHook([path](QFileDialog &) { return path; });
        QTest::mouseClick(child<QPushButton>(w, "ButtonSaveReport"), Qt::LeftButton);
        w.jobs().waitForJob();
        return path;
    }

    QTemporaryDir dir;
};

// In document order: the tests compare whole lists, so a section that moves fails them as one that
// is missing does.
const QStringList kAlways{"inputs",      "summary", "statistics", "per-test",
                          "correlation", "balance", "drawdowns",  "months"};

} // namespace

TEST_F(HandoverReportTest, TheHtmlIsWellFormedSelfContainedAndHoldsEverySection)
{
    PortfolioAnalysisWindow &w = analysed();
    runMonteCarlo(w);
    const HtmlFacts facts = parseHtml(readAll(save(w, "report.html")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.sectionIds, (kAlways + QStringList{"montecarlo", "challenge", "out-of-sample"}));
    EXPECT_TRUE(facts.externalReferences.isEmpty()) << facts.externalReferences.join(' ').toStdString();
    // Correlation, balance, underwater, the fan and the two histograms.
    EXPECT_EQ(facts.pictures, 6);
    EXPECT_EQ(facts.brokenPictures, 0);
    // The inputs and the tables as the window shows them.
    for (const char *shown : {"report_cp1251.htm", "overlap.htm", "report_utf16le.htm", "Макс. Ордеров", "1000,00",
                              "Чистая прибыль", "Фактор восстановления", "Челлендж пройден", "Прогонов: 60"})
        EXPECT_TRUE(facts.text.contains(QString::fromUtf8(shown))) << shown;
    // The header of the first month row is taken from the live table, so the report is compared
    // with what the window shows and not with a fixed text.
    const auto *months = w.findChild<QTableWidget *>(QStringLiteral("TableMonths"));
    ASSERT_NE(months, nullptr);
    EXPECT_TRUE(facts.text.contains(months->verticalHeaderItem(0)->text()));
}

TEST_F(HandoverReportTest, WithoutAMonteCarloItsSectionsAreLeftOutAndSaid)
{
    PortfolioAnalysisWindow &w = analysed();
    // The report is built without saving, which lets the section ids be compared directly as well
    // as through the HTML.
    const std::optional<HandoverReport> report = w.report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sectionIds(), kAlways);
    const HtmlFacts facts = parseHtml(report->html());
    EXPECT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_TRUE(facts.text.contains(QStringLiteral("не запускались")));
    // Half of the six pictures of the full report: the fan and the two histograms need Monte Carlo
    // results.
    EXPECT_EQ(facts.pictures, 3);
}

TEST_F(HandoverReportTest, ThePdfHasThePagesItLaidOutAndItsFirstPageRenders)
{
#if defined(Q_OS_WIN)
    GTEST_SKIP() << "the independent PDF reader (poppler-utils) is a Linux program";
#endif
    PortfolioAnalysisWindow &w = analysed();
    runMonteCarlo(w);
    int pages = 0;
    // This call is made for the page count; the file checked below comes from a second layout of
    // the same report, so the two must agree.
    w.report()->pdf(&pages);
    EXPECT_GE(pages, 3);
    const QString path = save(w, "report.pdf");
    ASSERT_TRUE(readAll(path).startsWith("%PDF-"));

    // Read back by an independent reader (poppler-utils, installed by the set-up).
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info.waitForFinished(60000)) << "pdfinfo did not run: is poppler-utils installed?";
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    // The line break after the number makes the match exact: with 3 pages, "Pages: 30" does not
    // pass.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("A4"))) << out.toStdString();

    QProcess render;
    // Renders page 1 only. With -singlefile the output is named page.png, without the page number
    // that pdftoppm otherwise appends.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"),
                  QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), path,
                  dir.path() + QStringLiteral("/page")});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page(dir.path() + QStringLiteral("/page.png"));
    ASSERT_FALSE(page.isNull());
    // A4 at 50 dpi, with text and tables on it.
    EXPECT_NEAR(page.width(), 413, 3);
    // 210 mm / 25.4 * 50 is 413.4 pixels and 297 mm / 25.4 * 50 is 584.6; the tolerance of 3
    // covers rounding.
    EXPECT_NEAR(page.height(), 585, 3);
    // Of about 241,600 pixels, more than some 2,400 must be dark, which a blank page cannot reach.
    EXPECT_GT(inkShare(page), 0.01);
}

TEST(ReportExport, TheCommandLineWritesTheReportWithItsOptionsOverThePortfolio)
{
    QTemporaryDir dir;
    // With its drive on Windows, where the portfolio's folder may be on another one.
    const QString fixtures = QFileInfo(QStringLiteral(QUORVANE_FIXTURES)).absoluteFilePath() + "/";
    Portfolio p;
    for (const char *name : {"report_cp1251.htm", "batch/overlap.htm"})
        p.reports.push_back({fixtures + QString::fromLatin1(name), true, LotMultiplier(), std::nullopt});
    p.reports[1].multiplier = LotMultiplier::fromText(u"2");
    p.limitText = QStringLiteral("4");
    RobustnessSettings r;
    // The command line below asks for a Monte Carlo without a count, so the 30 found in the report
    // must come from the saved portfolio.
    r.runs = 30;
    p.robustness = r;
    const QString file = dir.path() + QStringLiteral("/p.qvportfolio");
    // savePortfolio gives a value that tests false when the file was saved.
    ASSERT_FALSE(savePortfolio(file, p));

    const QString out = dir.path() + QStringLiteral("/r.html");
    const CommandLine c = parseCommandLine(
        {"--export-report", out, "--portfolio", file, "--deposit", "3000,00", "--montecarlo"});
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(exportReport(c), 0);
    const HtmlFacts facts = parseHtml(readAll(out));
    EXPECT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_TRUE(facts.sectionIds.contains("montecarlo"));
    EXPECT_TRUE(facts.text.contains("3000,00"));
    EXPECT_TRUE(facts.text.contains("Прогонов: 30"));
    // "3000,00" does not contain this text, so finding it would mean that a deposit of 1000,00 is
    // still in use somewhere.
    EXPECT_FALSE(facts.text.contains("1000,00"));
    EXPECT_TRUE(JobRunner::noThreadAlive("after the export"));

    // A report that cannot be loaded fails the export, and nothing is written.
    const QString missingOut = dir.path() + QStringLiteral("/missing.pdf");
    EXPECT_EQ(exportReport(parseCommandLine({"--export-report", missingOut, fixtures + "no such.htm"})), 1);
    EXPECT_FALSE(QFile::exists(missingOut));
    // The portfolio holds two reports, so there is no third to untick. Code 2 sets this apart from
    // the 1 of a report that fails to load.
    EXPECT_EQ(exportReport(parseCommandLine({"--export-report", missingOut, "--untick", "3", "--portfolio", file})), 2);
}

TEST(CommandLine, PortfolioFilesAndTheExportOptions)
{
    EXPECT_EQ(parseCommandLine({"a.qvportfolio"}).portfolio, "a.qvportfolio");
    EXPECT_TRUE(parseCommandLine({"a.qvportfolio"}).reports.isEmpty());
    // A portfolio and separate reports exclude each other, whether the portfolio is given bare, as
    // here, or by its option, as below.
    EXPECT_FALSE(parseCommandLine({"a.qvportfolio", "b.htm"}).error.isEmpty());
    EXPECT_FALSE(parseCommandLine({"--export-report", "r.html"}).error.isEmpty());
    EXPECT_FALSE(parseCommandLine({"--export-report", "r.html", "--portfolio", "p", "a.htm"}).error.isEmpty());
    // Options that shape the export are refused when no export is asked for.
    EXPECT_FALSE(parseCommandLine({"--montecarlo", "a.htm"}).error.isEmpty());
    // "-5" must be taken as the value of --limit although it begins with a dash.
    const CommandLine c = parseCommandLine({"--export-report", "r.pdf", "--limit", "-5", "--period", "month",
                                            "--untick", "2", "--weight", "1=2", "a.htm"});
    EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(c.changes.limit, "-5");
    EXPECT_EQ(c.changes.period, Period::Month);
    EXPECT_EQ(c.changes.untick, QStringList{"2"});
    EXPECT_EQ(c.changes.weights, QStringList{"1=2"});
    EXPECT_EQ(c.reports, QStringList{"a.htm"});
    EXPECT_FALSE(parseCommandLine({"--export-report", "r.pdf", "--period", "week", "a.htm"}).error.isEmpty());
    EXPECT_TRUE(asksForExport({"--export-report", "x"}));
    // After "--" the arguments are no longer options, so the same text is then an ordinary
    // argument.
    EXPECT_FALSE(asksForExport({"--", "--export-report"}));
}
