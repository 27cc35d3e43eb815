#pragma once

// What the deal collection's steps share: a ticked report as the collection takes it.

#include "deals/dealstore.h"
#include "reports/loadedreport.h"
#include "reports/lotmultiplier.h"

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace qv {

// One ticked report as the merge takes it.
struct CollectedReport {
    int slot = 0;
    const LoadedReport *report = nullptr;
    const LotMultiplier *multiplier = nullptr; // none for 1
    QString testName;
    std::uint32_t nameRank = 0; // of its test name among the reports' names
    bool mt5 = false;
    std::size_t base = 0; // its first deal in the merged order
    // Replay order within the report, riders left out.
    std::vector<std::uint32_t> order;
    // The texts of its shifted deals with its test name, by odd index.
    std::map<std::size_t, DealTexts> shifted;
    // The orders its unresolved deals got, by deal.
    std::map<std::size_t, std::int32_t> resolved;
    std::int32_t ticketCount = 0;
    std::int32_t orderBase = 0;
};

} // namespace qv
