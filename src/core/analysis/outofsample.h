#pragma once

#include "analysis/montecarlo.h"

#include <QDate>

namespace qv {

// One part of the plain replay split at a date: its accepted deals and the figures of its own
// balance path, which starts at the virtual deposit.
struct SamplePart {
    std::int32_t deals = 0;    // accepted deals
    std::int32_t openings = 0; // accepted openings
    MonteCarloRun figures;     // the run figures of its closes (closes, no path)
    std::optional<double> profitFactor;
    friend bool operator==(const SamplePart &, const SamplePart &) = default;
};

// The plain replay's accepted deals divided by when their position opened: before the split
// date's 00:00 (in sample), or from it on (out of sample). A position opened before the date
// belongs before wholly; a deal of no position goes by its own date.
struct OutOfSample {
    std::optional<QString> error; // the replay stopped: no parts
    SamplePart before, after;
};

// "YYYY.MM.DD", or none.
std::optional<QDate> splitDate(const QString &text);

} // namespace qv
