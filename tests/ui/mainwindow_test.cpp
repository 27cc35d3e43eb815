/*
 * Drives the application's windows as a user would: loads reports, presses buttons by object name
 * and compares label texts, colours, table cells and chart points with literal values. The
 * WindowsTest fixture supplies the windows and helpers; nextFile is the path the open dialog hands
 * back, and errors collects the messages the program raises. For a computed result, addFixture
 * puts a report into the list, then Button3 fills the main and balance windows or Button5 draws
 * the frequency chart, and the labels are read afterwards. The expected amounts come from the
 * contents of the fixture reports, so editing a report means working them out again.
 */
#include "dealtablemodel.h"
#include "windowfixture.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

using namespace qv;

namespace {
// Object names are unique only within one window: Label10 and RzLabel2 occur in both lists, and
// Label3 is a value in the balance window but a fixed caption in the main one. A lookup therefore
// has to name the window as well.
const char *const kMainValueLabels[] = {"Label10", "Label15", "Label13", "RzLabel2", "Label2", "Label4", "Label11"};
const char *const kBalanceValueLabels[] = {"Label10", "Label16", "Label14", "Label3",
                                           "Label6",  "Label8",  "Label12", "RzLabel2"};
} // namespace

TEST_F(WindowsTest, StartUpShowsOnlyTheMainWindowInItsInitialState)
{
    EXPECT_TRUE(mainWindow().isVisible());
    EXPECT_FALSE(balanceWindow().isVisible());
    EXPECT_FALSE(aboutWindow().isVisible());
    EXPECT_FALSE(frequencyWindow().isVisible());
    EXPECT_EQ(mainWindow().windowTitle(), "Quorvane ");
    EXPECT_EQ(mainWindow().size(), QSize(682, 571));
    // Equal minimum and maximum sizes are what make the window impossible to resize, in line with
    // the absent maximize button.
    EXPECT_EQ(mainWindow().minimumSize(), mainWindow().maximumSize());
    EXPECT_FALSE(mainWindow().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(mainWindow().windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_TRUE(child<QRadioButton>(mainWindow(), "RzRadioButton1")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(mainWindow(), "RzRadioButton2")->isChecked());
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), "5");
    // The decimal separator is a comma. The same amount written with a point is rejected when the
    // result is computed.
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit2")->text(), "1000,00");
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button5")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button4")->isEnabled());
    for (const char *name : kMainValueLabels)
        EXPECT_EQ(text(mainWindow(), name), "0") << name;
    for (const char *name : kBalanceValueLabels)
        EXPECT_EQ(text(balanceWindow(), name), "0") << name;
}

TEST_F(WindowsTest, MainWindowControlsStandWhereTheLayoutPutsThem)
{
    // QWidget::geometry is relative to the parent, so the small offsets of the radio buttons are
    // measured inside RzGroupBox1. They fit its 176 by 30: 96 + 71 = 167 across and 12 + 15 = 27
    // down. A null caption means that only the geometry is compared.
    struct Control {
        const char *name;
        QRect geometry;
        const char *caption;
    } controls[] = {
        {"ListBox2", {8, 57, 184, 380}, nullptr},
        {"ListView1", {198, 27, 475, 410}, nullptr},
        {"Button2", {8, 438, 185, 27}, "Добавить тест"},
        {"Button1", {8, 471, 185, 25}, "Очистить все"},
        {"Button3", {8, 502, 185, 27}, "Сформировать результат"},
        {"Button5", {8, 535, 185, 25}, "Показать график частоты сделок"},
        {"Edit1", {576, 493, 64, 21}, nullptr},
        {"Edit2", {576, 518, 64, 21}, nullptr},
        {"RzGroupBox1", {208, 532, 176, 30}, nullptr},
        {"RzRadioButton1", {10, 12, 64, 15}, "Дневной"},
        {"RzRadioButton2", {96, 12, 71, 15}, "Месячный"},
        {"Button4", {644, 1, 30, 25}, "Information"},
    };
    for (const Control &c : controls) {
        QWidget *w = child(mainWindow(), c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        if (c.caption) {
            // Reading the caption through the "text" property lets one loop serve push buttons and
            // radio buttons without casting to either class.
            EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(c.caption)) << c.name;
        }
    }
    // Labels are compared by top left corner, text and weight; their size is left out of the
    // check.
    struct Caption {
        const char *name;
        QPoint at;
        const char *text;
        bool bold;
    } captions[] = {
        {"Label8", {13, 8}, "Список загружаемых файлов:", true},
        {"Label7", {13, 31}, "Имя файлов", false},
        {"Label5", {351, 8}, "Общии данные:", true},
        {"Label9", {207, 438}, "Общее количество сделок:", true},
        {"Label14", {208, 457}, "Убыточных сделок:", true},
        {"Label12", {208, 476}, "Прибыльных сделок:", true},
        {"RzLabel1", {208, 496}, "Просадка %", true},
        {"Label1", {455, 438}, "Общая прибыль:", true},
        {"Label3", {455, 457}, "Общий убыток:", true},
        {"Label6", {455, 476}, "Чистая прибыль:", true},
        {"Label16", {455, 495}, "Макс. Ордеров:", true},
        {"RzLabel3", {457, 521}, "Вирт. депозит:", true},
        {"Label10", {376, 438}, "0", true},
        {"Label11", {576, 476}, "0", true},
    };
    for (const Caption &c : captions) {
        auto *l = child<QLabel>(mainWindow(), c.name);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->pos(), c.at) << c.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(l->font().bold(), c.bold) << c.name;
    }
    auto *table = child<QTreeView>(mainWindow(), "ListView1");
    EXPECT_EQ(DealTableModel::columnCaptions(),
              (QStringList{"Дата", "№ Ордера", "№ Советника", "Объем", "Тип", "Прибыль"}));
    const int widths[] = {75, 85, 50, 50, 144};
    // The loop starts at column 1 and reads widths[c - 1], so 75 belongs to "№ Ордера" and 144 to
    // "Прибыль". The width of the date column is not compared.
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ(table->header()->sectionSize(c), widths[c - 1]) << c;
}

TEST_F(WindowsTest, TabOrderFollowsTheLayout)
{
    const char *order[] = {"Button2",        "Button3",        "Button1", "Button5",  "Button4", "ListView1",
                           "RzRadioButton1", "RzRadioButton2", "Edit1",   "ListBox2", "Edit2"};
    QStringList wanted;
    for (const char *name : order)
        wanted << QString::fromLatin1(name);
    QStringList chain;
    QWidget *w = child(mainWindow(), "Button2");
    // The focus chain is a ring through all widgets of the window, including ones that are not
    // listed here. Unlisted names are skipped and a repeated name is taken once, so what remains
    // is the relative order of the listed controls. The walk starts on Button2, which is also its
    // end mark, hence a do loop that steps before it tests.
    do {
        if (wanted.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != child(mainWindow(), "Button2"));
    EXPECT_EQ(chain, wanted);
}

TEST_F(WindowsTest, InformationShowsTheAboutWindowAndChartWindowsOnlyHide)
{
    click(mainWindow(), "Button4");
    EXPECT_TRUE(aboutWindow().isVisible());
    // A second press must leave the window open: the button shows it and does not toggle it.
    click(mainWindow(), "Button4");
    EXPECT_TRUE(aboutWindow().isVisible());

    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(balanceWindow().isVisible());
    const int points = balanceWindow().chart()->pointCount();
    EXPECT_GT(points, 0);
    // Closing only hides the window. The chart points and the labels are still there afterwards,
    // so their values are compared with those taken before the close.
    balanceWindow().close();
    EXPECT_FALSE(balanceWindow().isVisible());
    EXPECT_EQ(balanceWindow().chart()->pointCount(), points);
    EXPECT_EQ(text(balanceWindow(), "Label10"), "3");
    click(mainWindow(), "Button3");
    EXPECT_TRUE(balanceWindow().isVisible());
}

TEST_F(WindowsTest, AddingTestsNumbersTicksAndEnablesTheCommands)
{
    addFixture("report_cp1251.htm");
    addFixture("report_cp1251.htm");
    // The number in a caption is the position in the list, and loading a file that is already
    // there gives a second, separate entry.
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_cp1251.htm", "Тест №2- report_cp1251.htm"}));
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(mainWindow().testSet().count(), 2);
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button5")->isEnabled());

    // The same report twice combines its deals twice.
    click(mainWindow(), "Button3");
    // This report closes three deals, so loading it twice gives 3 + 3 = 6; nothing removes
    // duplicates.
    EXPECT_EQ(text(mainWindow(), "Label10"), "6");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    nextFile.clear(); // cancel
    click(mainWindow(), "Button2");
    EXPECT_EQ(mainWindow().testSet().count(), 2);
}

TEST_F(WindowsTest, ClearAllResetsOnlyWhatItShould)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    click(mainWindow(), "Button5");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // These figures are read before clearing because they must survive it. Compare with the six
    // labels further down, which go back to "0".
    const QString drawdown = text(mainWindow(), "RzLabel2");
    const QString balance = text(balanceWindow(), "Label3");
    const int bars = frequencyWindow().chart()->pointCount();
    // Without at least one bar, the later comparison would pass as 0 == 0 and prove nothing.
    ASSERT_GT(bars, 0);
    child<QLineEdit>(mainWindow(), "Edit1")->setText("3");

    // Changes the view of the chart first, so that the isAutomatic checks after clearing look at
    // axes that have been worked on.
    balanceWindow().chart()->zoomPercent(105);
    click(mainWindow(), "Button1");
    EXPECT_TRUE(checkListCaptions().isEmpty());
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 0);
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
    // Button5 stays enabled with an empty list, unlike Button3, because the closed deals of the
    // last computation are kept and can be drawn again.
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button5")->isEnabled());
    EXPECT_EQ(balanceWindow().chart()->pointCount(), 0);
    EXPECT_TRUE(balanceWindow().chart()->isAutomatic(Chart::Axis::Bottom));
    EXPECT_TRUE(balanceWindow().chart()->isAutomatic(Chart::Axis::Left));
    // RzLabel2 is the one value label of the main window missing here: it keeps the old drawdown.
    // The colours must return to black too, or a later "0" would still show in green or red.
    for (const char *name : {"Label4", "Label10", "Label15", "Label2", "Label13", "Label11"}) {
        EXPECT_EQ(text(mainWindow(), name), "0") << name;
        EXPECT_EQ(colour(mainWindow(), name), QColor(Qt::black)) << name;
    }
    EXPECT_EQ(text(mainWindow(), "RzLabel2"), drawdown);
    EXPECT_EQ(text(balanceWindow(), "Label3"), balance);
    EXPECT_EQ(frequencyWindow().chart()->pointCount(), bars);
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), "3");
    // Three deals and not six, although both Button3 and Button5 ran on the report: each
    // computation replaces the kept deals instead of adding to them.
    EXPECT_EQ(mainWindow().closedDeals()->size(), 3u);

    addFixture("report_utf8_bom.htm");
    // Numbering starts again from 1 after clearing.
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_utf8_bom.htm"}));
}

TEST_F(WindowsTest, DropAddsEveryLocalFileInOrder)
{
    QMimeData mime;
    // The web address in the middle is passed over without an error and without using up a number:
    // the two files after it become tests 2 and 3.
    mime.setUrls({QUrl::fromLocalFile(fixture("report_utf16le.htm")), QUrl("https://example.com/x.htm"),
                  QUrl::fromLocalFile(fixture("report_cp1251.htm")), QUrl::fromLocalFile(fixture("notes.txt"))});
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: the application routes drops only during a real drag.
    static_cast<QObject &>(mainWindow()).event(&drop);
    // The list is read only once the program is idle, so loading that continues after the drop
    // handler returns is included.
    waitForIdle();
    EXPECT_EQ(checkListCaptions(),
              (QStringList{"Тест №1- report_utf16le.htm", "Тест №2- report_cp1251.htm", "Тест №3- notes.txt"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // Any file is taken, whatever its name.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(fixture("notes.txt"))});
    QDropEvent second(QPointF(300, 200), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // QObject::event is public while QWidget redeclares it as protected, so the cast is what
    // allows the call. The function is virtual, so the window's own handling still runs.
    static_cast<QObject &>(mainWindow()).event(&second);
    waitForIdle();
    EXPECT_EQ(checkListCaptions().last(), "Тест №4- notes.txt");
}

TEST_F(WindowsTest, FileThatCannotBeOpenedChangesNothing)
{
    addFixture("report_cp1251.htm");
    const QString missing = fixture("no-such-report.htm");
    nextFile = missing;
    click(mainWindow(), "Button2");
    // Stops the test when no message came, since errors[0] would then be out of range.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Cannot open file \"" + missing + "\". No such file or directory.");
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_cp1251.htm"}));
    // The caption list and the test set are checked separately: a failed load must leave an entry
    // in neither.
    EXPECT_EQ(mainWindow().testSet().count(), 1);
    // The slot is free again: the next report takes number 2.
    addFixture("report_utf8_bom.htm");
    EXPECT_EQ(checkListCaptions().last(), "Тест №2- report_utf8_bom.htm");
}

TEST_F(WindowsTest, ResultFillsBothWindowsAndShowsTheBalanceChart)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(balanceWindow().isVisible());
    // Ten rows stand for five closed deals, twice the five rows that the frequency command lists
    // for the same two reports.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 10);
    EXPECT_EQ(balanceWindow().chart()->pointCount(), 5);
    // The chart starts from the first report's own deposit of 200.
    EXPECT_FLOAT_EQ(float(balanceWindow().chart()->point(0).value), 197.09f);

    const QColor green(0, 128, 0), red(255, 0, 0);
    // The amounts tie together: 80 - 108,41 = -28,41 net, and 1000 - 28,41 = 971,59 as the final
    // balance. The drawdown is measured from the deposit in Edit2, not from the 200 the chart
    // starts at: the balance peaks at 1000 + 17,09 + 60 = 1077,09, then loses 105,50, and 105,50 /
    // 1077,09 is 9,79491 percent. The first chart point is 200 - 2,91 = 197,09.
    struct Figure {
        QWidget *form;
        const char *name;
        const char *text;
        QColor colour;
    } figures[] = {
        {&mainWindow(), "Label10", "5", {}},
        {&mainWindow(), "Label13", "3", green},
        {&mainWindow(), "Label15", "2", red},
        {&mainWindow(), "RzLabel2", "9,79491", {}},
        {&mainWindow(), "Label2", "80$", green},
        {&mainWindow(), "Label4", "-108,41$", red},
        {&mainWindow(), "Label11", "-28,41$", red},
        {&balanceWindow(), "Label10", "5", {}},
        {&balanceWindow(), "Label14", "3", green},
        {&balanceWindow(), "Label16", "2", red},
        {&balanceWindow(), "RzLabel2", "9,79491", {}},
        {&balanceWindow(), "Label6", "80$", green},
        {&balanceWindow(), "Label8", "-108,41$", red},
        {&balanceWindow(), "Label12", "-28,41$", red},
        {&balanceWindow(), "Label3", "971,59$", green},
    };
    for (const Figure &f : figures) {
        EXPECT_EQ(text(*f.form, f.name), QString::fromUtf8(f.text)) << f.name;
        // A default-constructed QColor is invalid, so rows written with {} have their text
        // compared but not their colour.
        if (f.colour.isValid()) {
            EXPECT_EQ(colour(*f.form, f.name), f.colour) << f.name;
        }
    }
}

TEST_F(WindowsTest, ComputationErrorShowsTheBoxAndLeavesTheBalanceWindowClosed)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    // The first run opened the balance window. It has to be closed here, or the check that the
    // failed run does not open it would say nothing.
    balanceWindow().close();
    const QString before = text(mainWindow(), "Label2");
    child<QLineEdit>(mainWindow(), "Edit2")->setText("1000.00");
    click(mainWindow(), "Button3");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "'1000.00' is not a valid floating point value.");
    EXPECT_FALSE(balanceWindow().isVisible());
    // A computation that fails leaves the figures of the previous good run in place.
    EXPECT_EQ(text(mainWindow(), "Label2"), before);
}

TEST_F(WindowsTest, FiguresThatASecondRunDoesNotWriteKeepTheirText)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf16be.htm");
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    // Only the first report takes part in the first run: 20 profit less 2,91 loss gives the net
    // 17,09.
    list->item(1)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button3");
    ASSERT_EQ(text(mainWindow(), "Label2"), "20$");
    ASSERT_EQ(text(mainWindow(), "Label11"), "17,09$");
    // The second run closes one order at 0.00: no profit, loss or net profit to write.
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(text(mainWindow(), "Label10"), "1");
    // A deal closed at exactly 0.00 is counted as a profitable one, though it adds no profit
    // amount.
    EXPECT_EQ(text(mainWindow(), "Label13"), "1");
    EXPECT_EQ(text(mainWindow(), "RzLabel2"), "0");
    EXPECT_EQ(text(balanceWindow(), "Label3"), "1000$");
    // Labels are not blanked before a run. An amount the run has no value for keeps its previous
    // text and colour, so 20$, -2,91$ and 17,09$ still come from the first report beside counts
    // from the second.
    EXPECT_EQ(text(mainWindow(), "Label2"), "20$");
    EXPECT_EQ(colour(mainWindow(), "Label2"), QColor(0, 128, 0));
    EXPECT_EQ(text(mainWindow(), "Label4"), "-2,91$");
    EXPECT_EQ(text(balanceWindow(), "Label12"), "17,09$");
}

TEST_F(WindowsTest, FrequencyCommandListsKeptDealsAndDrawsBars)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    click(mainWindow(), "Button5");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(frequencyWindow().isVisible());
    EXPECT_FALSE(balanceWindow().isVisible());
    DealTableModel *table = mainWindow().dealTableModel();
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->index(0, 4).data().toString(), "s/l");
    // Table cells use a point as decimal separator, while the figures and chart labels use a
    // comma.
    EXPECT_EQ(table->index(4, 5).data().toString(), "-105.50");

    Chart *bars = frequencyWindow().chart();
    ASSERT_EQ(bars->pointCount(), 4);
    // A bar's value is the number of deals on that day and its label carries their summed profit.
    // Two deals fall on 2018.01.03, which is why five deals give four bars.
    EXPECT_EQ(bars->point(0), (ChartPoint{2, "2018.01.03\r\nПрибыль 9,49 $", Colour{0x00FFFF}}));
    EXPECT_EQ(bars->point(3), (ChartPoint{1, "2019.01.07\r\nПрибыль -105,5 $", Colour{0x0000FF}}));

    child<QRadioButton>(mainWindow(), "RzRadioButton2")->setChecked(true);
    click(mainWindow(), "Button5");
    ASSERT_EQ(bars->pointCount(), 3);
    // Grouped by month, the last two deals share a bar: 60 - 105,5 = -45,5. The space before the
    // year belongs to the expected label.
    EXPECT_EQ(bars->point(2), (ChartPoint{2, " 2019.01\r\nПрибыль -45,5 $", Colour{0x48BBFF}}));

    // With nothing ticked the deals of the last computation are drawn again.
    child<QListWidget>(mainWindow(), "ListBox2")->item(0)->setCheckState(Qt::Unchecked);
    child<QListWidget>(mainWindow(), "ListBox2")->item(1)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button5");
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(bars->pointCount(), 3);
    EXPECT_EQ(balanceWindow().chart()->pointCount(), 0);
}

TEST_F(WindowsTest, AboutLinkHighlightsAndOpensTheConfiguredAddress)
{
    QList<QUrl> opened;
    // The hook receives the address in place of a real browser, so the click can be checked
    // without leaving the test.
    AboutWindow::setOpenUrlHook([&](const QUrl &url) { opened << url; });
    click(mainWindow(), "Button4");
    auto *link = child<QLabel>(aboutWindow(), "Label3");
    EXPECT_EQ(link->text(), AboutWindow::shownSiteAddress());
    EXPECT_EQ(colour(aboutWindow(), "Label3"), QColor(0, 0, 255));
    EXPECT_EQ(text(aboutWindow(), "Label1"), "Quorvane 1.1");
    EXPECT_EQ(text(aboutWindow(), "Label2"), "Сайт программы:");
    EXPECT_EQ(aboutWindow().windowTitle(), "О программе ");

    QTest::mouseMove(link, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), link->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the move synchronously, so the colour can be read on the very next line.
    QApplication::sendEvent(link, &move);
    EXPECT_EQ(colour(aboutWindow(), "Label3"), QColor(255, 0, 0));
    // The pointer shape is read from the window and not from the link label.
    EXPECT_EQ(aboutWindow().cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(colour(aboutWindow(), "Label3"), QColor(0, 0, 255));
    EXPECT_EQ(aboutWindow().cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], AboutWindow::openedSiteAddress());
    // The text shown on the label and the address that is opened are two separate values; neither
    // can be derived from the other by the test.
    EXPECT_NE(opened[0].toString(), AboutWindow::shownSiteAddress());
    EXPECT_TRUE(aboutWindow().isVisible());

    click(aboutWindow(), "Button1");
    EXPECT_FALSE(aboutWindow().isVisible());
    // The hook holds a reference to the local list, so it is removed before that list goes out of
    // scope.
    AboutWindow::setOpenUrlHook(nullptr);
}
