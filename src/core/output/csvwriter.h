#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QFileDevice;
class QIODevice;

namespace qv {

// The two kinds of CSV a spreadsheet opens as columns: ";" with decimal commas (a
// spreadsheet set to Russian), or "," with decimal points.
enum class CsvDialect { SemicolonDecimalComma, CommaDecimalPoint };

// A table to write: the header, which columns hold numbers (their decimal separator follows
// the dialect), and the texts of each row as the table shows them.
struct CsvTable {
    QStringList header;
    std::vector<bool> numeric; // per column; missing columns are texts
    qsizetype rowCount = 0;
    std::function<QStringList(qsizetype row)> row;
};

// UTF-8 with a byte-order mark, fields quoted as RFC 4180 asks, CR LF line ends. False when
// the device refused the bytes. Tells the rows written through workProgress; a cancel throws
// WorkCancelled.
bool writeCsv(QIODevice &out, const CsvTable &table, CsvDialect dialect);

// Writes to a temporary file beside path and renames it over path only when everything was
// written, so a failed or cancelled write leaves nothing behind. The system's reason on
// failure.
std::optional<QString> saveCsv(const QString &path, const CsvTable &table, CsvDialect dialect);

// One field as it is written: decimal separator turned for numbers, quoted when needed.
QString csvField(const QString &text, bool numeric, CsvDialect dialect);

// Why a write to file failed, in the system's words. Qt reports a write cut short (a full
// disk, a size limit) without them, so errno, set to 0 before the write, is read first.
QString writeFailureReason(const QFileDevice &file);

// The dialects by the names the batch tool takes: "semicolon", "comma".
std::optional<CsvDialect> csvDialectNamed(QStringView name);

} // namespace qv
