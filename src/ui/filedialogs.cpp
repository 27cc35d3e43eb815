#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>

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
    // At Qt's default size the size and date columns are cut ("53....KiB").
    dialog.resize(860, 500);
}

} // namespace qv
