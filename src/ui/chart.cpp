#include "chart.h"

#include "keytracker.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace qv {

namespace {

const Colour lineColour{0xA36644};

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

    QString labelAt(int i) const { return m_chart->labelText(i); }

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

    // Balances in the millions read better in full than as 1,75E+06.
    yAxis->setNumberFormat(QStringLiteral("g"));
    yAxis->setNumberPrecision(10);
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

    connect(this, &QCustomPlot::beforeReplot, this, &Chart::keepRoomForEdgeLabels);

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
    plotFrom(0);
}

QCPAbstractPlottable *Chart::seriesFor(Colour colour)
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
    const std::size_t base = m_points.size();
    if (base + count > m_points.capacity())
        m_points.reserve(std::max(base + count, 2 * m_points.capacity()));
    m_points.insert(m_points.end(), first, first + count);
    plotFrom(base);
}

void Chart::plotFrom(std::size_t base)
{
    const std::size_t end = m_points.size();
    if (base >= end)
        return;
    if (base == 0)
        m_minValue = m_maxValue = m_points.front().value;

    // Vectors sized once, handed over whole: with a million points, touching fresh memory only
    // once is what counts. Points of one colour usually come in runs.
    std::unordered_map<std::uint32_t, qsizetype> perColour;
    std::uint32_t currentColour = m_points[base].colour.value;
    qsizetype *count = &perColour[currentColour];
    for (std::size_t i = base; i < end; ++i) {
        const ChartPoint &p = m_points[i];
        if (p.colour.value != currentColour) {
            currentColour = p.colour.value;
            count = &perColour[currentColour];
        }
        ++*count;
        m_minValue = std::min(m_minValue, p.value);
        m_maxValue = std::max(m_maxValue, p.value);
    }

    const auto hand = [base](auto &container, const auto &data) {
        if (base == 0)
            container.set(data, true);
        else
            container.add(data, true);
    };
    if (m_line) {
        QVector<QCPGraphData> line;
        line.reserve(qsizetype(end - base));
        for (std::size_t i = base; i < end; ++i)
            line.append(QCPGraphData(double(i), m_points[i].value));
        hand(*m_line->data(), line);
    }
    const auto split = [&](auto pointType) {
        using Point = decltype(pointType);
        std::unordered_map<std::uint32_t, QVector<Point>> byColour;
        for (const auto &[colour, n] : perColour)
            byColour[colour].reserve(n);
        QVector<Point> *bucket = nullptr;
        for (std::size_t i = base; i < end; ++i) {
            const ChartPoint &p = m_points[i];
            if (!bucket || p.colour.value != currentColour) {
                currentColour = p.colour.value;
                bucket = &byColour[currentColour];
            }
            bucket->append(Point(double(i), p.value));
        }
        return byColour;
    };
    if (m_style == Style::Line) {
        for (const auto &[colour, data] : split(QCPGraphData()))
            hand(*static_cast<QCPGraph *>(seriesFor(Colour{colour}))->data(), data);
    } else {
        for (const auto &[colour, data] : split(QCPBarsData()))
            hand(*static_cast<QCPBars *>(seriesFor(Colour{colour}))->data(), data);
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

void Chart::Add(double value, const QString &label, Colour colour)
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

void Chart::AddPoints(std::vector<ChartPoint> &&points)
{
    // Labels of a million points are worth not copying.
    const std::size_t base = m_points.size();
    if (base == 0)
        m_points = std::move(points);
    else
        m_points.insert(m_points.end(), std::make_move_iterator(points.begin()),
                        std::make_move_iterator(points.end()));
    plotFrom(base);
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

QString Chart::labelText(int i) const
{
    QString text = m_points[std::size_t(i)].label;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// The plot drops a tick label that would cross the widget's border: leave room for the labels
// of the first and the last point.
void Chart::keepRoomForEdgeLabels()
{
    int half = 0;
    if (!m_points.empty()) {
        const QFontMetrics metrics(xAxis->tickLabelFont());
        for (int i : {0, pointCount() - 1})
            half = std::max(half, metrics.boundingRect(QRect(), Qt::AlignHCenter | Qt::TextDontClip,
                                                       labelText(i)).width() / 2 + 2);
    }
    const QMargins now = axisRect()->minimumMargins();
    if (now.left() != half || now.right() != half)
        axisRect()->setMinimumMargins(QMargins(half, now.top(), half, now.bottom()));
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
