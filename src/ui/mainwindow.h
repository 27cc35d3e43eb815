#pragma once

#include "analysis/portfolioanalysis.h"
#include "jobrunner.h"
#include "output/figurelabels.h"
#include "portfolio/run.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"

#include <QWidget>

class QAction;
#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QToolButton;

namespace Ui {
class MainWindow;
}

namespace qv {

class DealTableModel;
class BalanceChartWindow;
class AboutWindow;
class FrequencyChartWindow;
class PortfolioAnalysisWindow;
class GlyphButton;
class PortfolioSearchWindow;
class ProgressStrip;
struct ResultSteps;

// The main window: the view and the controller of a run (the test set, the two replay
// parameters, the period, the robustness settings), its commands, the deal table and the
// summary figures. The check list, the edits, the radio buttons and the analysis window's
// robustness tab show the run and write every change back into it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows created after this one at start-up.
    void setWindows(BalanceChartWindow *balanceWindow, AboutWindow *aboutWindow, FrequencyChartWindow *frequencyWindow);

    // Commands; each shows its error, if any, in the error box. Loading and computing run
    // on a worker: the command returns at once and its effects follow when the work ends
    // (commandFinished), unless it is cancelled.
    void clearAll();              // "Очистить все"
    void addReport();             // "Добавить тест": one or more files
    void buildResult();           // "Сформировать результат"
    void showAbout();             // "Information"
    void showFrequencyChart();    // "Показать график частоты сделок"
    void showPortfolioAnalysis(); // "Анализ портфеля"
    // The check list's context menu: tick or untick every test.
    void setAllTicked(bool ticked);
    // "Удалить тест": the selected tests leave the set, the rest are numbered afresh.
    void removeSelectedTests();
    // The deal table's context menu: "Сохранить таблицу…".
    void saveDealTable();

    // "Подбор портфеля": opens the search window over the ticked tests.
    void showPortfolioSearch();
    // Ticks exactly the chosen slots, writes the texts into Edit1 and Edit2 and builds the result.
    void applyCombination(const std::vector<std::int32_t> &chosen, const QString &limit, const QString &deposit);
    // «Множитель лота…» of the check list: the multiplier of the selected tests.
    void setLotMultipliers();
    PortfolioSearchWindow *portfolioSearchWindow() const { return m_searchWindow.get(); }
    // The result computation alone.
    void runResultComputation();
    // Adds the reports at paths as the next tests, in order; a file that fails shows its
    // error and the others are still added. Every way in comes here.
    void addReportFiles(const QStringList &paths);
    void addReportFile(const QString &path) { addReportFiles({path}); }

    // «Сохранить портфель…»: the tests with their paths, ticks and multipliers, the edits as
    // typed, the period and the robustness settings, each report's size and SHA-256 read on
    // a worker.
    void savePortfolio();
    // «Открыть портфель…»: asks for the file, then openPortfolioFile.
    void openPortfolio();
    // Replaces the tests by the portfolio's (after a confirmation when tests are loaded),
    // loading its reports as adding them does. A damaged file changes nothing; reports that
    // are missing or changed are named in one message.
    void openPortfolioFile(const QString &path);
    // The same with the portfolio read already; shownPath names it in the message.
    void loadPortfolio(Portfolio portfolio, const QString &shownPath);
    // The portfolio the window holds now, without the reports' fingerprints.
    Portfolio portfolio() const;

    // A command's work is running; the commands that change the tests or compute are off.
    bool isBusy() const;
    // Runs the window's long work: loading, computing, saving the deal table.
    JobRunner &jobs() const { return *m_jobs; }
    // Sets every command's enabled state, in this window and in the search window, from
    // what is true now.
    void updateCommands();
    // "Отмена" or Esc: the running command ends and changes nothing.
    void cancelCommand();
    // Serves the events until the running command, if any, has finished; for tools that
    // script the window.
    void waitForCommand();

    // The run as the controls hold it.
    const Run &run() const { return m_run; }
    const TestSet &testSet() const { return m_run.tests; }
    const SharedDeals &closedDeals() const { return m_closedDeals; }
    DealTableModel *dealTableModel() const { return m_dealModel; }
    // The last result computation the windows applied, for the analysis; none after
    // "Очистить все" or before the first.
    const std::shared_ptr<const AnalysisInput> &lastRun() const { return m_lastRun; }
    PortfolioAnalysisWindow *analysisWindow() const { return m_analysisWindow.get(); }

    // Tests answer the open-file dialog instead of a user: it comes set up, not shown; the
    // chosen paths, none for cancel.
    using FileDialogHook = std::function<QStringList(QFileDialog &dialog)>;
    static void setFileDialogHook(FileDialogHook hook);
    // Tests hold a command's work here, on the worker, to look at the window meanwhile.
    using WorkerHook = std::function<void()>;
    static void setWorkerHook(WorkerHook hook);
    // Tests answer a confirmation instead of a user: true for yes.
    using ConfirmHook = std::function<bool(QMessageBox &box)>;
    static void setConfirmHook(ConfirmHook hook);

signals:
    // A command's work ended and all its effects are shown, or it was cancelled.
    void commandFinished();

signals:
    // The windows have applied a new result computation (or dropped the last one).
    void resultApplied();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static FileDialogHook &fileDialogHook();
    static WorkerHook &workerHook();
    static ConfirmHook &confirmHook();
    QLabel *label(QWidget *form, const QString &name) const;
    void showCurrencyNote(const std::optional<QString> &note);
    bool testsMayChange() const;
    void applyWrites(const std::vector<LabelWrite> &writes);
    void resetFigure(const QString &name);
    void makeBalanceAxesAutomatic();
    QString chooseReportFile();
    void setLastRun(std::shared_ptr<const AnalysisInput> run);
    void setUpPortfolioSearch();
    void setUpPortfolioFiles();
    QStringList chooseReportFiles();
    QString choosePortfolioFile(bool save);
    bool confirm(const QString &question);
    // Appends a loaded report to the test set and the check list.
    void appendTest(SharedReport report, const QString &path, bool ticked, const LotMultiplier &multiplier);
    // The run's settings shown in the controls.
    void showSettings();

    using Effects = std::function<void()>;
    // Starts a command's work on the window's job runner, held first by the test's hook.
    void startJob(JobKind kind, WorkPhase phase, std::int64_t total, std::function<Effects()> work);
    void startResultCommand(JobKind command);
    void applyResultSteps(JobKind command, ResultSteps &steps);

    std::unique_ptr<Ui::MainWindow> ui;
    DealTableModel *m_dealModel = nullptr;
    BalanceChartWindow *m_balanceWindow = nullptr;
    AboutWindow *m_aboutWindow = nullptr;
    FrequencyChartWindow *m_frequencyWindow = nullptr;
    Run m_run;
    SharedDeals m_closedDeals;
    std::shared_ptr<const AnalysisInput> m_lastRun;
    std::unique_ptr<PortfolioAnalysisWindow> m_analysisWindow;
    GlyphButton *m_searchButton = nullptr;
    std::unique_ptr<PortfolioSearchWindow> m_searchWindow;
    std::uint64_t m_testSetGeneration = 0; // counts changes of the loaded tests
    QAction *m_removeTests = nullptr;
    bool m_everAdded = false; // a test was added since start: the frequency command stays on
    ProgressStrip *m_progress = nullptr;
    QLabel *m_currencyNote = nullptr;
    QToolButton *m_portfolioButton = nullptr;
    // Last: its destruction cancels and joins the work, which holds only its own copies.
    std::unique_ptr<JobRunner> m_jobs;
};

void setLabelColour(QLabel *label, Colour colour);

} // namespace qv
