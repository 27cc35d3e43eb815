#pragma once

#include "portfolio/portfolio.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// What `quorvane [REPORT...]`, `quorvane FILE.qvportfolio` or `quorvane --export-report OUT
// [options] [REPORT...]` was asked.
struct CommandLine {
    QStringList reports;
    QString portfolio; // a portfolio file to open (named alone) or to export from (--portfolio)
    bool help = false;
    bool version = false;
    QString error; // one line for the terminal; empty when usable

    // The report to hand over, written without a window; the options override the portfolio's.
    QString exportReport;
    PortfolioOptions changes; // checked once the reports are known
    bool montecarlo = false;
};

// args excludes the program name and the toolkit's own options, which QApplication takes
// out. "--" ends the options, so a report may be named "-x.htm".
CommandLine parseCommandLine(const QStringList &args);

// Whether the arguments ask for the headless report, before the toolkit starts.
bool asksForExport(const QStringList &args);

QString commandLineHelp();

} // namespace qv
