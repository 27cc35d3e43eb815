#pragma once

#include "arguments.h"
#include "inputoptions.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qv::batch {

// The table --format csv writes.
enum class CsvTableKind { Deals, Drawdowns, Months };

struct Options {
    InputOptions input;
    // The portfolio the input options describe: the reports with their ticks and multipliers,
    // the limit and deposit texts and the period.
    Portfolio portfolio;
    Format format = Format::Text;
    bool tearSheet = false; // also the drawdown periods and the months
    CsvTableKind csvTable = CsvTableKind::Deals;
    QString split; // YYYY.MM.DD: the out-of-sample parts too; empty: none
    bool help = false;
    bool version = false;

    CsvDialect csvDialect() const { return input.csvDialect.value_or(CsvDialect::SemicolonDecimalComma); }
};

struct ParsedArguments {
    Options options;
    QString usageError; // one line; empty when the arguments are usable
    QString inputError; // the portfolio file could not be read; empty when it could
};

// args excludes the program name. --help and --version end the parsing where they stand.
// --portfolio FILE gives the reports, ticks, multipliers, edit texts, period and split date;
// the options given beside it win (--untick and --weight apply after the file's).
ParsedArguments parseArguments(const QStringList &args);

QString usageText();
QString versionText();

} // namespace qv::batch
