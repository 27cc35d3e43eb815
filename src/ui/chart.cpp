/*
 * Shows a series of coloured points or bars at x = 0, 1, 2 and so on, on axes that follow the
 * data, zoom with animation or are dragged. Points arrive through setPrepared, which adopts the
 * containers built by prepare or has plotFrom split the points by colour. Both ways change
 * m_generation, which tells MarkerLayer that its cached picture is stale. The chart's own axis
 * moves go through setRangeQuietly, so onRangeChanged reacts only to moves from elsewhere, such as
 * a drag, and then ends automatic scaling. The plottables can be rebuilt from m_points at any
 * time.
 */
#include "chart.h"

#include "base/workcontrol.h"
#include "jobrunner.h"
#include "keytracker.h"
#include "output/numberformat.h"
#include "pointlabelticker.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace qv {

namespace {

// The bytes run blue, green, red: blue 0xA3, green 0x66 and red 0x44 make a muted blue.
const Colour lineColour{0xA36644};

// What a cleared chart held, freed on a worker: a million labels take a while to free, and
// memory prepared on a worker goes back to that worker's allocator arena, where the first
// free may hand back the whole arena's free memory. The worker starts once the current event
// is done: while it frees, every free into the same arena waits.
struct Released {
    std::vector<ChartPoint> points;
    // Holding these pointers keeps the containers alive after the plottables that used them are
    // deleted, so the memory goes with this struct.
    std::vector<QSharedPointer<QCPGraphDataContainer>> graphs;
    std::vector<QSharedPointer<QCPBarsDataContainer>> bars;
};

// Below 4096 points nothing is moved out of old, so the caller frees the data itself when its
// Released goes out of scope.
void releaseLater(JobRunner &jobs, Released &&old)
{
    if (old.points.size() < 4096)
        return;
    jobs.release({std::make_shared<Released>(std::move(old))});
}

} // namespace

// Paints every marker of a line chart in one pass, in 3 x 3 squares. Where markers of
// different colours fall on the same pixel, the pixel takes each colour in proportion to
// how many markers of it fall there (an ordered dither), so a dense chart shows the true
// share of each colour where it lies instead of the colour drawn last; sparse markers, or
// markers zoomed apart, come out as plain squares.
class MarkerLayer : public QCPLayerable {
public:
    explicit MarkerLayer(Chart *chart) : QCPLayerable(chart, QStringLiteral("markers")), m_chart(chart) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override { painter->setAntialiasing(false); }
    QRect clipRect() const override { return m_chart->axisRect()->rect(); }

    // The picture is kept between replots and painted again only when the points, either range or
    // the axis rectangle differ from those it was made for.
    void draw(QCPPainter *painter) override
    {
        if (m_chart->m_style != Chart::Style::Line || m_chart->m_points.empty())
            return;
        const QRect area = m_chart->axisRect()->rect();
        const Key key{m_chart->m_generation, m_chart->xAxis->range(), m_chart->yAxis->range(), area};
        if (!(key == m_key) || m_picture.isNull()) {
            m_picture = paint(area);
            m_key = key;
        }
        painter->drawImage(area.topLeft(), m_picture);
    }

private:
    struct Key {
        // The chart's counter starts at 0, so this value can't match it at the first draw.
        quint64 generation = ~quint64(0);
        QCPRange x, y;
        QRect area;
        bool operator==(const Key &o) const
        {
            return generation == o.generation && x == o.x && y == o.y && area == o.area;
        }
    };

    // Counts marker centres per pixel and colour, spreads each count over its 3 x 3 neighbourhood
    // in two passes, then picks one palette colour per pixel by dithering. After the counting, the
    // cost depends on the pixels and colours, not on the number of points.
    QImage paint(const QRect &area) const
    {
        const int width = area.width();
        const int height = area.height();
        if (width <= 0 || height <= 0)
            return {};
        const std::vector<ChartPoint> &points = m_chart->m_points;
        const QCPRange xRange = m_chart->xAxis->range();
        // Point i lies at x = i, so the visible range gives the indices directly. A range of 9.5
        // to 20.5 gives first = 8 and last = 23, that is points 8 to 22, with a margin for squares
        // that reach in from outside. Clamping happens while the values are still doubles, because
        // converting a negative double to an unsigned type is undefined.
        const std::size_t first = std::size_t(std::clamp(std::floor(xRange.lower) - 1, 0.0, double(points.size())));
        const std::size_t last = std::size_t(std::clamp(std::ceil(xRange.upper) + 2, 0.0, double(points.size())));

        // The colours, few in practice; counts per pixel and colour.
        std::vector<std::uint32_t> palette;
        std::vector<std::uint32_t> counts;
        // Returns the colour's place in the palette, adding it if new. The search is linear, so
        // the callers' cost grows with the number of distinct colours.
        const auto colourIndex = [&](std::uint32_t colour) {
            for (std::size_t c = 0; c < palette.size(); ++c)
                if (palette[c] == colour)
                    return c;
            palette.push_back(colour);
            return palette.size() - 1;
        };
        // The palette must be complete before counts is sized, since the number of colours is the
        // stride of that array. Later calls to colourIndex only look up.
        for (std::size_t i = first; i < last; ++i)
            colourIndex(points[i].colour.value);
        const std::size_t colours = palette.size();
        // No colours means no points in view. Leaving here also protects points[first] below, as
        // first may equal points.size().
        if (colours == 0)
            return {};
        // Marker centres per pixel and colour, with a one-pixel border for the squares of
        // points just outside; the 3 x 3 squares are summed afterwards, a box filter.
        const std::size_t gridWidth = std::size_t(width) + 2;
        const std::size_t gridHeight = std::size_t(height) + 2;
        counts.assign(gridWidth * gridHeight * colours, 0);
        const QCPAxis *xAxis = m_chart->xAxis;
        const QCPAxis *yAxis = m_chart->yAxis;
        // Markers more than one a pixel apart fall on their exact pixels; crowded ones, whose
        // squares overlap anyway, through the same linear map computed once.
        const bool crowded = double(last - first) > double(width);
        // The difference between the pixels of 0 and 1 is a valid step everywhere only while the
        // axes are linear.
        const double x0 = xAxis->coordToPixel(0), xStep = xAxis->coordToPixel(1) - x0;
        const double y0 = yAxis->coordToPixel(0), yStep = yAxis->coordToPixel(1) - y0;
        // Shifted by one pixel for the border: the image's column 0 is column 1 of the grid, and
        // likewise for rows.
        const double left = area.left() - 1, top = area.top() - 1;

        // Neighbouring points often share a colour, so the palette is searched only when the
        // colour changes.
        std::uint32_t lastColour = points[first].colour.value;
        std::size_t c = colourIndex(lastColour);
        for (std::size_t i = first; i < last; ++i) {
            const ChartPoint &point = points[i];
            if (point.colour.value != lastColour) {
                lastColour = point.colour.value;
                c = colourIndex(lastColour);
            }
            const double px = (crowded ? x0 + double(i) * xStep : xAxis->coordToPixel(double(i))) - left;
            const double py = (crowded ? y0 + point.value * yStep : yAxis->coordToPixel(point.value)) - top;
            // The half-pixel limits match qRound, so the rounded position stays within 0 to
            // gridWidth - 1 and 0 to gridHeight - 1. Written as a negated test, it also skips NaN,
            // for which each comparison is false.
            if (!(px > -0.5 && px < double(gridWidth) - 0.5 && py > -0.5 && py < double(gridHeight) - 0.5))
                continue;
            // The cells lie row by row, with the colours of one pixel side by side.
            ++counts[(std::size_t(qRound(py)) * gridWidth + std::size_t(qRound(px))) * colours + c];
        }
        // Rows summed over three neighbours, then columns over three rows.
        std::vector<std::uint32_t> across(counts.size(), 0);
        for (std::size_t y = 0; y < gridHeight; ++y) {
            const std::uint32_t *row = counts.data() + y * gridWidth * colours;
            std::uint32_t *out = across.data() + y * gridWidth * colours;
            // The border columns are left at zero: they feed their neighbours' sums but are not
            // read from across later.
            for (std::size_t x = 1; x + 1 < gridWidth; ++x)
                for (std::size_t k = 0; k < colours; ++k)
                    out[x * colours + k] = row[(x - 1) * colours + k] + row[x * colours + k]
                        + row[(x + 1) * colours + k];
        }

        // Each number from 0 to 15 occurs once, so every 4 x 4 block of pixels spreads its
        // thresholds evenly over the shares.
        static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        std::vector<QRgb> rgb;
        for (std::uint32_t colour : palette)
            rgb.push_back(toQColor(Colour{colour}).rgb());
        std::vector<std::uint32_t> cell(colours);
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Image row y is grid row y + 1, so the row above it in the grid has index y.
            const std::uint32_t *above = across.data() + std::size_t(y) * gridWidth * colours;
            const std::uint32_t *middle = above + gridWidth * colours;
            const std::uint32_t *below = middle + gridWidth * colours;
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (std::size_t(x) + 1) * colours;
                // 64 bits, because the threshold multiplies the total by up to 31.
                std::uint64_t total = 0;
                for (std::size_t k = 0; k < colours; ++k) {
                    cell[k] = above[at + k] + middle[at + k] + below[at + k];
                    total += cell[k];
                }
                if (total == 0)
                    continue;
                // The pixel's place in the dither pattern picks a colour by the shares.
                const std::uint64_t threshold = (std::uint64_t(2 * bayer[y & 3][x & 3] + 1) * total) / 32;
                std::uint64_t sum = 0;
                std::size_t k = 0;
                // Stops short of the last colour, which takes what the others leave, so k is a
                // valid index even when no sum exceeds the threshold.
                for (; k + 1 < colours; ++k) {
                    sum += cell[k];
                    if (sum > threshold)
                        break;
                }
                line[x] = rgb[k];
            }
        }
        return image;
    }

    Chart *m_chart;
    Key m_key;
    QImage m_picture;
};

Chart::Chart(QWidget *parent, Style style) : QCustomPlot(parent), m_style(style), m_jobs(std::make_unique<JobRunner>())
{
    legend->setVisible(false);
    setInteractions(QCP::iRangeDrag);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    axisRect()->setRangeZoom({});
    setCursor(Qt::CrossCursor);
    setBackground(Qt::white);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    setLocale(displayLocale());

    // Balances in the millions read better in full than as 1,75E+06.
    yAxis->setNumberFormat(QStringLiteral("g"));
    yAxis->setNumberPrecision(10);
    // The ticker gets callbacks instead of a copy of the labels, so it reads the points the chart
    // holds at that moment.
    xAxis->setTicker(QSharedPointer<PointLabelTicker>::create(
        xAxis, [this] { return pointCount(); }, [this](int i) { return labelText(i); }));
    xAxis->setSubTicks(false);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(zoomAnimationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, &Chart::onAnimationStep);
    connect(m_animation, &QAbstractAnimation::finished, this, &Chart::onAnimationFinished);

    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { onRangeChanged(Axis::Bottom); });
    connect(yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { onRangeChanged(Axis::Left); });

    // This signal comes before the layout is computed, so the margins set there count for the same
    // replot.
    connect(this, &QCustomPlot::beforeReplot, this, &Chart::keepRoomForEdgeLabels);

    // The layer must exist before MarkerLayer is built, as its constructor asks for it by name.
    // Above the main layer, the markers cover the connecting line.
    addLayer(QStringLiteral("markers"), layer(QStringLiteral("main")), QCustomPlot::limAbove);
    m_markers = new MarkerLayer(this);

    setupPlottables();
    followData();
}

// Defined here, where JobRunner is a complete type, as the unique_ptr needs for deleting it.
Chart::~Chart() = default;

// The points stay; only the plottables are rebuilt. The automatic ranges are worked out again
// because bars take zero into the left axis and lines don't.
void Chart::setStyle(Style style)
{
    if (style == m_style)
        return;
    m_style = style;
    setupPlottables();
    followData();
    replot(rpQueuedReplot);
}

// clearPlottables deletes the series, so m_byColour and m_line are reset with it, or they would
// point to freed objects. The plottables are then refilled from m_points.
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

// Returns the one plottable for this colour, made on first use. Its type follows m_style, and
// setupPlottables empties the map at each change of style; the static_casts of the callers depend
// on that.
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
        // The marker layer paints all colours together; drawn one colour after another,
        // the last colour would hide the others wherever markers crowd.
        markers->setVisible(false);
        series = markers;
    } else {
        auto *bars = new QCPBars(xAxis, yAxis);
        // In axis units: bars stand 1 apart, which leaves a gap of 0.2 between neighbours.
        bars->setWidth(0.8);
        bars->setPen(QPen(c));
        bars->setBrush(c);
        series = bars;
    }
    m_byColour.emplace(colour.value, series);
    return series;
}

// Goes over the new points twice: first to count them per colour and widen the extremes, then to
// fill vectors reserved to exactly those counts. Base 0 replaces what the plottables hold, a
// larger base appends to it.
void Chart::plotFrom(std::size_t base)
{
    ++m_generation;
    const std::size_t end = m_points.size();
    if (base >= end)
        return;
    // Only a full refill starts the extremes afresh; appended points widen the existing ones.
    if (base == 0)
        m_minValue = m_maxValue = m_points.front().value;

    // Vectors sized once, handed over whole: with a million points, touching fresh memory only
    // once is what counts. Points of one colour usually come in runs.
    std::unordered_map<std::uint32_t, qsizetype> perColour;
    std::uint32_t currentColour = m_points[base].colour.value;
    // A pointer to a value in an unordered_map stays valid when later insertions rehash it, so it
    // can be kept through a run of one colour.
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

    // The true says that the data is already sorted, which holds because the keys are ascending
    // indices. When appending, they also lie above all keys already there.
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
            // currentColour still holds the last colour of the counting loop, so without the null
            // test a first point of that same colour would be appended through a null bucket.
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

// Static and without access to any chart: it works only on its arguments and its result. The first
// pass notes each point's colour slot, the second uses the slots to fill one container per colour
// without looking colours up again.
Chart::Prepared Chart::prepare(std::vector<ChartPoint> points, Style style)
{
    Prepared p;
    p.style = style;
    if (!points.empty())
        p.minValue = p.maxValue = points.front().value;
    std::vector<std::pair<std::uint32_t, qsizetype>> perColour;
    const auto slotOf = [&perColour](std::uint32_t colour) {
        for (std::size_t k = 0; k < perColour.size(); ++k)
            if (perColour[k].first == colour)
                return k;
        perColour.emplace_back(colour, 0);
        return perColour.size() - 1;
    };
    // One byte per point, which limits this way to 255 colours, in slots 0 to 254. Slot 255 stands
    // for all further colours and is never used to fill a container, since such input leaves early
    // below.
    std::vector<std::uint8_t> slot(points.size());
    std::uint32_t current = points.empty() ? 0 : points.front().colour.value;
    std::size_t currentSlot = points.empty() ? 0 : slotOf(current);
    for (std::size_t i = 0; i < points.size(); ++i) {
        workStep(std::int64_t(i));
        const ChartPoint &pt = points[i];
        if (pt.colour.value != current) {
            current = pt.colour.value;
            currentSlot = slotOf(current);
        }
        slot[i] = std::uint8_t(std::min<std::size_t>(currentSlot, 255));
        ++perColour[currentSlot].second;
        p.minValue = std::min(p.minValue, pt.value);
        p.maxValue = std::max(p.maxValue, pt.value);
    }
    if (perColour.size() > 255) {
        // More colours than a byte tells apart: the plain way.
        p.points = std::move(points);
        // Without containers, setPrepared finds nothing to adopt and lets plotFrom do the split by
        // colour.
        p.markers.clear();
        p.line.reset();
        return p;
    }

    checkWork();
    // The container type is taken from the element type of out, so the same code builds graph and
    // bar data.
    const auto build = [&](auto point, auto &out) {
        using Point = decltype(point);
        using Container = typename std::remove_reference_t<decltype(out)>::value_type::second_type::value_type;
        std::vector<QVector<Point>> data(perColour.size());
        for (std::size_t k = 0; k < perColour.size(); ++k)
            data[k].reserve(perColour[k].second);
        for (std::size_t i = 0; i < points.size(); ++i)
            data[slot[i]].append(Point(double(i), points[i].value));
        for (std::size_t k = 0; k < perColour.size(); ++k) {
            auto container = QSharedPointer<Container>::create();
            container->set(data[k], true);
            out.emplace_back(perColour[k].first, std::move(container));
        }
    };
    if (style == Style::Line) {
        QVector<QCPGraphData> line;
        line.reserve(qsizetype(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i)
            line.append(QCPGraphData(double(i), points[i].value));
        p.line = QSharedPointer<QCPGraphDataContainer>::create();
        p.line->set(line, true);
        checkWork();
        build(QCPGraphData(), p.markers);
    } else {
        build(QCPBarsData(), p.bars);
    }
    // Moved last, because build still reads the points.
    p.points = std::move(points);
    return p;
}

void Chart::setPrepared(Prepared &&prepared)
{
    // The containers can be adopted only by an empty chart, since their keys start at 0, and only
    // for the same style. The last condition turns down points that came without colour
    // containers.
    const bool ready = m_points.empty() && prepared.style == m_style
        && (m_style == Style::Line ? bool(prepared.line) : true)
        && (!prepared.markers.empty() || !prepared.bars.empty() || prepared.points.empty());
    if (!ready) {
        // A chart holding 100 points that gets 50 more has base 100, and the new ones take x = 100
        // to 149.
        const std::size_t base = m_points.size();
        if (base == 0)
            m_points = std::move(prepared.points);
        else
            m_points.insert(m_points.end(), std::make_move_iterator(prepared.points.begin()),
                            std::make_move_iterator(prepared.points.end()));
        plotFrom(base);
    } else {
        ++m_generation;
        m_points = std::move(prepared.points);
        if (!m_points.empty()) {
            m_minValue = prepared.minValue;
            m_maxValue = prepared.maxValue;
        }
        // setData shares the container instead of copying it, which is why this way is cheap.
        if (m_line)
            m_line->setData(prepared.line);
        for (const auto &[colour, data] : prepared.markers)
            static_cast<QCPGraph *>(seriesFor(Colour{colour}))->setData(data);
        for (const auto &[colour, data] : prepared.bars)
            static_cast<QCPBars *>(seriesFor(Colour{colour}))->setData(data);
    }
    followData();
    replot(rpQueuedReplot);
}

// Empties the chart but leaves the automatic flags alone. An automatic axis returns to its empty
// range, while one set by hand stays where it is.
void Chart::clear()
{
    ++m_generation;
    Released old;
    // The containers are collected before setupPlottables deletes the plottables; afterwards there
    // would be nothing left to hand to the worker.
    for (int i = 0; i < plottableCount(); ++i) {
        if (auto *g = qobject_cast<QCPGraph *>(plottable(i)))
            old.graphs.push_back(g->data());
        else if (auto *b = qobject_cast<QCPBars *>(plottable(i)))
            old.bars.push_back(b->data());
    }
    old.points = std::move(m_points);
    // A moved-from vector is only promised to be valid, so it is emptied explicitly before
    // setupPlottables reads it.
    m_points = {};
    releaseLater(*m_jobs, std::move(old));
    m_minValue = m_maxValue = 0;
    setupPlottables();
    followData();
    replot(rpQueuedReplot);
}

QCPAxis *Chart::axisOf(Axis axis) const
{
    return axis == Axis::Bottom ? xAxis : yAxis;
}

// Along the bottom, each point gets half a unit on both sides: 5 points give -0.5 to 4.5, and an
// empty chart shows -0.5 to 0.5.
QCPRange Chart::dataRange(Axis axis) const
{
    const double n = double(m_points.size());
    if (axis == Axis::Bottom)
        return QCPRange(-0.5, std::max(n, 1.0) - 0.5);
    if (m_points.empty())
        return QCPRange(0, 1);
    double lo = m_minValue;
    double hi = m_maxValue;
    // Bars grow from zero, so zero has to be in view.
    if (m_style == Style::Bar) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // Values that are equal, or nearly so, would give a range without height. A line at 1000
    // throughout gets a pad of 50 and shows 950 to 1050; one at 0 gets the minimum pad of 1 and
    // shows -1 to 1.
    if (hi - lo <= std::abs(hi) * 1e-12) {
        const double pad = std::max(std::abs(hi) * 0.05, 1.0);
        return m_style == Style::Bar && lo == 0 ? QCPRange(0, hi + pad) : QCPRange(lo - pad, hi + pad);
    }
    // 5 % of air at each end: 100 to 300 becomes 90 to 310. Bars with nothing below zero keep
    // their foot on the border, so 0 to 300 becomes 0 to 315.
    const double pad = (hi - lo) * 0.05;
    return QCPRange(m_style == Style::Bar && lo == 0 ? 0 : lo - pad, hi + pad);
}

// setRange emits rangeChanged before it returns, so the flag covers just this one change.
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

bool Chart::isAutomatic(Axis axis) const
{
    return m_automatic[index(axis)];
}

// Switching off only clears the flag and leaves the range as it is. Switching on ends a running
// zoom, which moves both axes, and fits this axis to the data.
void Chart::setAutomatic(Axis axis, bool automatic)
{
    if (!automatic) {
        m_automatic[index(axis)] = false;
        return;
    }
    const bool wasAnimating = isAnimating();
    // The other axis lands on its zoom target instead of stopping halfway. That jump happens
    // before the range is noted below, hence the separate wasAnimating.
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

// 101 on a range of 0 to 100 gives 1 to 99, and 99 gives -1 to 101. From 150 up the ends would
// meet or cross, and the range stays as it was.
void Chart::zoomPercent(double percent)
{
    const double inward = (percent - 100) / 100;
    QCPRange next[2];
    for (Axis axis : {Axis::Bottom, Axis::Left}) {
        // Taken from the target, so repeated zooms add up in full even when each interrupts the
        // one before. It has to be read before the animation is stopped, as targetRange then
        // returns the halfway range.
        const QCPRange base = targetRange(axis);
        const double width = base.size();
        const QCPRange zoomed(base.lower + width * inward, base.upper - width * inward);
        next[index(axis)] = zoomed.upper > zoomed.lower && QCPRange::validRange(zoomed) ? zoomed : base;
        // Otherwise the next points to arrive would undo the zoom.
        m_automatic[index(axis)] = false;
    }
    if (m_animatedZoom) {
        m_animation->stop();
        for (Axis axis : {Axis::Bottom, Axis::Left}) {
            // The new movement starts from what is on screen now, so an interrupted zoom goes on
            // without a jump.
            m_animFrom[index(axis)] = axisOf(axis)->range();
            m_target[index(axis)] = next[index(axis)];
        }
        m_animation->start();
    } else {
        // No snap needed: next was already computed from the old target.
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

// t = 0.5 on the way from 0 to 100 towards 10 to 90 gives 5 to 95. Steps that come while the
// animation isn't running are ignored.
void Chart::onAnimationStep(const QVariant &value)
{
    if (!isAnimating())
        return;
    const double t = value.toDouble();
    for (Axis axis : {Axis::Bottom, Axis::Left}) {
        const QCPRange &from = m_animFrom[index(axis)];
        const QCPRange &to = m_target[index(axis)];
        setRangeQuietly(axis,
                        QCPRange(from.lower + (to.lower - from.lower) * t, from.upper + (to.upper - from.upper) * t));
    }
    replot(rpQueuedReplot);
}

// Sets the exact targets, free of rounding from the interpolation.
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
        // Only the axis moved by hand keeps its place; the other completes its zoom at once.
        setRangeQuietly(other, m_target[index(other)]);
    }
    // Moving one axis ends automatic scaling on both.
    m_automatic[0] = m_automatic[1] = false;
}

// The index isn't checked and must lie in 0 to pointCount() - 1. The replacement works on a copy,
// so the stored label keeps its line ends.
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
        // A label is centred on its tick, so up to half its width can stick out past the axis
        // rectangle. A width of 61 gives 30 + 2 = 32 pixels on both sides.
        for (int i : {0, pointCount() - 1})
            half = std::max(half,
                            metrics.boundingRect(QRect(), Qt::AlignHCenter | Qt::TextDontClip, labelText(i)).width() / 2
                                + 2);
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

// Each zoom builds on the target left by the step before. With both keypad keys held, 0 to 100
// becomes 1 to 99 and then 0.02 to 99.98, and with Shift held as well the zoom starts from the
// automatic range and switches it off again.
void pollChartKeys(Chart *chart)
{
    const KeyTracker &keys = KeyTracker::instance();
    if (keys.shiftDown()) {
        chart->setAutomatic(Chart::Axis::Bottom);
        chart->setAutomatic(Chart::Axis::Left);
    }
    if (keys.keypadPlusDown()) {
        chart->setAnimatedZoom(true);
        chart->zoomPercent(101);
    }
    if (keys.keypadMinusDown()) {
        chart->setAnimatedZoom(true);
        chart->zoomPercent(99);
    }
}

} // namespace qv
