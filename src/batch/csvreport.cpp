#include "output/dealcsv.h"
#include "report.h"

#include <QFile>

namespace qv::batch {

bool writeCsvTable(std::FILE *out, const Outcome &outcome, CsvDialect dialect)
{
    std::fflush(out);
    QFile file;
    if (!file.open(out, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const bool written = writeCsv(file, dealCsvTable(outcome.result.table), dialect);
    file.close();
    return written && std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace qv::batch
