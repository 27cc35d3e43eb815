#pragma once

#include "base/decimal.h"
#include "deals/deal.h"
#include "reports/mt5report.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace qv {

// A part of a close that takes volume from several positions (a netting account, an "in
// out"): the position, how much of it, and its share of the money.
struct Mt5Piece {
    std::int32_t position = 0;
    Decimal volume;
    Decimal money;
    bool keepsOpen = false;
};

// A deal of a MetaTrader 5 report as the shared account replays it: an opening of a position,
// or one close.
struct Mt5ReplayDeal {
    std::uint32_t row = 0; // in the report's deals
    DealKind kind = DealKind::Other;
    std::int32_t position = 0; // numbered within the report; of a close of several, the first's
    bool keepsOpen = false;    // a close after which the position still holds volume
    Decimal volume;            // what it opens or closes, with the decimals it is written with
    Decimal money;             // none, written "0", for an opening
    Mt5Deal::Side side = Mt5Deal::Side::None;
    Mt5Deal::Way way = Mt5Deal::Way::None;
    // A close of several positions: each one's part, whose volumes and money add up to the
    // deal's. Empty for any other deal.
    std::vector<Mt5Piece> pieces;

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

// The positions of a report as the terminal keeps them, matched within the report and its
// symbol, in exact decimals. An "in" opens a position. An "out" or "out by" closes ONE
// position of the other direction: one whose open volume equals the deal's, else one that
// holds more (a partial close); of several such, the one whose price move explains the deal's
// profit (its profit / ((close - open price) × volume, signed by the position's side) nearest,
// as a ratio, to that of the symbol's last close that had a single candidate), else the
// oldest. Only where no position holds the volume (a netting account) does it take volume from
// the oldest positions in turn, still one close. An "in out" closes the open positions of the
// other direction the same way, then opens the rest of its volume with no money. A close
// carries its deal's profit, commission and swap plus the commission of the opening of what
// it closes, in proportion to the volume. Non-trading rows are left out, and so is a close
// with nothing open to close.
Mt5Positions matchMt5Positions(const Mt5Report &report);

} // namespace qv
