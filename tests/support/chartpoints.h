#pragma once

// Points handed to a chart the way the windows hand them, one or a batch at a time.

#include "chart.h"

#include <vector>

namespace qv {

inline void addPoints(Chart &chart, std::vector<ChartPoint> points)
{
    chart.setPrepared(Chart::prepare(std::move(points), chart.style()));
}

inline void addPoint(Chart &chart, double value, const QString &label, Colour colour)
{
    addPoints(chart, {ChartPoint{value, label, colour}});
}

} // namespace qv
