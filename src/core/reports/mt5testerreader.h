#pragma once

#include "reports/reportreader.h"

namespace qv {

// The MetaTrader 5 strategy tester's HTML report, in any terminal language: UTF-16 LE with its
// mark as the terminal writes it, or saved again as UTF-8 with or without a mark. Recognised by
// its deals table (mt5report.h); its positions are matched within the report (mt5positions.h).
const ReportReader &mt5TesterReader();

// The same rows turned into the deals the replay takes.
LoadedReport mt5TesterDeals(const struct Mt5Report &report);

} // namespace qv
