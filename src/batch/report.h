#pragma once

#include "analysis/portfolioanalysis.h"
#include "batchrun.h"

#include <cstdio>

namespace qv::batch {

// One JSON document, streamed; false when the stream failed.
bool writeJson(std::FILE *out, const Outcome &outcome);

// The short human summary; false when the stream failed.
bool writeText(std::FILE *out, const Outcome &outcome);

// The portfolio analysis of the run; none when loading or the computation stopped with an error.
std::optional<PortfolioAnalysis> analysisOf(const Outcome &outcome);
std::vector<std::int32_t> tickedSlots(const TestSet &tests);
// The deal table (or another table of the run) as CSV; false when the stream failed.
bool writeCsvTable(std::FILE *out, const Outcome &outcome, CsvDialect dialect, CsvTableKind kind = CsvTableKind::Deals);

} // namespace qv::batch
