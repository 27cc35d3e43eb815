#pragma once

#include "analysis/frequency.h"
#include "arguments.h"
#include "output/csvwriter.h"
#include "portfolio/portfoliofile.h"
#include "reports/lotmultiplier.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qv::batch {

// The table --format csv writes.
enum class CsvTableKind { Deals, Drawdowns, Months };

struct Options {
    QString limit = QStringLiteral("5");         // the order-limit edit text, as typed
    QString deposit = QStringLiteral("1000,00"); // the virtual-deposit edit text, as typed
    Period period = Period::Day;
    Format format = Format::Text;
    CsvDialect csvDialect = CsvDialect::SemicolonDecimalComma;
    std::vector<int> untick;                            // 1-based test numbers
    std::vector<std::pair<int, LotMultiplier>> weights; // 1-based test number, its lot multiplier
    bool tearSheet = false;                             // also the drawdown periods and the months
    CsvTableKind csvTable = CsvTableKind::Deals;
    QString split; // YYYY.MM.DD: the out-of-sample parts too; empty: none
    QStringList reports;
    // With --portfolio: what the file recorded of each report, to name the changed ones.
    std::vector<std::optional<FileFingerprint>> fingerprints;
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    Options options;
    QString usageError; // one line; empty when the arguments are usable
    QString inputError; // the portfolio file could not be read; empty when it could
};

// args excludes the program name. --help and --version end the parsing where they stand.
// --portfolio FILE gives the reports, ticks, multipliers, edit texts and period; the options
// given beside it win (--untick and --weight apply after the file's).
ParsedArguments parseArguments(const QStringList &args);

QString usageText();
QString versionText();

} // namespace qv::batch
