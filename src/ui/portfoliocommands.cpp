// The main window's portfolio commands: the «Портфель» button, saving the run to a portfolio
// file and opening one in its place.

#include "mainwindow.h"

#include "base/errors.h"
#include "errorpresenter.h"
#include "filedialogs.h"
#include "portfolio/portfoliofile.h"
#include "portfolioanalysiswindow.h"
#include "robustnesstab.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

namespace qv {

// Builds the button, its menu and the two actions, and joins them to the slots. The form behind ui
// must exist by now, because the tab order below names two of its widgets.
void MainWindow::setUpPortfolioFiles()
{
    // The free stretch of the title row between «Общии данные:» and the analysis button.
    m_portfolioButton = new QToolButton(this);
    m_portfolioButton->setObjectName(QStringLiteral("ButtonPortfolio"));
    m_portfolioButton->setText(QStringLiteral("Портфель"));
    m_portfolioButton->setToolTip(QStringLiteral("Открыть или сохранить портфель: отчёты, отметки, множители и "
                                                 "параметры (Ctrl+O, Ctrl+S)"));
    // With InstantPopup a click opens the menu at once, so the button needs no clicked handler of
    // its own.
    m_portfolioButton->setPopupMode(QToolButton::InstantPopup);
    m_portfolioButton->setGeometry(490, 1, 80, 25);
    auto *menu = new QMenu(m_portfolioButton);
    QAction *open = menu->addAction(QStringLiteral("Открыть портфель…"));
    open->setObjectName(QStringLiteral("ActionOpenPortfolio"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *save = menu->addAction(QStringLiteral("Сохранить портфель…"));
    save->setObjectName(QStringLiteral("ActionSavePortfolio"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The shortcuts work while the menu is closed.
    addAction(open);
    addAction(save);
    m_portfolioButton->setMenu(menu);
    connect(open, &QAction::triggered, this, &MainWindow::openPortfolio);
    connect(save, &QAction::triggered, this, &MainWindow::savePortfolio);
    // Right to left along the title row, as the buttons beside it.
    setTabOrder(ui->ButtonAnalysis, m_portfolioButton);
    // Each call places its second widget right after its first, so the two calls chain: analysis
    // button, portfolio button, test list.
    setTabOrder(m_portfolioButton, ui->ListView1);
}

// Stores the function that confirm() asks instead of showing its box. An empty function brings the
// box back.
void MainWindow::setConfirmHook(ConfirmHook hook)
{
    confirmHook() = std::move(hook);
}

// Asks a yes/no question and returns true only for Yes, or whatever the hook answers. The box is
// fully set up before the hook gets it, so a hook can inspect the text and buttons a user would
// see.
bool MainWindow::confirm(const QString &question)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter pressed without a choice must not replace the loaded tests, so No is the default.
    box.setDefaultButton(QMessageBox::No);
    if (confirmHook())
        return confirmHook()(box);
    return box.exec() == QMessageBox::Yes;
}

// Runs the open or the save dialog and returns the chosen path, or an empty string on cancel,
// which both callers take as "do nothing". It only reads the remembered folders; the callers
// update them.
QString MainWindow::choosePortfolioFile(bool save)
{
    QFileDialog dialog(this, save ? QStringLiteral("Сохранить портфель") : QStringLiteral("Открыть портфель"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Портфель Quorvane (*.qvportfolio)"));
    dialog.setDefaultSuffix(kPortfolioSuffix.toString());
    const QString folder = save ? saveFolder() : openFolder();
    // With no folder remembered yet, the dialog starts in the current directory.
    placeFileDialog(dialog, folder.isEmpty() ? QDir::currentPath() : folder);
    QStringList paths;
    if (fileDialogHook())
        paths = fileDialogHook()(dialog);
    else if (dialog.exec() == QDialog::Accepted)
        paths = dialog.selectedFiles();
    return paths.isEmpty() ? QString() : paths.constFirst();
}

// Works on a copy of the run's portfolio, so the default settings filled in below do not get into
// m_run.
Portfolio MainWindow::portfolio() const
{
    Portfolio p = m_run.portfolio();
    // A saved portfolio always holds the robustness settings, the defaults until changed.
    if (!p.robustness)
        p.robustness = RobustnessSettings();
    return p;
}

// Takes a snapshot of the run, then fingerprints its reports and writes the file inside a job.
// Only the function the job returns reports a failure to the user.
void MainWindow::savePortfolio()
{
    if (isBusy())
        return;
    const QString path = choosePortfolioFile(true);
    // Asked a second time because the dialog runs its own event loop, in which a job may have
    // started.
    if (path.isEmpty() || isBusy())
        return;
    // Remembered before the write, so the next save starts in this folder even if this one fails.
    saveFolder() = QFileInfo(path).absolutePath();
    // The job's function shares ownership of this snapshot and fills in the fingerprints there,
    // leaving m_run alone. The this-> is needed because the local variable hides the method of the
    // same name.
    auto portfolio = std::make_shared<Portfolio>(this->portfolio());
    startJob(JobKind::SavePortfolio, WorkPhase::Reading, qsizetype(portfolio->reports.size()),
             [portfolio, path]() -> Effects {
                 workPhase(WorkPhase::Reading, std::int64_t(portfolio->reports.size()));
                 std::int64_t done = 0;
                 // A report gone since it was loaded stays in the portfolio, without a fingerprint.
                 for (PortfolioReport &r : portfolio->reports) {
                     try {
                         // Computed at the time of saving, so a later load compares each file with
                         // its content at the save.
                         r.fingerprint = fingerprintFile(r.path);
                     } catch (const PlatformError &) {
                     }
                     // Counts the reports that could not be read too, so the count reaches the
                     // total announced above.
                     workProgress(++done);
                 }
                 workPhase(WorkPhase::Writing);
                 // The qv:: picks the free function that writes the file; without it the name
                 // would mean this method. An empty result means the file was written.
                 const std::optional<QString> reason = qv::savePortfolio(path, *portfolio);
                 if (!reason)
                     return {};
                 return [path, reason] {
                     ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                              .arg(QDir::toNativeSeparators(path), *reason));
                 };
             });
}

void MainWindow::openPortfolio()
{
    if (!testsMayChange())
        return;
    const QString path = choosePortfolioFile(false);
    if (!path.isEmpty())
        openPortfolioFile(path);
}

// Reads the file, asks before replacing loaded tests, and hands the contents to loadPortfolio().
// The check is repeated here because this can be entered without openPortfolio(), and because that
// method's dialog ran an event loop after its own check.
void MainWindow::openPortfolioFile(const QString &path)
{
    if (!testsMayChange())
        return;
    // Read whole first: a damaged file changes nothing.
    Portfolio read;
    if (!ErrorPresenter::run([&] { read = readPortfolio(path); }))
        return;
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // With no tests loaded there is nothing to lose, so no question is asked.
    if (m_run.tests.count() > 0
        && !confirm(QStringLiteral("Открыть портфель \"%1\"? Загруженные тесты (%2) будут заменены его тестами.")
                        .arg(shownPath)
                        .arg(m_run.tests.count())))
        return;
    // Reached only when the file was read and the replacement agreed to, so a refused portfolio
    // does not move the folder.
    openFolder() = QFileInfo(path).absolutePath();
    loadPortfolio(std::move(read), shownPath);
}

// Loads the reports inside a job and swaps them in through the function it returns, so the present
// tests stay until the new ones are ready. An empty shownPath selects the message that names no
// portfolio.
void MainWindow::loadPortfolio(Portfolio contents, const QString &shownPath)
{
    if (!testsMayChange())
        return;
    auto portfolio = std::make_shared<const Portfolio>(std::move(contents));
    startJob(JobKind::Add, WorkPhase::Reading, qsizetype(portfolio->reports.size()),
             [this, portfolio, shownPath]() -> Effects {
                 auto loaded = std::make_shared<RunLoad>(loadRun(*portfolio, true));
                 return [this, loaded, shownPath] {
                     // The old tests must go before the first append, so that the new ones are
                     // numbered from the start and c.slot below fits m_run.tests.
                     clearAll();
                     const Run &run = loaded->run;
                     for (int k = 0; k < run.tests.count(); ++k)
                         appendTest(run.tests.sharedReport(k), run.tests.path(k), run.tests.ticked(k),
                                    run.tests.multiplier(k));
                     m_run.limitText = run.limitText;
                     m_run.depositText = run.depositText;
                     m_run.period = run.period;
                     // A portfolio without robustness settings leaves the ones the window has.
                     if (run.robustness)
                         m_run.robustness = run.robustness;
                     // Copies m_run into the controls, so it has to follow the assignments above.
                     showSettings();
                     updateCommands();
                     if (loaded->missing.empty() && loaded->changed.empty())
                         return;
                     QStringList message{shownPath.isEmpty()
                                             ? QStringLiteral("Отчёты загружены не все.")
                                             : QStringLiteral("Портфель \"%1\" открыт не полностью.").arg(shownPath)};
                     if (!loaded->missing.empty()) {
                         message << QStringLiteral("Не загружены (по номеру в портфеле), остальные загружены и "
                                                   "пронумерованы заново:");
                         for (const RunLoad::Missing &m : loaded->missing)
                             message << QStringLiteral("%1. %2").arg(m.number).arg(m.error);
                         // Missing reports carry their number in the portfolio, loaded ones a new
                         // number. If report 1 of three is missing, the former second one is now
                         // test 0 here, and the message names it. The count check covers a load
                         // that brought no test at all.
                         if (loaded->missing.front().number == 1 && m_run.tests.count() > 0)
                             message << QStringLiteral("Первым теперь идёт «%1»: график баланса начинается с "
                                                       "его депозита.")
                                            .arg(m_run.tests.fileName(0));
                     }
                     if (!loaded->changed.empty()) {
                         message << QStringLiteral("Изменились после сохранения портфеля (загружены как есть):");
                         // Here slot is an index among the loaded tests, not the number in the
                         // portfolio. Equal sizes mean that the difference was found in the
                         // content.
                         for (const RunLoad::Changed &c : loaded->changed)
                             message << QStringLiteral("%1: %2").arg(
                                 TestSet::checkListCaption(c.slot, m_run.tests.fileName(c.slot)),
                                 c.now.size != c.saved.size
                                     ? QStringLiteral("размер %1 байт, при сохранении %2").arg(c.now.size).arg(c.saved.size)
                                     : QStringLiteral("тот же размер, другое содержимое (SHA-256)"));
                     }
                     ErrorPresenter::show(message.join(u'\n'));
                 };
             });
}

// Carries the run's settings to the controls, the opposite way to editing them. Without an
// analysis window the robustness settings simply stay in m_run.
void MainWindow::showSettings()
{
    ui->Edit1->setText(m_run.limitText);
    ui->Edit2->setText(m_run.depositText);
    (m_run.period == Period::Day ? ui->RzRadioButton1 : ui->RzRadioButton2)->setChecked(true);
    // A copy: the tab writes each control's change back into the run as it sets them.
    if (const std::optional<RobustnessSettings> settings = m_run.robustness; settings && m_analysisWindow)
        m_analysisWindow->robustnessTab()->setControls(*settings);
}

} // namespace qv
