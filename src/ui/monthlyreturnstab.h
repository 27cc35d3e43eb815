#pragma once

#include "analysis/monthlyreturns.h"

#include <QWidget>

class QTableWidget;

namespace qv {

class JobRunner;

// «По месяцам»: years × months of net results in money and in per cent of the month's
// starting balance, the year's total last, cells coloured as the frequency chart's bars;
// «Сохранить таблицу…» writes them as CSV.
class MonthlyReturnsTab : public QWidget {
    Q_OBJECT
public:
    MonthlyReturnsTab(JobRunner &jobs, QWidget *parent = nullptr);

    void setMonths(const MonthlyReturns &months);
    void saveTable();

private:
    JobRunner &m_jobs;
    QTableWidget *m_grid;
    MonthlyReturns m_months;
};

} // namespace qv
