/*
 * Turns the kept closing deals into a listing and a bar chart of profit by day or month. A
 * parallel pass first fills arrays by deal number: the money, the table columns and a flag telling
 * whether the deal shares its neighbour's period. A single walk in deal order then joins flagged
 * neighbours into bars. A deal that fails to read stops the work before the grouping, and the
 * message goes into the result instead of leaving the function.
 */
#include "analysis/frequency.h"

#include "base/errors.h"
#include "base/numconv.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "output/numberformat.h"
#include "reports/reportfields.h"

#include <atomic>
#include <optional>

namespace qv {

namespace {

// The money of deal i: all that is used of it here.
long double profitOf(const DealList &deals, std::size_t i)
{
    const StoredDeal &d = deals.stored(i);
    if (!d.odd())
        return amount::value(deals.store().moneyOf(deals.position(i)));
    const QString &text = deals.store().oddOf(deals.position(i)).texts.profit;
    long double value = 0;
    if (readPlainDecimal(text.utf16(), std::size_t(text.size()), value))
        return value;
    return reportNumber(text);
}

// The part of the day that names the period: all of it, or up to its second point.
QString periodOf(const Deal &deal, Period period)
{
    const QString day = deal.day();
    if (period == Period::Day)
        return day;
    // "2019.01.02" gives "2019.01"; a text with fewer than two points is returned whole.
    int points = 0;
    for (qsizetype i = 0; i < day.size(); ++i) {
        if (day[i] == u'.' && ++points == 2)
            return day.first(i);
    }
    return day;
}

// Whether deals a and b fall in one period: by their numbers where both have them.
bool samePeriodOf(const DealList &deals, std::size_t a, std::size_t b, Period period)
{
    const StoredDeal &x = deals.stored(a);
    const StoredDeal &y = deals.stored(b);
    if (!x.odd() && !y.odd())
        return period == Period::Day ? dealtime::date(x.time) == dealtime::date(y.time)
                                     : dealtime::yearMonth(x.time) == dealtime::yearMonth(y.time);
    // With an odd deal on either side both are compared as text, so the two sides are always read
    // the same way.
    return periodOf(deals[a], period) == periodOf(deals[b], period);
}

QString keyText(const QString &period, Period kind)
{
    return kind == Period::Day ? period : QStringLiteral(" ") + period;
}

void addToSum(float &sum, long double profit)
{
    // The profit is narrowed before the addition and the sum after it, so the total depends on the
    // order of the deals and differs from a sum taken in long double.
    sum = storeSingle((long double)sum + storeSingle(profit));
}

// samePeriod[i]: deal i falls in the period of deal i - 1.
void groupInto(const DealList &deals, const std::vector<long double> &profits,
               const std::vector<std::uint8_t> &samePeriod, Period period, std::vector<ChartPoint> &bars)
{
    const std::size_t n = deals.size();
    std::size_t i = 0;
    WorkStride stride;
    while (i < n) {
        stride(std::int64_t(i));
        std::int32_t count = 1;
        float sum = 0;
        bool hadProfit = false;
        bool hadLoss = false;
        Colour colour = kBarBlack;

        const long double first = profits[i];
        // A first deal of zero sets neither flag and leaves the bar black until a later deal meets
        // one of the colour rules below.
        if (first > 0) {
            addToSum(sum, first);
            colour = kBarGreen;
            hadProfit = true;
        } else if (first < 0) {
            addToSum(sum, first);
            colour = kBarRed;
            hadLoss = true;
        }
        const QString key = periodOf(deals[i], period);
        // Each flag looks only at the deal just before, so a period that comes back after another
        // one gets a second bar.
        while (i + 1 < n && samePeriod[i + 1]) {
            ++i;
            const long double p = profits[i];
            addToSum(sum, p);
            hadProfit = hadProfit || p > 0;
            hadLoss = hadLoss || p < 0;
            // Where no rule matches, the earlier colour stays: +10 then -10 sums to 0 and remains
            // green. With +5, -8, +4 the sums 5, -3, 1 give green, orange, yellow.
            if (sum < 0 && hadLoss && !hadProfit)
                colour = kBarRed;
            else if (sum < 0 && hadLoss && hadProfit)
                colour = kBarOrange;
            else if (sum > 0 && !hadLoss && hadProfit)
                colour = kBarGreen;
            else if (sum > 0 && hadLoss && hadProfit)
                colour = kBarYellow;
            ++count;
        }
        bars.push_back(
            {double(count),
             keyText(key, period) + QStringLiteral("\r\nПрибыль ") + labelFigureText(sum) + QStringLiteral(" $"),
             colour});
        // The inner loop stops on the bar's last deal; this steps to the first deal of the next
        // bar.
        ++i;
    }
}

} // namespace

FrequencyOutput frequencyAnalysis(const SharedDeals &closedDeals, Period period)
{
    FrequencyOutput out;
    static const SharedDeals none = std::make_shared<const DealList>(std::make_shared<const DealStore>(),
                                                                     Column<std::uint32_t>());
    // A null handle becomes an empty list, so everything below can dereference it.
    const SharedDeals deals = closedDeals ? closedDeals : none;
    out.table.records = deals->sharedStore();
    workPhase(WorkPhase::Grouping, std::int64_t(deals->size()));
    try {
        // Each deal's money and period stand alone: read in blocks on every core. Only a bar's
        // own period is written as text.
        const std::size_t n = deals->size();
        std::vector<long double> profits(n);
        // Bytes, not vector<bool>: threads write neighbouring elements without a lock, and packed
        // bits would share memory.
        std::vector<std::uint8_t> samePeriod(n);
        out.table.index.resize(n);
        out.table.profitBlank.resize(n);
        const Blocks blocks{n, 8192};
        // The earliest deal that does not read ends the listing, as when read in order: the
        // rows before it stay.
        struct Failure {
            std::size_t deal;
            QString message;
        };
        // One slot per block, so each block records its failure without a lock.
        std::vector<std::optional<Failure>> failures(blocks.count());
        std::atomic<std::int64_t> done{0};
        parallelForBlocks(blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
            std::size_t i = begin;
            try {
                for (; i < end; ++i) {
                    profits[i] = profitOf(*deals, i);
                    out.table.index[i] = deals->position(i);
                    out.table.profitBlank[i] = storeSingle(profits[i]) == 0.0f;
                    // Deal i - 1 may belong to another block, so it is read from the deals and not
                    // from the arrays still being filled.
                    samePeriod[i] = i > 0 && samePeriodOf(*deals, i - 1, i, period);
                }
            } catch (const PlatformError &e) {
                // i is declared outside the try, so here it still names the deal that failed; the
                // rest of its block is left unread.
                failures[b] = Failure{i, e.message()};
            }
            workProgress(done += std::int64_t(end - begin));
        });
        // Slots are in block order, so the first filled one has the earliest failure: with deals
        // 9000 and 20000 failing, blocks 1 and 2 report and 9000 rows stay.
        for (const std::optional<Failure> &failure : failures) {
            if (failure) {
                out.table.index.resize(failure->deal);
                out.table.profitBlank.resize(failure->deal);
                throw PlatformError(failure->message);
            }
        }
        // Set before the grouping, so it stays true with the finished bars kept if a PlatformError
        // stops the walk partway.
        out.grouped = true;
        groupInto(*deals, profits, samePeriod, period, out.bars);
    } catch (const PlatformError &e) {
        out.error = e.message();
    }
    return out;
}

} // namespace qv
