#include "tableexport.h"

#include "errorpresenter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qv {

namespace {

TableSaveHook &tableSaveHook()
{
    static TableSaveHook hook;
    return hook;
}

// The folder the last save went to, for the next dialog of this run.
QString &lastSaveFolder()
{
    static QString folder;
    return folder;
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

bool saveTableAs(QWidget *parent, const CsvTable &table)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить таблицу"));
    // Qt's own dialog speaks Russian with the program's translations; the desktop's may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(csvDialectFilters());
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(lastSaveFolder().isEmpty() ? QDir::homePath() : lastSaveFolder());

    std::optional<TableSaveChoice> choice;
    if (tableSaveHook()) {
        choice = tableSaveHook()(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const qsizetype kind = csvDialectFilters().indexOf(dialog.selectedNameFilter());
        choice = TableSaveChoice{dialog.selectedFiles().constFirst(),
                                 kind == 1 ? CsvDialect::CommaDecimalPoint : CsvDialect::SemicolonDecimalComma};
    }
    if (!choice)
        return false;

    lastSaveFolder() = QFileInfo(choice->path).absolutePath();
    if (const std::optional<QString> reason = saveCsv(choice->path, table, choice->dialect)) {
        ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(choice->path), *reason));
        return false;
    }
    return true;
}

} // namespace qv
