/*
 * Compares a result before and after a date. All the deals are replayed once as one account, the
 * accepted ones are then dealt into two groups by a flag per deal, and each group is measured by
 * itself from the full deposit. The second part therefore does not start from the balance the
 * first one ended with. An error at any stage is returned in the result in place of the figures.
 */
#include "analysis/outofsample.h"
#include "analysis/preparedreplay.h"

#include "base/errors.h"
#include "replay/portfoliofigures.h"
#include "replay/replaykernel.h"

#include <QDate>
#include <limits>
#include <vector>

namespace qv {

namespace {

// Every accepted deal, in replay order.
struct AcceptedObserver {
    static constexpr bool kEveryDeal = true;
    static constexpr bool kChart = false;
    std::vector<std::uint32_t> deals;

    void kept(std::uint32_t, float) {}
    void point(std::uint32_t, float, Colour) {}
    void row(std::uint32_t, bool) {}
    void accepted(std::uint32_t i, DealKind, long double) { deals.push_back(i); }
    // The other pieces taken of a close of several positions: the close is the first.
    void pieces(std::span<const std::uint32_t> taken, const Amount &, const Amount &)
    {
        // The first piece is stored by accepted(), so inserting it here as well would count the
        // close twice.
        deals.insert(deals.end(), taken.begin() + 1, taken.end());
    }
    void refusals(std::span<const std::uint32_t>) {}
};

} // namespace

std::optional<QDate> splitDate(const QString &text)
{
    const QDate date = QDate::fromString(text, u"yyyy.MM.dd");
    // The length test admits only a text of exactly the ten characters the format describes.
    if (!date.isValid() || text.size() != 10)
        return std::nullopt;
    return date;
}

SamplePart samplePart(float deposit, std::span<const long double> closeProfits, std::int32_t deals,
                      std::int32_t openings)
{
    SamplePart s;
    s.deals = deals;
    s.openings = openings;
    std::vector<float> balances;
    // No finite balance falls to minus infinity, so the ruin flag stays false.
    accountFigures(deposit, closeProfits, -std::numeric_limits<double>::infinity(), balances, s.figures);
    // accountFigures leaves this figure unset, so it is filled in here.
    s.figures.figures[std::size_t(RunFigure::OpeningsAccepted)] = openings;
    // Losses keep their sign: +30, -10, +20 and -15 give a gain of 50 and a loss of -25. A zero
    // close enters neither.
    double gain = 0, loss = 0;
    for (const long double p : closeProfits) {
        if (p > 0)
            gain += double(p);
        else if (p < 0)
            loss += double(p);
    }
    s.profitFactor = qv::profitFactor(gain, loss);
    return s;
}

OutOfSample splitAccepted(const PreparedDeals &deals, std::span<const std::uint32_t> accepted,
                          std::span<const std::uint8_t> after, float deposit)
{
    OutOfSample out;
    // Index 0 is before the date and 1 after it. The flags in after are used directly as the
    // index, so they must be 0 or 1.
    std::vector<long double> profits[2];
    std::int32_t count[2] = {0, 0}, openings[2] = {0, 0};
    forEachAccepted(
        deals, accepted, [&](std::uint32_t i) { return after[i]; },
        [&](std::uint32_t i, long double p) {
            ++count[after[i]];
            profits[after[i]].push_back(p);
        },
        [&](std::uint32_t i) {
            ++count[after[i]];
            // Every accepted deal raises the count, but only one of the Opening kind raises the
            // openings.
            openings[after[i]] += deals.kind[i] == DealKind::Opening;
        });
    try {
        out.before = samplePart(deposit, profits[0], count[0], openings[0]);
        out.after = samplePart(deposit, profits[1], count[1], openings[1]);
    } catch (const PlatformError &e) {
        // Drops the first part too if the second one fails, so an error never comes with half a
        // comparison.
        out = OutOfSample{};
        out.error = e.message();
    }
    return out;
}

OutOfSample outOfSample(const PreparedReplay &replay, const QDate &date)
{
    OutOfSample out;
    if (replay.error) {
        out.error = replay.error;
        return out;
    }
    ReplayKernel kernel(replay.deals);
    AcceptedObserver observer;
    const ReplayEnd end = kernel.run(replay.terms, DealMask{replay.fullMask, 0}, observer);
    if (!end.finished) {
        out.error = end.error;
        return out;
    }
    // The date enters only here, after the replay: moving it changes the side a deal falls on, not
    // whether the deal was accepted.
    return splitAccepted(replay.deals, observer.deals, replay.afterSplit(date), replay.terms.deposit);
}

OutOfSample outOfSample(const TestSet &tests, const QString &limitText, const QString &depositText,
                        const QDate &date)
{
    return outOfSample(prepareReplay(tests, limitText, depositText), date);
}

} // namespace qv
