/*
 * Drives the portfolio search window through the real main window: reports are loaded by clicking,
 * the search is opened from there, and assertions read the widgets, the result list and the saved
 * files. A typical case loads four example reports, sets the size range, starts the search, waits
 * for it to finish and then compares the table with the results behind it. The search runs while
 * the event loop turns, so results must not be read before the wait returns. Test indices are
 * zero-based in the result structures and one-based in the texts shown, and the cases convert
 * between the two constantly.
 */
#include "../core/reportbuilder.h"
#include "analysis/outofsample.h"
#include "base/numconv.h"
#include "jobrunner.h"
#include "portfoliosearchwindow.h"
#include "search/portfoliosearch.h"
#include "tableexport.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace qv;

namespace {

// Adds to the shared window fixture what the search cases repeat: loading reports, opening the
// window, setting sizes and waiting.
class SearchWindowTest : public WindowsTest {
protected:
    void TearDown() override
    {
        // The hooks set below capture locals of the test body by reference. Clearing the hook here
        // keeps a later save from calling into variables that no longer exist.
        setTableSaveHook(nullptr);
        WindowsTest::TearDown();
    }

    // Loads four reports with one click per file, so the list order is the order written here and
    // the tests get indices 0 to 3. The expected counts below rest on four: 6 pairs, 4 triples, 4
    // singles.
    void addExamples()
    {
        for (const char *name :
             {"audusd_swing_months.htm", "eurusd_trend.htm", "gbpusd_scalper.htm", "usdchf_breakout.htm"}) {
            nextFile = QStringLiteral(QUORVANE_FIXTURES "/../../examples/") + QString::fromLatin1(name);
            click(mainWindow(), "Button2");
        }
    }
    // Opens the window by its Ctrl+P shortcut. Qt fires a shortcut only in an active window, hence
    // the activation and the wait before the key is sent.
    PortfolioSearchWindow &openSearch()
    {
        mainWindow().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
        QTest::keyClick(&mainWindow(), Qt::Key_P, Qt::ControlModifier);
        PortfolioSearchWindow *w = mainWindow().portfolioSearchWindow();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w && w->isVisible());
        return *w;
    }
    // Both bounds are inclusive: 2 to 3 over four tests means the 6 pairs and the 4 triples.
    void setSizes(PortfolioSearchWindow &w, int from, int to)
    {
        child<QSpinBox>(w, "SpinSizeTo")->setValue(to);
        child<QSpinBox>(w, "SpinSizeFrom")->setValue(from);
    }
    // Polls with events being processed, for at most 20 seconds. The extra round of events
    // afterwards lets updates still queued at that moment reach the widgets before they are read.
    // A timeout is recorded as a failure but does not stop the calling test.
    void waitForSearch(PortfolioSearchWindow &w)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isSearching(); }, 20000));
        QApplication::processEvents();
    }
    // Returns the ticked rows as ascending zero-based indices, the same form as the tests of a
    // CombinationResult, so the two can be compared directly.
    std::vector<int> tickedInMain()
    {
        std::vector<int> t;
        auto *list = child<QListWidget>(mainWindow(), "ListBox2");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                t.push_back(i);
        return t;
    }
    QString status(PortfolioSearchWindow &w) { return child<QLabel>(w, "LabelStatus")->text(); }
};

} // namespace

TEST_F(SearchWindowTest, ButtonShortcutAndMenuEntryOpenTheWindow)
{
    auto *button = child<QPushButton>(mainWindow(), "ButtonSearch");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(610, 1, 30, 25));
    EXPECT_FALSE(button->toolTip().isEmpty());
    // The four checks together pin the Tab order from Button4 through the three buttons to
    // ListView1. A widget inserted anywhere in between breaks one of them.
    EXPECT_EQ(child(mainWindow(), "Button4")->nextInFocusChain(), button);
    EXPECT_EQ(button->nextInFocusChain(), child(mainWindow(), "ButtonAnalysis"));
    EXPECT_EQ(child(mainWindow(), "ButtonAnalysis")->nextInFocusChain(), child(mainWindow(), "ButtonPortfolio"));
    EXPECT_EQ(child(mainWindow(), "ButtonPortfolio")->nextInFocusChain(), child(mainWindow(), "ListView1"));

    click(mainWindow(), "ButtonSearch");
    ASSERT_NE(mainWindow().portfolioSearchWindow(), nullptr);
    PortfolioSearchWindow &w = *mainWindow().portfolioSearchWindow();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Подбор портфеля");
    // No test loaded: a message, not an empty search.
    EXPECT_FALSE(child<QPushButton>(w, "ButtonFind")->isEnabled());
    EXPECT_TRUE(status(w).contains("Нет отмеченных тестов")) << status(w).toStdString();
    // Hidden after each way of opening, so that the next visibility check can pass only if the
    // next way really shows the window. The reference stays in use throughout: reopening has to
    // show this same window.
    w.hide();

    // The check list's menu: the two tick entries, the removal, the search, the lot multiplier.
    const QList<QAction *> menu = child(mainWindow(), "ListBox2")->actions();
    // Fatal on a mismatch because the entries are then read by index.
    ASSERT_EQ(menu.size(), 5);
    EXPECT_EQ(menu[2]->text(), "Удалить тест");
    EXPECT_EQ(menu[3]->text(), "Подбор портфеля…");
    EXPECT_EQ(menu[4]->text(), "Множитель лота…");
    menu[3]->trigger();
    EXPECT_TRUE(w.isVisible());
    w.hide();
    openSearch();
}

TEST_F(SearchWindowTest, OneTickedTestIsToldAndNotSearched)
{
    addExamples();
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    // Reports arrive ticked, so unticking from row 1 on leaves exactly the first one.
    for (int i = 1; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    PortfolioSearchWindow &w = openSearch();
    EXPECT_FALSE(child<QPushButton>(w, "ButtonFind")->isEnabled());
    EXPECT_TRUE(status(w).contains("Отмечен один тест")) << status(w).toStdString();
}

TEST_F(SearchWindowTest, SearchRanksAppliesAndSavesWhileTestSetCommandsWait)
{
    addExamples();
    // The value the search is run with. The field is changed to 7 before applying, and applying
    // must bring 3 back, since the figures in the row were computed with it.
    child<QLineEdit>(mainWindow(), "Edit1")->setText("3");
    PortfolioSearchWindow &w = openSearch();
    setSizes(w, 2, 3);
    click(w, "ButtonFind");
    // Until the search ends the test set cannot change.
    EXPECT_TRUE(w.isSearching());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button1")->isEnabled());
    EXPECT_FALSE(mainWindow().acceptDrops());
    waitForSearch(w);
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button1")->isEnabled());
    EXPECT_TRUE(mainWindow().acceptDrops());
    // Six pairs and four triples of four tests.
    ASSERT_EQ(w.results().size(), 6u + 4u);
    auto *table = child<QTableView>(w, "TableResults");
    EXPECT_EQ(table->model()->rowCount(), 10);
    // Column 1 lists the tests one-based and joined by a comma and a space: a result holding {0,
    // 2} reads "1, 3". The third number is added only when the best combination is a triple.
    EXPECT_EQ(table->model()->index(0, 1).data().toString(),
              QString::number(w.results()[0].tests[0] + 1) + ", " + QString::number(w.results()[0].tests[1] + 1)
                  + (w.results()[0].tests.size() > 2 ? ", " + QString::number(w.results()[0].tests[2] + 1)
                                                     : QString()));

    // Sorting by the deal count shows the fewest first; applying the selected row takes that one.
    table->sortByColumn(2, Qt::AscendingOrder);
    // Finds the smallest deal count independently of the table's own sorting. Only the count is
    // compared with row 0, so it does not matter which of several equal combinations comes first.
    std::size_t fewest = 0;
    for (std::size_t i = 1; i < w.results().size(); ++i)
        if (w.results()[i].deals() < w.results()[fewest].deals())
            fewest = i;
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QString::number(w.results()[fewest].deals()));

    child<QLineEdit>(mainWindow(), "Edit1")->setText("7");
    table->selectRow(0);
    // Column 0 holds the one-based position in results() and travels with its row when the table
    // is sorted. Subtracting 1 therefore finds the right result, whereas the row number on screen
    // would not.
    const int shownRow = table->model()->index(0, 0).data().toInt() - 1;
    const CombinationResult chosen = w.results()[std::size_t(shownRow)];
    click(w, "ButtonApply");
    EXPECT_EQ(tickedInMain(), std::vector<int>(chosen.tests.begin(), chosen.tests.end()));
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), "3");
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit2")->text(), "1000,00");
    EXPECT_TRUE(balanceWindow().isVisible());
    // The main window computes these figures itself from the ticks just applied. Matching labels
    // show that the search and the ordinary calculation agree on the same combination.
    EXPECT_EQ(text(mainWindow(), "Label10"), QString::number(chosen.deals()));
    EXPECT_EQ(text(mainWindow(), "Label13"), QString::number(chosen.profitable));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath("search.csv");
    // Both kinds of CSV, in the folder the last save went to.
    setTableSaveHook([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.nameFilters(), csvDialectFilters());
        return TableSaveChoice{path, CsvDialect::SemicolonDecimalComma};
    });
    click(w, "ButtonSave");
    // Saving runs as a job of the window, so the file may be read only after the job has ended.
    w.jobs().waitForJob();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The file opens with the three-byte UTF-8 mark, which is why decoding starts at byte 3.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // One header line and ten combinations.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("№;Тесты;Сделок;"))) << lines[0].toStdString();
    // The table is still sorted by deal count, and the first data line must carry the smallest
    // one: the file follows the order on screen, not that of results().
    EXPECT_TRUE(lines[1].contains(";" + QString::number(w.results()[fewest].deals()) + ";")) << lines[1].toStdString();

    const QString comma = dir.filePath("search-comma.csv");
    setTableSaveHook([&](QFileDialog &dialog) {
        // The second dialog has to start in the folder of the first save.
        EXPECT_EQ(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
        return TableSaveChoice{comma, CsvDialect::CommaDecimalPoint};
    });
    click(w, "ButtonSave");
    w.jobs().waitForJob();
    QFile commaFile(comma);
    ASSERT_TRUE(commaFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(commaFile.readAll().mid(3)).startsWith(QStringLiteral("№,Тесты,Сделок,")));

    setTableSaveHook([&](QFileDialog &) {
        // The folder does not exist, so the write fails. Exactly one error afterwards also shows
        // that the two earlier saves reported none.
        return TableSaveChoice{dir.filePath("no/such/folder/x.csv"), CsvDialect::SemicolonDecimalComma};
    });
    click(w, "ButtonSave");
    w.jobs().waitForJob();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удалось сохранить файл")) << errors[0].toStdString();
}

TEST_F(SearchWindowTest, ResultsOfAChangedTestSetCannotBeAppliedAndCancelKeepsWhatWasShown)
{
    addExamples();
    PortfolioSearchWindow &w = openSearch();
    setSizes(w, 2, 2);
    click(w, "ButtonFind");
    waitForSearch(w);
    ASSERT_EQ(w.results().size(), 6u);
    // A copy, because the next search works on the window's own list and the comparison needs the
    // state from before it.
    const std::vector<CombinationResult> before = w.results();

    // A cancelled search leaves the shown results as they were.
    setSizes(w, 1, 4);
    click(w, "ButtonFind");
    click(w, "ButtonCancel");
    waitForSearch(w);
    EXPECT_EQ(w.results(), before);
    EXPECT_EQ(status(w), "Поиск отменён.");
    EXPECT_TRUE(child<QPushButton>(w, "ButtonApply")->isEnabled());

    // Another report arrives: the old results no longer describe this test set.
    nextFile = QStringLiteral(QUORVANE_FIXTURES "/report_cp1251.htm");
    click(mainWindow(), "Button2");
    // Read after the new report has been added, since adding it changes the list. The ticks must
    // then survive the refused apply unchanged.
    const std::vector<int> ticks = tickedInMain();
    child<QTableView>(w, "TableResults")->selectRow(0);
    // Called directly instead of clicking the button, because a click on a disabled button does
    // nothing. This way the refusal inside the method is tested as well.
    w.applySelected();
    EXPECT_EQ(tickedInMain(), ticks);
    EXPECT_FALSE(child<QPushButton>(w, "ButtonApply")->isEnabled());
    EXPECT_TRUE(status(w).contains("Набор тестов изменился")) << status(w).toStdString();
    // A successful apply brings the balance window up, so its absence confirms that nothing was
    // calculated.
    EXPECT_FALSE(balanceWindow().isVisible());
}

TEST_F(SearchWindowTest, WindowGrowsKeepsTheRankingFigureInViewAndSortsBestFirst)
{
    addExamples();
    PortfolioSearchWindow &w = openSearch();
    auto *table = child<QTableView>(w, "TableResults");
    QHeaderView *header = table->horizontalHeader();
    // Resizable from its first size, the table taking what it gains.
    EXPECT_EQ(w.minimumSize(), QSize(760, 560));
    EXPECT_GT(w.maximumWidth(), 760);
    const QSize tableBefore = table->size();
    w.resize(1000, 700);
    QApplication::processEvents();
    // The window grows from 760 by 560 to 1000 by 700, and the table must receive the full gain of
    // 240 by 140.
    EXPECT_EQ(table->size(), tableBefore + QSize(240, 140));
    // In Qt right() is left plus width minus 1. A value of 991 in a window 1000 wide leaves 8
    // pixels free, so the button has moved along with the right edge.
    EXPECT_EQ(child<QPushButton>(w, "ButtonApply")->geometry().right(), 1000 - 9);

    // Headers whole, each with a tooltip; the columns of a split date wait hidden.
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        const QString caption = table->model()->headerData(c, Qt::Horizontal).toString();
        if (!table->isColumnHidden(c))
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(caption)) << caption.toStdString();
        else
            EXPECT_TRUE(caption.startsWith(QStringLiteral("После: "))) << caption.toStdString();
        EXPECT_FALSE(table->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << c;
    }

    // Pairs a ranking caption with the logical column of its figure. Moving a header section
    // changes only its visual position, so logical numbers stay valid between the rounds.
    struct Case {
        const char *ranking;
        int column; // of its figure
    } cases[] = {{"Чистая прибыль", 7}, {"Просадка % (меньше лучше)", 9}, {"Фактор восстановления", 11}};
    setSizes(w, 1, 2);
    for (const Case &c : cases) {
        auto *rank = child<QComboBox>(w, "ComboRank");
        rank->setCurrentIndex(rank->findText(QString::fromUtf8(c.ranking)));
        click(w, "ButtonFind");
        waitForSearch(w);
        ASSERT_EQ(w.results().size(), 4u + 6u);
        // The ranking figure is moved to visual position 2, right behind the row number and the
        // test list, which keep their places whatever the ranking.
        EXPECT_EQ(header->visualIndex(c.column), 2) << c.ranking;
        EXPECT_EQ(header->logicalIndex(0), 0);
        EXPECT_EQ(header->logicalIndex(1), 1);
    }

    // A first click on a money or ratio column sorts from the best; on a drawdown from the smallest.
    struct Click {
        int column;
        bool highestFirst;
    } clicks[] = {{7, true}, {12, true}, {5, true}, {9, false}, {10, false}};
    for (const Click &c : clicks) {
        // Sorting by column 0 first makes the click below a first click on its column. Qt reverses
        // the order when the clicked section is already the sorted one, which would spoil the
        // check.
        table->sortByColumn(0, Qt::AscendingOrder);
        // The click needs a point inside the viewport, so the column is scrolled into view first.
        // The middle of the section is used because dragging near its borders resizes it.
        table->scrollTo(table->model()->index(0, c.column));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c.column) + header->sectionSize(c.column) / 2,
                                 header->height() / 2));
        EXPECT_EQ(header->sortIndicatorSection(), c.column);
        std::vector<double> shown;
        // The user role carries the raw number behind the formatted text. Figures that do not
        // exist are not finite numbers, so they are left out before the order is checked.
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (const QVariant v = table->model()->index(r, c.column).data(Qt::UserRole); std::isfinite(v.toDouble()))
                shown.push_back(v.toDouble());
        ASSERT_GE(shown.size(), 2u);
        // Reading backwards turns "highest first" into an ascending check: 9, 5, 5, 2 passes
        // because 2, 5, 5, 9 is sorted. Equal neighbours are allowed.
        if (c.highestFirst)
            EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << c.column;
        else
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << c.column;
        // A column of equal values would pass in either direction, so the ends must differ for the
        // order to mean anything.
        EXPECT_NE(shown.front(), shown.back()) << c.column;
    }
}

TEST_F(SearchWindowTest, SplitDateRanksOnThePartBeforeAndShowsThePartAfter)
{
    addExamples();
    PortfolioSearchWindow &w = openSearch();
    auto *table = child<QTableView>(w, "TableResults");
    auto *model = table->model();
    // Looks a column up by its caption and gives -1 when there is none, so a new or moved column
    // does not disturb the test.
    const auto column = [&](const char *caption) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(caption))
                return c;
        return -1;
    };
    const int afterNet = column("После: чистая прибыль");
    ASSERT_GE(afterNet, 0);
    EXPECT_TRUE(table->isColumnHidden(afterNet));

    setSizes(w, 2, 2);
    auto *split = child<QLineEdit>(w, "EditSplit");
    // Day-first order is refused before any search starts, and the status quotes the text as
    // typed.
    split->setText("10.01.2018");
    click(w, "ButtonFind");
    EXPECT_FALSE(w.isSearching());
    EXPECT_EQ(status(w), "Дата «10.01.2018» не читается: нужна дата ГГГГ.ММ.ДД.");

    split->setText("2018.01.10");
    click(w, "ButtonFind");
    waitForSearch(w);
    EXPECT_FALSE(table->isColumnHidden(afterNet));
    EXPECT_GE(table->horizontalHeader()->sectionSize(afterNet),
              QFontMetrics(table->horizontalHeader()->font())
                  .horizontalAdvance(QStringLiteral("После: чистая прибыль")));
    ASSERT_EQ(model->rowCount(), 6);
    // Each row's figures are those of the search with the same date, the best first.
    const PortfolioSearch search(mainWindow().testSet(), "5", "1000,00", splitDate("2018.01.10"));
    // Holds the column of the recovery factor, which is compared by raw value at the end of the
    // loop.
    const int net = column("Фактор восстановления");
    for (int row = 0; row < model->rowCount(); ++row) {
        // Turns the shown list back into indices: "1, 3" becomes {0, 2}, the form evaluate()
        // takes.
        std::vector<std::int32_t> combo;
        for (const QString &n : model->index(row, 1).data().toString().split(QStringLiteral(", ")))
            combo.push_back(n.toInt() - 1);
        const CombinationResult r = search.evaluate(combo);
        ASSERT_TRUE(r.after);
        EXPECT_EQ(model->index(row, afterNet).data().toString(),
                  floatToStr((long double)*r.after->figures[RunFigure::NetProfit]));
        // A combination without a recovery factor carries minus infinity in the user role, which
        // puts it below any real value when sorting.
        EXPECT_EQ(model->index(row, net).data(Qt::UserRole).toDouble(), r.recoveryFactor.value_or(-INFINITY));
    }

    split->clear();
    click(w, "ButtonFind");
    waitForSearch(w);
    EXPECT_TRUE(table->isColumnHidden(afterNet));
}

// The core checks the request; the window words what it found, in Russian, and does not search.
TEST_F(SearchWindowTest, RequestProblemsOfTheCoreAreToldInTheWindowsWords)
{
    addExamples();
    PortfolioSearchWindow &w = openSearch();
    setSizes(w, 1, 2);
    auto *required = child<QListWidget>(w, "ListRequired");
    ASSERT_EQ(required->count(), 4);
    // Three required tests cannot fit into a combination of at most two, so the request is turned
    // down before the search starts.
    for (int i : {0, 2, 3})
        required->item(i)->setCheckState(Qt::Checked);
    click(w, "ButtonFind");
    EXPECT_FALSE(w.isSearching());
    EXPECT_EQ(status(w), "Обязательных тестов (3) больше, чем размер портфеля (до 2).");
    EXPECT_TRUE(w.results().empty());

    // Three required tests fit combinations of three.
    setSizes(w, 3, 3);
    click(w, "ButtonFind");
    waitForSearch(w);
    // Four triples exist, but three required tests leave only the one made of exactly them.
    ASSERT_EQ(w.results().size(), 1u);
    EXPECT_EQ(w.results()[0].tests, (std::vector<std::int32_t>{0, 2, 3}));

    using Kind = SearchRequestProblem::Kind;
    // Only the fields that matter to a kind are named; the others keep their defaults. The test
    // number is printed as given, 7 as "7", so unlike the indices in results it is already
    // one-based.
    struct Case {
        SearchRequestProblem problem;
        const char *text;
    } cases[] = {
        {{.kind = Kind::Sizes}, "Размер портфеля задан неверно: нужно 1 ≤ «от» ≤ «до»."},
        {{.kind = Kind::TooFewTicked, .size = 5, .ticked = 4},
         "Для портфеля из 5 тестов нужно столько же отмеченных, отмечено 4."},
        {{.kind = Kind::RequiredNotTicked, .test = 7}, "Обязательный тест 7 не отмечен в списке главного окна."},
        {{.kind = Kind::TooManyRequired, .size = 1, .required = 2},
         "Обязательных тестов (2) больше, чем размер портфеля (до 1)."},
        {{.kind = Kind::Shard}, "Часть поиска задана неверно: нужна часть I из N, где 1 ≤ I ≤ N."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PortfolioSearchWindow::requestProblemText(c.problem), QString::fromUtf8(c.text)) << c.text;
}

// Over 70 tests the sizes 30 and 31 hold more than 2^64 combinations: the heuristic runs and
// the status gives their count whole.
TEST_F(SearchWindowTest, ASpacePast64BitsIsSearchedByTheHeuristicAndItsCountToldWhole)
{
    using namespace testreports;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One order per report, each at its own minute, with profits of either sign.
    for (int k = 0; k < 70; ++k) {
        // Gives report k its own pair of minutes: the hour is 10 + k / 30, the minute 2 * (k % 30)
        // + m. Report 0 runs from 10:00 to 10:01 and report 69 from 12:18 to 12:19. The largest
        // minute is 59, so the times stay valid and no two orders overlap.
        const auto minute = [k](int m) {
            return QStringLiteral("2019.01.02 %1:%2").arg(10 + k / 30).arg(2 * (k % 30) + m, 2, 10, QChar(u'0'));
        };
        // The whole part (k * 37) % 23 - 9 lies between -9 and 13: report 0 loses 9.50, report 1
        // gains 5.50.
        const QString html = textOfLines({QStringLiteral("<html><body><table>"),
                                          depositLine(QStringLiteral("10000.00")),
                                          openRow(minute(0), QStringLiteral("buy"), QStringLiteral("1")),
                                          closeRow(minute(1), QStringLiteral("close"), QStringLiteral("1"),
                                                   QString::number((k * 37) % 23 - 9) + QStringLiteral(".50")),
                                          QStringLiteral("</table></body></html>")});
        QFile file(dir.filePath(QStringLiteral("r%1.htm").arg(k + 1)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBF" + html.toUtf8());
        // Queued for the single click below. The file object is destroyed at the end of each
        // round, which closes the file before the window reads it.
        nextFiles << file.fileName();
    }
    click(mainWindow(), "Button2");
    ASSERT_EQ(mainWindow().testSet().count(), 70);

    PortfolioSearchWindow &w = openSearch();
    setSizes(w, 30, 31);
    click(w, "ButtonFind");
    waitForSearch(w);
    // The number is C(70,30) + C(70,31), which equals C(71,31). Counted in 64 bits it would wrap
    // and the status would show something far smaller.
    const QString told = QStringLiteral("Эвристика (сочетаний 126764178842844806648 больше бюджета): проверено ");
    EXPECT_TRUE(status(w).startsWith(told)) << status(w).toStdString();
    // Without this the size checks in the loop would pass on an empty list.
    ASSERT_FALSE(w.results().empty());
    for (const CombinationResult &r : w.results()) {
        EXPECT_GE(r.tests.size(), 30u);
        EXPECT_LE(r.tests.size(), 31u);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}
