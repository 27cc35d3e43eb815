#include "analysis/positions.h"

#include "deals/dealcollection.h"
#include "replay/replaykernel.h"

#include <numeric>
#include <optional>

namespace qv {

namespace {

// The root of an order in a union of orders, halving paths as it goes.
std::int32_t rootOf(std::vector<std::int32_t> &parent, std::int32_t x)
{
    while (parent[std::size_t(x)] != x) {
        parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
        x = parent[std::size_t(x)];
    }
    return x;
}

} // namespace

DealPositions dealPositions(const CollectedDeals &collected, const PreparedDeals &prepared)
{
    DealPositions d;
    const DealStore &store = *collected.deals;
    const std::size_t n = store.size();
    // Orders are numbered from 0; the blank order takes the number after them.
    const std::int32_t blank = collected.orderCount;
    const auto orderOf = [&](std::size_t i) {
        const std::int32_t o = collected.order[i];
        return o == CollectedDeals::kBlankOrder ? blank : o;
    };
    const auto swapClose = [&](std::size_t i) {
        const StoredDeal &s = store.deals[i];
        return s.odd() ? store.oddOf(i).texts.type == u"swap close" : s.type == typeword::SwapClose;
    };
    std::vector<std::int32_t> parent(std::size_t(collected.orderCount) + 1);
    std::iota(parent.begin(), parent.end(), 0);
    // A rollover pair: its "swap close" closes, and the "swap open" right after it opens.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const StoredDeal &a = store.deals[i];
        const StoredDeal &b = store.deals[i + 1];
        if (a.kind != DealKind::Closing || b.kind != DealKind::Opening || a.slot() != b.slot() || orderOf(i) < 0
            || orderOf(i + 1) < 0)
            continue;
        if (!swapClose(i))
            continue;
        const std::int32_t x = rootOf(parent, orderOf(i));
        const std::int32_t y = rootOf(parent, orderOf(i + 1));
        parent[std::size_t(std::max(x, y))] = std::min(x, y);
    }

    // Positions numbered by their first deal, so the random draws go in replay order.
    const std::size_t m = prepared.size();
    std::vector<std::int32_t> positionOfRoot(parent.size(), -1);
    std::vector<std::int32_t> positionOf(m, -1);
    std::int32_t positions = 0;
    d.day.assign(m, 1);
    std::optional<std::int64_t> firstDay;
    std::int64_t lastDay = 0;
    QString lastText;
    // The last date held as a number; none (all bits set) after a date read as text.
    constexpr std::uint64_t kNoDate = ~std::uint64_t(0);
    std::uint64_t lastDate = kNoDate;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = prepared.source[k];
        // Deals come in time order: a date is read once per day, not once per deal.
        const StoredDeal &s = store.deals[i];
        if (!s.odd()) {
            const std::uint64_t date = dealtime::date(s.time);
            if (date != lastDate) {
                const QDate day(int(dealtime::year(s.time)), int(dealtime::month(s.time)),
                                int(dealtime::dayOfMonth(s.time)));
                if (day.isValid())
                    lastDay = day.toJulianDay();
                lastDate = date;
                lastText = QString();
            }
        } else if (QString dayText = store.day(i); dayText != lastText || lastDate != kNoDate) {
            const QDate date = QDate::fromString(dayText, u"yyyy.MM.dd");
            if (date.isValid())
                lastDay = date.toJulianDay();
            lastText = std::move(dayText);
            lastDate = kNoDate;
        }
        if (!firstDay) {
            firstDay = lastDay;
            d.firstDay = lastDay;
        }
        d.day[k] = std::int32_t(std::max<std::int64_t>(1, lastDay - *firstDay + 1));
        const DealKind kind = prepared.kind[k];
        if (kind == DealKind::Opening)
            ++d.openings;
        if ((kind != DealKind::Opening && kind != DealKind::Closing) || orderOf(i) < 0)
            continue;
        std::int32_t &p = positionOfRoot[std::size_t(rootOf(parent, orderOf(i)))];
        if (p < 0)
            p = positions++;
        positionOf[k] = p;
    }
    d.positionStart.assign(std::size_t(positions) + 1, 0);
    d.positionOpenings.assign(std::size_t(positions), 0);
    for (std::size_t k = 0; k < m; ++k)
        if (positionOf[k] >= 0) {
            ++d.positionStart[std::size_t(positionOf[k]) + 1];
            d.positionOpenings[std::size_t(positionOf[k])] += prepared.kind[k] == DealKind::Opening;
        }
    std::partial_sum(d.positionStart.begin(), d.positionStart.end(), d.positionStart.begin());
    d.positionDeals.resize(d.positionStart.back());
    std::vector<std::uint32_t> fill(d.positionStart.begin(), d.positionStart.end() - 1);
    for (std::size_t k = 0; k < m; ++k)
        if (positionOf[k] >= 0)
            d.positionDeals[fill[std::size_t(positionOf[k])]++] = std::uint32_t(k);

    d.positionOf = std::move(positionOf);
    return d;
}

std::vector<std::uint8_t> DealPositions::afterSplit(const QDate &date) const
{
    // Days are counted from the first deal's date, so the split is one too.
    const std::int64_t split = date.toJulianDay() - firstDay + 1;
    std::vector<std::uint8_t> after(day.size());
    for (std::size_t k = 0; k < day.size(); ++k) {
        const std::int32_t p = positionOf[k];
        after[k] = (p >= 0 ? day[positionDeals[positionStart[std::size_t(p)]]] : day[k]) >= split;
    }
    return after;
}

} // namespace qv
