#pragma once

#include "analysis/portfolioanalysis.h"

#include <qcustomplot.h>
#include <utility>
#include <vector>

namespace qv {

// «Баланс по тестам»: each ticked test's cumulative result and the combined one, thicker, all
// from 0, over the balance chart's x axis. The legend sits under the plot; a click on an entry
// hides or shows its line and fits the value axis to the lines still shown; dragging moves the
// view.
class EquityPlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit EquityPlot(QWidget *parent = nullptr);

    // The lines of one analysis, all shown, the whole range in view.
    void setCurves(const EquityCurves &curves);
    // Both axes back to the whole range of the lines shown; nothing is redrawn when they are.
    void showAll();
    // Each end of both axes moves inward by (percent - 100) % of its width.
    void zoom(double percent);

private:
    QCPRange valueRange() const;

    // What the axes need of the lines, not the lines themselves: the points per line are the
    // plottables' own, and the analysis goes on being freed off the user-interface thread.
    std::size_t m_times = 0;
    std::vector<std::pair<double, double>> m_extents; // per graph: its lowest and highest value
};

} // namespace qv
