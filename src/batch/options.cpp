/*
 * Holds the version and help texts of quorvane-batch and turns its arguments into Options. Parsing
 * goes in two stages: the scan checks the options and collects the operands, then readInput works
 * out the portfolio from them. Either stage can end the parse early, so the caller has to look at
 * the errors and the help and version flags before it uses the portfolio. Usage errors and input
 * errors are kept apart, as the help text gives them different exit statuses.
 */
#include "options.h"

#include "analysis/outofsample.h"
#include "base/errors.h"

#include <cstdint>
#include <optional>

namespace qv::batch {

// The macro must expand to a string literal, since it is joined to the text before it at compile
// time.
QString versionText()
{
    return QStringLiteral("quorvane-batch " QUORVANE_VERSION);
}

// The input options come from inputOptionsHelp, while the others are listed here by hand and have
// to be kept in step with the names and values parseArguments accepts.
QString usageText()
{
    return QStringLiteral("Usage: quorvane-batch [options] REPORT...\n"
                          "       quorvane-batch [options] --portfolio FILE\n"
                          "       quorvane-batch search|montecarlo|merge ...  (see 'quorvane-batch search --help')\n"
                          "\n"
                          "Loads the strategy-tester reports in the order given, combines the ticked ones as\n"
                          "\"Сформировать результат\" does, groups the kept closing deals as \"Показать график\n"
                          "частоты сделок\" does, and prints the outcome.\n"
                          "\n")
        + inputOptionsHelp(QStringLiteral("semicolon"))
        + QStringLiteral("\n"
                         "Options:\n"
                         "  --tear-sheet         also the drawdown periods, the longest stagnation, the Ulcer\n"
                         "                       index and the months (JSON members, text tables)\n"
                         "  --split YYYY.MM.DD   also the deals by their position's opening before the date\n"
                         "                       and from it on, each part from the deposit (JSON member,\n"
                         "                       text table)\n"
                         "  --table deals|drawdowns|months\n"
                         "                       the table --format csv writes (default deals)\n"
                         "  --format json|text|csv\n"
                         "                       output form (default text); csv is the deal table as\n"
                         "                       \"Сохранить таблицу…\" writes it: UTF-8 with a byte-order mark\n"
                         "  --help               show this help\n"
                         "  --version            show the version\n"
                         "\n"
                         "Exit status: 0 done, 1 a report could not be loaded or the computation stopped\n"
                         "with an error, 2 bad usage.\n");
}

ParsedArguments parseArguments(const QStringList &args)
{
    ParsedArguments parsed;
    Options &o = parsed.options;
    // The scan gets the names in groups: options with a value, flags that ask for help or the
    // version, and at the end the switch without a value. A new option needs its name in the right
    // group as well as a branch in the callback.
    const OptionScan scan = scanOptions(
        args, QString(), InputOptions::names({u"--format", u"--table", u"--split"}), {u"--help", u"--version"},
        [&](const QString &name, const QString &value) -> std::optional<QString> {
            // Three answers are possible: nothing means the name is not an input option and the
            // branches below try it, an empty string means it was taken, and any other text is the
            // error to report.
            if (std::optional<QString> problem = o.input.take(name, value))
                return problem->isEmpty() ? std::nullopt : problem;
            if (name == u"--format") {
                const std::optional<Format> format = formatNamed(value);
                if (!format)
                    return QStringLiteral("--format must be json, text or csv, not '%1'").arg(value);
                o.format = *format;
            } else if (name == u"--table") {
                if (value == u"deals")
                    o.csvTable = CsvTableKind::Deals;
                else if (value == u"drawdowns")
                    o.csvTable = CsvTableKind::Drawdowns;
                else if (value == u"months")
                    o.csvTable = CsvTableKind::Months;
                else
                    return QStringLiteral("--table must be deals, drawdowns or months, not '%1'").arg(value);
            } else if (name == u"--split") {
                // The date is only checked here; the option keeps it as text.
                if (!splitDate(value))
                    return QStringLiteral("--split needs a date YYYY.MM.DD, not '%1'").arg(value);
                o.split = value;
            } else if (name == u"--tear-sheet") {
                o.tearSheet = true;
            }
            return std::nullopt;
        },
        {u"--tear-sheet"});
    o.input.reports = scan.operands;
    o.help = scan.flag == u"--help";
    o.version = scan.flag == u"--version";
    // Leaves before readInput, so --help and --version work without any report being named.
    if (!scan.usageError.isEmpty() || !scan.flag.isEmpty()) {
        parsed.usageError = scan.usageError;
        return parsed;
    }
    Input in = readInput(o.input);
    if (!in.usageError.isEmpty()) {
        parsed.usageError = usageHint(QString(), in.usageError);
        return parsed;
    }
    if (!in.inputError.isEmpty()) {
        parsed.inputError = in.inputError;
        return parsed;
    }
    // Must precede the split's fallback, which asks the portfolio for its date.
    o.portfolio = std::move(in.portfolio);
    // The file's split date, unless one is given.
    if (o.split.isEmpty() && o.portfolio.splitDay())
        o.split = o.portfolio.robustness->split;
    return parsed;
}

} // namespace qv::batch
