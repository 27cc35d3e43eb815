#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// What `quorvane [REPORT...]` was asked: the reports to add at start, in order.
struct CommandLine {
    QStringList reports;
    bool help = false;
    bool version = false;
    QString error; // one line for the terminal; empty when usable
};

// args excludes the program name and the toolkit's own options, which QApplication takes
// out. "--" ends the options, so a report may be named "-x.htm".
CommandLine parseCommandLine(const QStringList &args);

QString commandLineHelp();

} // namespace qv
