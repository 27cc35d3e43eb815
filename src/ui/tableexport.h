#pragma once

#include "output/csvwriter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace qv {

class JobRunner;

// What the save dialog returned: the file and the kind of CSV.
struct TableSaveChoice {
    QString path;
    CsvDialect dialect = CsvDialect::SemicolonDecimalComma;
};

// "Сохранить таблицу…" for every table of the program: asks for the file and the kind of CSV
// (Qt's own dialog, which confirms replacing an existing file, opened in the folder the last
// save went to), then writes the rows as a job of jobs, off the UI thread, with its progress
// and cancel (a cancel leaves nothing); a failed write shows the system's reason. False when
// the dialog was cancelled or jobs runs another job. table.row is called on the worker, so it
// must read only data nothing changes meanwhile (copiedTable, or records shared read-only).
bool saveTableAs(QWidget *parent, JobRunner &jobs, CsvTable table);

// The table with every row read now, for tables whose rows live in widgets.
CsvTable copiedTable(const CsvTable &table);

// The dialog's two file-type filters, in the order of CsvDialect.
QStringList csvDialectFilters();

// Tests answer the dialog instead of a user: it comes set up, not shown; nullopt cancels.
using TableSaveHook = std::function<std::optional<TableSaveChoice>(QFileDialog &dialog)>;
void setTableSaveHook(TableSaveHook hook);

} // namespace qv
