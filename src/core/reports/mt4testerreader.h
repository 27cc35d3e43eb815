#pragma once

#include "reports/reportreader.h"

namespace qv {

// The MetaTrader 4 strategy tester's report, in any terminal language: every line holding a
// volume cell is a deal row, read by the row-field rules (rowfields.h); the deposit from its
// deposit line, else the summary's deposit row in any language, else the first closing deal's
// balance before it. It reads any file no other reader takes.
const ReportReader &mt4TesterReader();

} // namespace qv
