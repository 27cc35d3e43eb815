/*
 * Gathers what a sub-command is to run on and loads it. The command-line scan feeds
 * InputOptions::take(), readInput() turns the collected options into a Portfolio, and loadInput()
 * loads the run from that. The two OrPrint functions wrap these steps for callers that just want a
 * value or an exit status, with the message already printed. Usage problems and unusable input are
 * kept apart throughout, because they end with different statuses.
 */
#include "inputoptions.h"

#include "arguments.h"
#include "base/errors.h"
#include "portfolio/portfoliofile.h"

namespace qv::batch {

std::vector<QStringView> InputOptions::names(std::initializer_list<QStringView> own)
{
    // The views point at string literals, which last as long as the program; the sub-command's own
    // names must outlive the returned list as well.
    std::vector<QStringView> all{u"--portfolio", u"--limit",  u"--deposit",    u"--period",
                                 u"--untick",    u"--weight", u"--csv-dialect"};
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// The caller must tell three answers apart: no value means the name is foreign and can be tried
// elsewhere, an empty text means taken, and other text is a problem to print. An empty text is
// thus a success, although the optional is set.
std::optional<QString> InputOptions::take(const QString &name, const QString &value)
{
    if (name == u"--portfolio") {
        portfolioPath = value;
    } else if (name == u"--limit") {
        changes.limit = value;
    } else if (name == u"--deposit") {
        changes.deposit = value;
    } else if (name == u"--period") {
        changes.period = periodNamed(value);
        // An unknown word leaves the period unset, which is also its state when the option is not
        // given; the returned problem is what sets the two apart.
        if (!changes.period)
            return QStringLiteral("--period must be day or month, not '%1'").arg(value);
    } else if (name == u"--untick") {
        // Repeats add up here and for the weights, whereas a repeated limit or deposit replaces
        // the earlier one. The texts are not checked until applyTo() runs.
        changes.untick << value;
    } else if (name == u"--weight") {
        changes.weights << value;
    } else if (name == u"--csv-dialect") {
        csvDialect = csvDialectNamed(value);
        if (!csvDialect)
            return QStringLiteral("--csv-dialect must be semicolon or comma, not '%1'").arg(value);
    } else {
        return std::nullopt;
    }
    return QString();
}

Input readInput(const InputOptions &options)
{
    Input in;
    if (!options.portfolioPath.isEmpty()) {
        // Refused instead of merged: the test numbers in --untick and --weight count along one
        // list of reports, and here there would be two.
        if (!options.reports.isEmpty()) {
            in.usageError = QStringLiteral("--portfolio names the reports: give no REPORT beside it");
            return in;
        }
        // Only a PlatformError becomes a message with status 1; other exceptions pass through to
        // the caller.
        try {
            in.portfolio = readPortfolio(options.portfolioPath);
        } catch (const PlatformError &e) {
            in.inputError = e.message();
            return in;
        }
        if (in.portfolio.reports.empty()) {
            in.inputError =
                QStringLiteral("quorvane-batch: the portfolio \"%1\" holds no report").arg(options.portfolioPath);
            return in;
        }
    } else {
        if (options.reports.isEmpty()) {
            in.usageError = QStringLiteral("no REPORT given");
            return in;
        }
        in.portfolio = portfolioOf(options.reports);
    }
    // Applied last and to both sources alike, so an option on the command line wins over what the
    // portfolio file holds.
    if (const std::optional<QString> problem = options.changes.applyTo(in.portfolio))
        in.usageError = *problem;
    return in;
}

QString inputOptionsHelp(const QString &defaultDialect)
{
    return QStringLiteral(
               "Input (every sub-command):\n"
               "  REPORT...            the strategy-tester reports, test 1 first\n"
               "  --portfolio FILE     the reports, ticks, lot multipliers, limit, deposit, period\n"
               "                       and split date of a portfolio file (.qvportfolio) instead of\n"
               "                       REPORT...; the options given beside it win\n"
               "  --limit TEXT         order-limit text, as typed in the main window (default \"5\")\n"
               "  --deposit TEXT       virtual-deposit text, decimal comma (default \"1000,00\")\n"
               "  --period day|month   grouping of the closing deals (default day)\n"
               "  --untick N           untick test number N (1-based); repeatable\n"
               "  --weight N=W         lot multiplier W of test number N, decimal comma, from 0,01\n"
               "                       to 100 (default 1); repeatable\n"
               "  --csv-dialect semicolon|comma\n"
               "                       csv kind: \";\" with decimal commas or \",\" with decimal\n"
               "                       points (default %1)\n")
        .arg(defaultDialect);
}

RunLoad loadInput(const Portfolio &portfolio)
{
    RunLoad load = loadRun(portfolio, false);
    // A changed report is a warning and not a failure. Slots count from 0 and the user's numbers
    // from 1, so slot 0 is named report 1. The path is inserted last, so a "%1" within it is left
    // alone.
    for (const RunLoad::Changed &c : load.changed)
        printLine(stderr, QStringLiteral("quorvane-batch: report %1 \"%2\" changed since the portfolio was "
                                         "saved (size or SHA-256 differ); it is used as it is now")
                              .arg(c.slot + 1)
                              .arg(load.run.tests.path(c.slot)));
    return load;
}

InputPortfolio readInputOrPrint(const InputOptions &options, const QString &command)
{
    Input in = readInput(options);
    // When exitStatus is set, the portfolio returned beside it is an empty one and must not be
    // run.
    if (!in.usageError.isEmpty()) {
        printLine(stderr, usageHint(command, in.usageError));
        return {{}, kBadUsage};
    }
    if (!in.inputError.isEmpty()) {
        printLine(stderr, in.inputError);
        return {{}, kFailed};
    }
    return {std::move(in.portfolio), std::nullopt};
}

InputRun loadInputOrPrint(const Portfolio &portfolio)
{
    RunLoad load = loadInput(portfolio);
    // Just the first missing report is named, and whatever was loaded is dropped with the failed
    // run.
    if (!load.missing.empty()) {
        printLine(stderr, load.missing.front().error);
        return {{}, kFailed};
    }
    return {std::move(load.run), std::nullopt};
}

} // namespace qv::batch
