#include "analysis/drawdowntables.h"
#include "output/dealcsv.h"
#include "report.h"

#include <QFile>

namespace qv::batch {

bool writeCsvTable(std::FILE *out, const Outcome &outcome, CsvDialect dialect, CsvTableKind kind)
{
    std::fflush(out);
    QFile file;
    if (!file.open(out, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // The tables of a run that stopped with an error are empty, with their header.
    const CsvTable table = kind == CsvTableKind::Drawdowns
        ? drawdownPeriodTable(outcome.drawdowns ? outcome.drawdowns->worst() : std::vector<DrawdownPeriod>{})
        : kind == CsvTableKind::Months ? monthTable(outcome.months.value_or(MonthlyReturns{}))
                                       : dealCsvTable(outcome.result.table);
    const bool written = writeCsv(file, table, dialect);
    file.close();
    return written && std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace qv::batch
