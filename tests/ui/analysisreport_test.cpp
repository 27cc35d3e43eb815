// The report to hand over is built from the analysis data: without any window it holds the
// figures of a known run, its tables are the ones the window shows, cell for cell, and the
// file the window saves is the one the data alone gives.
#include "analysisreport.h"
#include "portfolio/run.h"
#include "portfolioanalysiswindow.h"
#include "resultsteps.h"
#include "robustnesstab.h"
#include "windowfixture.h"

#include <QFile>
#include <QFont>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

using namespace qv;

namespace {

const QStringList kFixtures{"report_cp1251.htm", "batch/overlap.htm", "report_utf16le.htm"};

QString fixturePath(const QString &name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/") + name;
}

// The run of the fixtures with an order limit, computed and analysed as the windows would,
// but without them.
struct AnalysedRun {
    std::shared_ptr<const AnalysisInput> input;
    AnalysisView view;
};

AnalysedRun analysedWithoutWindows(const QStringList &names, const QString &limit)
{
    QStringList paths;
    for (const QString &name : names)
        paths << fixturePath(name);
    Portfolio p = portfolioOf(paths);
    p.limitText = limit;
    const RunLoad load = loadRun(p, true);
    EXPECT_TRUE(load.missing.empty());
    const ResultSteps steps = computeResultSteps(load.run, false, {});
    EXPECT_FALSE(steps.analysis->result->error);
    return {steps.analysis, analyseRun(*steps.analysis)};
}

// The cells of the HTML's tables as text, table by table, row by row (header cells too).
std::vector<std::vector<QStringList>> htmlTables(const QString &html)
{
    std::vector<std::vector<QStringList>> tables;
    static const QRegularExpression table(QStringLiteral("<table[^>]*>(.*?)</table>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<t[hd][^>]*>(.*?)</t[hd]>"));
    for (const QRegularExpressionMatch &t : table.globalMatch(html)) {
        std::vector<QStringList> &rows = tables.emplace_back();
        for (const QRegularExpressionMatch &r : row.globalMatch(t.captured(1))) {
            QStringList &cells = rows.emplace_back();
            for (const QRegularExpressionMatch &c : cell.globalMatch(r.captured(1)))
                cells << c.captured(1);
        }
    }
    return tables;
}

// The line naming when the report was made, which differs from save to save.
QByteArray withoutDate(QByteArray html)
{
    static const QRegularExpression made(QStringLiteral("Составлен \\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d "));
    return QString::fromUtf8(html).replace(made, QStringLiteral("Составлен (дата) ")).toUtf8();
}

// A model shows the table: the same headers, texts, alignment, colours and bold cells.
void expectShows(const QAbstractItemModel &model, const ReportTable &table, const char *name)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(model.columnCount(), table.header.size());
    ASSERT_EQ(std::size_t(model.rowCount()), table.rows.size());
    for (int c = 0; c < model.columnCount(); ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), table.header[c]) << c;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (!table.rowHeaders.isEmpty()) {
            EXPECT_EQ(model.headerData(r, Qt::Vertical).toString(), table.rowHeaders.value(r)) << r;
        }
        ASSERT_EQ(std::size_t(model.columnCount()), table.rows[std::size_t(r)].size()) << r;
        for (int c = 0; c < model.columnCount(); ++c) {
            const ReportCell &cell = table.rows[std::size_t(r)][std::size_t(c)];
            const QModelIndex at = model.index(r, c);
            EXPECT_EQ(at.data().toString(), cell.text) << r << ',' << c;
            EXPECT_EQ(at.data(Qt::TextAlignmentRole).toInt(), int(cell.alignment)) << r << ',' << c;
            const auto colour = [&](int role) {
                const QVariant v = at.data(role);
                return v.isValid() ? v.value<QBrush>().color() : QColor();
            };
            EXPECT_EQ(colour(Qt::BackgroundRole), cell.background) << r << ',' << c;
            EXPECT_EQ(colour(Qt::ForegroundRole), cell.foreground) << r << ',' << c;
            EXPECT_EQ(at.data(Qt::FontRole).value<QFont>().bold(), cell.bold) << r << ',' << c;
        }
    }
}

class AnalysisReportTest : public WindowsTest {
protected:
    void TearDown() override
    {
        PortfolioAnalysisWindow::setReportSaveHook(nullptr);
        WindowsTest::TearDown();
    }

    PortfolioAnalysisWindow &analysed(const QString &limit)
    {
        for (const QString &name : kFixtures)
            addFixture(name.toLatin1().constData());
        child<QLineEdit>(mainWindow(), "Edit1")->setText(limit);
        click(mainWindow(), "Button3");
        click(mainWindow(), "ButtonAnalysis");
        PortfolioAnalysisWindow *w = mainWindow().analysisWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isAnalysing() && w->view(); }, 30000));
        return *w;
    }
};

} // namespace

TEST(AnalysisReport, WithoutAWindowItHoldsTheFiguresOfTheRun)
{
    // The two reports of the window's per-test test, one order at a time.
    const AnalysedRun run = analysedWithoutWindows({"report_cp1251.htm", "batch/overlap.htm"}, QStringLiteral("1"));
    const QDateTime made(QDate(2024, 5, 6), QTime(7, 8));
    const HandoverReport report = analysisReport(*run.input, run.view, nullptr, {}, made);
    EXPECT_EQ(report.sectionIds(),
              (QStringList{"inputs", "summary", "statistics", "per-test", "correlation", "balance", "drawdowns",
                           "months"}));
    const QString html = QString::fromUtf8(report.html());
    EXPECT_TRUE(html.contains(QStringLiteral("Составлен 2024.05.06 07:08 программой")));
    EXPECT_TRUE(html.contains(QStringLiteral("не запускались")));
    // No chart was given: the balance and the underwater pictures, drawn from the data, only.
    EXPECT_EQ(html.count(QStringLiteral("data:image/png;base64,")), 2);

    const std::vector<std::vector<QStringList>> tables = htmlTables(html);
    ASSERT_EQ(tables.size(), 7u); // inputs twice, summary, statistics, per test, drawdowns, months
    EXPECT_EQ(tables[0][0], (QStringList{"Макс. Ордеров", "1"}));
    EXPECT_EQ(tables[0][2], (QStringList{"Отмечено тестов", "2 из 2"}));
    EXPECT_EQ(tables[1][2], (QStringList{"2", "overlap.htm", "да", "1"}));
    EXPECT_TRUE(std::count(tables[2].begin(), tables[2].end(), QStringList{"Итог баланса", "1009,69$"}));
    EXPECT_TRUE(std::count(tables[3].begin(), tables[3].end(), QStringList{"Макс. просадка, $", "40,00$"}));
    EXPECT_TRUE(std::count(tables[3].begin(), tables[3].end(), QStringList{"Наибольший убыток", "-40,00$"}));
    ASSERT_EQ(tables[4].size(), 3u);
    EXPECT_EQ(tables[4][1],
              (QStringList{"1", "report_cp1251.htm", "7", "2", "1", "2", "4,69$", "7,60$", "-2,91$", "2,91$",
                           "48,40%"}));
    EXPECT_EQ(tables[4][2][0], "2");
    EXPECT_EQ(tables[4][2][6], "5,00$");
    // The refused openings stand out as in the window.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<td style=\"background-color:#ffe0e0;color:#c80000;font-weight:bold;text-align:right\">1</td>")));
    // The deepest drawdown is «Просадка %», written with two decimals.
    ASSERT_GE(tables[5].size(), 2u);
    EXPECT_EQ(tables[5][1][4], fixedText(double(run.view.drawdowns.worst()[0].depthPercent), 2, DecimalMark::Comma));
    // A row per year, a column per month and the year's total.
    EXPECT_EQ(tables[6].size(), run.view.months.years.size() + 1);
    EXPECT_EQ(tables[6][0].size(), 14);
}

TEST_F(AnalysisReportTest, EveryTableIsTheOneTheWindowShows)
{
    PortfolioAnalysisWindow &w = analysed(QStringLiteral("2"));
    RobustnessTab &tab = *w.robustnessTab();
    child<QSpinBox>(tab, "SpinRuns")->setValue(40);
    child<QLineEdit>(tab, "EditSplit")->setText(QStringLiteral("2018.01.10"));
    tab.start();
    tab.jobs().waitForJob();
    ASSERT_TRUE(tab.viewIsCurrent());
    const AnalysisView &view = *w.view();
    const AnalysisInput &run = *mainWindow().lastRun();

    auto *statistics = child<QTableWidget>(w, "TableStatistics");
    std::vector<StatisticRow> rows = summaryRows(run.result->summary);
    for (const StatisticRow &row : statisticRows(view.analysis))
        rows.push_back(row);
    ASSERT_EQ(std::size_t(statistics->rowCount()), rows.size());
    for (int r = 0; r < statistics->rowCount(); ++r) {
        EXPECT_EQ(statistics->item(r, 0)->text(), rows[std::size_t(r)].caption) << r;
        EXPECT_EQ(statistics->item(r, 1)->text(), rows[std::size_t(r)].value) << r;
        EXPECT_EQ(statistics->item(r, 0)->toolTip(), rows[std::size_t(r)].description) << r;
    }
    expectShows(*child<QTableView>(w, "TablePerTest")->model(), perTestReportTable(view.analysis, run.fileNames),
                "per test");
    expectShows(*child<QTableWidget>(w, "TableDrawdowns")->model(), drawdownReportTable(view.drawdowns), "drawdowns");
    expectShows(*child<QTableWidget>(w, "TableMonths")->model(), monthReportTable(view.months), "months");
    expectShows(*child<QTableWidget>(tab, "TableLevels")->model(), levelReportTable(*tab.view()), "levels");
    expectShows(*child<QTableWidget>(tab, "TableOdds")->model(), oddsReportTable(*tab.view()), "odds");
    expectShows(*child<QTableWidget>(tab, "TableSplit")->model(), splitReportTable(*tab.view()), "split");
    // The run had what makes each table worth comparing.
    EXPECT_TRUE(tab.view()->summary.challenge);
    EXPECT_FALSE(tab.view()->parts.error);
    EXPECT_GE(child<QTableWidget>(w, "TableMonths")->rowCount(), 1);
    EXPECT_GE(child<QTableWidget>(w, "TableDrawdowns")->rowCount(), 1);
}

TEST_F(AnalysisReportTest, TheWindowSavesTheReportTheDataGive)
{
    PortfolioAnalysisWindow &w = analysed(QStringLiteral("2"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    PortfolioAnalysisWindow::setReportSaveHook([path](QFileDialog &) { return path; });
    click(w, "ButtonSaveReport");
    w.jobs().waitForJob();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));

    // The same reports loaded, computed and analysed again without the windows; only the heat
    // map is drawn by the window's chart.
    const AnalysedRun run = analysedWithoutWindows(kFixtures, QStringLiteral("2"));
    AnalysisCharts charts;
    auto *heatMap = child<QCustomPlot>(w, "PlotCorrelation");
    charts.correlation = [heatMap](int width, int height) { return chartPicture(*heatMap, width, height); };
    const QByteArray fromData =
        analysisReport(*run.input, run.view, nullptr, charts, QDateTime::currentDateTime()).html();
    const QByteArray fromWindow = saved.readAll();
    EXPECT_TRUE(fromWindow.contains("не запускались"));
    EXPECT_EQ(withoutDate(fromWindow), withoutDate(fromData));
}
