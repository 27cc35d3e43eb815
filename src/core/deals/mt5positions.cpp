#include "deals/mt5positions.h"

#include "base/decimal.h"
#include "reports/mt5report.h"

#include <QHash>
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

bool sameTail(QStringView text, qsizetype from, QStringView tail)
{
    return text.size() - from == tail.size() && std::equal(tail.begin(), tail.end(), text.begin() + from);
}

// «buy in», «sell out» …: shared texts, not one made per deal.
QString typeText(int side, QStringView direction)
{
    static const QString texts[2][4] = {{QStringLiteral("buy in"), QStringLiteral("buy out"),
                                         QStringLiteral("buy in out"), QStringLiteral("buy out by")},
                                        {QStringLiteral("sell in"), QStringLiteral("sell out"),
                                         QStringLiteral("sell in out"), QStringLiteral("sell out by")}};
    for (const QString &t : texts[side])
        if (sameTail(t, side == 0 ? 4 : 5, direction))
            return t;
    return (side == 0 ? QStringLiteral("buy ") : QStringLiteral("sell ")).append(direction);
}

bool sameChars(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::equal(a.utf16(), a.utf16() + a.size(), b.utf16());
}

// Slots of the symbols in the order they come. A report trades one symbol or a few, deal
// after deal of the same: the last one found is tried first, then the others in turn; a
// report of many symbols looks them up by hash.
class Symbols {
public:
    std::size_t slot(QStringView symbol)
    {
        if (m_last < m_names.size() && sameChars(m_names[m_last], symbol))
            return m_last;
        if (m_byName.isEmpty()) {
            const auto found = std::find_if(m_names.begin(), m_names.end(),
                                            [symbol](QStringView name) { return sameChars(name, symbol); });
            if (found != m_names.end())
                return m_last = std::size_t(found - m_names.begin());
            if (m_names.size() == kListed)
                for (std::size_t i = 0; i < m_names.size(); ++i)
                    m_byName.insert(m_names[i], i);
        } else if (const auto found = m_byName.constFind(symbol); found != m_byName.cend()) {
            return m_last = *found;
        }
        m_last = m_names.size();
        m_names.push_back(symbol);
        if (!m_byName.isEmpty())
            m_byName.insert(symbol, m_last);
        return m_last;
    }

private:
    static constexpr std::size_t kListed = 16;
    std::vector<QStringView> m_names;
    QHash<QStringView, std::size_t> m_byName;
    std::size_t m_last = 0;
};

} // namespace

Mt5Positions matchMt5Positions(const Mt5Report &report)
{
    Mt5Positions out;
    // Per symbol, the open positions of each direction: 0 buy, 1 sell.
    Symbols symbols;
    std::vector<std::array<std::deque<OpenPosition>, 2>> open;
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
        // Its texts lie in the report's row, long out of the cache: ask ahead.
        if (r + 8 < report.deals.size()) {
            const Mt5Deal &ahead = report.deals[r + 8];
            __builtin_prefetch(ahead.symbol.utf16());
            __builtin_prefetch(ahead.direction.utf16());
        }
        if (!d.trades())
            continue;
        const int side = sameText(d.type, u"buy") ? 0 : 1;
        const std::size_t symbol = symbols.slot(d.symbol);
        if (symbol == open.size())
            open.emplace_back();
        auto &queues = open[symbol];
        const QString type = typeText(side, d.direction);
        const auto opening = [&](std::int64_t volume, std::int64_t commission, int commissionDecimals) {
            const std::int32_t id = out.count++;
            queues[std::size_t(side)].push_back({id, volume, commission, commissionDecimals});
            const Decimal shown{volume,
                                volume == d.volume.units ? d.volume.decimals : decimalsOf(volume, d.volume.decimals)};
            out.deals.push_back({r, DealKind::Opening, id, false, shown, Decimal{}, type});
        };
        if (sameText(d.direction, u"in")) {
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
                                 Decimal{share + piece.commission, std::max(decimals, piece.decimals)}, type});
        }
        if (sameText(d.direction, u"in out") && d.volume.units > matched)
            opening(d.volume.units - matched, 0, 0);
    }
    return out;
}

} // namespace qv
