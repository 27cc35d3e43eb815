/*
 * Drives the robustness tab of the analysis window end to end: it loads two reports, computes the
 * result, opens the analysis and starts runs from the tab's own buttons. The runs go through the
 * tab's job runner, which the main window's busy state does not cover, so the tests wait on
 * tab.jobs() before they read the view or the tables. What is checked is the published view on one
 * side and the texts, graphs and saved file made from it on the other. Expected amounts such as
 * 1009,69$ depend on the two fixtures that openTab() loads.
 */
#include "jobrunner.h"
#include "portfolioanalysiswindow.h"
#include "robustnesstab.h"
#include "tableexport.h"
#include "windowfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

using namespace qv;

namespace {

class RobustnessTest : public WindowsTest {
protected:
    void TearDown() override
    {
        // Cleared first because the hook may hold references to locals of a test body that has
        // already ended.
        setTableSaveHook(nullptr);
        WindowsTest::TearDown();
    }

    // Order matters: the reports are added, Button3 computes the result, and only then can
    // ButtonAnalysis open a window on it. Each test gets its tab from here, with no runs made yet.
    RobustnessTab &openTab()
    {
        addFixture("report_cp1251.htm");
        addFixture("batch/overlap.htm");
        child<QLineEdit>(mainWindow(), "Edit1")->setText(QStringLiteral("1"));
        click(mainWindow(), "Button3");
        click(mainWindow(), "ButtonAnalysis");
        PortfolioAnalysisWindow *w = mainWindow().analysisWindow();
        // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value, which a
        // function returning a reference cannot do.
        EXPECT_NE(w, nullptr);
        // The window's tabs are off while its own analysis runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isAnalysing(); }, 10000));
        auto *tabs = child<QTabWidget>(*w, "TabsAnalysis");
        auto *tab = child<RobustnessTab>(*w, "TabRobustness");
        EXPECT_EQ(tabs->tabText(tabs->indexOf(tab)), "Устойчивость");
        tabs->setCurrentWidget(tab);
        return *tab;
    }

    // Copies the texts, so a later change to the table does not alter a list taken earlier. Every
    // row needs an item in column c.
    static QStringList column(const QTableWidget *t, int c)
    {
        QStringList texts;
        for (int r = 0; r < t->rowCount(); ++r)
            texts << t->item(r, c)->text();
        return texts;
    }
};

} // namespace

TEST_F(RobustnessTest, RunsShowsTheFiguresAndACancelChangesNothing)
{
    RobustnessTab &tab = openTab();
    auto *run = child<QPushButton>(tab, "ButtonRun");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(child<QSpinBox>(tab, "SpinRuns")->value(), 1000);
    child<QSpinBox>(tab, "SpinRuns")->setValue(300);
    click(tab, "ButtonRun");
    tab.jobs().waitForJob();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    const RobustnessView *view = tab.view();
    ASSERT_NE(view, nullptr);
    // Aborted runs are counted apart from the finished ones, and the two together make up the
    // number asked for.
    EXPECT_EQ(view->summary.runs + view->summary.aborted, 300);
    EXPECT_TRUE(child<QLabel>(tab, "LabelRobustnessState")->text().startsWith("Прогонов: 300, прервано: 0"));

    auto *levels = child<QTableWidget>(tab, "TableLevels");
    ASSERT_EQ(levels->rowCount(), kRunFigureCount);
    for (int r = 0; r < levels->rowCount(); ++r)
        EXPECT_FALSE(levels->item(r, 0)->toolTip().isEmpty()) << r;
    // The real column is the plain result: the final balance the statistics show.
    EXPECT_EQ(levels->item(int(RunFigure::FinalBalance), 9)->text(), "1009,69$");
    auto *odds = child<QTableWidget>(tab, "TableOdds");
    ASSERT_EQ(odds->rowCount(), 8);
    EXPECT_EQ(odds->item(0, 0)->text(), "Вероятность разорения");
    EXPECT_EQ(odds->item(7, 0)->text(), "Реальный результат");
    EXPECT_EQ(odds->item(7, 1)->text(), "цель не достигнута");
    auto *fan = child<QCustomPlot>(tab, "PlotFan");
    EXPECT_EQ(fan->graphCount(), 6); // two bands of two lines, the median, the real balance
    // Graph 5 is the last one added, the real balance.
    EXPECT_EQ(fan->graph(5)->data()->size(), view->outcome.pathPoints + 1);
    for (const char *name : {"PlotDrawdownHistogram", "PlotProfitHistogram"}) {
        auto *plot = child<QCustomPlot>(tab, name);
        EXPECT_EQ(plot->plottableCount(), 1) << name;
        EXPECT_EQ(plot->itemCount(), 1) << name; // the real value's line
    }

    // A cancelled run leaves what is shown.
    const QStringList before = column(levels, 1);
    // A run this long is still going when the cancel click arrives; click() waits only for the
    // main window and so returns at once.
    child<QSpinBox>(tab, "SpinRuns")->setValue(1'000'000);
    click(tab, "ButtonRun");
    EXPECT_TRUE(child<QPushButton>(tab, "ButtonCancelRun")->isEnabled());
    click(tab, "ButtonCancelRun");
    tab.jobs().waitForJob();
    // Compares pointers: the cancelled run must not even replace the view object with an equal
    // one.
    EXPECT_EQ(tab.view(), view);
    EXPECT_EQ(column(levels, 1), before);
    EXPECT_TRUE(run->isEnabled());

    // A new result leaves the figures shown but says they belong to the last one.
    click(mainWindow(), "Button3");
    EXPECT_TRUE(child<QLabel>(tab, "LabelRobustnessState")->text().startsWith("Показаны прогоны прошлого результата"));
    // The new result sets off the analysis again, so that has to end before the tab is used
    // further.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindow().analysisWindow()->isAnalysing(); }, 10000));

    // The levels table saves through the one table save.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("levels.csv"));
    setTableSaveHook([&](QFileDialog &) { return TableSaveChoice{path, CsvDialect::SemicolonDecimalComma}; });
    click(tab, "ButtonSaveLevels");
    // The file is written as a job of the tab, so it is complete only after this wait.
    tab.jobs().waitForJob();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skips the three bytes of the UTF-8 byte order mark, so that the header comparison starts at
    // its first letter.
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
    // At least, not exactly: a line break at the end of the file makes split() add an empty last
    // element.
    ASSERT_GE(lines.size(), 1 + kRunFigureCount);
    EXPECT_TRUE(lines[0].startsWith("Показатель;50 %;75 %")) << lines[0].toStdString();
}

TEST_F(RobustnessTest, TheSameSeedShowsTheSameFigures)
{
    RobustnessTab &tab = openTab();
    child<QSpinBox>(tab, "SpinRuns")->setValue(200);
    child<QLineEdit>(tab, "EditSeed")->setText(QStringLiteral("42"));
    click(tab, "ButtonRun");
    tab.jobs().waitForJob();
    ASSERT_NE(tab.view(), nullptr);
    // A copy, since the second run publishes its own outcome and a reference would not keep the
    // first one for comparison.
    const std::vector<MonteCarloRun> first = tab.view()->outcome.runs;
    EXPECT_EQ(tab.settings().seed, 42u);
    click(tab, "ButtonRun");
    tab.jobs().waitForJob();
    EXPECT_EQ(tab.view()->outcome.runs, first);
}

TEST_F(RobustnessTest, SplitDateIsCheckedAndDividesTheResult)
{
    RobustnessTab &tab = openTab();
    child<QSpinBox>(tab, "SpinRuns")->setValue(20);
    child<QLineEdit>(tab, "EditSplit")->setText(QStringLiteral("2019.13.01"));
    click(tab, "ButtonRun");
    // The bad month 13 is refused before a job starts, so there is nothing to wait for and no view
    // appears.
    EXPECT_FALSE(tab.jobs().isBusy());
    EXPECT_EQ(tab.view(), nullptr);
    EXPECT_TRUE(child<QLabel>(tab, "LabelRobustnessState")->text().contains("ГГГГ.ММ.ДД"));

    child<QLineEdit>(tab, "EditSplit")->setText(QStringLiteral("2000.01.01"));
    click(tab, "ButtonRun");
    tab.jobs().waitForJob();
    ASSERT_NE(tab.view(), nullptr);
    auto *parts = child<QTableWidget>(tab, "TableSplit");
    ASSERT_EQ(parts->rowCount(), 3 + kRunFigureCount);
    EXPECT_EQ(parts->horizontalHeaderItem(1)->text(), "До 2000.01.01");
    // Every deal lies after the date: nothing before, the whole result after.
    EXPECT_EQ(parts->item(0, 1)->text(), "0");
    // Two rows stand above the figures, so a figure's row is 2 plus its enum value. With no deals
    // before the date the balance stays at its starting 1000,00, and the part after it carries the
    // whole gain of 9,69.
    EXPECT_EQ(parts->item(2 + int(RunFigure::FinalBalance), 1)->text(), "1000,00$");
    EXPECT_EQ(parts->item(2 + int(RunFigure::FinalBalance), 2)->text(), "1009,69$");
}
