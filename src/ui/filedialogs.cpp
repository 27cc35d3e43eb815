/*
 * Prepares file dialogs before they are shown and holds the open and save folders for the run. The
 * folders are returned by reference, so callers update them by assignment; nothing here does so.
 */
#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>

namespace qv {

QString &openFolder()
{
    static QString folder;
    return folder;
}

QString &saveFolder()
{
    static QString folder;
    return folder;
}

void placeFileDialog(QFileDialog &dialog, const QString &folder)
{
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    // At Qt's default size and column widths the size and date columns are cut ("53....KiB").
    dialog.resize(860, 500);
    // The tree view is a child of Qt's own dialog only; without it the column widths are left
    // alone.
    if (auto *files = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        const QFontMetrics metrics(files->font());
        const int widths[] = {metrics.horizontalAdvance(QStringLiteral("999,99 KiB")),
                              metrics.horizontalAdvance(QStringLiteral("HTML Document")),
                              metrics.horizontalAdvance(QStringLiteral("16.12.2026 23:59:59"))};
        // Column 0, the name, keeps its width, hence the shift by one into widths.
        for (int c = 1; c <= 3; ++c)
            files->header()->resizeSection(c, widths[c - 1] + 24);
    }
}

void setUpSaveDialog(QFileDialog &dialog, const QList<SaveKind> &kinds)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const SaveKind &k : kinds)
        filters << k.filter;
    dialog.setNameFilters(filters);
    // Needs at least one kind; the first gives the starting suffix.
    dialog.setDefaultSuffix(kinds.constFirst().suffix);
    placeFileDialog(dialog, saveFolder());
    // kinds is captured by copy, since the caller's list may be gone when the user changes the
    // filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, kinds](const QString &filter) {
        for (const SaveKind &k : kinds)
            if (k.filter == filter)
                dialog.setDefaultSuffix(k.suffix);
    });
}

} // namespace qv
