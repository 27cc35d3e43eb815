#pragma once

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

} // namespace qv
