#pragma once

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "analysis/portfolioanalysis.h"
#include "output/csvwriter.h"
#include "portfolio/portfoliofile.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QCustomPlot;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qv {

class JobRunner;

// What one Monte Carlo of the tab produced, computed off the user-interface thread.
struct RobustnessView {
    MonteCarloSettings settings;
    MonteCarloOutcome outcome;
    MonteCarloSummary summary;
    std::optional<QDate> split;
    OutOfSample parts; // when split
};

// "Устойчивость": Monte Carlo of the shared account through the replay, with the challenge
// odds. Runs only on "Запустить", on the result the window follows.
class RobustnessTab : public QWidget {
    Q_OBJECT
public:
    explicit RobustnessTab(QWidget *parent = nullptr);
    ~RobustnessTab() override;

    void setRun(std::shared_ptr<const AnalysisInput> run);
    // The settings as the controls hold them.
    MonteCarloSettings settings() const;
    // The controls as they stand, the challenge's rules and the split text included, and back.
    RobustnessSettings controls() const;
    void setControls(const RobustnessSettings &controls);
    // The split date as typed.
    QString splitText() const;
    void start();  // "Запустить"
    void cancel(); // "Отмена"
    const RobustnessView *view() const { return m_view.get(); }
    // The runs shown were computed on the result the tab follows now.
    bool viewIsCurrent() const { return m_view && m_viewRun == m_run; }
    JobRunner &jobs() const { return *m_jobs; }

    // The tables as they are saved.
    CsvTable levelTable() const;
    CsvTable challengeTable() const;
    CsvTable splitTable() const;

signals:
    // A run's figures are shown, or the run stopped without them.
    void finished();
    // A control of the settings changed (controls() tells how they stand now).
    void controlsChanged();

private:
    void showView(std::shared_ptr<const RobustnessView> view);
    void fillFan();
    void fillHistogram(QCustomPlot *plot, RunFigure figure, const QString &axis);
    void fillTables();
    void fillParts();
    void updateState();

    std::shared_ptr<const AnalysisInput> m_run;
    std::shared_ptr<const RobustnessView> m_view;
    std::shared_ptr<const AnalysisInput> m_viewRun; // the result m_view was computed on

    QSpinBox *m_runs = nullptr;
    QLineEdit *m_seed = nullptr;
    QDoubleSpinBox *m_skip = nullptr;
    QCheckBox *m_reorder = nullptr;
    QCheckBox *m_resample = nullptr;
    QDoubleSpinBox *m_ruin = nullptr;
    QLineEdit *m_split = nullptr;
    QGroupBox *m_challenge = nullptr;
    QDoubleSpinBox *m_target = nullptr;
    QDoubleSpinBox *m_totalLoss = nullptr;
    QDoubleSpinBox *m_dailyLoss = nullptr;
    QSpinBox *m_minDays = nullptr;
    QSpinBox *m_dayLimit = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_state = nullptr;
    QCustomPlot *m_fan = nullptr;
    QCustomPlot *m_drawdowns = nullptr;
    QCustomPlot *m_profits = nullptr;
    QTableWidget *m_levels = nullptr;
    QTableWidget *m_odds = nullptr;
    QTableWidget *m_parts = nullptr;
    // Last: its destruction cancels and joins the work, which holds only shared inputs.
    std::unique_ptr<JobRunner> m_jobs;
};

} // namespace qv
