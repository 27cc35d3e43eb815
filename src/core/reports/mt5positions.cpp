#include "reports/mt5positions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace qv {

namespace {

struct OpenPosition {
    std::int32_t id = 0;
    std::int64_t volume = 0;     // still open
    std::int64_t commission = 0; // of the opening, not yet carried by a close
    int commissionDecimals = 0;
    std::optional<Decimal> price; // of the opening
};

// The fewest decimals that write units exactly, at least `least`.
int decimalsOf(std::int64_t units, int least)
{
    int d = Decimal::kPlaces;
    std::int64_t step = 1;
    while (d > least && units % (step * 10) == 0) {
        step *= 10;
        --d;
    }
    return d;
}

// A volume written with the deal's decimals, or more where a part needs them.
Decimal shownVolume(std::int64_t volume, const Decimal &deal)
{
    return Decimal{volume, volume == deal.units ? deal.decimals : decimalsOf(volume, deal.decimals)};
}

// The deal's profit over the price move of the position it would close, times the volume:
// what one unit of price is worth. Nothing where it cannot be told.
std::optional<long double> moveRatio(const Mt5Deal &deal, const OpenPosition &p, bool buyPosition)
{
    if (!deal.price || !p.price)
        return std::nullopt;
    const long double move = (long double)(deal.price->units - p.price->units) / Decimal::kOne;
    const long double volume = (long double)deal.volume.units / Decimal::kOne;
    const long double explained = move * volume * (buyPosition ? 1 : -1);
    const long double ratio = ((long double)deal.profit.units / Decimal::kOne) / explained;
    if (!std::isfinite(ratio) || ratio <= 0)
        return std::nullopt;
    return ratio;
}

class Matching {
public:
    explicit Matching(const Mt5Report &report) : m_report(report), m_open(report.symbolCount), m_unit(report.symbolCount)
    {
        m_out.deals.reserve(report.deals.size());
    }

    Mt5Positions run()
    {
        for (std::uint32_t r = 0; r < m_report.deals.size(); ++r) {
            const Mt5Deal &d = m_report.deals[r];
            if (!d.trades())
                continue;
            if (d.way == Mt5Deal::Way::In)
                open(r, d, d.volume.units, d.commission.units, d.commission.decimals);
            else if (d.way == Mt5Deal::Way::InOut)
                reverse(r, d);
            else
                close(r, d);
        }
        return std::move(m_out);
    }

private:
    using Queue = std::vector<OpenPosition>;

    static int sideOf(Mt5Deal::Side side) { return side == Mt5Deal::Side::Buy ? 0 : 1; }
    Queue &own(const Mt5Deal &d) { return m_open[d.symbolNumber][std::size_t(sideOf(d.side))]; }
    // The positions a deal of this side closes: the other direction's.
    Queue &opposite(const Mt5Deal &d) { return m_open[d.symbolNumber][std::size_t(1 - sideOf(d.side))]; }

    Mt5ReplayDeal base(std::uint32_t r, const Mt5Deal &d) const
    {
        Mt5ReplayDeal m;
        m.row = r;
        m.side = d.side;
        m.way = d.way;
        return m;
    }

    void open(std::uint32_t r, const Mt5Deal &d, std::int64_t volume, std::int64_t commission, int commissionDecimals)
    {
        const std::int32_t id = m_out.count++;
        own(d).push_back({id, volume, commission, commissionDecimals, d.price});
        Mt5ReplayDeal m = base(r, d);
        m.kind = DealKind::Opening;
        m.position = id;
        m.volume = shownVolume(volume, d.volume);
        m_out.deals.push_back(std::move(m));
    }

    // The deal's own money, with the decimals of its cells.
    static Decimal dealMoney(const Mt5Deal &d)
    {
        return {d.profit.units + d.commission.units + d.swap.units,
                std::max({d.profit.decimals, d.commission.decimals, d.swap.decimals})};
    }

    // Takes volume from position at of the queue: the share of its opening's commission
    // that goes with it.
    Mt5Piece take(Queue &queue, std::size_t at, std::int64_t volume)
    {
        OpenPosition &p = queue[at];
        const std::int64_t commission =
            volume == p.volume ? p.commission : decimalShare(p.commission, volume, p.volume, p.commissionDecimals);
        p.volume -= volume;
        p.commission -= commission;
        Mt5Piece piece{p.id, Decimal{volume, 0}, Decimal{commission, p.commissionDecimals}, p.volume > 0};
        if (p.volume == 0)
            queue.erase(queue.begin() + std::ptrdiff_t(at));
        return piece;
    }

    // One close of the deal's volume from one position.
    void closeOne(std::uint32_t r, const Mt5Deal &d, Queue &queue, std::size_t at)
    {
        const Mt5Piece piece = take(queue, at, d.volume.units);
        const Decimal money = dealMoney(d);
        Mt5ReplayDeal m = base(r, d);
        m.kind = DealKind::Closing;
        m.position = piece.position;
        m.keepsOpen = piece.keepsOpen;
        m.volume = d.volume;
        m.money = Decimal{money.units + piece.money.units, std::max(money.decimals, piece.money.decimals)};
        m_out.deals.push_back(std::move(m));
    }

    // Volume from the oldest positions in turn, up to the deal's: one close whose money is
    // shared by volume. Returns the volume taken.
    std::int64_t closeOldest(std::uint32_t r, const Mt5Deal &d, Queue &queue)
    {
        std::vector<Mt5Piece> pieces;
        std::int64_t matched = 0;
        for (std::int64_t rest = d.volume.units; rest > 0 && !queue.empty();) {
            const std::int64_t volume = std::min(rest, queue.front().volume);
            pieces.push_back(take(queue, 0, volume));
            rest -= volume;
            matched += volume;
        }
        if (pieces.empty())
            return 0;
        const Decimal money = dealMoney(d);
        std::int64_t left = money.units;
        std::int64_t leftVolume = matched;
        Mt5ReplayDeal m = base(r, d);
        m.kind = DealKind::Closing;
        m.position = pieces.front().position;
        m.keepsOpen = pieces.back().keepsOpen;
        m.volume = shownVolume(matched, d.volume);
        int decimals = money.decimals;
        std::int64_t total = 0;
        for (Mt5Piece &piece : pieces) {
            // The deal's money shared by volume; the last piece takes what is left.
            const std::int64_t share = piece.volume.units == leftVolume
                ? left
                : decimalShare(left, piece.volume.units, leftVolume, money.decimals);
            left -= share;
            leftVolume -= piece.volume.units;
            piece.money = Decimal{share + piece.money.units, std::max(money.decimals, piece.money.decimals)};
            piece.volume = shownVolume(piece.volume.units, d.volume);
            decimals = std::max(decimals, piece.money.decimals);
            total += piece.money.units;
        }
        m.money = Decimal{total, decimals};
        if (pieces.size() > 1)
            m.pieces = std::move(pieces);
        m_out.deals.push_back(std::move(m));
        return matched;
    }

    void close(std::uint32_t r, const Mt5Deal &d)
    {
        Queue &queue = opposite(d);
        const std::int64_t volume = d.volume.units;
        // The positions that hold the volume: those equal to it, else those holding more.
        std::vector<std::size_t> candidates;
        for (std::size_t k = 0; k < queue.size(); ++k)
            if (queue[k].volume == volume)
                candidates.push_back(k);
        if (candidates.empty()) {
            for (std::size_t k = 0; k < queue.size(); ++k)
                if (queue[k].volume > volume)
                    candidates.push_back(k);
        }
        if (candidates.empty()) {
            closeOldest(r, d, queue);
            return;
        }
        const bool buyPositions = d.side == Mt5Deal::Side::Sell;
        std::optional<long double> &unit = m_unit[d.symbolNumber];
        std::size_t chosen = candidates.front();
        if (candidates.size() == 1) {
            if (const auto ratio = moveRatio(d, queue[chosen], buyPositions))
                unit = ratio;
        } else if (unit) {
            // The oldest unless another's price move explains the profit better.
            long double best = std::numeric_limits<long double>::infinity();
            for (const std::size_t k : candidates) {
                const auto ratio = moveRatio(d, queue[k], buyPositions);
                const long double distance = ratio ? std::fabs(std::log(*ratio / *unit))
                                                   : std::numeric_limits<long double>::infinity();
                if (distance < best) {
                    best = distance;
                    chosen = k;
                }
            }
        }
        closeOne(r, d, queue, chosen);
    }

    void reverse(std::uint32_t r, const Mt5Deal &d)
    {
        const std::int64_t matched = closeOldest(r, d, opposite(d));
        if (d.volume.units > matched)
            open(r, d, d.volume.units - matched, 0, 0);
    }

    const Mt5Report &m_report;
    Mt5Positions m_out;
    // Per symbol, the open positions of each direction in the order they opened: 0 buy, 1 sell.
    std::vector<std::array<Queue, 2>> m_open;
    // Per symbol, what a unit of price was worth at the last close that had one candidate.
    std::vector<std::optional<long double>> m_unit;
};

} // namespace

Mt5Positions matchMt5Positions(const Mt5Report &report)
{
    return Matching(report).run();
}

} // namespace qv
