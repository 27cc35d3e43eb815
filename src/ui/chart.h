#pragma once

#include "base/colour.h"
#include "replay/chartpoint.h"

#include <QColor>
#include <memory>
#include <qcustomplot.h>
#include <unordered_map>
#include <vector>

class QVariantAnimation;

namespace qv {

class JobRunner;

class MarkerLayer;

// QColor of a $00BBGGRR value; the only place such values become screen colours.
inline QColor toQColor(Colour c)
{
    return QColor(c.red(), c.green(), c.blue());
}

// The chart component the windows use: one series of points or bars at x = 0, 1, 2, ...,
// each with its own colour and bottom-axis label, automatic axes, animated zoom, left-drag
// scrolling. Stays smooth with hundreds of thousands of points.
class Chart : public QCustomPlot {
    Q_OBJECT
public:
    enum class Style { Line, Bar };
    enum class Axis { Bottom, Left };

    explicit Chart(QWidget *parent = nullptr, Style style = Style::Line);
    ~Chart() override;

    void setStyle(Style style);
    Style style() const { return m_style; }

    // Points made ready for a chart away from the UI thread: what the plottables hold is
    // built in advance, so handing over a million points costs the UI thread next to nothing.
    struct Prepared {
        std::vector<ChartPoint> points;
        Style style = Style::Line;
        double minValue = 0;
        double maxValue = 0;
        QSharedPointer<QCPGraphDataContainer> line;
        // Per colour, in the order the colours first appear.
        std::vector<std::pair<std::uint32_t, QSharedPointer<QCPGraphDataContainer>>> markers;
        std::vector<std::pair<std::uint32_t, QSharedPointer<QCPBarsDataContainer>>> bars;
    };
    // Safe on any thread.
    static Prepared prepare(std::vector<ChartPoint> points, Style style);
    // Shows the prepared points after those the chart holds; on an empty chart of the same
    // style, what the plottables hold is taken as prepared.
    void setPrepared(Prepared &&prepared);

    // Series operations.
    void clear();
    int pointCount() const { return int(m_points.size()); }
    const ChartPoint &point(int i) const { return m_points[std::size_t(i)]; }

    // Axis operations.
    void setAutomatic(Axis axis, bool automatic = true);
    bool isAutomatic(Axis axis) const;
    void setAnimatedZoom(bool animated) { m_animatedZoom = animated; }
    bool animatedZoom() const { return m_animatedZoom; }
    // Each end of each axis's visible range moves inward by (p - 100) % of its width.
    void zoomPercent(double percent);
    // The range the axis shows once any running animation has ended.
    QCPRange targetRange(Axis axis) const;
    // The range the data asks for when the axis is automatic.
    QCPRange dataRange(Axis axis) const;
    bool isAnimating() const;
    // Length of one animated zoom.
    static constexpr int zoomAnimationMs = 150;

    // The balance chart's left-axis title.
    void setLeftAxisTitle(const QString &title);

    // Number of plottables carrying the points: one per distinct colour (plus the line). A
    // line chart's colour series hold the points; one marker layer paints them all.
    int colourSeriesCount() const { return int(m_byColour.size()); }

    // Point i's label as the bottom axis shows it: a line break for CR LF.
    QString labelText(int i) const;

    // Frees what clear dropped and writes the chart's pictures off the UI thread.
    JobRunner &jobs() const { return *m_jobs; }

private:
    friend class MarkerLayer;
    QCPAxis *axisOf(Axis axis) const;
    int index(Axis axis) const { return axis == Axis::Bottom ? 0 : 1; }
    void setupPlottables();
    QCPAbstractPlottable *seriesFor(Colour colour);
    // Feeds the plottables with the points from index base on.
    void plotFrom(std::size_t base);
    void followData();
    void setRangeQuietly(Axis axis, const QCPRange &range);
    void stopAnimation(bool snapToTarget);
    void onAnimationStep(const QVariant &value);
    void onAnimationFinished();
    void onRangeChanged(Axis axis);
    void keepRoomForEdgeLabels();

    Style m_style;
    bool m_animatedZoom = false;
    std::vector<ChartPoint> m_points;

    bool m_automatic[2] = {true, true};
    QCPRange m_animFrom[2];
    QCPRange m_target[2];
    QVariantAnimation *m_animation = nullptr;
    bool m_ownRangeChange = false;

    double m_minValue = 0;
    double m_maxValue = 0;

    QCPGraph *m_line = nullptr;
    std::unordered_map<std::uint32_t, QCPAbstractPlottable *> m_byColour;
    MarkerLayer *m_markers = nullptr;
    // Changes with every change of the points, so the marker layer knows its picture is old.
    quint64 m_generation = 0;
    // Last: its destruction joins the work.
    std::unique_ptr<JobRunner> m_jobs;
};

// One tick of a chart window's keyboard polling: Shift makes both axes automatic, the keypad
// plus zooms in by 101, the keypad minus zooms out by 99; each test on its own, in that order.
void pollChartKeys(Chart *chart);

} // namespace qv
