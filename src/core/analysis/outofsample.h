#pragma once

#include "analysis/montecarlo.h"

#include <QDate>

namespace qv {

struct PreparedDeals;
struct PreparedReplay;
class TestSet;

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

// A part's figures from its own balance path of the accepted closes' money, starting at the
// deposit. Throws PlatformError where the replay's arithmetic does.
SamplePart samplePart(float deposit, std::span<const long double> closeProfits, std::int32_t deals,
                      std::int32_t openings);

// One replay's accepted deals, in replay order, divided by `after` (per prepared deal: 1 for
// the part from the split date on) into the two parts.
OutOfSample splitAccepted(const PreparedDeals &deals, std::span<const std::uint32_t> accepted,
                          std::span<const std::uint8_t> after, float deposit);

// The plain replay of the prepared deals split at a date.
OutOfSample outOfSample(const PreparedReplay &replay, const QDate &date);
// The same with the ticked tests' deals prepared for it alone.
OutOfSample outOfSample(const TestSet &tests, const QString &limitText, const QString &depositText,
                        const QDate &date);

// "YYYY.MM.DD", or none.
std::optional<QDate> splitDate(const QString &text);

} // namespace qv
