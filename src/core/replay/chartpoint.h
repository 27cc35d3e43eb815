#pragma once

#include "base/colour.h"

#include <QString>

namespace qv {

// A point or bar as a chart series takes it: y value, axis label, own colour.
struct ChartPoint {
    double value = 0;
    QString label;
    Colour colour;

    friend bool operator==(const ChartPoint &, const ChartPoint &) = default;
};

} // namespace qv
