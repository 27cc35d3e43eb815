#pragma once

#include "csvwriter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace qv {

// What the save dialog returned: the file and the kind of CSV.
struct TableSaveChoice {
    QString path;
    CsvDialect dialect = CsvDialect::SemicolonDecimalComma;
};

// "Сохранить таблицу…": asks for the file and the kind of CSV (Qt's own dialog, which
// confirms replacing an existing file), writes the table, and shows the system's reason when
// the write fails. True when the file was written.
// The rows are written off the UI thread, with a progress box and "Отмена" (a cancel leaves
// nothing) while the program waits: table.row is called from that thread, so it must read
// only data nothing changes meanwhile (a copy, or records shared read-only).
bool saveTableAs(QWidget *parent, const CsvTable &table);

// The dialog's two file-type filters, in the order of CsvDialect.
QStringList csvDialectFilters();

// Tests answer the dialog instead of a user: it comes set up, not shown; nullopt cancels.
using TableSaveHook = std::function<std::optional<TableSaveChoice>(QFileDialog &dialog)>;
void setTableSaveHook(TableSaveHook hook);

} // namespace qv
