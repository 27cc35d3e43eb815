#include "tableexport.h"

#include "errorpresenter.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <climits>
#include <thread>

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

// Writes off the UI thread: a million rows take seconds. A progress box with "Отмена" shows
// when it takes longer than a moment; a cancel leaves nothing. The reason as saveCsv gives it.
std::optional<QString> saveInBackground(QWidget *parent, const QString &path, const CsvTable &table,
                                        CsvDialect dialect)
{
    std::atomic<qsizetype> written{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::optional<QString> reason;
    std::thread worker([&] {
        reason = saveCsv(path, table, dialect, [&](qsizetype rows) {
            written = rows;
            return !cancelled;
        });
        finished = true;
    });

    QProgressDialog progress(QStringLiteral("Сохранение таблицы…"), QStringLiteral("Отмена"), 0,
                             int(qMin<qsizetype>(table.rowCount, INT_MAX)), parent);
    progress.setWindowTitle(QStringLiteral("Сохранить таблицу"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(400);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [&] { cancelled = true; });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        if (progress.wasCanceled())
            cancelled = true;
        else
            progress.setValue(int(qMin<qsizetype>(written, INT_MAX)));
    });
    poll.start(30);
    if (!finished)
        loop.exec();
    worker.join();
    return reason;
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
    const std::optional<QString> reason = saveInBackground(parent, choice->path, table, choice->dialect);
    if (reason && reason->isNull()) // cancelled: nothing was written
        return false;
    if (reason) {
        ErrorPresenter::show(QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(choice->path), *reason));
        return false;
    }
    return true;
}

} // namespace qv
