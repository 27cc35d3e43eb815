#include "output/dealcsv.h"

namespace qv {

const QStringList &dealTableCaptions()
{
    static const QStringList captions{QStringLiteral("Дата"),        QStringLiteral("№ Ордера"),
                                      QStringLiteral("№ Советника"), QStringLiteral("Объем"),
                                      QStringLiteral("Тип"),         QStringLiteral("Прибыль")};
    return captions;
}

CsvTable dealCsvTable(DealTable table)
{
    CsvTable csv;
    csv.header = dealTableCaptions();
    csv.numeric = {false, false, false, true, false, true};
    csv.rowCount = qsizetype(table.size());
    // The rows share the records; the table copy keeps them alive as long as the CSV table.
    csv.row = [table = std::move(table)](qsizetype row) { return table.rowTexts(std::size_t(row)); };
    return csv;
}

} // namespace qv
