#pragma once

#include <QDate>
#include <cstdint>
#include <vector>

namespace qv {

struct CollectedDeals;
struct PreparedDeals;

// The prepared deals grouped into positions: an order with the orders its rollovers carried
// it on to, numbered by their first deal; and each deal's calendar day.
struct DealPositions {
    std::vector<std::uint32_t> positionStart; // positions + 1 offsets into positionDeals
    std::vector<std::uint32_t> positionDeals;
    std::vector<std::int32_t> positionOpenings;
    std::int32_t openings = 0;
    std::vector<std::int32_t> day;        // per deal: calendar day from 1
    std::int64_t firstDay = 0;            // the julian day of day 1
    std::vector<std::int32_t> positionOf; // per deal, -1 for none

    // Whether deal k falls on or after a split at `date`: by its position's opening, or by
    // its own date when it belongs to no position.
    std::vector<std::uint8_t> afterSplit(const QDate &date) const;
};

DealPositions dealPositions(const CollectedDeals &collected, const PreparedDeals &prepared);

} // namespace qv
