/*
 * Follows the balance from close to close against its running peak and derives the periods under
 * water, the longest stagnation and the ulcer index. At most one period is open at a time; it
 * moves to the list when the balance is back at its peak, or at the end of the data. The overload
 * for a replay result extracts the closes, hands them to the first one and adds their places on
 * the chart axis. Times stay text throughout, so a day count is missing where a date cannot be
 * read.
 */
#include "analysis/drawdowns.h"

#include "base/workcontrol.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

std::optional<QDate> dateOf(QStringView dateTime)
{
    // The time of day is cut off at the first blank; a text without one is read whole as a date.
    const qsizetype blank = dateTime.indexOf(u' ');
    const QDate d = QDate::fromString(blank < 0 ? dateTime.toString() : dateTime.first(blank).toString(),
                                      QStringLiteral("yyyy.MM.dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// What the replay stores as the drawdown after a close.
float drawdownPercent(float balance, float peak)
{
    // A balance of 900 under a peak of 1000 gives 10. The rounding to float comes last; other
    // precision could shift the final digits away from the replay's figure.
    return static_cast<float>(100.0L - (long double)balance / (long double)peak * 100.0L);
}

} // namespace

std::optional<std::int32_t> calendarDays(QStringView from, QStringView to)
{
    const auto a = dateOf(from);
    const auto b = dateOf(to);
    if (!a || !b)
        return std::nullopt;
    // Hours play no part: from 23:59 to 00:01 the next day is one day. The count is negative when
    // the second date is the earlier one.
    return std::int32_t(a->daysTo(*b));
}

std::vector<DrawdownPeriod> DrawdownAnalysis::worst(std::size_t count) const
{
    // Indices are sorted instead of the periods, which leaves the member list in time order.
    std::vector<std::size_t> order(periods.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Periods are in time order, so a stable sort keeps the earlier start first on ties.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return periods[a].depthPercent > periods[b].depthPercent; });
    std::vector<DrawdownPeriod> out;
    for (std::size_t i = 0; i < order.size() && i < count; ++i)
        out.push_back(periods[order[i]]);
    return out;
}

DrawdownAnalysis analyzeDrawdowns(float deposit, const QString &firstTime, const QString &lastTime,
                                  std::span<const BalanceStep> closes)
{
    DrawdownAnalysis a;
    float peak = deposit;
    QString peakTime = firstTime;
    std::optional<DrawdownPeriod> open;
    double squares = 0;
    const auto stagnation = [&](const QString &from, const QString &to, bool stillOpen) {
        const auto days = calendarDays(from, to);
        // Only a strictly longer stretch replaces the current one, so the earliest of equal length
        // stays.
        if (days && (!a.longestStagnation || *days > a.longestStagnation->days))
            a.longestStagnation = Stagnation{from, to, *days, stillOpen};
    };
    a.underwater.reserve(closes.size());
    for (std::size_t i = 0; i < closes.size(); ++i) {
        workStep(std::int64_t(i));
        const BalanceStep &s = closes[i];
        // Must come before peakTime moves, since the stretch is measured from the old peak. Merely
        // equalling the peak does not end a stagnation, though it does end a drawdown period
        // below.
        if (s.balance > peak)
            stagnation(peakTime, s.time, false);
        if (open && s.balance >= open->peak) {
            open->recovery = s.time;
            open->lengthDays = calendarDays(open->start, s.time);
            open->recoveryDays = calendarDays(open->lowest, s.time);
            a.periods.push_back(std::move(*open));
            // Moving the value out leaves the optional engaged, so without the reset the period
            // would still count as open.
            open.reset();
        }
        if (s.balance > peak) {
            peak = s.balance;
            peakTime = s.time;
        }
        // Taken after the peak update, so a new high yields 0 and not a negative drawdown.
        const float dd = drawdownPercent(s.balance, peak);
        a.underwater.push_back(dd);
        squares += double(dd) * double(dd);
        if (s.balance < peak) {
            // While a period is open, peak equals its own peak, because any balance above that has
            // already closed it.
            if (!open) {
                open = DrawdownPeriod{};
                open->start = peakTime;
                open->peak = peak;
                open->lowestBalance = s.balance;
                open->lowest = s.time;
            } else if (s.balance < open->lowestBalance) {
                open->lowestBalance = s.balance;
                open->lowest = s.time;
            }
            open->depthPercent = std::max(open->depthPercent, dd);
        }
    }
    // A period that never recovered keeps recovery and recoveryDays empty, and its length runs to
    // the last deal.
    if (open) {
        open->lengthDays = calendarDays(open->start, lastTime);
        a.periods.push_back(std::move(*open));
    }
    for (DrawdownPeriod &p : a.periods)
        p.depthMoney = p.peak - p.lowestBalance;
    // Without closes both figures stay empty, which also avoids dividing by zero. The index is the
    // root mean square of the drawdowns: 0, 3 and 4 per cent give the root of 25/3, about 2.89.
    if (!closes.empty()) {
        stagnation(peakTime, lastTime, true);
        a.ulcerIndex = std::sqrt(squares / double(closes.size()));
    }
    return a;
}

DrawdownAnalysis analyzeDrawdowns(const ResultOutput &result)
{
    std::vector<BalanceStep> closes;
    std::vector<double> x;
    closes.reserve(result.closedBalances.size());
    const std::size_t rows = std::min(result.accepted.size(), result.table.size());
    QString first, last;
    // Starts at -1 so that the first chart point gets 0. If a close, a non-closing deal with a
    // profit and another close follow each other, the closes get 0 and 2.
    double at = -1;
    for (std::size_t row = 0; row < rows; ++row) {
        workStep(std::int64_t(row));
        const AcceptedDeal &d = result.accepted[row];
        const bool close = d.kind == DealKind::Closing;
        // Every close and every other deal with a profit is a point of the balance chart.
        if (close || d.profit != 0)
            ++at;
        if (row == 0)
            first = result.table.record(row).time();
        if (row + 1 == rows)
            last = result.table.record(row).time();
        // The number of closes gathered so far is also the index of the next balance, and the
        // bound keeps it inside closedBalances. The first and last times are taken above this
        // line, so they may come from deals that are not closes.
        if (!close || closes.size() >= result.closedBalances.size())
            continue;
        closes.push_back({result.table.record(row).time(), result.closedBalances[closes.size()]});
        x.push_back(at);
    }
    DrawdownAnalysis a = analyzeDrawdowns(result.deposit, first, last, closes);
    // One x was stored per close, so this list matches underwater entry for entry.
    a.underwaterX = std::move(x);
    return a;
}

} // namespace qv
