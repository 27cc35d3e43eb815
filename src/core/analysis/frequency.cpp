#include "analysis/frequency.h"

#include "base/errors.h"
#include "base/numconv.h"
#include "base/workcontrol.h"
#include "reports/reportfields.h"

namespace qv {

namespace {

long double profitOf(const Deal &deal)
{
    const TextRef text = deal.field(Deal::Profit);
    long double value = 0;
    if (readPlainDecimal(text, value))
        return value;
    return text.withView([](QStringView t) { return reportNumber(t); });
}

// The part of the day that names the period: all of it, or up to its second point.
TextRef periodOf(const Deal &deal, Period period)
{
    const TextRef day = deal.field(Deal::Day);
    if (period == Period::Day)
        return day;
    int points = 0;
    for (qsizetype i = 0; i < day.size(); ++i) {
        if (day[i] == u'.' && ++points == 2)
            return day.first(i);
    }
    return day;
}

QString keyText(TextRef period, Period kind)
{
    return kind == Period::Day ? period.toString() : QStringLiteral(" ") + period.toString();
}

void addToSum(float &sum, long double profit)
{
    sum = storeSingle((long double)sum + storeSingle(profit));
}

void groupInto(const DealRecords &deals, const std::vector<long double> &profits, Period period,
               std::vector<ChartPoint> &bars)
{
    const std::size_t n = deals.size();
    std::size_t i = 0;
    WorkStride stride;
    TextRef next = n > 0 ? periodOf(deals[0], period) : TextRef();
    while (i < n) {
        stride(std::int64_t(i));
        std::int32_t count = 1;
        float sum = 0;
        bool hadProfit = false;
        bool hadLoss = false;
        Colour colour = kBarBlack;

        const long double first = profits[i];
        if (first > 0) {
            addToSum(sum, first);
            colour = kBarGreen;
            hadProfit = true;
        } else if (first < 0) {
            addToSum(sum, first);
            colour = kBarRed;
            hadLoss = true;
        }
        const TextRef key = next;
        while (i + 1 < n) {
            next = periodOf(deals[i + 1], period);
            if (!(next == key))
                break;
            ++i;
            const long double p = profits[i];
            addToSum(sum, p);
            hadProfit = hadProfit || p > 0;
            hadLoss = hadLoss || p < 0;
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
        bars.push_back({double(count),
                        keyText(key, period) + QStringLiteral("\r\nПрибыль ") + floatToStr(sum) + QStringLiteral(" $"),
                        colour});
        ++i;
    }
}

} // namespace

FrequencyOutput frequencyAnalysis(const SharedDeals &closedDeals, Period period)
{
    FrequencyOutput out;
    static const SharedDeals none = std::make_shared<const DealRecords>();
    const SharedDeals deals = closedDeals ? closedDeals : none;
    out.table.records = deals;
    workPhase(WorkPhase::Grouping, std::int64_t(deals->size()));
    try {
        std::vector<long double> profits(deals->size());
        out.table.index.reserve(deals->size());
        out.table.profitBlank.reserve(deals->size());
        for (std::size_t i = 0; i < deals->size(); ++i) {
            workStep(std::int64_t(i));
            profits[i] = profitOf((*deals)[i]);
            out.table.index.push_back(std::uint32_t(i));
            out.table.profitBlank.push_back(storeSingle(profits[i]) == 0.0f);
        }
        out.grouped = true;
        groupInto(*deals, profits, period, out.bars);
    } catch (const PlatformError &e) {
        out.error = e.message();
    }
    return out;
}

} // namespace qv
