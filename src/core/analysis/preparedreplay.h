#pragma once

#include "analysis/positions.h"
#include "replay/replaykernel.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

class TestSet;

// The ticked tests' deals prepared once for replays of the whole account, grouped into
// positions with each deal's day: what the Monte Carlo's runs and the out-of-sample split
// both replay.
struct PreparedReplay : DealPositions {
    PreparedDeals deals;
    ReplayTerms terms;
    std::optional<QString> error;        // what stops every replay before its first deal
    std::vector<std::uint64_t> fullMask; // every prepared deal
};

PreparedReplay prepareReplay(const TestSet &tests, const QString &limitText, const QString &depositText);

} // namespace qv
