#include "reports/mt5positions.h"

#include "base/decimal.h"
#include "reports/mt5report.h"

#include <algorithm>
#include <array>
#include <deque>

namespace qv {

namespace {

struct OpenPosition {
    std::int32_t id = 0;
    std::int64_t volume = 0;     // still open
    std::int64_t commission = 0; // of the opening, not yet carried by a close
    int commissionDecimals = 0;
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

} // namespace

Mt5Positions matchMt5Positions(const Mt5Report &report)
{
    Mt5Positions out;
    // Per symbol, the open positions of each direction: 0 buy, 1 sell.
    std::vector<std::array<std::deque<OpenPosition>, 2>> open(report.symbolCount);
    struct Piece {
        std::int32_t position;
        std::int64_t volume;
        std::int64_t commission;
        int decimals;
        bool keepsOpen;
    };
    std::vector<Piece> pieces;
    out.deals.reserve(report.deals.size());
    for (std::uint32_t r = 0; r < report.deals.size(); ++r) {
        const Mt5Deal &d = report.deals[r];
        if (!d.trades())
            continue;
        const int side = d.side == Mt5Deal::Side::Buy ? 0 : 1;
        auto &queues = open[d.symbolNumber];
        const auto opening = [&](std::int64_t volume, std::int64_t commission, int commissionDecimals) {
            const std::int32_t id = out.count++;
            queues[std::size_t(side)].push_back({id, volume, commission, commissionDecimals});
            const Decimal shown{volume,
                                volume == d.volume.units ? d.volume.decimals : decimalsOf(volume, d.volume.decimals)};
            out.deals.push_back({r, DealKind::Opening, id, false, shown, Decimal{}, d.side, d.way});
        };
        if (d.way == Mt5Deal::Way::In) {
            opening(d.volume.units, d.commission.units, d.commission.decimals);
            continue;
        }
        // out, out by, in out: the oldest positions of the other direction first.
        std::deque<OpenPosition> &queue = queues[std::size_t(1 - side)];
        pieces.clear();
        std::int64_t matched = 0;
        for (std::int64_t rest = d.volume.units; rest > 0 && !queue.empty();) {
            OpenPosition &p = queue.front();
            const std::int64_t take = std::min(rest, p.volume);
            const std::int64_t commission = take == p.volume
                ? p.commission
                : decimalShare(p.commission, take, p.volume, p.commissionDecimals);
            p.volume -= take;
            p.commission -= commission;
            pieces.push_back({p.id, take, commission, p.commissionDecimals, p.volume > 0});
            if (p.volume == 0)
                queue.pop_front();
            rest -= take;
            matched += take;
        }
        const int decimals = std::max({d.profit.decimals, d.commission.decimals, d.swap.decimals});
        std::int64_t money = d.profit.units + d.commission.units + d.swap.units;
        std::int64_t moneyVolume = matched;
        for (const Piece &piece : pieces) {
            // The deal's money shared by volume; the last piece takes what is left.
            const std::int64_t share = piece.volume == moneyVolume
                ? money
                : decimalShare(money, piece.volume, moneyVolume, decimals);
            money -= share;
            moneyVolume -= piece.volume;
            const Decimal shown{piece.volume,
                                piece.volume == d.volume.units ? d.volume.decimals
                                                               : decimalsOf(piece.volume, d.volume.decimals)};
            out.deals.push_back({r, DealKind::Closing, piece.position, piece.keepsOpen, shown,
                                 Decimal{share + piece.commission, std::max(decimals, piece.decimals)}, d.side,
                                 d.way});
        }
        if (d.way == Mt5Deal::Way::InOut && d.volume.units > matched)
            opening(d.volume.units - matched, 0, 0);
    }
    return out;
}

} // namespace qv
