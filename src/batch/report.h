#pragma once

#include "batchrun.h"

#include <cstdio>

namespace qv::batch {

// One JSON document, streamed; false when the stream failed.
bool writeJson(std::FILE *out, const Outcome &outcome);

// The short human summary; false when the stream failed.
bool writeText(std::FILE *out, const Outcome &outcome);

// The deal table as CSV; false when the stream failed.
bool writeCsvTable(std::FILE *out, const Outcome &outcome, CsvDialect dialect);

} // namespace qv::batch
