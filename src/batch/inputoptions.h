#pragma once

#include "output/csvwriter.h"
#include "portfolio/portfolio.h"
#include "portfolio/run.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv::batch {

// The options every sub-command takes about what it runs: the reports (operands) or
// --portfolio, what the command line changes of them, and the CSV dialect.
struct InputOptions {
    QStringList reports;
    QString portfolioPath;
    PortfolioOptions changes;
    std::optional<CsvDialect> csvDialect; // none: the sub-command's own default

    // The option names that take a value, then the sub-command's own.
    static std::vector<QStringView> names(std::initializer_list<QStringView> own);
    // Takes an input option: nothing when name is not one; else an empty text when taken, or
    // the usage problem of its value.
    std::optional<QString> take(const QString &name, const QString &value);
};

// The portfolio the options describe, or why there is none.
struct Input {
    Portfolio portfolio;
    QString usageError; // bad usage: the one-line problem (exit status 2)
    QString inputError; // the portfolio file could not be used: the message (exit status 1)
};
// Reads the portfolio file when one is named (no REPORT may stand beside it), else takes the
// reports; then applies the changes.
Input readInput(const InputOptions &options);

// The one help text of the input options, for every sub-command's usage.
QString inputOptionsHelp(const QString &defaultDialect);

// Loads the run: each report that changed since the portfolio was saved is named on standard
// error. Stops at the first report that cannot be loaded.
RunLoad loadInput(const Portfolio &portfolio);

// For a sub-command: the portfolio, or the problem printed (a usage problem through
// usageHint(command, ...)) and the exit status to end with.
struct InputPortfolio {
    Portfolio portfolio;
    std::optional<int> exitStatus;
};
InputPortfolio readInputOrPrint(const InputOptions &options, const QString &command);
// The same for the run loaded: the message of the report that could not be loaded is printed.
struct InputRun {
    Run run;
    std::optional<int> exitStatus;
};
InputRun loadInputOrPrint(const Portfolio &portfolio);

} // namespace qv::batch
