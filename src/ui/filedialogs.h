#pragma once

#include <QList>
#include <QString>

class QFileDialog;

namespace qv {

// The folders the file dialogs start in during a run: one for opening reports, one shared by
// every save (tables and pictures alike). Empty until the first use.
QString &openFolder();
QString &saveFolder();

// Starts the dialog in the folder (the home folder when none is known yet) at a size that
// shows its columns whole.
void placeFileDialog(QFileDialog &dialog, const QString &folder);

// One kind of file a save offers: its name filter and the suffix a name without one gets.
struct SaveKind {
    QString filter;
    QString suffix;
};
// Sets up a save in Qt's own dialog (it speaks Russian with the program's translations),
// offering the kinds, the first chosen, the default suffix following the chosen kind, started
// in the save folder.
void setUpSaveDialog(QFileDialog &dialog, const QList<SaveKind> &kinds);

} // namespace qv
