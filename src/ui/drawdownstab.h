#pragma once

#include "analysis/drawdowns.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace qv {

class JobRunner;

// «Просадки»: the ten deepest drawdown periods, the longest stagnation and the Ulcer index;
// «Сохранить таблицу…» writes the periods as CSV.
class DrawdownsTab : public QWidget {
    Q_OBJECT
public:
    DrawdownsTab(JobRunner &jobs, QWidget *parent = nullptr);

    void setDrawdowns(const DrawdownAnalysis &drawdowns);
    void saveTable();

private:
    JobRunner &m_jobs;
    QLabel *m_summary;
    QTableWidget *m_table;
    std::vector<DrawdownPeriod> m_worst;
};

} // namespace qv
