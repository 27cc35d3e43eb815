#include "equityplot.h"

#include "output/numberformat.h"
#include "pointlabelticker.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Distinct line colours, hue by hue.
QColor lineColour(std::size_t k)
{
    const int hue = int((k * 137) % 360);
    return QColor::fromHsv(hue, 200, k % 2 ? 170 : 215);
}

} // namespace

EquityPlot::EquityPlot(QWidget *parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("PlotEquity"));
    setBackground(Qt::white);
    setCursor(Qt::CrossCursor);
    setInteractions(QCP::iRangeDrag);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom({});
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    yAxis->setNumberFormat(QStringLiteral("g"));
    yAxis->setNumberPrecision(10);
    yAxis->setLabel(QStringLiteral("Результат, $"));
    xAxis->setSubTicks(false);
    setLocale(displayLocale());
    legend->setVisible(true);
    legend->setSelectableParts(QCPLegend::spNone);
    QFont legendFont = font();
    legendFont.setPixelSize(10);
    legend->setFont(legendFont);
    legend->setBrush(QColor(255, 255, 255, 220));
    // Under the plot, where it covers no curve however many tests there are and leaves the
    // time axis as wide as the underwater chart's below.
    axisRect()->insetLayout()->take(legend);
    plotLayout()->addElement(1, 0, legend);
    plotLayout()->setRowStretchFactor(1, 0.001);
    legend->setMargins(QMargins(4, 2, 4, 2));
    connect(this, &QCustomPlot::legendClick, this, [this](QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *) {
        auto *entry = qobject_cast<QCPPlottableLegendItem *>(item);
        if (!entry)
            return;
        QCPAbstractPlottable *line = entry->plottable();
        line->setVisible(!line->visible());
        entry->setTextColor(line->visible() ? Qt::black : QColor(160, 160, 160));
        // The value axis fits the lines still shown.
        yAxis->setRange(valueRange());
        replot(QCustomPlot::rpQueuedReplot);
    });
}

void EquityPlot::setCurves(const EquityCurves &curves)
{
    clearGraphs();
    m_times = std::size_t(curves.times.size());
    m_extents.clear();
    // The axis rectangle is laid out only after the ticks: before the first layout, the
    // viewport less the margins the value axis takes.
    xAxis->setTicker(QSharedPointer<PointLabelTicker>::create(
        xAxis, [times = curves.times] { return int(times.size()); },
        [times = curves.times](int i) { return QString(times[i]).replace(u' ', u'\n'); },
        [this] {
            const int laidOut = axisRect()->width();
            return double(laidOut > 0 ? laidOut : viewport().width() - 90);
        }));
    for (std::size_t k = 0; k < curves.lines.size(); ++k) {
        const EquityLine &line = curves.lines[k];
        QCPGraph *g = addGraph();
        g->setLineStyle(QCPGraph::lsStepLeft);
        g->setAdaptiveSampling(true);
        if (line.slot < 0) {
            g->setName(QStringLiteral("Портфель"));
            g->setPen(QPen(Qt::black, 2.5));
        } else {
            g->setName(QStringLiteral("Тест №%1").arg(countText(line.slot + 1)));
            g->setPen(QPen(lineColour(k - 1), 1));
        }
        QVector<QCPGraphData> data;
        data.reserve(qsizetype(line.x.size()));
        auto extent = std::pair(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < line.x.size(); ++i) {
            data.append(QCPGraphData(line.x[i], line.value[i]));
            extent = {std::min(extent.first, line.value[i]), std::max(extent.second, line.value[i])};
        }
        g->data()->set(data, true);
        m_extents.push_back(extent);
    }
    // Many tests: the legend wraps into rows.
    const int perRow = 7;
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(perRow);
    showAll();
    replot(QCustomPlot::rpQueuedReplot);
}

void EquityPlot::showAll()
{
    const QCPRange x(-0.5, std::max<double>(double(m_times), 1) - 0.5);
    const QCPRange y = valueRange();
    // Polling calls this every tick while Shift is held: redraw only on a change.
    if (xAxis->range() == x && yAxis->range() == y)
        return;
    xAxis->setRange(x);
    yAxis->setRange(y);
    replot(QCustomPlot::rpQueuedReplot);
}

QCPRange EquityPlot::valueRange() const
{
    // Over the lines shown, from 0: a hidden line no longer stretches the axis.
    double lo = 0, hi = 0;
    for (std::size_t k = 0; k < m_extents.size(); ++k) {
        if (int(k) < graphCount() && !graph(int(k))->visible())
            continue;
        lo = std::min(lo, m_extents[k].first);
        hi = std::max(hi, m_extents[k].second);
    }
    const double pad = hi > lo ? (hi - lo) * 0.05 : 1;
    return QCPRange(lo - pad, hi + pad);
}

void EquityPlot::zoom(double percent)
{
    const double inward = (percent - 100) / 100;
    for (QCPAxis *axis : {xAxis, yAxis}) {
        const QCPRange base = axis->range();
        const QCPRange zoomed(base.lower + base.size() * inward, base.upper - base.size() * inward);
        if (zoomed.upper > zoomed.lower && QCPRange::validRange(zoomed))
            axis->setRange(zoomed);
    }
    replot(QCustomPlot::rpQueuedReplot);
}

} // namespace qv
