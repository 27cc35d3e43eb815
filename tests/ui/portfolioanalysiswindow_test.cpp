/*
 * Exercises the portfolio analysis window on results computed in the main window. Tests load
 * reports, press Button3, open the window with ButtonAnalysis and wait for the analysis to finish
 * before they read its tables and plots. The window stays open across runs and must follow each
 * new computation, failure or clearing, while the main and balance windows keep what they show.
 * Saving a table goes through a hook that replaces the file dialog and a job that has to be
 * awaited before the file is read.
 */
#include "dealtablemodel.h"
#include "jobrunner.h"
#include "portfolioanalysiswindow.h"
#include "tableexport.h"
#include "windowfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

using namespace qv;

namespace {

// Adds the opening and awaiting of the analysis window, plus a snapshot of the other windows for
// comparisons.
class AnalysisWindowTest : public WindowsTest {
protected:
    void TearDown() override
    {
        // The hooks set by the tests refer to their local variables, so none may remain for the
        // next test.
        setTableSaveHook(nullptr);
        WindowsTest::TearDown();
    }

    // Opens the window from its button and waits until it shows the last run.
    PortfolioAnalysisWindow &openAnalysis()
    {
        click(mainWindow(), "ButtonAnalysis");
        PortfolioAnalysisWindow *w = mainWindow().analysisWindow();
        // EXPECT and not ASSERT, because the fatal form can be used only in functions that return
        // void.
        EXPECT_NE(w, nullptr);
        waitUntilShown(*w);
        return *w;
    }
    void waitUntilShown(PortfolioAnalysisWindow &w)
    {
        EXPECT_TRUE(w.isVisible());
        // qWaitFor keeps processing events while it waits, up to ten seconds, so the analysis can
        // finish and reach the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isAnalysing(); }, 10000));
    }
    void limit(const char *text) { child<QLineEdit>(mainWindow(), "Edit1")->setText(QString::fromLatin1(text)); }

    // Everything the windows of the result computation show, to compare before and after.
    QStringList shownByTheOtherWindows()
    {
        QStringList shown;
        for (const FigureLabel &l : figureLabels()) {
            // The form decides which window to search, since some label names occur in both. The
            // cast gives the two window types a common type for the conditional expression.
            QWidget &form = l.form == FormId::Form1 ? static_cast<QWidget &>(mainWindow()) : balanceWindow();
            // Two entries for each label, text and colour, so a change of colour alone is noticed
            // too.
            shown << text(form, l.name) << colour(form, l.name).name();
        }
        shown << QString::number(mainWindow().dealTableModel()->rowCount());
        shown << QString::number(balanceWindow().chart()->pointCount());
        return shown;
    }
};

} // namespace

TEST_F(AnalysisWindowTest, ButtonFollowsTheResultAndStandsInTheTopBand)
{
    auto *button = child<QPushButton>(mainWindow(), "ButtonAnalysis");
    EXPECT_EQ(button->geometry(), QRect(576, 1, 30, 25));
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_FALSE(button->isEnabled());
    addFixture("report_cp1251.htm");
    // A loaded report is not enough; the button waits for a computation and goes off again when
    // everything is cleared.
    EXPECT_FALSE(button->isEnabled());
    click(mainWindow(), "Button3");
    EXPECT_TRUE(button->isEnabled());
    click(mainWindow(), "Button1");
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(AnalysisWindowTest, ShowsStatisticsAndEachTestWithTheRefusedOpeningsMarked)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    // With only one order allowed at a time, some openings are refused. The first report then
    // closes two deals instead of its usual three.
    limit("1");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    PortfolioAnalysisWindow &w = openAnalysis();
    EXPECT_EQ(w.windowTitle(), "Анализ портфеля");
    auto *tabs = child<QTabWidget>(w, "TabsAnalysis");
    ASSERT_EQ(tabs->count(), 7);
    EXPECT_EQ(tabs->tabText(0), "Статистика");
    EXPECT_EQ(tabs->tabText(1), "По тестам");
    EXPECT_EQ(tabs->tabText(2), "Корреляция");
    EXPECT_EQ(tabs->tabText(3), "Баланс по тестам");
    EXPECT_EQ(tabs->tabText(4), "Просадки");
    EXPECT_EQ(tabs->tabText(5), "По месяцам");
    EXPECT_EQ(tabs->tabText(6), "Устойчивость");
    EXPECT_TRUE(tabs->isEnabled());

    // The eight figures of the computation, then every statistic, each with its tooltip.
    auto *stats = child<QTableWidget>(w, "TableStatistics");
    ASSERT_EQ(stats->rowCount(), 8 + kStatisticCount);
    QMap<QString, QString> values;
    for (int r = 0; r < stats->rowCount(); ++r) {
        EXPECT_FALSE(stats->item(r, 0)->toolTip().isEmpty()) << r;
        // Both cells of a row carry the same tooltip, so it appears over the name as well as the
        // value.
        EXPECT_EQ(stats->item(r, 1)->toolTip(), stats->item(r, 0)->toolTip()) << r;
        values[stats->item(r, 0)->text()] = stats->item(r, 1)->text();
    }
    EXPECT_EQ(values["Общее количество сделок"], "5");
    // The deposit of 1000 plus the net profits of the two tests: 1000 + 4,69 + 5,00 = 1009,69.
    EXPECT_EQ(values["Итог баланса"], "1009,69$");
    EXPECT_EQ(values["Закрытых сделок"], "5");
    EXPECT_EQ(values["Макс. просадка, $"], "40,00$");
    EXPECT_EQ(values["Наибольший убыток"], "-40,00$");

    auto *table = child<QTableView>(w, "TablePerTest");
    // This is the model the view displays, so its row numbers follow the sorting. The checks up to
    // the first sort rely on test order.
    const QAbstractItemModel *m = table->model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Файл");
    EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "Отклонено");
    EXPECT_EQ(m->index(1, 1).data().toString(), "overlap.htm");
    EXPECT_EQ(m->index(1, 4).data().toString(), "1");
    EXPECT_EQ(m->index(1, 4).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(200, 0, 0));
    // Sorting by net profit, largest first: test 2 (5,00$) before test 1 (4,69$).
    table->sortByColumn(6, Qt::DescendingOrder);
    EXPECT_EQ(m->index(0, 0).data().toString(), "2");
    EXPECT_EQ(m->index(0, 6).data().toString(), "5,00$");
    table->sortByColumn(6, Qt::AscendingOrder);
    EXPECT_EQ(m->index(0, 0).data().toString(), "1");
}

TEST_F(AnalysisWindowTest, ErrorPartWayGivesNoAnalysisButTheError)
{
    addFixture("report_cp1251.htm");
    // A deposit of zero makes the computation fail with a division by zero. The window can still
    // be opened afterwards and shows that error in place of an analysis.
    child<QLineEdit>(mainWindow(), "Edit2")->setText(QStringLiteral("0"));
    click(mainWindow(), "Button3");
    ASSERT_EQ(errors.size(), 1);
    PortfolioAnalysisWindow &w = openAnalysis();
    EXPECT_EQ(w.view(), nullptr);
    EXPECT_FALSE(child<QTabWidget>(w, "TabsAnalysis")->isEnabled());
    EXPECT_TRUE(text(w, "LabelState").contains("Floating point division by zero"))
        << text(w, "LabelState").toStdString();

    // A good run afterwards replaces the message with the analysis; clearing says there is none.
    child<QLineEdit>(mainWindow(), "Edit2")->setText(QStringLiteral("1000,00"));
    click(mainWindow(), "Button3");
    waitUntilShown(w);
    ASSERT_NE(w.view(), nullptr);
    EXPECT_FALSE(child<QLabel>(w, "LabelState")->isVisible());
    click(mainWindow(), "Button1");
    // view() is null whenever there is no analysis to show, so it is tested before use. The same
    // open window goes from error to analysis to empty.
    EXPECT_EQ(w.view(), nullptr);
    EXPECT_TRUE(text(w, "LabelState").contains("Результата нет"));
}

TEST_F(AnalysisWindowTest, OpeningTheAnalysisChangesNothingTheOtherWindowsShow)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    click(mainWindow(), "Button3");
    // Taken before the window is opened, so that opening it, the analysis and the zooming are all
    // covered by the comparison.
    const QStringList before = shownByTheOtherWindows();
    PortfolioAnalysisWindow &w = openAnalysis();
    ASSERT_NE(w.view(), nullptr);
    click(w, "ButtonZoomIn");
    click(w, "ButtonShowAll");
    EXPECT_EQ(shownByTheOtherWindows(), before);
    // The window follows the next computation: one test unticked, one row left.
    child<QListWidget>(mainWindow(), "ListBox2")->item(0)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button3");
    waitUntilShown(w);
    EXPECT_EQ(child<QTableView>(w, "TablePerTest")->model()->rowCount(), 1);
    // The remaining row keeps its number from the list, 2, and is not renumbered to 1.
    EXPECT_EQ(child<QTableView>(w, "TablePerTest")->model()->index(0, 0).data().toString(), "2");
}

TEST_F(AnalysisWindowTest, SavesThePerTestTableAndReportsAFailure)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    limit("1");
    click(mainWindow(), "Button3");
    PortfolioAnalysisWindow &w = openAnalysis();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tests.csv"));
    setTableSaveHook([&](QFileDialog &dialog) {
        // The choices offered by the dialog must be the list of CSV dialects.
        EXPECT_EQ(dialog.nameFilters(), csvDialectFilters());
        return TableSaveChoice{path, CsvDialect::SemicolonDecimalComma};
    });
    click(w, "ButtonSaveTable");
    // The file is written by a job, so it may be read only after the job has ended.
    w.jobs().waitForJob();
    EXPECT_TRUE(errors.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the three-byte UTF-8 mark, which mid(3) skips before decoding. Lines
    // end with a carriage return and a line feed.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Тест;Файл;Строк;Открыто;Отклонено;Закрыто;")))
        << lines[0].toStdString();
    // Decimal commas are the reason for semicolons between the fields, and amounts come without
    // the $ shown in the window. The net profit is 7,60 - 2,91 = 4,69.
    EXPECT_EQ(lines[1], "1;report_cp1251.htm;7;2;1;2;4,69;7,60;-2,91;2,91;48,40");

    setTableSaveHook([&](QFileDialog &) {
        // The folder does not exist, so opening the file for writing fails and the job has to
        // report it.
        return TableSaveChoice{dir.filePath(QStringLiteral("no/such/folder/t.csv")), CsvDialect::SemicolonDecimalComma};
    });
    click(w, "ButtonSaveTable");
    w.jobs().waitForJob();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Не удалось сохранить файл")) << errors[0].toStdString();
}

TEST_F(AnalysisWindowTest, HeatMapHoldsTheCorrelationsWithFlatTestsAsNoValue)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    click(mainWindow(), "Button3");
    PortfolioAnalysisWindow &w = openAnalysis();
    auto *plot = child<QCustomPlot>(w, "PlotCorrelation");
    auto *map = qobject_cast<QCPColorMap *>(plot->plottable(0));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->data()->keySize(), 2);
    const Correlation &c = w.view()->analysis.correlation;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const std::optional<double> r = c.at(std::size_t(i), std::size_t(j));
            // The column is the key and the row is the value, hence the swapped indices: row i,
            // column j of the matrix is cell (j, i). A pair without a correlation is held as NaN
            // and not as 0, which would read as uncorrelated.
            const double cell = map->data()->cell(j, i);
            if (r)
                EXPECT_DOUBLE_EQ(cell, *r);
            else
                EXPECT_TRUE(std::isnan(cell));
        }
    // The range is fixed and not fitted to the data, so a colour means the same correlation in
    // every result.
    EXPECT_EQ(map->dataRange(), QCPRange(-1, 1));
    EXPECT_NE(map->colorScale(), nullptr);

    // Each cell's value is written in it once the cells are large enough.
    w.resize(820, 560);
    // The correlation page has to be the current one for the plot to get its real size; the replot
    // then decides whether the texts fit.
    child<QTabWidget>(w, "TabsAnalysis")->setCurrentIndex(2);
    plot->replot();
    ASSERT_EQ(plot->itemCount(), 4);
    for (int k = 0; k < 4; ++k) {
        auto *item = qobject_cast<QCPItemText *>(plot->item(k));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->visible());
        const QPointF at = item->position->coords();
        // A text's position gives its cell: x is the column and y the row. Two tests make 2 x 2 =
        // 4 texts.
        EXPECT_EQ(item->text(), valueText(ValueKind::Ratio, c.at(std::size_t(at.y()), std::size_t(at.x()))));
    }
    plot->resize(110, 90);
    plot->replot();
    // At 110 by 90 pixels the cells are too small and the texts are hidden, not removed.
    EXPECT_FALSE(plot->item(0)->visible());
}

TEST_F(AnalysisWindowTest, LegendEntryTogglesItsLine)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    click(mainWindow(), "Button3");
    PortfolioAnalysisWindow &w = openAnalysis();
    w.resize(820, 560);
    child<QTabWidget>(w, "TabsAnalysis")->setCurrentIndex(3);
    auto *plot = child<QCustomPlot>(w, "PlotEquity");
    // One line for the whole portfolio, drawn thicker as graph 0, and one for each of the two
    // tests.
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_EQ(plot->graph(0)->name(), "Портфель");
    EXPECT_GT(plot->graph(0)->pen().widthF(), plot->graph(1)->pen().widthF());
    // Legend positions are worked out during a replot, so the rectangle of the entry is usable
    // only after one.
    plot->replot();
    QCPAbstractLegendItem *entry = plot->legend->item(1);
    ASSERT_NE(entry, nullptr);
    const QPoint at = entry->outerRect().center();
    QTest::mouseClick(plot, Qt::LeftButton, {}, at);
    EXPECT_FALSE(plot->graph(1)->visible());
    // The entry itself stays in the legend while its line is hidden, so the same point brings the
    // line back.
    QTest::mouseClick(plot, Qt::LeftButton, {}, at);
    EXPECT_TRUE(plot->graph(1)->visible());
}

TEST_F(AnalysisWindowTest, ShortcutOpensTheWindowOnceAResultExists)
{
    addFixture("report_cp1251.htm");
    mainWindow().activateWindow();
    // Qt delivers a window shortcut only to the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
    QTest::keyClick(&mainWindow(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // The analysis window is not created before it is first needed, so null shows that the
    // shortcut did nothing.
    EXPECT_EQ(mainWindow().analysisWindow(), nullptr);
    click(mainWindow(), "Button3");
    // Button3 brings up the balance window, which can take the activation, so the main window is
    // activated again.
    mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
    QTest::keyClick(&mainWindow(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(mainWindow().analysisWindow(), nullptr);
    EXPECT_TRUE(mainWindow().analysisWindow()->isVisible());
}

TEST_F(AnalysisWindowTest, NothingTickedSaysSo)
{
    addFixture("report_cp1251.htm");
    child<QListWidget>(mainWindow(), "ListBox2")->item(0)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button3");
    PortfolioAnalysisWindow &w = openAnalysis();
    EXPECT_EQ(w.view(), nullptr);
    // A run with nothing ticked has its own message, different from the one shown after clearing.
    EXPECT_TRUE(text(w, "LabelState").contains("Ни один тест не отмечен"));
}
