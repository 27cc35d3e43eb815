/*
 * Draws drawdowns as a filled step line below zero, aligned with a balance chart. The constructor
 * fixes equal left margins on both charts and follows the balance chart's x range; setDrawdowns
 * then takes over its ticker and range and replaces the data. Ranges flow one way, from the
 * balance chart to this one.
 */
#include "underwaterchart.h"

#include "output/numberformat.h"

#include <algorithm>

namespace qv {

namespace {

// Both charts keep the same left margin so their x axes line up.
constexpr int kLeftMargin = 80;

void fixLeftMargin(QCPAxisRect *rect)
{
    rect->setAutoMargins(QCP::msRight | QCP::msTop | QCP::msBottom);
    rect->setMargins(QMargins(kLeftMargin, 0, 0, 0));
}

} // namespace

UnderwaterChart::UnderwaterChart(QCustomPlot *balance, QWidget *parent) : QCustomPlot(parent), m_balance(balance)
{
    setObjectName(QStringLiteral("PlotUnderwater"));
    setBackground(Qt::white);
    setMinimumHeight(120);
    setMaximumHeight(170);
    setLocale(displayLocale());
    yAxis->setLabel(QStringLiteral("Просадка, %"));
    yAxis->setNumberFormat(QStringLiteral("g"));
    xAxis->setTickLabels(false);
    xAxis->setSubTicks(false);
    fixLeftMargin(axisRect());
    fixLeftMargin(balance->axisRect());
    QCPGraph *g = addGraph();
    g->setLineStyle(QCPGraph::lsStepLeft);
    g->setAdaptiveSampling(true);
    g->setPen(QPen(QColor(170, 20, 20), 1));
    g->setBrush(QColor(220, 40, 40, 90));
    connect(balance->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this](const QCPRange &r) {
        xAxis->setRange(r);
        replot(QCustomPlot::rpQueuedReplot);
    });
}

void UnderwaterChart::setDrawdowns(const DrawdownAnalysis &drawdowns)
{
    // The balance chart's ticker, so the grid lines fall on the same deals.
    xAxis->setTicker(m_balance->xAxis->ticker());
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(drawdowns.underwater.size()) + 1);
    double deepest = 0;
    // Starts the line at zero: with a first x of 1, the point (0, 0) holds the step flat until
    // there.
    if (drawdowns.underwaterX.empty() || drawdowns.underwaterX.front() > 0)
        data.append(QCPGraphData(0, 0));
    for (std::size_t i = 0; i < drawdowns.underwater.size() && i < drawdowns.underwaterX.size(); ++i) {
        const double v = -double(drawdowns.underwater[i]);
        deepest = std::min(deepest, v);
        data.append(QCPGraphData(drawdowns.underwaterX[i], v));
    }
    // True promises that the points are already in ascending x, so they are not sorted here.
    graph(0)->data()->set(data, true);
    // Leaves 8% below and 4% above: a deepest value of -10 gives -10.8 to 0.4, and no drawdown
    // gives -1 to 0.05.
    yAxis->setRange(deepest < 0 ? deepest * 1.08 : -1, deepest < 0 ? -deepest * 0.04 : 0.05);
    // The connection reports only changes, so the current range is copied here.
    xAxis->setRange(m_balance->xAxis->range());
    replot(QCustomPlot::rpQueuedReplot);
}

} // namespace qv
