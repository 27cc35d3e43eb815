#pragma once

#include "base/bigallocator.h"
#include "deals/collectedreport.h"
#include "deals/dealkeys.h"

#include <cstdint>
#include <vector>

namespace qv {

// A deal's place in the merge: deal `deal` of report `report` in the collection's list.
constexpr std::uint64_t mergedAt(std::size_t report, std::size_t deal)
{
    return std::uint64_t(report) << 32 | std::uint64_t(deal);
}

// Every deal of the reports in replay order: each report's entries in its own order, the
// riders behind their entries, the smaller key first and the earlier report on equal keys.
// total: the deals of all reports.
Column<std::uint64_t> mergeReports(const std::vector<CollectedReport> &reports, const DealKeys &keys, std::size_t total);

} // namespace qv
