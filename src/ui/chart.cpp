#include "chart.h"

#include "keytracker.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const TColor lineColour{0xA36644};

// Text labels of the points, at their x, thinned so neighbours never overlap.
class LabelTicker : public QCPAxisTicker {
public:
    explicit LabelTicker(const Chart *chart) : m_chart(chart) {}

    void generate(const QCPRange &range, const QLocale &, QChar, int, QVector<double> &ticks,
                  QVector<double> *subTicks, QVector<QString> *tickLabels) override
    {
        ticks.clear();
        if (subTicks)
            subTicks->clear();
        if (tickLabels)
            tickLabels->clear();

        const int n = m_chart->pointCount();
        const double first = std::max(0.0, std::ceil(range.lower));
        const double last = std::min(double(n - 1), std::floor(range.upper));
        const double pixels = m_chart->xAxis->axisRect()->width();
        if (n == 0 || first > last || pixels <= 0 || range.size() <= 0)
            return;
        const double perUnit = pixels / range.size();
        const QFontMetrics metrics(m_chart->xAxis->tickLabelFont());
        const auto widthAt = [&](double x) {
            return metrics
                .boundingRect(QRect(), Qt::AlignHCenter | Qt::TextDontClip, labelAt(int(x)))
                .width();
        };

        // A first guess from a sample of the visible labels; the check below has the last word.
        constexpr int samples = 32;
        int widest = 0;
        for (int k = 0; k < samples; ++k)
            widest = std::max(widest, widthAt(first + std::floor((last - first) * k / (samples - 1))));
        double step = niceStepAtLeast(std::max(double(widest + Chart::labelGap), minSpacing) / perUnit);

        QVector<double> widths;
        for (;;) {
            ticks.clear();
            widths.clear();
            for (double x = std::ceil(first / step) * step; x <= last; x += step) {
                ticks.append(x);
                widths.append(widthAt(x));
            }
            bool apart = true;
            for (int i = 1; i < ticks.size() && apart; ++i)
                apart = (ticks[i] - ticks[i - 1]) * perUnit
                        >= std::max(widths[i], widths[i - 1]) + Chart::labelGap;
            if (apart)
                break;
            step = niceStepAtLeast(step * 1.5);
        }
        if (tickLabels)
            for (double x : ticks)
                tickLabels->append(labelAt(int(x)));
    }

private:
    static constexpr double minSpacing = 30;

    QString labelAt(int i) const
    {
        QString text = m_chart->point(i).label;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return text;
    }

    // Smallest of 1, 2, 5, 10, 20, 50 ... not below the given count of points.
    static double niceStepAtLeast(double units)
    {
        double magnitude = 1;
        for (;;) {
            for (double m : {1.0, 2.0, 5.0})
                if (m * magnitude >= units)
                    return m * magnitude;
            magnitude *= 10;
        }
    }

    const Chart *m_chart;
};

} // namespace

Chart::Chart(QWidget *parent, Style style) : QCustomPlot(parent), m_style(style)
{
    legend->setVisible(false);
    setInteractions(QCP::iRangeDrag);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom({});
    setCursor(Qt::CrossCursor);
    setBackground(Qt::white);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(locale);

    xAxis->setTicker(QSharedPointer<LabelTicker>::create(this));
    xAxis->setSubTicks(false);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(zoomAnimationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, &Chart::onAnimationStep);
    connect(m_animation, &QAbstractAnimation::finished, this, &Chart::onAnimationFinished);

    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { onRangeChanged(Axis::Bottom); });
    connect(yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { onRangeChanged(Axis::Left); });

    setupPlottables();
    followData();
}

Chart::~Chart() = default;

void Chart::setStyle(Style style)
{
    if (style == m_style)
        return;
    m_style = style;
    setupPlottables();
    followData();
    replot(rpQueuedReplot);
}

void Chart::setupPlottables()
{
    clearPlottables();
    m_byColour.clear();
    m_line = nullptr;
    if (m_style == Style::Line) {
        m_line = addGraph();
        m_line->setPen(QPen(toQColor(lineColour)));
        m_line->setLineStyle(QCPGraph::lsLine);
    }
    if (!m_points.empty()) {
        std::vector<ChartPoint> points;
        points.swap(m_points);
        appendBatch(points.data(), points.size());
    }
}

QCPAbstractPlottable *Chart::seriesFor(TColor colour)
{
    const auto found = m_byColour.find(colour.value);
    if (found != m_byColour.end())
        return found->second;
    const QColor c = toQColor(colour);
    QCPAbstractPlottable *series = nullptr;
    if (m_style == Style::Line) {
        QCPGraph *markers = addGraph();
        markers->setLineStyle(QCPGraph::lsNone);
        // A pixmap lands on whole pixels: flat 3 x 3 squares at any position.
        QPixmap square(3, 3);
        square.fill(c);
        markers->setScatterStyle(QCPScatterStyle(square));
        series = markers;
    } else {
        auto *bars = new QCPBars(xAxis, yAxis);
        bars->setWidth(0.8);
        bars->setPen(QPen(c));
        bars->setBrush(c);
        series = bars;
    }
    m_byColour.emplace(colour.value, series);
    return series;
}

void Chart::appendBatch(const ChartPoint *first, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t base = m_points.size();
    if (base == 0)
        m_minValue = m_maxValue = first->value;

    // Points of one colour usually come in runs: keep the current bucket at hand.
    std::unordered_map<std::uint32_t, QVector<QCPGraphData>> byColour;
    QVector<QCPGraphData> line;
    if (m_line)
        line.reserve(qsizetype(count));
    std::uint32_t lastColour = 0;
    QVector<QCPGraphData> *bucket = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const ChartPoint &p = first[i];
        const QCPGraphData d(double(base + i), p.value);
        if (m_line)
            line.append(d);
        if (!bucket || p.colour.value != lastColour) {
            lastColour = p.colour.value;
            bucket = &byColour[lastColour];
        }
        bucket->append(d);
        m_minValue = std::min(m_minValue, p.value);
        m_maxValue = std::max(m_maxValue, p.value);
    }
    m_points.insert(m_points.end(), first, first + count);

    if (m_line)
        m_line->data()->add(line, true);
    for (auto &[colour, data] : byColour) {
        QCPAbstractPlottable *series = seriesFor(TColor{colour});
        if (auto *graph = qobject_cast<QCPGraph *>(series)) {
            graph->data()->add(data, true);
        } else if (auto *bars = qobject_cast<QCPBars *>(series)) {
            QVector<QCPBarsData> barData;
            barData.reserve(data.size());
            for (const QCPGraphData &d : data)
                barData.append(QCPBarsData(d.key, d.value));
            bars->data()->add(barData, true);
        }
    }
}

void Chart::Clear()
{
    m_points.clear();
    m_minValue = m_maxValue = 0;
    setupPlottables();
    followData();
    replot(rpQueuedReplot);
}

void Chart::Add(double value, const QString &label, TColor colour)
{
    const ChartPoint p{value, label, colour};
    appendBatch(&p, 1);
    followData();
    replot(rpQueuedReplot);
}

void Chart::AddPoints(const std::vector<ChartPoint> &points)
{
    appendBatch(points.data(), points.size());
    followData();
    replot(rpQueuedReplot);
}

QCPAxis *Chart::axisOf(Axis axis) const { return axis == Axis::Bottom ? xAxis : yAxis; }

QCPRange Chart::dataRange(Axis axis) const
{
    const double n = double(m_points.size());
    if (axis == Axis::Bottom)
        return QCPRange(-0.5, std::max(n, 1.0) - 0.5);
    if (m_points.empty())
        return QCPRange(0, 1);
    double lo = m_minValue;
    double hi = m_maxValue;
    if (m_style == Style::Bar) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    if (hi - lo <= std::abs(hi) * 1e-12) {
        const double pad = std::max(std::abs(hi) * 0.05, 1.0);
        return m_style == Style::Bar && lo == 0 ? QCPRange(0, hi + pad) : QCPRange(lo - pad, hi + pad);
    }
    const double pad = (hi - lo) * 0.05;
    return QCPRange(m_style == Style::Bar && lo == 0 ? 0 : lo - pad, hi + pad);
}

void Chart::setRangeQuietly(Axis axis, const QCPRange &range)
{
    m_ownRangeChange = true;
    axisOf(axis)->setRange(range);
    m_ownRangeChange = false;
}

void Chart::followData()
{
    for (Axis axis : {Axis::Bottom, Axis::Left})
        if (m_automatic[index(axis)])
            setRangeQuietly(axis, dataRange(axis));
}

bool Chart::isAutomatic(Axis axis) const { return m_automatic[index(axis)]; }

void Chart::setAutomatic(Axis axis, bool automatic)
{
    if (!automatic) {
        m_automatic[index(axis)] = false;
        return;
    }
    const bool wasAnimating = isAnimating();
    stopAnimation(true);
    const QCPRange before = axisOf(axis)->range();
    m_automatic[index(axis)] = true;
    setRangeQuietly(axis, dataRange(axis));
    // Polling calls this every tick while Shift is held: redraw only on a change.
    if (wasAnimating || before != axisOf(axis)->range())
        replot(rpQueuedReplot);
}

bool Chart::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QCPRange Chart::targetRange(Axis axis) const
{
    return isAnimating() ? m_target[index(axis)] : axisOf(axis)->range();
}

void Chart::ZoomPercent(double percent)
{
    const double inward = (percent - 100) / 100;
    QCPRange next[2];
    for (Axis axis : {Axis::Bottom, Axis::Left}) {
        const QCPRange base = targetRange(axis);
        const double width = base.size();
        const QCPRange zoomed(base.lower + width * inward, base.upper - width * inward);
        next[index(axis)] = zoomed.upper > zoomed.lower && QCPRange::validRange(zoomed) ? zoomed : base;
        m_automatic[index(axis)] = false;
    }
    if (m_animatedZoom) {
        m_animation->stop();
        for (Axis axis : {Axis::Bottom, Axis::Left}) {
            m_animFrom[index(axis)] = axisOf(axis)->range();
            m_target[index(axis)] = next[index(axis)];
        }
        m_animation->start();
    } else {
        stopAnimation(false);
        for (Axis axis : {Axis::Bottom, Axis::Left})
            setRangeQuietly(axis, next[index(axis)]);
    }
    replot(rpQueuedReplot);
}

void Chart::stopAnimation(bool snapToTarget)
{
    if (!isAnimating())
        return;
    m_animation->stop();
    if (snapToTarget)
        for (Axis axis : {Axis::Bottom, Axis::Left})
            setRangeQuietly(axis, m_target[index(axis)]);
}

void Chart::onAnimationStep(const QVariant &value)
{
    if (!isAnimating())
        return;
    const double t = value.toDouble();
    for (Axis axis : {Axis::Bottom, Axis::Left}) {
        const QCPRange &from = m_animFrom[index(axis)];
        const QCPRange &to = m_target[index(axis)];
        setRangeQuietly(axis, QCPRange(from.lower + (to.lower - from.lower) * t,
                                       from.upper + (to.upper - from.upper) * t));
    }
    replot(rpQueuedReplot);
}

void Chart::onAnimationFinished()
{
    for (Axis axis : {Axis::Bottom, Axis::Left})
        setRangeQuietly(axis, m_target[index(axis)]);
    replot(rpQueuedReplot);
}

void Chart::onRangeChanged(Axis axis)
{
    if (m_ownRangeChange)
        return;
    // Scrolling by hand: the hand wins over a running zoom and over automatic scaling.
    if (isAnimating()) {
        m_animation->stop();
        const Axis other = axis == Axis::Bottom ? Axis::Left : Axis::Bottom;
        setRangeQuietly(other, m_target[index(other)]);
    }
    m_automatic[0] = m_automatic[1] = false;
}

void Chart::setLeftAxisTitle(const QString &title)
{
    QFont f = yAxis->labelFont();
    f.setBold(true);
    f.setPixelSize(13);
    yAxis->setLabelFont(f);
    yAxis->setLabel(title);
    replot(rpQueuedReplot);
}

void pollChartKeys(Chart *chart)
{
    const KeyTracker &keys = KeyTracker::instance();
    if (keys.shiftDown()) {
        chart->setAutomatic(Chart::Axis::Bottom);
        chart->setAutomatic(Chart::Axis::Left);
    }
    if (keys.keypadPlusDown()) {
        chart->setAnimatedZoom(true);
        chart->ZoomPercent(101);
    }
    if (keys.keypadMinusDown()) {
        chart->setAnimatedZoom(true);
        chart->ZoomPercent(99);
    }
}

} // namespace qv
