// Many reports at once: the multi-select dialog, the check list's menu, the command line and
// Qt's own Russian dialogs.
#include "commandline.h"
#include "dealtablemodel.h"
#include "translations.h"
#include "windowfixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

using namespace qv;

namespace {

// Finds one of the widget's own actions by object name. An unknown name is recorded as a failure
// and gives null, so callers must check the pointer before using it.
QAction *action(QWidget *widget, const char *name)
{
    for (QAction *a : widget->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    ADD_FAILURE() << "no action " << name;
    return nullptr;
}

} // namespace

TEST_F(WindowsTest, DialogAddsEverySelectedFileInOrderAndReportsTheOneThatFails)
{
    // One report is already loaded, so the files from the dialog have to continue the numbering at
    // 2.
    addFixture("report_cp1251.htm");
    const QString missing = fixture("no-such-report.htm");
    // The missing file sits in the middle to show that the rest are still added. It uses up no
    // number, and the report that is loaded already is accepted again as a test of its own.
    nextFiles = {fixture("report_utf8_bom.htm"), missing, fixture("report_utf16be.htm"), fixture("report_cp1251.htm")};
    click(mainWindow(), "Button2");

    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Cannot open file \"" + missing + "\". No such file or directory.");
    EXPECT_EQ(checkListCaptions(),
              (QStringList{"Тест №1- report_cp1251.htm", "Тест №2- report_utf8_bom.htm", "Тест №3- report_utf16be.htm",
                           "Тест №4- report_cp1251.htm"}));
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    for (int k = 0; k < list->count(); ++k)
        EXPECT_EQ(list->item(k)->checkState(), Qt::Checked) << k;
    EXPECT_EQ(mainWindow().testSet().count(), 4);
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button5")->isEnabled());

    // All four combine: twice the cp1251 report's three deals plus the others'.
    click(mainWindow(), "Button3");
    EXPECT_EQ(errors.size(), 1);
    // The table has two rows per deal: 6 for either copy of the cp1251 report, 4 and 2 for the
    // others, 18 together.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 2 * 6 + 4 + 2);
}

TEST_F(WindowsTest, OnlyUnreadableFilesChosenLeaveTheCommandsAsTheyWere)
{
    nextFiles = {fixture("missing-1.htm"), fixture("missing-2.htm")};
    click(mainWindow(), "Button2");
    // One message per file, and the two commands stay disabled because the set is still empty.
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(checkListCaptions().isEmpty());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button5")->isEnabled());
}

TEST_F(WindowsTest, OpenDialogIsQtsOwnTakesSeveralFilesAndOpensWhereTheLastAddWas)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(QFile::copy(fixture("report_cp1251.htm"), other.filePath("copy.htm")));

    // Records the folder each dialog opens in. Its size also tells the hook which call it is
    // serving.
    std::vector<QString> openedIn;
    MainWindow::setFileDialogHook([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.nameFilters(), QStringList{"(html, htm) (*.htm *.html)"});
        // Canonical paths on both sides, because the temporary folder may be reached through a
        // symbolic link and the plain strings would then differ.
        openedIn.push_back(QFileInfo(dialog.directory().absolutePath()).canonicalFilePath());
        // The first dialog picks the copy; an empty list stands for cancelling in the later ones.
        return openedIn.size() == 1 ? QStringList{other.filePath("copy.htm")} : QStringList{};
    });
    click(mainWindow(), "Button2");
    click(mainWindow(), "Button2"); // cancelled: nothing changes, the folder stays
    // The second dialog shows that the folder followed the add, this third one that cancelling did
    // not reset it.
    click(mainWindow(), "Button2");
    ASSERT_EQ(openedIn.size(), 3u);
    const QString otherFolder = QFileInfo(other.path()).canonicalFilePath();
    EXPECT_EQ(openedIn[1], otherFolder);
    EXPECT_EQ(openedIn[2], otherFolder);
    EXPECT_EQ(checkListCaptions(), QStringList{"Тест №1- copy.htm"});
}

TEST_F(WindowsTest, CheckListMenuTicksAndUnticksEveryTest)
{
    nextFiles = {fixture("report_cp1251.htm"), fixture("report_utf8_bom.htm"), fixture("report_utf16le.htm")};
    click(mainWindow(), "Button2");
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    ASSERT_EQ(list->count(), 3);
    // With this policy Qt builds the context menu from the widget's own actions, which is where
    // action() looks them up.
    EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction *checkAll = action(list, "checkAllAction");
    QAction *uncheckAll = action(list, "uncheckAllAction");
    ASSERT_TRUE(checkAll && uncheckAll);
    EXPECT_EQ(checkAll->text(), "Отметить все");
    EXPECT_EQ(uncheckAll->text(), "Снять все");

    // Starts from mixed ticks, so the command has to set a common state rather than flip each box.
    // The same is done below before ticking everything.
    list->item(1)->setCheckState(Qt::Unchecked);
    uncheckAll->trigger();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list->item(k)->checkState(), Qt::Unchecked) << k;
    // The result computation reads the ticks: nothing ticked, nothing in the table.
    click(mainWindow(), "Button3");
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 0);

    list->item(0)->setCheckState(Qt::Checked);
    checkAll->trigger();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list->item(k)->checkState(), Qt::Checked) << k;
    click(mainWindow(), "Button3");
    // Six rows from the cp1251 report and four from each of the other two.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 6 + 4 + 4);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST(CommandLine, ReportsInOrderOptionsAndTheEndOfOptions)
{
    // Arguments and the outcome expected from them. Reports keep their order and duplicates. After
    // "--" even "--help" is a report, and a lone "-" counts as one too. An unknown option is an
    // error, and the "3" behind it is not taken for a report.
    struct Case {
        QStringList args;
        QStringList reports;
        bool help;
        bool version;
        bool error;
    } cases[] = {
        {{}, {}, false, false, false},
        {{"b.htm", "a.htm", "b.htm"}, {"b.htm", "a.htm", "b.htm"}, false, false, false},
        {{"a.htm", "--", "-x.htm", "--help"}, {"a.htm", "-x.htm", "--help"}, false, false, false},
        {{"-"}, {"-"}, false, false, false},
        {{"a.htm", "--help"}, {"a.htm"}, true, false, false},
        {{"-h"}, {}, true, false, false},
        {{"--version"}, {}, false, true, false},
        {{"--limit", "3"}, {}, false, false, true},
    };
    for (const Case &c : cases) {
        const CommandLine parsed = parseCommandLine(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(parsed.reports, c.reports) << name;
        EXPECT_EQ(parsed.help, c.help) << name;
        EXPECT_EQ(parsed.version, c.version) << name;
        EXPECT_EQ(!parsed.error.isEmpty(), c.error) << name;
    }
    // The message has to name the offending option.
    EXPECT_TRUE(parseCommandLine({"--bad"}).error.contains("--bad"));
    EXPECT_TRUE(commandLineHelp().contains("[REPORT...]"));
}

TEST_F(WindowsTest, CommandLineReportsAreAddedInOrderAsAddsWould)
{
    const QString missing = fixture("missing.htm");
    // The separator itself must not turn up among the reports. The missing file does, since
    // parsing only sorts the arguments; the failure appears when the files are added.
    const CommandLine parsed = parseCommandLine(
        {fixture("report_utf16le.htm"), missing, "--", fixture("report_cp1251.htm")});
    ASSERT_TRUE(parsed.error.isEmpty());
    mainWindow().addReportFiles(parsed.reports);
    // Adding may still be under way when the call returns, so the list is read only once the
    // window is idle.
    waitForIdle();
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_utf16le.htm", "Тест №2- report_cp1251.htm"}));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Cannot open file \"" + missing + "\". No such file or directory.");
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
}

TEST(QtTranslations, QtsOwnDialogTextsSpeakRussian)
{
    ASSERT_TRUE(installQtTranslations()) << "qt6-translations-l10n is not installed";
    EXPECT_TRUE(installQtTranslations()); // once is enough; a second call keeps it
    // The first argument is the translation context. Context and source text must both match Qt's
    // catalogue, otherwise translate() gives back the English text.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Перейти к:");
}

TEST_F(WindowsTest, RemovedTestsLeaveTheRestNumberedAfreshWithTheirTicks)
{
    const char *names[] = {"report_cp1251.htm", "report_utf8_bom.htm", "report_utf16le.htm", "report_utf16be.htm"};
    nextFiles.clear();
    for (const char *n : names)
        nextFiles << fixture(n);
    click(mainWindow(), "Button2");
    nextFiles.clear();
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(1)->toolTip(), QDir::toNativeSeparators(QFileInfo(fixture(names[1])).absoluteFilePath()));
    // Marks the last report so that its tick can be followed to its new row after the removal.
    list->item(3)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button3");
    // Kept to show further down that removing tests leaves the displayed result alone.
    const int shownRows = mainWindow().dealTableModel()->rowCount();
    const QString shownDeals = text(mainWindow(), "Label10");

    QAction *remove = action(list, "removeTestAction");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Удалить тест");
    // Nothing selected: nothing goes.
    list->clearSelection();
    remove->trigger();
    EXPECT_EQ(list->count(), 4);

    list->item(0)->setSelected(true);
    // Rows 0 and 2 are not adjacent, so removing the first shifts the second. Rows 1 and 3 must
    // remain and be renumbered 1 and 2.
    list->item(2)->setSelected(true);
    remove->trigger();
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_utf8_bom.htm", "Тест №2- report_utf16be.htm"}));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    // The unticked state came along from old row 3; it belongs to the test, not to the row.
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(mainWindow().testSet().count(), 2);
    EXPECT_EQ(mainWindow().testSet().fileName(1), "report_utf16be.htm");
    // What is shown stays until the next command.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), shownRows);
    EXPECT_EQ(text(mainWindow(), "Label10"), shownDeals);

    // The next result is the one a fresh add of the rest would give: the UTF-8 report alone.
    click(mainWindow(), "Button3");
    // Only the UTF-8 report is still ticked. Its figures are saved and compared with those of a
    // set started afresh with that report alone, so any trace of the removed tests would show.
    const int restRows = mainWindow().dealTableModel()->rowCount();
    const QString restDeals = text(mainWindow(), "Label10");
    click(mainWindow(), "Button1");
    addFixture("report_utf8_bom.htm");
    click(mainWindow(), "Button3");
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), restRows);
    EXPECT_EQ(text(mainWindow(), "Label10"), restDeals);

    // Delete in the list removes the selected test too.
    mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
    list->setFocus();
    list->item(0)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(mainWindow().testSet().count(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(WindowsTest, DifferentAccountCurrenciesGetANoteUnderTheFigures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(fixture("mt5_netting_ru_utf8.htm"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // If the marker were absent, the replacement would change nothing and both reports would share
    // one currency, so the test stops here instead.
    ASSERT_TRUE(bytes.contains("<b>USD</b>"));
    bytes.replace("<b>USD</b>", "<b>EUR</b>");
    QFile euro(dir.filePath("eur.htm"));
    ASSERT_TRUE(euro.open(QIODevice::WriteOnly));
    euro.write(bytes);
    // Closing writes out what is still buffered; the window reads the file by name right
    // afterwards.
    euro.close();

    mainWindow().addReportFiles({fixture("mt5_hedging_en.htm"), euro.fileName()});
    waitForIdle();
    auto *note = child<QLabel>(mainWindow(), "currencyNote");
    // Adding reports is not enough to show the note; it appears with the calculation.
    // isVisibleTo() asks whether the label itself is hidden, regardless of whether the main window
    // is on screen.
    EXPECT_FALSE(note->isVisibleTo(&mainWindow()));
    click(mainWindow(), "Button3");
    EXPECT_TRUE(note->isVisibleTo(&mainWindow()));
    EXPECT_EQ(note->toolTip(), "Валюты счетов отчётов различаются (USD, EUR): суммы сложены без пересчёта.");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // With the euro report unticked, one currency is left in the sum. The note depends on the
    // ticked tests, not on the loaded ones, and is updated by the next calculation.
    child<QListWidget>(mainWindow(), "ListBox2")->item(1)->setCheckState(Qt::Unchecked);
    click(mainWindow(), "Button3");
    EXPECT_FALSE(note->isVisibleTo(&mainWindow()));
}
