/*
 * Saves portfolio files, opens them in the main window and checks that reports, ticks,
 * multipliers, input fields, period and robustness settings come back. Every test works on copies
 * of the reports in a temporary folder, which it may move, delete or alter. A portfolio written by
 * portfolioFile is opened directly, through the file dialog or by a drop; questions to the user
 * are answered by a hook and recorded, and errors are collected by the base fixture. The last test
 * follows the same data inside the window, from each control into the run and from an opened
 * portfolio back to the controls.
 */
#include "portfolioanalysiswindow.h"
#include "robustnesstab.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

using namespace qv;

namespace {

// Adds to the base fixture a private set of reports, a recorded yes or no answer and helpers to
// write and open a portfolio. The order in reports matters: index 0 is report_cp1251.htm, 1 is
// overlap.htm and 2 is report_utf16le.htm.
class PortfolioTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        // Stands in for the confirmation box: keeps the text and returns the current value of
        // answer. Since answer is read when the question is asked, a test can change it between
        // two openings.
        MainWindow::setConfirmHook([this](QMessageBox &box) {
            questions << box.text();
            return answer;
        });
        // The open and save dialogs of portfolios take nextFile; the open-report dialog too.
        QDir().mkpath(root() + QStringLiteral("/reports"));
        for (const char *name : {"report_cp1251.htm", "batch/overlap.htm", "report_utf16le.htm"}) {
            // Taking only the file name drops the batch folder, so batch/overlap.htm lands beside
            // the others in reports.
            const QString copy = root() + QStringLiteral("/reports/") + QFileInfo(QString::fromLatin1(name)).fileName();
            EXPECT_TRUE(QFile::copy(fixture(name), copy));
            reports << copy;
        }
    }
    void TearDown() override
    {
        // The hook captures this fixture object, so it must be gone before the object is
        // destroyed.
        MainWindow::setConfirmHook(nullptr);
        WindowsTest::TearDown();
    }

    // A subfolder and not the temporary folder itself, so that a test can rename the whole set
    // while the temporary folder stays where it is.
    QString root() const { return dir.path() + QStringLiteral("/set"); }

    // Three reports: the second unticked, the third with ×1,5; edits and period changed.
    Portfolio portfolioFile(const QString &path)
    {
        Portfolio p;
        // The fingerprint is taken from the copy as it is now. A test that alters the copy
        // afterwards makes the stored fingerprint differ from the file.
        for (const QString &r : reports)
            p.reports.push_back({r, true, LotMultiplier(), fingerprintFile(r)});
        p.reports[1].ticked = false;
        p.reports[2].multiplier = LotMultiplier::fromText(u"1,5");
        // The leading space is deliberate test data: the fields are stored as typed text and must
        // come back character for character, not as parsed numbers.
        p.limitText = QStringLiteral(" 2");
        p.depositText = QStringLiteral("2000,50");
        p.period = Period::Month;
        RobustnessSettings r;
        r.runs = 77;
        r.seed = 5;
        r.challenge = false;
        r.rules.dayLimit = 12;
        r.split = QStringLiteral("2018.06.01");
        p.robustness = r;
        // The result of savePortfolio must convert to false when the file was written.
        EXPECT_FALSE(savePortfolio(path, p));
        return p;
    }

    // Opens without the file dialog and returns once loading has finished, so callers can read the
    // list at once.
    void open(const QString &path)
    {
        mainWindow().openPortfolioFile(path);
        waitForIdle();
    }

    // Gives the ticks as a short list; the set from portfolioFile reads x, -, x.
    QStringList ticks()
    {
        QStringList t;
        auto *list = child<QListWidget>(mainWindow(), "ListBox2");
        for (int i = 0; i < list->count(); ++i)
            t << (list->item(i)->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-"));
        return t;
    }

    // Returns null when the window has no action of that name.
    QAction *action(const char *name) { return mainWindow().findChild<QAction *>(QString::fromLatin1(name)); }

    // Removed with everything in it when the fixture object is destroyed.
    QTemporaryDir dir;
    QStringList reports;
    QStringList questions;
    // Yes unless a test says otherwise, so opening over loaded tests goes ahead by default.
    bool answer = true;
};

} // namespace

TEST_F(PortfolioTest, OpenedFromAMovedFolderWithEverySettingAndSavedBackTheSame)
{
    portfolioFile(root() + QStringLiteral("/my.qvportfolio"));
    // The whole folder moves: the paths are relative to the file.
    const QString moved = dir.path() + QStringLiteral("/moved");
    // After the rename the absolute paths held in reports no longer exist. The reports can load
    // only if their paths are resolved against the portfolio's new folder.
    ASSERT_TRUE(QDir().rename(root(), moved));
    open(moved + QStringLiteral("/my.qvportfolio"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(questions.isEmpty()); // nothing was loaded to replace
    EXPECT_EQ(checkListCaptions(),
              (QStringList{"Тест №1- report_cp1251.htm", "Тест №2- overlap.htm", "Тест №3- report_utf16le.htm ×1,5"}));
    EXPECT_EQ(ticks(), (QStringList{"x", "-", "x"}));
    EXPECT_EQ(mainWindow().testSet().multiplier(2), LotMultiplier::fromText(u"1,5"));
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), " 2");
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit2")->text(), "2000,50");
    EXPECT_TRUE(child<QRadioButton>(mainWindow(), "RzRadioButton2")->isChecked());
    EXPECT_EQ(child<QListWidget>(mainWindow(), "ListBox2")->item(0)->toolTip(),
              QDir::toNativeSeparators(moved + QStringLiteral("/reports/report_cp1251.htm")));

    // The robustness tab takes the settings when the analysis window opens.
    click(mainWindow(), "Button3");
    // The preceding computation is needed first: this button is disabled until there has been a
    // run.
    click(mainWindow(), "ButtonAnalysis");
    RobustnessTab *tab = mainWindow().analysisWindow()->robustnessTab();
    EXPECT_EQ(tab->controls().runs, 77);
    EXPECT_EQ(tab->controls().split, "2018.06.01");
    EXPECT_FALSE(tab->controls().challenge);
    // The new value differs from the 77 in the file, which shows whether saving takes the tab as
    // it stands or the settings once loaded.
    child<QSpinBox>(*tab, "SpinRuns")->setValue(55);

    // Saved from the window: the same portfolio, with the tab's settings as they are now.
    const QString saved = moved + QStringLiteral("/again.qvportfolio");
    nextFile = saved;
    action("ActionSavePortfolio")->trigger();
    waitForIdle();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The expected portfolio is the first file read back with just the runs changed to 55. Both
    // files lie in the same folder, so their relative paths lead to the same reports and the whole
    // structures can be compared.
    Portfolio expected = readPortfolio(moved + QStringLiteral("/my.qvportfolio"));
    expected.robustness->runs = 55;
    EXPECT_EQ(readPortfolio(saved), expected);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray written = QJsonDocument::fromJson(file.readAll()).object().value(u"reports").toArray();
    EXPECT_EQ(written[0].toObject().value(u"path").toString(), "reports/report_cp1251.htm");
    // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(written[0].toObject().value(u"sha256").toString().size(), 64);
}

TEST_F(PortfolioTest, OpeningReplacesTheTestsOnlyAfterAYes)
{
    const QString path = root() + QStringLiteral("/my.qvportfolio");
    portfolioFile(path);
    addFixture("report_utf8_bom.htm");
    answer = false;
    open(path);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("будут заменены")) << questions[0].toStdString();
    EXPECT_EQ(checkListCaptions(), QStringList{"Тест №1- report_utf8_bom.htm"});
    // Still the start-up value and not the " 2" of the portfolio: a refusal must leave the input
    // fields alone as well as the list.
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), "5");
    answer = true;
    open(path);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(checkListCaptions().size(), 3);
    EXPECT_EQ(checkListCaptions()[0], "Тест №1- report_cp1251.htm");
}

TEST_F(PortfolioTest, MissingReportsAreNamedInOneMessageAndTheRestFollowTheirTicksAndMultipliers)
{
    const QString path = root() + QStringLiteral("/my.qvportfolio");
    portfolioFile(path);
    ASSERT_TRUE(QFile::remove(reports[0]));
    open(path);
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- overlap.htm", "Тест №2- report_utf16le.htm ×1,5"}));
    // Ticks and multipliers belong to the report and not to its position. With the first one gone,
    // overlap.htm moves up to number 1 and stays unticked, and the multiplier stays with
    // report_utf16le.htm.
    EXPECT_EQ(ticks(), (QStringList{"-", "x"}));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("открыт не полностью")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("1. Cannot open file \"" + reports[0] + "\"")) << errors[0].toStdString();
    // The first report is another one now: the chart starts from its deposit.
    EXPECT_TRUE(errors[0].contains("Первым теперь идёт «overlap.htm»")) << errors[0].toStdString();
    // The two reports that remain match their fingerprints, so the message has no section about
    // changed files.
    EXPECT_FALSE(errors[0].contains("Изменились"));
}

TEST_F(PortfolioTest, AChangedReportIsLoadedAndNamed)
{
    const QString path = root() + QStringLiteral("/my.qvportfolio");
    portfolioFile(path);
    {
        // The inner block closes the file at its end, which puts the new byte on disk before the
        // portfolio is opened. ReadWrite keeps the existing contents.
        QFile f(reports[2]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Same size, one byte different inside the report's trailing text.
        f.seek(f.size() - 1);
        // peek does not move the position, so the write replaces the last byte instead of adding
        // one. Choosing between x and y ensures that the byte really changes.
        const char last = f.peek(1).at(0);
        f.write(last == 'x' ? "y" : "x");
    }
    open(path);
    EXPECT_EQ(checkListCaptions().size(), 3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Изменились после сохранения портфеля")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("Тест №3- report_utf16le.htm: тот же размер, другое содержимое"))
        << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("Не загружены"));
}

TEST_F(PortfolioTest, ADamagedFileIsOneErrorAndChangesNothing)
{
    addFixture("report_utf8_bom.htm");
    // A value other than the default 5, so that an untouched field can be told from one that was
    // reset.
    child<QLineEdit>(mainWindow(), "Edit1")->setText("7");
    const QString path = root() + QStringLiteral("/bad.qvportfolio");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The period is a number where a string is required; the report path itself exists, so the
    // period is what the error has to name.
    f.write(R"({"format": "quorvane-portfolio", "reports": [{"path": "reports/report_cp1251.htm"}], "period": 3})");
    f.close();
    open(path);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("повреждён: «period» должно быть строкой")) << errors[0].toStdString();
    // The file is checked before the question is put: nobody is asked to give up loaded tests for
    // a portfolio that cannot be opened.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(checkListCaptions(), QStringList{"Тест №1- report_utf8_bom.htm"});
    EXPECT_EQ(child<QLineEdit>(mainWindow(), "Edit1")->text(), "7");
}

TEST_F(PortfolioTest, ADroppedPortfolioOpensAndAMixedDropIsRefused)
{
    const QString path = root() + QStringLiteral("/my.qvportfolio");
    portfolioFile(path);
    const auto drop = [this](const QStringList &paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&mainWindow(), &enter);
        // Entering is accepted even for the mixed set. The refusal comes with the drop, where it
        // can be explained in a message.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&mainWindow(), &event);
        waitForIdle();
    };
    drop({path, fixture("report_utf8_bom.htm")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Портфель открывается один"));
    // The ordinary report dropped together with the portfolio is not loaded either.
    EXPECT_TRUE(checkListCaptions().isEmpty());
    drop({path});
    EXPECT_EQ(checkListCaptions().size(), 3);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(PortfolioTest, TheMenuButtonSitsInFreeSpaceAndTheCommandsFollowTheWork)
{
    auto *button = child<QToolButton>(mainWindow(), "ButtonPortfolio");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(mainWindow().rect().contains(button->geometry()));
    // No control of the window under it; the gradient background is behind everything.
    for (QWidget *w : mainWindow().findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Geometries can be compared only between siblings, hence direct children. A child that is
        // a window of its own has its position on the screen and is skipped.
        if (w == button || w->objectName() == u"RzBackground1" || w->isHidden() || w->isWindow())
            continue;
        EXPECT_FALSE(w->geometry().intersects(button->geometry())) << w->objectName().toStdString();
    }
    EXPECT_EQ(button->menu()->actions().size(), 2);
    EXPECT_EQ(action("ActionOpenPortfolio")->text(), "Открыть портфель…");
    EXPECT_EQ(action("ActionSavePortfolio")->text(), "Сохранить портфель…");
    EXPECT_TRUE(action("ActionOpenPortfolio")->isEnabled());

    // Cancelled dialogs change nothing.
    nextFile.clear();
    action("ActionOpenPortfolio")->trigger();
    action("ActionSavePortfolio")->trigger();
    waitForIdle();
    EXPECT_TRUE(checkListCaptions().isEmpty());
    // With nextFile empty both dialogs count as cancelled, so no portfolio may have been written.
    EXPECT_TRUE(QDir(root()).entryList({"*.qvportfolio"}).isEmpty());
}

// The window shows a run and writes every change of its controls back into it, so a command
// reads the run, not the controls.
TEST_F(PortfolioTest, EveryControlWritesIntoTheRunAndAnOpenedRunIsShown)
{
    mainWindow().addReportFiles(reports);
    waitForIdle();
    // This reference is used until the end of the test, also after another portfolio has been
    // opened. The window must therefore update its run in place rather than hand out a different
    // object.
    const qv::Run &run = mainWindow().run();
    ASSERT_EQ(run.tests.count(), 3);
    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    list->item(1)->setCheckState(Qt::Unchecked);
    auto *limit = child<QLineEdit>(mainWindow(), "Edit1");
    // With the old text selected, the typed 7 replaces the 5 instead of extending it. Key clicks
    // also raise textEdited, which setText does not.
    limit->selectAll();
    QTest::keyClicks(limit, "7");
    child<QRadioButton>(mainWindow(), "RzRadioButton2")->click();
    EXPECT_EQ(run.limitText, "7");
    EXPECT_EQ(run.depositText, child<QLineEdit>(mainWindow(), "Edit2")->text());
    EXPECT_EQ(run.period, Period::Month);
    EXPECT_EQ((std::vector<bool>{run.tests.ticked(0), run.tests.ticked(1), run.tests.ticked(2)}),
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(run.tests.path(2), reports[2]);
    // "Снять все" from the list's menu, then the first ticked again by hand.
    mainWindow().setAllTicked(false);
    list->item(0)->setCheckState(Qt::Checked);
    // Ticks set for all at once and a tick set on a single item both have to arrive in the run.
    EXPECT_EQ((std::vector<bool>{run.tests.ticked(0), run.tests.ticked(1), run.tests.ticked(2)}),
              (std::vector<bool>{true, false, false}));

    // The robustness tab writes into the run too, and the run is what a portfolio saves.
    click(mainWindow(), "Button3");
    click(mainWindow(), "ButtonAnalysis");
    RobustnessTab *tab = mainWindow().analysisWindow()->robustnessTab();
    child<QSpinBox>(*tab, "SpinRuns")->setValue(321);
    child<QLineEdit>(*tab, "EditSplit")->setText(QStringLiteral("2018.02.01"));
    // robustness is optional, so the test stops here if it is empty rather than dereference it
    // below.
    ASSERT_TRUE(run.robustness);
    EXPECT_EQ(run.robustness->runs, 321);
    // The split is typed as text, year first; splitDay gives it as a date, here 1 February 2018.
    EXPECT_EQ(run.splitDay(), QDate(2018, 2, 1));
    const Portfolio saved = mainWindow().portfolio();
    EXPECT_EQ(saved.limitText, "7");
    EXPECT_EQ(saved.period, Period::Month);
    EXPECT_FALSE(saved.reports[1].ticked);
    EXPECT_EQ(saved.robustness->runs, 321);

    // A portfolio opened in its place is shown in every control, the open tab included.
    const QString file = root() + QStringLiteral("/other.qvportfolio");
    const Portfolio other = portfolioFile(file);
    open(file);
    // Three tests are loaded by now, so replacing them calls for one question.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(ticks(), (QStringList{"x", "-", "x"}));
    EXPECT_EQ(limit->text(), other.limitText);
    EXPECT_EQ(run.limitText, other.limitText);
    EXPECT_EQ(run.depositText, other.depositText);
    // The tab was fetched before the portfolio was opened. It is expected to stay the same object
    // and to go from 321 to the 77 runs of the file.
    EXPECT_EQ(tab->controls().runs, other.robustness->runs);
    EXPECT_EQ(run.robustness, other.robustness);
    EXPECT_EQ(run.tests.multiplier(2), LotMultiplier::fromText(u"1,5"));
}
