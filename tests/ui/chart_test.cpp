/*
 * Checks Chart from the outside: points go in through addPoint, addPoints or setPrepared, and
 * results are read back from the QCustomPlot plottables, the axis ranges, the tick vectors or the
 * pixels of a grabbed image. drawn() reduces lines, markers and bars to one comparable form, so
 * the same content checks can run for both styles. The zoom checks separate the target range,
 * which changes at once, from the displayed axis range, which trails it during an animation and
 * needs a running event loop to arrive. Checks on pixels or labels first give the widget a size
 * and replot it.
 */
#include "chart.h"
#include "chartpoints.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace qv;

namespace {

using Axis = Chart::Axis;
using Style = Chart::Style;

// The low byte is red and the high byte blue, the reverse of QRgb. Expected colours therefore go
// through toQColor before they are compared with anything drawn.
const Colour red{0x0000FF};
const Colour green{0x00FF00};
const Colour blue{0xFF0000};

struct Plotted {
    double value;
    QRgb colour;
    // Lets EXPECT_EQ compare whole maps of marks. Values are compared exactly, so both sides must
    // come from the same doubles, with no rounding in between.
    friend bool operator==(const Plotted &, const Plotted &) = default;
};

// What the plottables draw, by x: the markers or bars with their colours, and the line.
struct Drawn {
    std::map<double, Plotted> marks;
    std::vector<std::pair<double, double>> line;
    // Counts marks that landed on an x already taken. The map keeps the first mark, so without
    // this count a point drawn twice would go unnoticed.
    int duplicates = 0;
};

// Walks over all plottables and merges them, so the result doesn't depend on how the points are
// split into colour series. Two charts compare equal when the same marks stand at the same x, even
// if their series were created in a different order.
Drawn drawn(Chart &chart)
{
    Drawn d;
    const auto mark = [&d](double key, double value, QRgb colour) {
        // emplace leaves an existing entry alone and reports false, which is what makes the
        // duplicate visible.
        if (!d.marks.emplace(key, Plotted{value, colour}).second)
            ++d.duplicates;
    };
    for (int i = 0; i < chart.plottableCount(); ++i) {
        QCPAbstractPlottable *p = chart.plottable(i);
        if (auto *g = qobject_cast<QCPGraph *>(p)) {
            // A graph with a connecting line supplies the line data, and any other graph is taken
            // as the markers of one colour. The continue keeps the line's points from being
            // counted as marks as well.
            if (g->lineStyle() == QCPGraph::lsLine) {
                for (const QCPGraphData &e : *g->data())
                    d.line.emplace_back(e.key, e.value);
                continue;
            }
            // A marker's colour exists only in its pixmap. Pixel (1, 1) is the centre of the 3 by
            // 3 square that StyleSettings expects.
            const QImage square = g->scatterStyle().pixmap().toImage();
            for (const QCPGraphData &e : *g->data())
                mark(e.key, e.value, square.pixel(1, 1));
        } else if (auto *b = qobject_cast<QCPBars *>(p)) {
            for (const QCPBarsData &e : *b->data())
                mark(e.key, e.value, b->brush().color().rgb());
        }
    }
    return d;
}

// Builds repeatable data: a sine wave on a rising trend, with the colour changing every 7 points.
// For i = 30 the label is "2024.01.3\r\n6:00" and the colour index is 30 / 7 % 3 = 1, green. Three
// colours appear once n exceeds 14, and labels repeat after 168 points, so a label doesn't
// identify a point in larger samples.
std::vector<ChartPoint> samplePoints(int n)
{
    const Colour colours[] = {red, green, blue};
    std::vector<ChartPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({std::sin(i * 0.1) * 100 + i,
                          QStringLiteral("2024.01.%1\r\n%2:00").arg(i % 28 + 1).arg(i % 24), colours[(i / 7) % 3]});
    return points;
}

// Allows a few units in the last place, for ranges that reach the same numbers through different
// arithmetic. Where the bits must match, the tests compare with EXPECT_EQ instead.
void expectSameRange(const QCPRange &a, const QCPRange &b)
{
    EXPECT_DOUBLE_EQ(a.lower, b.lower);
    EXPECT_DOUBLE_EQ(a.upper, b.upper);
}

class ChartStyles : public ::testing::TestWithParam<Style> {};

// The generated suffix becomes part of the test name, where googletest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothStyles, ChartStyles, ::testing::Values(Style::Line, Style::Bar),
                         [](const auto &info) { return std::string(info.param == Style::Line ? "Line" : "Bar"); });

// The x of a point is its index, counted across colours: the green point between two red ones gets
// x = 1, and the two reds share one series, hence 2 series for 3 points.
TEST_P(ChartStyles, AddPlacesPointsAtConsecutiveXAndClearRestartsAtZero)
{
    Chart chart(nullptr, GetParam());
    addPoint(chart, 5, QStringLiteral("a"), red);
    addPoint(chart, -2, QStringLiteral("b"), green);
    addPoint(chart, 7.5, QStringLiteral("c"), red);

    Drawn d = drawn(chart);
    const std::map<double, Plotted> expected{{0, {5, toQColor(red).rgb()}},
                                             {1, {-2, toQColor(green).rgb()}},
                                             {2, {7.5, toQColor(red).rgb()}}};
    EXPECT_EQ(d.marks, expected);
    EXPECT_EQ(d.duplicates, 0);
    EXPECT_EQ(chart.colourSeriesCount(), 2);
    if (GetParam() == Style::Line)
        EXPECT_EQ(d.line, (std::vector<std::pair<double, double>>{{0, 5}, {1, -2}, {2, 7.5}}));
    else
        EXPECT_TRUE(d.line.empty());
    EXPECT_EQ(chart.point(1), (ChartPoint{-2, QStringLiteral("b"), green}));

    // Clearing has to drop the colour series too, not just their points. Afterwards one blue point
    // must give a series count of 1, not 3.
    chart.clear();
    EXPECT_EQ(chart.pointCount(), 0);
    EXPECT_TRUE(drawn(chart).marks.empty());
    EXPECT_TRUE(drawn(chart).line.empty());

    addPoint(chart, 9, QStringLiteral("d"), blue);
    d = drawn(chart);
    // Fatal on purpose, since the next lines dereference begin(), which is undefined for an empty
    // map.
    ASSERT_EQ(d.marks.size(), 1u);
    EXPECT_EQ(d.marks.begin()->first, 0);
    EXPECT_EQ(d.marks.begin()->second, (Plotted{9, toQColor(blue).rgb()}));
    EXPECT_EQ(chart.colourSeriesCount(), 1);
}

TEST_P(ChartStyles, BatchAddEqualsSingleAdds)
{
    const std::vector<ChartPoint> points = samplePoints(1000);
    Chart one(nullptr, GetParam());
    for (const ChartPoint &p : points)
        addPoint(one, p.value, p.label, p.colour);

    // Adds the same 1000 points as 1 + 399 + 600. Both cuts fall inside a run of one colour
    // (points 0 to 6 and 399 to 405), so a batch has to continue an existing series as well as
    // open new ones.
    Chart batch(nullptr, GetParam());
    addPoint(batch, points[0].value, points[0].label, points[0].colour);
    addPoints(batch, std::vector<ChartPoint>(points.begin() + 1, points.begin() + 400));
    addPoints(batch, std::vector<ChartPoint>(points.begin() + 400, points.end()));

    ASSERT_EQ(batch.pointCount(), one.pointCount());
    // ASSERT stops at the first differing index instead of reporting up to a thousand follow-on
    // failures.
    for (int i = 0; i < one.pointCount(); ++i)
        ASSERT_EQ(batch.point(i), one.point(i)) << i;
    const Drawn a = drawn(one);
    const Drawn b = drawn(batch);
    EXPECT_EQ(a.marks.size(), 1000u);
    EXPECT_EQ(a.marks, b.marks);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(one.colourSeriesCount(), 3);
    EXPECT_EQ(batch.colourSeriesCount(), 3);
    for (Axis axis : {Axis::Bottom, Axis::Left})
        expectSameRange(batch.targetRange(axis), one.targetRange(axis));
}

// Guards the cost of large data: plottables grow with the number of colours, not of points. Three
// colours give 3 bar series, or 3 marker graphs plus the connecting line, and no plot item is made
// per point.
TEST_P(ChartStyles, HalfAMillionPointsStayInAFewPlottables)
{
    Chart chart(nullptr, GetParam());
    addPoints(chart, samplePoints(500000));
    EXPECT_EQ(chart.pointCount(), 500000);
    EXPECT_EQ(chart.plottableCount(), GetParam() == Style::Line ? 4 : 3);
    EXPECT_EQ(chart.itemCount(), 0);
    // The automatic x range reaches half a unit beyond the first and last index, so 500000 points
    // span -0.5 to 499999.5.
    expectSameRange(chart.xAxis->range(), QCPRange(-0.5, 499999.5));
}

TEST_P(ChartStyles, StyleSettings)
{
    Chart chart(nullptr, GetParam());
    chart.setLeftAxisTitle(QStringLiteral("Баланс"));
    addPoint(chart, 1, QString(), red);
    EXPECT_FALSE(chart.legend->visible());
    EXPECT_EQ(chart.interactions(), QCP::Interactions(QCP::iRangeDrag));
    EXPECT_EQ(chart.axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
    // Empty orientations leave no axis open to QCustomPlot's own range zoom. WheelDoesNotZoom
    // checks the resulting behaviour.
    EXPECT_EQ(chart.axisRect()->rangeZoom(), Qt::Orientations());
    EXPECT_EQ(chart.cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("Баланс"));
    EXPECT_TRUE(chart.yAxis->labelFont().bold());
    EXPECT_EQ(chart.yAxis->labelFont().pixelSize(), 13);
    if (GetParam() == Style::Line) {
        // The order of the plottables is fixed here: the connecting line comes first and the
        // marker graphs follow it, so the markers are painted over the line.
        auto *line = qobject_cast<QCPGraph *>(chart.plottable(0));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->pen().color(), QColor(0x44, 0x66, 0xA3));
        auto *marks = qobject_cast<QCPGraph *>(chart.plottable(1));
        ASSERT_NE(marks, nullptr);
        EXPECT_EQ(marks->scatterStyle().pixmap().size(), QSize(3, 3));
    } else {
        auto *bars = qobject_cast<QCPBars *>(chart.plottable(0));
        ASSERT_NE(bars, nullptr);
        EXPECT_DOUBLE_EQ(bars->width(), 0.8);
        EXPECT_EQ(bars->brush().color(), QColor(255, 0, 0));
    }
}

// The points have to survive the replacement of graphs by bars. Marks are compared by x, value and
// colour, while the line must vanish because bars have none.
TEST(Chart, StyleChangeKeepsThePoints)
{
    Chart chart(nullptr, Style::Line);
    addPoints(chart, samplePoints(50));
    const Drawn before = drawn(chart);
    chart.setStyle(Style::Bar);
    const Drawn after = drawn(chart);
    EXPECT_EQ(after.marks, before.marks);
    EXPECT_TRUE(after.line.empty());
    EXPECT_NE(qobject_cast<QCPBars *>(chart.plottable(0)), nullptr);
}

// Each end moves inward by (p - 100) % of the width, around a fixed centre.
QCPRange zoomed(QCPRange r, double percent)
{
    // For the range 0 to 100, 105 gives d = 5 and the range 5 to 95, a width factor of 0.9. 95
    // gives d = -5 and -5 to 105, a factor of 1.1. Above 100 therefore zooms in, and each step
    // changes the width by twice the percentage.
    const double d = r.size() * (percent - 100) / 100;
    return QCPRange(r.lower + d, r.upper - d);
}

struct ZoomCase {
    const char *name;
    std::vector<double> percents;
    double widthFactor;
};

// googletest finds this overload by argument type and uses it in messages. Without it the struct
// would be printed as raw bytes.
void PrintTo(const ZoomCase &zoom, std::ostream *os)
{
    *os << zoom.name;
}

class ChartZoom : public ::testing::TestWithParam<std::tuple<ZoomCase, bool>> {};

TEST_P(ChartZoom, KeepsTheCentreAndScalesTheWidth)
{
    const auto &[zoom, animated] = GetParam();
    Chart chart;
    addPoints(chart, samplePoints(101));
    chart.setAnimatedZoom(animated);
    // Taken before the first zoom, as later ranges are measured against it. Index 0 is the bottom
    // axis and index 1 the left one, which the lookup in the loop below relies on.
    const QCPRange before[] = {chart.targetRange(Axis::Bottom), chart.targetRange(Axis::Left)};
    for (double p : zoom.percents)
        chart.zoomPercent(p);
    EXPECT_EQ(chart.isAnimating(), animated);
    if (animated) {
        // qWaitFor keeps the event loop running, which the animation needs in order to advance.
        // After it the displayed ranges must have arrived, so the checks below hold for both
        // modes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.isAnimating(); }, 5000));
    }
    for (Axis axis : {Axis::Bottom, Axis::Left}) {
        const QCPRange old = before[axis == Axis::Bottom ? 0 : 1];
        const QCPRange now = axis == Axis::Bottom ? chart.xAxis->range() : chart.yAxis->range();
        // The tolerance scales with the old width, because the two axes cover ranges of different
        // size.
        EXPECT_NEAR(now.size(), old.size() * zoom.widthFactor, old.size() * 1e-12);
        EXPECT_NEAR(now.center(), old.center(), old.size() * 1e-12);
        EXPECT_FALSE(chart.isAutomatic(axis));
    }
}

// The factors multiply: 105 and then 95 give 0.9 * 1.1 = 0.99, so zooming in and out again does
// not return to the starting width.
const ZoomCase zoomCases[] = {
    {"In", {105}, 0.9},     {"Out", {95}, 1.1},     {"InThenOut", {105, 95}, 0.99},
    {"KeyIn", {101}, 0.98}, {"KeyOut", {99}, 1.02}, {"KeyInThenOut", {101, 99}, 0.98 * 1.02},
};

// Combine pairs each of the 6 zoom cases with animation off and on, which makes 12 tests with
// names such as InThenOutAnimated.
INSTANTIATE_TEST_SUITE_P(Cases, ChartZoom, ::testing::Combine(::testing::ValuesIn(zoomCases), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) ? "Animated" : "Instant");
                         });

TEST(Chart, QuickAnimatedZoomsEndOnTheExactSteps)
{
    Chart animated;
    Chart instant;
    for (Chart *c : {&animated, &instant})
        addPoints(*c, samplePoints(300));
    animated.setAnimatedZoom(true);
    QCPRange expected[] = {instant.targetRange(Axis::Bottom), instant.targetRange(Axis::Left)};
    // No events are processed between the steps, so each zoom meets an animation that is still
    // under way. Every step must build on the previous target: ten of them shrink the width to
    // 0.9^10, about 0.35 of the start.
    for (int i = 0; i < 10; ++i) {
        animated.zoomPercent(105);
        instant.zoomPercent(105);
        for (QCPRange &r : expected)
            r = zoomed(r, 105);
    }
    ASSERT_TRUE(animated.isAnimating());
    expectSameRange(animated.targetRange(Axis::Bottom), expected[0]);
    expectSameRange(animated.targetRange(Axis::Left), expected[1]);
    // Mid-animation the chart shows a wider range than the target.
    EXPECT_GT(animated.xAxis->range().size(), expected[0].size());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !animated.isAnimating(); }, 5000));
    // Exact equality is wanted here: the animation must finish on the target itself, not on an
    // interpolated value close to it. The hand-computed ranges below are allowed rounding
    // differences.
    EXPECT_EQ(animated.xAxis->range(), instant.xAxis->range());
    EXPECT_EQ(animated.yAxis->range(), instant.yAxis->range());
    expectSameRange(animated.xAxis->range(), expected[0]);
    expectSameRange(animated.yAxis->range(), expected[1]);
}

TEST(Chart, ZoomWhileAnimatingStartsFromTheLastTarget)
{
    Chart chart;
    addPoints(chart, samplePoints(100));
    chart.setAnimatedZoom(true);
    const QCPRange start = chart.targetRange(Axis::Bottom);
    chart.zoomPercent(105);
    // Lets the animation get part of the way. If the second zoom started from the range shown at
    // that moment, the result would depend on timing and miss the expected 0.9 * 1.1 of the start.
    QTest::qWait(30);
    chart.zoomPercent(95);
    expectSameRange(chart.targetRange(Axis::Bottom), zoomed(zoomed(start, 105), 95));
}

TEST(Chart, AutomaticRestoresTheDataRangeAndCancelsTheAnimation)
{
    Chart chart;
    addPoints(chart, samplePoints(200));
    const QCPRange data[] = {chart.dataRange(Axis::Bottom), chart.dataRange(Axis::Left)};
    chart.setAnimatedZoom(true);
    for (int i = 0; i < 3; ++i)
        chart.zoomPercent(105);
    ASSERT_TRUE(chart.isAnimating());
    // Read before the bottom axis is reset, since that reset ends the animation for both axes.
    const QCPRange leftTarget = chart.targetRange(Axis::Left);

    chart.setAutomatic(Axis::Bottom);
    EXPECT_FALSE(chart.isAnimating());
    EXPECT_TRUE(chart.isAutomatic(Axis::Bottom));
    EXPECT_EQ(chart.xAxis->range(), data[0]);
    // The other axis lands where its zoom was heading and stays zoomed.
    EXPECT_FALSE(chart.isAutomatic(Axis::Left));
    EXPECT_EQ(chart.yAxis->range(), leftTarget);

    chart.setAutomatic(Axis::Left);
    EXPECT_EQ(chart.yAxis->range(), data[1]);
    // Waits longer than an animation lasts. A step still pending from the cancelled animation
    // would move the ranges in this time and fail the checks below.
    QTest::qWait(chart.zoomAnimationMs + 100);
    EXPECT_EQ(chart.xAxis->range(), data[0]);
    EXPECT_EQ(chart.yAxis->range(), data[1]);
}

// An axis follows new points while it is automatic, and a zoom ends that for both axes. The value
// -50 lies far below 10 and 20, so the left range has to grow downwards while still holding 20.
// After the zoom, 500 more points must leave both ranges exactly as they were.
TEST(Chart, AutomaticAxesFollowLaterPointsUntilZoomed)
{
    Chart chart;
    EXPECT_TRUE(chart.isAutomatic(Axis::Bottom));
    EXPECT_TRUE(chart.isAutomatic(Axis::Left));
    addPoint(chart, 10, QString(), red);
    addPoint(chart, 20, QString(), red);
    EXPECT_EQ(chart.xAxis->range(), chart.dataRange(Axis::Bottom));
    EXPECT_EQ(chart.yAxis->range(), chart.dataRange(Axis::Left));
    addPoint(chart, -50, QString(), green);
    EXPECT_EQ(chart.xAxis->range(), chart.dataRange(Axis::Bottom));
    EXPECT_TRUE(chart.yAxis->range().contains(-50));
    EXPECT_TRUE(chart.yAxis->range().contains(20));

    chart.zoomPercent(105);
    EXPECT_FALSE(chart.isAutomatic(Axis::Bottom));
    EXPECT_FALSE(chart.isAutomatic(Axis::Left));
    const QCPRange x = chart.xAxis->range();
    const QCPRange y = chart.yAxis->range();
    addPoints(chart, samplePoints(500));
    EXPECT_EQ(chart.xAxis->range(), x);
    EXPECT_EQ(chart.yAxis->range(), y);

    chart.setAutomatic(Axis::Bottom);
    chart.setAutomatic(Axis::Left);
    addPoint(chart, 1e6, QString(), blue);
    EXPECT_EQ(chart.xAxis->range(), chart.dataRange(Axis::Bottom));
    EXPECT_TRUE(chart.yAxis->range().contains(1e6));

    chart.clear();
    EXPECT_EQ(chart.xAxis->range(), chart.dataRange(Axis::Bottom));
}

// Bars grow from zero, so the lowest value 3 must not become the lower bound. The upper bound may
// include a margin, hence only "at least 5".
TEST(Chart, BarAxisStartsAtZero)
{
    Chart chart(nullptr, Style::Bar);
    addPoint(chart, 3, QString(), red);
    addPoint(chart, 5, QString(), red);
    EXPECT_EQ(chart.dataRange(Axis::Left).lower, 0);
    EXPECT_GE(chart.dataRange(Axis::Left).upper, 5);
    EXPECT_EQ(chart.dataRange(Axis::Bottom), QCPRange(-0.5, 1.5));
}

TEST(Chart, LeftDragScrollsAndEndsAutomaticScaling)
{
    Chart chart;
    chart.resize(600, 400);
    chart.show();
    addPoints(chart, samplePoints(100));
    // Gives the axis rectangle its final place, from which the drag positions are computed.
    chart.replot();
    const QCPRange x = chart.xAxis->range();
    const QCPRange y = chart.yAxis->range();
    const QPoint from = chart.axisRect()->rect().center();
    const QPoint to = from + QPoint(60, 40);
    // Delivers the event synchronously, so the press, move and release below are handled in that
    // order. The buttons argument is what is held after the event, which is why the release passes
    // NoButton.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, chart.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);

    // The content follows the mouse. Moving 60 pixels right brings smaller x into view, and moving
    // 40 down brings larger values, because pixel y grows downwards.
    EXPECT_LT(chart.xAxis->range().lower, x.lower);
    EXPECT_GT(chart.yAxis->range().lower, y.lower);
    EXPECT_NEAR(chart.xAxis->range().size(), x.size(), 1e-9);
    EXPECT_FALSE(chart.isAutomatic(Axis::Bottom));
    EXPECT_FALSE(chart.isAutomatic(Axis::Left));
}

TEST(Chart, WheelDoesNotZoom)
{
    Chart chart;
    chart.resize(600, 400);
    chart.show();
    addPoints(chart, samplePoints(100));
    chart.replot();
    const QCPRange x = chart.xAxis->range();
    const QPointF at = chart.axisRect()->rect().center();
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    EXPECT_EQ(chart.xAxis->range(), x);
    EXPECT_TRUE(chart.isAutomatic(Axis::Bottom));
}

// Zoom steps of 105 from the whole range; the last case leaves a few points in view.
class ChartLabels : public ::testing::TestWithParam<int> {};

// With a width of 1000 at the start, the 0, 5, 20, 35 and 50 steps leave about 1000, 590, 122, 25
// and 5.2 units in view. That covers both labels that must be thinned out and a view with room for
// all of them.
TEST_P(ChartLabels, TicksSitOnPointsAndNeverCloserThanTheirLabels)
{
    Chart chart;
    chart.resize(800, 400);
    chart.show();
    const std::vector<ChartPoint> points = samplePoints(1000);
    addPoints(chart, points);
    for (int i = 0; i < GetParam(); ++i)
        chart.zoomPercent(105);
    chart.replot();
    chart.replot();

    const QVector<double> ticks = chart.xAxis->tickVector();
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    ASSERT_FALSE(ticks.isEmpty());
    ASSERT_EQ(labels.size(), ticks.size());
    const QFontMetrics metrics(chart.xAxis->tickLabelFont());
    const QCPRange range = chart.xAxis->range();
    int previousWidth = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        const double x = ticks[i];
        ASSERT_EQ(x, std::floor(x));
        // Fatal because x is used as an index next. The start range is -0.5 to 999.5 and zooming
        // in only narrows it, so a whole number inside it lies between 0 and 999.
        ASSERT_TRUE(range.contains(x));
        QString expected = points[std::size_t(x)].label;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(labels[i], expected);
        EXPECT_EQ(labels[i].count(QLatin1Char('\n')), 1);
        // The overload with a rectangle and flags breaks lines at '\n' and returns the width of
        // the widest one. The overload for a plain string would measure both lines as one.
        const int width = metrics.boundingRect(QRect(), Qt::AlignHCenter | Qt::TextDontClip, labels[i]).width();
        if (i > 0) {
            // Labels are centred on their ticks, so two of them need half of each width between
            // the ticks. The larger full width covers that: widths of 60 and 40 need 50, and 60 is
            // demanded.
            const double apart = chart.xAxis->coordToPixel(x) - chart.xAxis->coordToPixel(ticks[i - 1]);
            EXPECT_GE(apart, std::max(width, previousWidth)) << "ticks " << ticks[i - 1] << ", " << x;
        }
        previousWidth = width;
    }
    if (GetParam() == 0) {
        EXPECT_LT(ticks.size(), 100);
    }
    // Reached with 50 steps: about 496.9 to 502.1 is in view, which holds the points 497 to 502,
    // so 502 - 497 + 1 = 6 ticks are expected.
    if (range.size() < 6) {
        // Room for every label: each visible point is labelled.
        EXPECT_EQ(ticks.size(), int(std::floor(range.upper) - std::ceil(range.lower)) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Zoom, ChartLabels, ::testing::Values(0, 5, 20, 35, 50));

TEST(Chart, NoTicksWithoutPoints)
{
    Chart chart;
    chart.resize(400, 300);
    chart.show();
    chart.replot();
    EXPECT_TRUE(chart.xAxis->tickVector().isEmpty());
}

// Dense markers: a first half with 80 % green markers and a second with 20 %, each marker
// overlapping its neighbours, drawn over a narrow band so the colours compete for pixels.
std::vector<ChartPoint> crowdedPoints(int n)
{
    std::vector<ChartPoint> points;
    for (int i = 0; i < n; ++i) {
        const bool firstHalf = i < n / 2;
        // In the first half every fifth point is red, in the second every fifth is green. The
        // colours are mixed evenly, so any stretch of a half shows the same share.
        const bool isGreen = firstHalf ? i % 5 != 0 : i % 5 == 0;
        points.push_back({double(1000 + i % 7), QString(), isGreen ? green : red});
    }
    return points;
}

struct Shares {
    double left = 0;
    double right = 0;
};

// The share of green among the green and red pixels in each half of the plot.
Shares greenShares(Chart &chart)
{
    // The widget is never shown, so the first grab makes it take its size. The replot then draws
    // for that size, and the second grab supplies the pixels to count.
    chart.grab();
    chart.replot();
    const QImage image = chart.grab().toImage();
    const QRect area = chart.axisRect()->rect();
    const QRgb g = toQColor(green).rgb();
    const QRgb r = toQColor(red).rgb();
    double counts[2][2] = {};
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Only pixels of exactly one of the two marker colours count. Background, axes, the
            // connecting line and blended edges drop out of the share.
            const QRgb p = image.pixel(x, y);
            const int half = x < area.center().x() ? 0 : 1;
            if (p == g)
                ++counts[half][0];
            else if (p == r)
                ++counts[half][1];
        }
    // The counts are doubles, so a half without any marker pixel yields 0 / 0, a NaN, which
    // EXPECT_NEAR rejects.
    return {counts[0][0] / (counts[0][0] + counts[0][1]), counts[1][0] / (counts[1][0] + counts[1][1])};
}

class DenseMarkers : public ::testing::TestWithParam<int> {};

// At 800 pixels wide even 4000 points put more than 5 on each pixel column. Drawing them simply in
// series order would let one colour cover the other, so the visible shares must stay near 0.8 and
// 0.2 at every count.
TEST_P(DenseMarkers, ShowEachColoursShareWhereItFalls)
{
    Chart chart;
    chart.resize(800, 400);
    addPoints(chart, crowdedPoints(GetParam()));
    const Shares s = greenShares(chart);
    EXPECT_NEAR(s.left, 0.8, 0.08);
    EXPECT_NEAR(s.right, 0.2, 0.08);
}

INSTANTIATE_TEST_SUITE_P(Counts, DenseMarkers, ::testing::Values(4000, 40000, 400000));

TEST(Chart, ZoomedInMarkersAreWholeSquaresInTheirOwnColour)
{
    Chart chart;
    chart.resize(800, 400);
    addPoints(chart, crowdedPoints(40000));
    chart.xAxis->setRange(100, 140);
    chart.grab(); // lays the widget out at its size
    chart.replot();
    const QImage image = chart.grab().toImage();
    // Leaves out the points at both ends of the range, whose squares would be cut by the edge of
    // the plot. About 20 pixels or less separate neighbours, enough to keep the 3 pixel squares
    // apart.
    for (int i = 101; i < 140; ++i) {
        const int x = qRound(chart.xAxis->coordToPixel(i));
        const int y = qRound(chart.yAxis->coordToPixel(chart.point(i).value));
        for (int dy : {-1, 0, 1})
            for (int dx : {-1, 0, 1})
                ASSERT_EQ(image.pixel(x + dx, y + dy), toQColor(chart.point(i).colour).rgb())
                    << "point " << i << " pixel " << dx << ", " << dy;
    }
}

TEST_P(ChartStyles, PreparedPointsEqualPointsAddedOneByOne)
{
    const std::vector<ChartPoint> points = samplePoints(300);
    Chart one(nullptr, GetParam());
    for (const ChartPoint &p : points)
        addPoint(one, p.value, p.label, p.colour);
    Chart prepared(nullptr, GetParam());
    // prepare builds the content outside the chart and setPrepared hands it over. The outcome must
    // match adding the points singly in every respect compared here, ranges included.
    prepared.setPrepared(Chart::prepare(points, GetParam()));

    ASSERT_EQ(prepared.pointCount(), one.pointCount());
    for (int i = 0; i < one.pointCount(); ++i)
        ASSERT_EQ(prepared.point(i), one.point(i)) << i;
    const Drawn a = drawn(one);
    const Drawn b = drawn(prepared);
    EXPECT_EQ(b.marks, a.marks);
    EXPECT_EQ(b.line, a.line);
    EXPECT_EQ(b.duplicates, 0);
    EXPECT_EQ(prepared.colourSeriesCount(), 3);
    for (Axis axis : {Axis::Bottom, Axis::Left})
        expectSameRange(prepared.targetRange(axis), one.targetRange(axis));

    // Points prepared for the other style, or added to a chart that holds some, still land.
    Chart other(nullptr, GetParam());
    // The chart already holds point 0 and the rest is prepared for the opposite style, so
    // setPrepared has to append from x = 1 and keep the chart's own style.
    addPoint(other, points[0].value, points[0].label, points[0].colour);
    other.setPrepared(Chart::prepare(std::vector<ChartPoint>(points.begin() + 1, points.end()),
                                     GetParam() == Style::Line ? Style::Bar : Style::Line));
    EXPECT_EQ(drawn(other).marks, a.marks);
    EXPECT_EQ(drawn(other).line, a.line);
}

} // namespace
