#pragma once

#include "output/csvwriter.h"
#include "replay/resultcomputation.h"

#include <QStringList>

namespace qv {

// The deal table's column captions, left to right.
const QStringList &dealTableCaptions();

// The deal table as a CSV table: its captions and the texts its rows show; the volume and
// the profit are numbers.
CsvTable dealCsvTable(DealTable table);

} // namespace qv
