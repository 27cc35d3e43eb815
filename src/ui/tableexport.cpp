/*
 * Saves a table as CSV in two stages: the user-interface thread gets a path and dialect, from the
 * dialog or from a hook, then a job writes the rows. The job may read rows after the call has
 * returned, so a table backed by widgets has to be copied first. The hook stays set between calls.
 */
#include "tableexport.h"

#include "errorpresenter.h"
#include "filedialogs.h"
#include "jobrunner.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace qv {

namespace {

TableSaveHook &tableSaveHook()
{
    static TableSaveHook hook;
    return hook;
}

} // namespace

QStringList csvDialectFilters()
{
    return {QStringLiteral("CSV: разделитель «;», десятичная запятая (*.csv)"),
            QStringLiteral("CSV: разделитель «,», десятичная точка (*.csv)")};
}

void setTableSaveHook(TableSaveHook hook)
{
    tableSaveHook() = std::move(hook);
}

CsvTable copiedTable(const CsvTable &table)
{
    // Shared ownership keeps the rows alive as long as the returned table's row function needs
    // them.
    auto rows = std::make_shared<std::vector<QStringList>>();
    rows->reserve(std::size_t(table.rowCount));
    for (qsizetype r = 0; r < table.rowCount; ++r)
        rows->push_back(table.row(r));
    CsvTable copy = table;
    copy.row = [rows](qsizetype r) { return (*rows)[std::size_t(r)]; };
    return copy;
}

bool saveTableAs(QWidget *parent, JobRunner &jobs, CsvTable table)
{
    if (jobs.isBusy())
        return false;
    QFileDialog dialog(parent, QStringLiteral("Сохранить таблицу"));
    QList<SaveKind> kinds;
    for (const QString &filter : csvDialectFilters())
        kinds.push_back({filter, QStringLiteral("csv")});
    setUpSaveDialog(dialog, kinds);

    std::optional<TableSaveChoice> choice;
    if (tableSaveHook()) {
        choice = tableSaveHook()(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        // Index 1 is the comma dialect; 0, or -1 for an unmatched filter, gives the semicolon one.
        const qsizetype kind = csvDialectFilters().indexOf(dialog.selectedNameFilter());
        choice = TableSaveChoice{dialog.selectedFiles().constFirst(),
                                 kind == 1 ? CsvDialect::CommaDecimalPoint : CsvDialect::SemicolonDecimalComma};
    }
    if (!choice)
        return false;

    // Stored before the write, so the folder is remembered even if the job fails.
    saveFolder() = QFileInfo(choice->path).absolutePath();
    // Read before the lambda below moves table away.
    const qsizetype rows = table.rowCount;
    return jobs.start(JobKind::SaveTable, WorkPhase::Writing, rows,
                      [path = choice->path, dialect = choice->dialect,
                       table = std::move(table)]() -> JobRunner::Effects {
                          const std::optional<QString> reason = saveCsv(path, table, dialect);
                          if (!reason)
                              return {};
                          // Returned instead of run here, since this body is on the worker and
                          // widgets belong to the user-interface thread.
                          return [path, reason] {
                              ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                                       .arg(QDir::toNativeSeparators(path), *reason));
                          };
                      });
}

} // namespace qv
