#pragma once

#include "replay/resultcomputation.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// One accepted close as the drawdown analysis reads it: when, and the account after it.
struct BalanceStep {
    QString time;
    float balance = 0;
};

// A stretch under water: from a peak down to the lowest balance and back to the peak.
struct DrawdownPeriod {
    QString start;                   // the peak's date-time
    QString lowest;                  // the lowest balance's date-time
    std::optional<QString> recovery; // none: never back at the peak
    double peak = 0;
    double lowestBalance = 0;
    double depthMoney = 0;
    // The largest drawdown in per cent after a close inside the period, computed as the
    // replay computes its «Просадка %», so the deepest period's value is exactly that figure.
    float depthPercent = 0;
    std::optional<std::int32_t> lengthDays;   // peak to recovery, or to the last deal
    std::optional<std::int32_t> recoveryDays; // lowest point to recovery
};

// The longest time between two new peaks; the last one may still be open.
struct Stagnation {
    QString from;
    QString to;
    std::int32_t days = 0;
    bool open = false;
};

struct DrawdownAnalysis {
    std::vector<DrawdownPeriod> periods; // every one, in time order
    std::optional<Stagnation> longestStagnation;
    std::optional<double> ulcerIndex; // none without a close
    // Per close: the drawdown in per cent the replay computes after it, and its x on the
    // balance chart's axis (filled when read from a result).
    std::vector<float> underwater;
    std::vector<double> underwaterX;

    // The deepest periods by per cent, an earlier start first on equal depth.
    std::vector<DrawdownPeriod> worst(std::size_t count = 10) const;
};

// The peak starts at the deposit, at firstTime (the first accepted deal's date-time);
// lastTime is the last accepted deal's, where an open period or stagnation ends.
DrawdownAnalysis analyzeDrawdowns(float deposit, const QString &firstTime, const QString &lastTime,
                                  std::span<const BalanceStep> closes);
// The same over a run that finished, from the replay's balances.
DrawdownAnalysis analyzeDrawdowns(const ResultOutput &result);

// Calendar days from the date of one date-time ("2019.01.02 10:30") to another's; none when
// either date does not read.
std::optional<std::int32_t> calendarDays(QStringView from, QStringView to);

} // namespace qv
