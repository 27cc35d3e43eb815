#pragma once

#include "base/decimal.h"
#include "deals/deal.h"
#include "reports/mt5report.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace qv {

struct Mt5Report;

// A deal of a MetaTrader 5 report as the shared account replays it: an opening of a position,
// or a close of (part of) one. A deal that closes several positions gives one close each.
struct Mt5ReplayDeal {
    std::uint32_t row = 0; // in the report's deals
    DealKind kind = DealKind::Other;
    std::int32_t position = 0; // numbered within the report
    bool keepsOpen = false;    // a close after which the position still holds volume
    Decimal volume;            // what it opens or closes, with the decimals it is written with
    Decimal money;             // none, written "0", for an opening
    Mt5Deal::Side side = Mt5Deal::Side::None;
    Mt5Deal::Way way = Mt5Deal::Way::None;

    QString volumeText() const { return decimalText(volume.units, volume.decimals); }
    // «buy in», «sell out» …: the type word's code.
    std::uint8_t typeCode() const
    {
        return std::uint8_t(typeword::BuyIn + (side == Mt5Deal::Side::Sell ? 4 : 0) + int(way) - 1);
    }
    QString type() const { return typeword::text(typeCode()).toString(); }
    QString moneyText() const { return decimalText(money.units, money.decimals); }
};

struct Mt5Positions {
    std::vector<Mt5ReplayDeal> deals;
    std::int32_t count = 0; // positions
};

// First in, first out within the report and the symbol: a closing deal closes the oldest
// open positions of the other direction, volume by volume, in exact decimals. A close carries
// its deal's profit, commission and swap (shared by volume among the positions it closes)
// plus the commission of the opening of what it closes, in proportion to the volume. An
// "in out" closes with all its money, then opens the rest of its volume with none.
// Non-trading rows are left out.
Mt5Positions matchMt5Positions(const Mt5Report &report);

} // namespace qv
