// The loading and computing commands run on a worker: the window stays usable, shows its
// progress after a short delay, can be cancelled, and a cancel changes nothing shown.

#include "dealtablemodel.h"
#include "jobrunner.h"
#include "portfoliosearchwindow.h"
#include "progressstrip.h"
#include "windowfixture.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>
#include <QUrl>

#include <condition_variable>
#include <mutex>

namespace {

using namespace qv;

// Holds the worker at the start of each command's work while closed.
class Gate {
public:
    // Stops nothing that has already gone through pass(); a worker is held from its next pass()
    // on. That is why the tests close the gate before they start a command.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // The flag changes under the mutex, so a worker between testing it and going to sleep cannot
    // miss the change. The notification follows the inner block, so a woken worker does not find
    // the mutex still held here.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Returns at once while the gate is open and otherwise sleeps until open(). Passing does not
    // shut the gate again: one open() lets through the held worker and later ones until the next
    // close(). The predicate also covers spurious wakeups.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Open from the start, so a test that never calls close() runs its commands without being
    // held.
    bool m_open = true;
};

// Puts the gate into the main window's worker hook, so a test can freeze a command in mid-run,
// look at the window, then let the work finish. The usual order is close the gate, start the
// command, check, open the gate, wait.
class BackgroundCommands : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        // The hook captures this fixture and is called from the worker, so it must be gone before
        // the fixture is destroyed; TearDown() sees to that.
        MainWindow::setWorkerHook([this] { gate.pass(); });
    }
    void TearDown() override
    {
        // Has to come first: a test that stopped at a failed ASSERT may have left the gate closed,
        // and waiting for the command would then hang. The hook is removed after the wait, when
        // the command no longer needs it.
        gate.open();
        mainWindow().waitForCommand();
        MainWindow::setWorkerHook(nullptr);
        WindowsTest::TearDown();
    }

    // A click that does not wait for the command.
    void press(const char *button) { QTest::mouseClick(child<QPushButton>(mainWindow(), button), Qt::LeftButton); }

    // Everything a command shows, as text.
    QString shown()
    {
        // Flattens the check list, labels with their colours, deal table, chart points, window
        // visibility, number of kept deals and errors into one string. Two calls can then be
        // compared with a single EXPECT_EQ, and a difference in one of these parts fails it.
        QStringList s = checkListCaptions();
        for (QWidget *form : {static_cast<QWidget *>(&mainWindow()), static_cast<QWidget *>(&balanceWindow()),
                              static_cast<QWidget *>(&frequencyWindow())})
            for (const QLabel *l : form->findChildren<QLabel *>())
                s << l->objectName() + u' ' + l->text() + u' ' + l->palette().color(QPalette::WindowText).name();
        const QAbstractItemModel *table = child<QTreeView>(mainWindow(), "ListView1")->model();
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                s << table->index(r, c).data().toString();
        for (Chart *chart : {balanceWindow().chart(), frequencyWindow().chart()})
            for (int i = 0; i < chart->pointCount(); ++i)
                s << QString::number(chart->point(i).value) + u' ' + chart->point(i).label;
        s << QStringLiteral("balance window %1 frequency window %2")
                 .arg(balanceWindow().isVisible())
                 .arg(frequencyWindow().isVisible());
        // No kept deals at all and an empty set both read "kept 0" here.
        s << QStringLiteral("kept %1").arg(mainWindow().closedDeals() ? mainWindow().closedDeals()->size() : 0);
        // An error reported between two snapshots therefore makes them differ too.
        s << errors;
        return s.join(u'\n');
    }

    // Two reports combined and drawn; then the inputs changed, so a run that went through
    // would change what is shown.
    void showSomethingThenChangeTheInputs()
    {
        addFixture("report_cp1251.htm");
        addFixture("report_utf8_bom.htm");
        click(mainWindow(), "Button5");
        click(mainWindow(), "Button3");
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // With the first report unticked, a later result covers the second one alone.
        child<QListWidget>(mainWindow(), "ListBox2")->item(0)->setCheckState(Qt::Unchecked);
        child<QLineEdit>(mainWindow(), "Edit2")->setText(QStringLiteral("5000,00"));
        child<QRadioButton>(mainWindow(), "RzRadioButton2")->setChecked(true);
    }

    ProgressStrip *strip() { return child<ProgressStrip>(mainWindow(), "ProgressStrip"); }

    Gate gate;
};

const char *const commands[] = {"Button1", "Button2", "Button3", "Button5"};

TEST_F(BackgroundCommands, WhileWorkRunsOnlyTheCommandsThatChangeTheTestsOrComputeAreOff)
{
    addFixture("report_cp1251.htm");
    // This first run goes through the open gate and fills the balance window, whose chart is
    // zoomed below while the second run is held.
    click(mainWindow(), "Button3");

    gate.close();
    press("Button3");
    // An ASSERT, because the checks that follow mean nothing if no command is running.
    ASSERT_TRUE(mainWindow().isBusy());
    for (const char *name : commands)
        EXPECT_FALSE(child<QPushButton>(mainWindow(), name)->isEnabled()) << name;
    for (const char *name : {"Button4", "Edit1", "Edit2", "ListBox2", "RzRadioButton1", "ListView1"})
        EXPECT_TRUE(child(mainWindow(), name)->isEnabled()) << name;
    // A drop is one more way to add tests.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(fixture("report_utf8_bom.htm"))});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&mainWindow(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The chart windows keep working.
    const QCPRange before = balanceWindow().chart()->targetRange(Chart::Axis::Bottom);
    // This Button1 belongs to the balance window and is not the one in the commands list. Its
    // click has to narrow the range of the bottom axis.
    QTest::mouseClick(child<QPushButton>(balanceWindow(), "Button1"), Qt::LeftButton);
    EXPECT_LT(balanceWindow().chart()->targetRange(Chart::Axis::Bottom).size(), before.size());

    // Checked before the event loop is left to wait, while the strip's delay is still running.
    EXPECT_FALSE(strip()->isVisible());
    // The strip shows once the work has run for a moment; the work is held, so it does.
    EXPECT_TRUE(QTest::qWaitFor([this] { return strip()->isVisible(); }, 60000));
    EXPECT_EQ(child<QPushButton>(mainWindow(), "CancelButton")->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(mainWindow().isBusy());

    gate.open();
    // The gate must be open before this wait, or the held worker would never let the window become
    // idle.
    waitForIdle();
    EXPECT_FALSE(strip()->isVisible());
    for (const char *name : commands)
        EXPECT_TRUE(child<QPushButton>(mainWindow(), name)->isEnabled()) << name;
    EXPECT_EQ(text(mainWindow(), "Label10"), "3");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(BackgroundCommands, TheStripLiesInFreeSpaceOfTheMainWindow)
{
    const QRect r = strip()->geometry();
    EXPECT_TRUE(mainWindow().rect().contains(r));
    // Geometry is relative to the parent, so only direct children of the window can be compared
    // with the strip's rectangle.
    for (QWidget *w : mainWindow().findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // isHidden() is true for a widget that was itself hidden, not for one whose window is
        // merely not shown yet, so the check does not depend on the window being on screen.
        if (w == strip() || w->objectName() == "RzBackground1" || w->isHidden())
            continue;
        EXPECT_FALSE(w->geometry().intersects(r)) << w->objectName().toStdString();
    }
}

TEST_F(BackgroundCommands, InputsAreReadWhenTheCommandIsClicked)
{
    // The second round relies on the first having put back 1000,00 and the first radio button
    // before it ends.
    for (const char *button : {"Button3", "Button5"}) {
        SCOPED_TRACE(button);
        addFixture("report_cp1251.htm");
        addFixture("report_utf8_bom.htm");
        auto *list = child<QListWidget>(mainWindow(), "ListBox2");
        auto *deposit = child<QLineEdit>(mainWindow(), "Edit2");

        // As clicked: both ticked, 1000,00, by day.
        gate.close();
        press(button);
        // From here to gate.open() the worker is held, so a command that read its inputs late
        // would pick up these new values.
        list->item(0)->setCheckState(Qt::Unchecked);
        deposit->setText(QStringLiteral("5000,00"));
        child<QRadioButton>(mainWindow(), "RzRadioButton2")->setChecked(true);
        gate.open();
        waitForIdle();
        const QString asClicked = shown();

        // The changed inputs make a difference ...
        click(mainWindow(), button);
        const QString changed = shown();
        // Without this difference the test would prove nothing: a run that ignored the click-time
        // inputs would give the same text.
        EXPECT_NE(changed, asClicked);
        // ... and the inputs as clicked give what the held run gave.
        list->item(0)->setCheckState(Qt::Checked);
        deposit->setText(QStringLiteral("1000,00"));
        child<QRadioButton>(mainWindow(), "RzRadioButton1")->setChecked(true);
        click(mainWindow(), button);
        EXPECT_EQ(shown(), asClicked);
        click(mainWindow(), "Button1");
    }
}

struct CancelCase {
    const char *name;
    const char *command;
    bool escape; // else "Отмена"
};

TEST_F(BackgroundCommands, ACancelledComputationChangesNothingShown)
{
    const CancelCase cases[] = {
        {"result by Отмена", "Button3", false},
        {"result by Esc", "Button3", true},
        {"frequency by Отмена", "Button5", false},
        {"frequency by Esc", "Button5", true},
    };
    showSomethingThenChangeTheInputs();
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each round, before the click. As cancelled runs change nothing, the inputs
        // still differ from what is shown when the next case starts.
        const QString before = shown();
        gate.close();
        press(c.command);
        // The strip has to be visible before its cancel button can be clicked. The 60000 ms are an
        // upper limit; the wait ends as soon as the strip appears.
        ASSERT_TRUE(QTest::qWaitFor([this] { return strip()->isVisible(); }, 60000));
        if (c.escape)
            QTest::keyClick(&mainWindow(), Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(mainWindow(), "CancelButton"), Qt::LeftButton);
        // The gate is still closed here, so this shows that cancelling frees the window at once
        // instead of waiting for the worker to end.
        EXPECT_FALSE(mainWindow().isBusy());
        EXPECT_FALSE(strip()->isVisible());
        for (const char *name : commands)
            EXPECT_TRUE(child<QPushButton>(mainWindow(), name)->isEnabled()) << name;
        // The work ends behind the scenes; its outcome is dropped.
        gate.open();
        // Once the threads have ended, processEvents() delivers whatever they queued for the
        // window's thread. Comparing before both steps could miss a late change.
        mainWindow().jobs().waitForThreads();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), before);
    }
    // A command after a cancelled one runs as usual.
    click(mainWindow(), "Button3");
    // 2 and not 3: the first report is still unticked, so the run used the changed inputs.
    EXPECT_EQ(text(mainWindow(), "Label10"), "2");
}

TEST_F(BackgroundCommands, ACancelledAddAddsNoneOfItsReports)
{
    addFixture("report_cp1251.htm");
    const QString before = shown();
    gate.close();
    mainWindow().addReportFiles({fixture("report_utf8_bom.htm"), fixture("report_utf16le.htm")});
    ASSERT_TRUE(mainWindow().isBusy());
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    // Called directly, so the cancel comes without waiting for the strip to appear.
    mainWindow().cancelCommand();
    gate.open();
    // Every worker has ended: whatever it would have applied has had its chance.
    mainWindow().jobs().waitForThreads();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), before);
    // shown() covers the widgets; this checks the set of tests behind them, which still holds the
    // one report added before.
    EXPECT_EQ(mainWindow().testSet().count(), 1);

    addFixture("report_utf16le.htm");
    // The new report becomes №2, so the two cancelled files used up no numbers.
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_cp1251.htm", "Тест №2- report_utf16le.htm"}));
}

TEST_F(BackgroundCommands, SeveralFilesAreAddedInOrderAndAFailureShowsOnlyItsOwnError)
{
    const QString missing = fixture("нет такого.htm");
    // The missing file stands in the middle: the one after it must still be read, and it gets №2
    // although it was third in the list.
    mainWindow().addReportFiles({fixture("report_utf16le.htm"), missing, fixture("report_cp1251.htm")});
    waitForIdle();
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_utf16le.htm", "Тест №2- report_cp1251.htm"}));
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("Cannot open file \"") + missing
                          + QStringLiteral("\". No such file or directory.")});
    EXPECT_EQ(mainWindow().testSet().count(), 2);
    // Reports are counted from 0, so this is report_cp1251.htm, the second one added.
    EXPECT_EQ(mainWindow().testSet().report(1).dealRows, 7);
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button3")->isEnabled());
}

TEST_F(BackgroundCommands, AddingShowsHowManyFilesAreRead)
{
    gate.close();
    mainWindow().addReportFiles({fixture("report_utf16le.htm"), fixture("report_cp1251.htm")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return strip()->isVisible(); }, 60000));
    auto *bar = child<QProgressBar>(mainWindow(), "ProgressBar");
    EXPECT_EQ(bar->maximum(), 2);
    // The worker is held at the start of its work, so none of the two files has been counted yet.
    EXPECT_EQ(bar->value(), 0);
    gate.open();
    waitForIdle();
    EXPECT_EQ(checkListCaptions().size(), 2);
}

} // namespace

namespace {

// A search row applied while "Сформировать результат" runs: the windows would show the
// figures of one set of ticks and edits while the check list and the edits say another.
TEST_F(BackgroundCommands, ASearchRowCannotBeAppliedWhileACommandRunsSoTheWindowsMatchTheInputs)
{
    for (const char *name :
         {"audusd_swing_months.htm", "eurusd_trend.htm", "gbpusd_scalper.htm", "usdchf_breakout.htm"}) {
        // Set before the click, since Button2 is what makes use of it.
        nextFile = QStringLiteral(QUORVANE_FIXTURES "/../../examples/") + QString::fromLatin1(name);
        click(mainWindow(), "Button2");
    }
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    auto *limit = child<QLineEdit>(mainWindow(), "Edit1");
    auto *deposit = child<QLineEdit>(mainWindow(), "Edit2");
    // Collects the ticked rows as indexes from 0, the form in which a search result lists its
    // tests.
    const auto ticks = [&] {
        std::vector<int> t;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                t.push_back(i);
        return t;
    };

    // The search over single tests with limit 1 and deposit 1000,00.
    limit->setText(QStringLiteral("1"));
    deposit->setText(QStringLiteral("1000,00"));
    mainWindow().showPortfolioSearch();
    PortfolioSearchWindow &search = *mainWindow().portfolioSearchWindow();
    child<QSpinBox>(search, "SpinSizeFrom")->setValue(1);
    child<QSpinBox>(search, "SpinSizeTo")->setValue(1);
    QTest::mouseClick(child<QPushButton>(search, "ButtonFind"), Qt::LeftButton);
    search.jobs().waitForJob();
    // Combinations of exactly one test out of four give four results.
    ASSERT_EQ(search.results().size(), 4u);
    auto *table = child<QTableView>(search, "TableResults");
    table->selectRow(1);
    // The first column numbers the results from 1, and the code goes by that number instead of the
    // table row: a cell reading 3 means results()[2].
    const int row = table->model()->index(1, 0).data().toInt() - 1;
    // A copy, so the expected figures stay at hand for the checks after the command has ended.
    const CombinationResult chosen = search.results()[std::size_t(row)];
    auto *apply = child<QPushButton>(search, "ButtonApply");
    EXPECT_TRUE(apply->isEnabled());

    // All tests, limit 3, deposit 2000,00; the result is held on its worker.
    limit->setText(QStringLiteral("3"));
    deposit->setText(QStringLiteral("2000,00"));
    gate.close();
    press("Button3");
    ASSERT_TRUE(mainWindow().isBusy());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(child<QPushButton>(search, "ButtonFind")->isEnabled());
    // Three ways to apply the row are tried: the disabled button, a double click on the row and a
    // direct call. The last two do not go through the button, so disabling it is not enough to
    // keep the inputs unchanged.
    QTest::mouseClick(apply, Qt::LeftButton);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 1)).center());
    search.applySelected();
    // Nothing changed under the running command.
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(limit->text(), "3");
    EXPECT_EQ(deposit->text(), "2000,00");

    gate.open();
    waitForIdle();
    // What the windows show is the run of what the check list and the edits say.
    const QString asShown = shown();
    // Running again on the same inputs must reproduce the snapshot; had a tick or an edit changed
    // during the held run, the figures would part.
    click(mainWindow(), "Button3");
    EXPECT_EQ(shown(), asShown);
    // The chosen row has a different number of deals, so the match on Label10 further down can
    // come only from applying it.
    EXPECT_NE(text(mainWindow(), "Label10"), QString::number(chosen.deals()));

    // Once the command has ended the row applies, with the search's own inputs.
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    // Applying the row also computes its result, so the labels are read after the window is idle
    // again.
    waitForIdle();
    EXPECT_EQ(ticks(), std::vector<int>(chosen.tests.begin(), chosen.tests.end()));
    // The limit and deposit go back from 3 and 2000,00 to the values the search ran with, as the
    // row's figures hold for those alone.
    EXPECT_EQ(limit->text(), "1");
    EXPECT_EQ(deposit->text(), "1000,00");
    EXPECT_EQ(text(mainWindow(), "Label10"), QString::number(chosen.deals()));
    EXPECT_EQ(text(mainWindow(), "Label13"), QString::number(chosen.profitable));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
