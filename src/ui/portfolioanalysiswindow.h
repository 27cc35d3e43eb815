#pragma once

#include "analysistables.h"
#include "handoverreport.h"
#include "output/csvwriter.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCPColorMap;
class QFileDialog;
class QCPColorScale;
class QCPItemText;
class QCustomPlot;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace qv {

class DrawdownsTab;
class EquityPlot;
class JobRunner;
class MonthlyReturnsTab;
class RobustnessTab;
class UnderwaterChart;

// "Анализ портфеля": the statistics, each test's part, the correlation heat map and each
// test's cumulative result, of the last result computation. Analyses only while shown.
class PortfolioAnalysisWindow : public QWidget {
    Q_OBJECT
public:
    explicit PortfolioAnalysisWindow(QWidget *parent = nullptr);
    ~PortfolioAnalysisWindow() override;

    // The run to follow; nullptr when there is none.
    void setRun(std::shared_ptr<const AnalysisInput> run);
    // The analysis shown now, if any.
    const AnalysisView *view() const { return m_view.get(); }
    bool isAnalysing() const { return m_pending; }

    void saveTestTable(); // "Сохранить таблицу…"
    // «Сохранить отчёт…»: the report to hand over, as HTML or PDF by the chosen file type.
    void saveReport();
    // The report of the analysis shown, built from its data (analysisReport) with the pictures
    // of the window's charts, and the robustness tab's results when they were run on this
    // result. None before an analysis is shown.
    std::optional<HandoverReport> report() const;
    // Tests answer the save dialog instead of a user: it comes set up, not shown; the chosen
    // path, or empty for cancel.
    using ReportSaveHook = std::function<QString(QFileDialog &dialog)>;
    static void setReportSaveHook(ReportSaveHook hook);
    void zoomIn();  // "+"
    void zoomOut(); // "-"
    void showAll(); // "100%"

    // The per-test table as it is saved, in the order the table shows it.
    CsvTable testTable() const;
    // Runs the analysis and the table save.
    JobRunner &jobs() const { return *m_jobs; }
    RobustnessTab *robustnessTab() const { return m_robustness; }

signals:
    // The window shows the analysis of the run it was given last (or says why it cannot).
    void analysisShown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void onAnalysed(std::shared_ptr<const AnalysisInput> run, std::shared_ptr<const AnalysisView> view);
    void showState(const QString &text);
    void showWithoutAnalysis(const QString &why);
    void fillStatistics();
    void fillTests();
    void fillCorrelation();
    void placeCellTexts();
    void pollKeys();

    std::shared_ptr<const AnalysisInput> m_run;
    std::shared_ptr<const AnalysisInput> m_shownRun;
    std::shared_ptr<const AnalysisView> m_view;
    bool m_stale = true;
    bool m_pending = false; // an analysis runs whose result the window waits for

    QLabel *m_state = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_statistics = nullptr;
    QTableView *m_testView = nullptr;
    QStandardItemModel *m_tests = nullptr;
    QCustomPlot *m_correlationPlot = nullptr;
    QCPColorMap *m_colourMap = nullptr;
    QCPColorScale *m_colourScale = nullptr;
    std::vector<QCPItemText *> m_cellTexts;
    QLabel *m_correlationNote = nullptr;
    EquityPlot *m_equityPlot = nullptr;
    UnderwaterChart *m_underwater = nullptr;
    DrawdownsTab *m_drawdownsTab = nullptr;
    MonthlyReturnsTab *m_monthsTab = nullptr;
    QTimer *m_keyTimer = nullptr;
    RobustnessTab *m_robustness = nullptr;
    QPushButton *m_saveReport = nullptr;
    // Last: its destruction cancels and joins the work, which holds only shared inputs.
    std::unique_ptr<JobRunner> m_jobs;
};

} // namespace qv
