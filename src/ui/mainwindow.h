#pragma once

#include "figurelabels.h"
#include "portfolioanalysis.h"
#include "result.h"
#include "testset.h"

#include <QWidget>
#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QMenu;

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

// The main window: the test set, the two replay parameters, the commands, the deal table
// and the summary figures.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows created after this one at start-up.
    void setWindows(BalanceChartWindow *balanceWindow, AboutWindow *aboutWindow, FrequencyChartWindow *frequencyWindow);

    // Commands; each shows its error, if any, in the error box.
    void clearAll(); // "Очистить все"
    void addReport(); // "Добавить тест": one or more files
    void buildResult(); // "Сформировать результат"
    void showAbout(); // "Information"
    void showFrequencyChart(); // "Показать график частоты сделок"
    void showPortfolioAnalysis(); // "Анализ портфеля"
    // The result computation; false when an error ended it (already shown).
    bool runResultComputation();
    // Adds the reports in order, each as addReportFile does; a file that cannot be loaded
    // shows its error and the others are still added. The dialog, a drop and the command
    // line all come in here.
    void addReportFiles(const QStringList &paths);
    // Adds the report at path as the next test; false when it could not be loaded (shown).
    bool addReportFile(const QString &path);
    // The check list's context menu: tick or untick every test.
    void setAllTicked(bool ticked);
    // The deal table's context menu: "Сохранить таблицу…".
    void saveDealTable();

    // "Подбор портфеля": opens the search window over the ticked tests.
    void showPortfolioSearch();
    // Ticks exactly the chosen slots, writes the texts into Edit1 and Edit2 and builds the result.
    void applyCombination(const std::vector<std::int32_t> &chosen, const QString &limit, const QString &deposit);
    PortfolioSearchWindow *portfolioSearchWindow() const { return m_searchWindow.get(); }

    const TestSet &testSet() const { return m_tests; }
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

signals:
    // The windows have applied a new result computation (or dropped the last one).
    void resultApplied();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *label(QWidget *form, const QString &name) const;
    void applyWrites(const std::vector<LabelWrite> &writes);
    void resetFigure(const QString &name);
    void makeBalanceAxesAutomatic();
    QString chooseReportFile();
    std::shared_ptr<const AnalysisInput> analysisInputOf(ResultOutput &out) const;
    void setLastRun(std::shared_ptr<const AnalysisInput> run);
    void setUpPortfolioSearch();
    void setTestSetCommandsEnabled(bool enabled);
    QStringList chooseReportFiles();

    std::unique_ptr<Ui::MainWindow> ui;
    DealTableModel *m_dealModel = nullptr;
    BalanceChartWindow *m_balanceWindow = nullptr;
    AboutWindow *m_aboutWindow = nullptr;
    FrequencyChartWindow *m_frequencyWindow = nullptr;
    TestSet m_tests;
    SharedDeals m_closedDeals;
    std::shared_ptr<const AnalysisInput> m_lastRun;
    std::unique_ptr<PortfolioAnalysisWindow> m_analysisWindow;
    GlyphButton *m_searchButton = nullptr;
    std::unique_ptr<PortfolioSearchWindow> m_searchWindow;
    std::uint64_t m_testSetGeneration = 0; // counts changes of the loaded tests
    QString m_lastFolder; // where the open-file dialog was last left during this run
};

void setLabelColour(QLabel *label, Colour colour);

} // namespace qv
