#pragma once

#include "analysis/drawdowns.h"

#include <qcustomplot.h>

namespace qv {

// The drawdown in per cent after each close, below 0, under a balance chart whose time axis
// it follows: scrolling or zooming that chart moves this one alike.
class UnderwaterChart : public QCustomPlot {
    Q_OBJECT
public:
    UnderwaterChart(QCustomPlot *balance, QWidget *parent = nullptr);

    void setDrawdowns(const DrawdownAnalysis &drawdowns);

private:
    QCustomPlot *m_balance;
};

} // namespace qv
