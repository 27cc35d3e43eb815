/*
 * Turns the argument list into a CommandLine in one pass, then checks which of the collected
 * options may stand together. Those checks wait until the loop has ended because options and
 * reports may come in any order. The outcome is a window start, a headless export, a request for
 * help or version, or an error text. A separate search answers whether an export is asked for
 * without parsing the rest.
 */
#include "commandline.h"

#include "portfolio/portfoliofile.h"

#include <algorithm>

namespace qv {

namespace {

// Tells the parser to consume the next argument too. A name listed here also needs its own branch
// in parseCommandLine, where the last branch treats whatever is left as --period.
bool takesValue(const QString &option)
{
    static const QStringList valued{QStringLiteral("--export-report"), QStringLiteral("--portfolio"),
                                    QStringLiteral("--limit"),         QStringLiteral("--deposit"),
                                    QStringLiteral("--period"),        QStringLiteral("--untick"),
                                    QStringLiteral("--weight")};
    return valued.contains(option);
}

} // namespace

CommandLine parseCommandLine(const QStringList &args)
{
    CommandLine parsed;
    // Returns a copy of what has been gathered so far, so beside a set error the other fields may
    // be half filled.
    const auto fail = [&parsed](const QString &problem) {
        parsed.error = QStringLiteral("quorvane: %1 (try 'quorvane --help')").arg(problem);
        return parsed;
    };
    bool onlyReports = false;
    bool exportOptions = false; // an option that only the export takes
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Testing onlyReports first makes everything after "--" a report, even "--help" or a
        // second "--". A lone "-" counts as a report name too.
        if (onlyReports || arg == u"-" || !arg.startsWith(u'-')) {
            parsed.reports << arg;
        } else if (arg == u"--") {
            onlyReports = true;
        } else if (arg == u"--help" || arg == u"-h") {
            // Later arguments go unchecked: "--help --bogus" gives the help, "--bogus --help" the
            // error.
            parsed.help = true;
            return parsed;
        } else if (arg == u"--version" || arg == u"-v") {
            parsed.version = true;
            return parsed;
        } else if (arg == u"--montecarlo") {
            parsed.montecarlo = exportOptions = true;
        } else if (takesValue(arg)) {
            // Edit texts are taken exactly as typed, "-5" included.
            if (i + 1 >= args.size())
                return fail(QStringLiteral("option '%1' needs a value").arg(arg));
            // Advancing i keeps the loop from reading the value as an argument of its own. arg
            // still refers to the option's element, so the comparisons below see the name.
            const QString value = args[++i];
            exportOptions = exportOptions || arg != u"--export-report";
            // A repeated option keeps its last value, except --untick and --weight, which collect
            // theirs in order. The texts are stored unchecked; only the period is converted here,
            // and an unknown name ends the parse.
            if (arg == u"--export-report")
                parsed.exportReport = value;
            else if (arg == u"--portfolio")
                parsed.portfolio = value;
            else if (arg == u"--limit")
                parsed.changes.limit = value;
            else if (arg == u"--deposit")
                parsed.changes.deposit = value;
            else if (arg == u"--untick")
                parsed.changes.untick << value;
            else if (arg == u"--weight")
                parsed.changes.weights << value;
            else if (!(parsed.changes.period = periodNamed(value)))
                return fail(QStringLiteral("--period must be day or month, not '%1'").arg(value));
        } else {
            return fail(QStringLiteral("unknown option '%1'").arg(arg));
        }
    }
    if (!parsed.exportReport.isEmpty()) {
        // Equal means both empty or both given, and either is refused: with --portfolio there must
        // be no reports, without it at least one.
        if (parsed.portfolio.isEmpty() == parsed.reports.isEmpty())
            return fail(QStringLiteral("--export-report needs either --portfolio FILE or REPORT..."));
        return parsed;
    }
    // --portfolio counts among these as well; for the window, a portfolio file is named without an
    // option.
    if (exportOptions)
        return fail(QStringLiteral("the options besides --export-report need --export-report"));
    // A portfolio file opens alone: it replaces the test set.
    const auto portfolios = std::count_if(parsed.reports.begin(), parsed.reports.end(), isPortfolioPath);
    // Two portfolio files fail here as well. Past the check the portfolio is the sole entry, so
    // taking it leaves reports empty.
    if (portfolios > 0) {
        if (parsed.reports.size() > 1)
            return fail(QStringLiteral("a portfolio file (.qvportfolio) is opened alone, without reports"));
        parsed.portfolio = parsed.reports.takeFirst();
    }
    return parsed;
}

bool asksForExport(const QStringList &args)
{
    // Only the part before the first "--" is searched: for "-- --export-report" end is 0, the
    // searched list is empty and the answer is false.
    const qsizetype end = args.indexOf(QStringLiteral("--"));
    return (end < 0 ? args : args.first(end)).contains(QStringLiteral("--export-report"));
}

QString commandLineHelp()
{
    return QStringLiteral("Usage: quorvane [options] [REPORT...]\n"
                          "       quorvane FILE.qvportfolio\n"
                          "       quorvane --export-report OUT.html|OUT.pdf [export options] [REPORT...]\n"
                          "\n"
                          "Opens the Quorvane window. Each REPORT (a strategy-tester HTML report) is added at\n"
                          "start, in the order given, as \"Добавить тест\" adds a file: listed as \"Тест №N- name\",\n"
                          "ticked; a file that cannot be loaded shows its error and the others are still added.\n"
                          "File managers pass the chosen files the same way (\"Open with\" Quorvane).\n"
                          "A portfolio file (.qvportfolio, saved with \"Сохранить портфель…\") is opened instead:\n"
                          "its reports, ticks, lot multipliers, limit, deposit, period and robustness settings.\n"
                          "\n"
                          "--export-report writes the portfolio analysis as one HTML file or a PDF (by the\n"
                          "extension) without showing a window, as \"Сохранить отчёт…\" of the analysis window\n"
                          "does, and exits: 0 done, 1 a report could not be loaded or the computation stopped,\n"
                          "2 bad usage. Its inputs are the REPORTs or a portfolio file; the options win over\n"
                          "the file:\n"
                          "  --portfolio FILE     the reports and settings of a portfolio file\n"
                          "  --limit TEXT         order-limit text, as typed in the main window (default \"5\")\n"
                          "  --deposit TEXT       virtual-deposit text, decimal comma (default \"1000,00\")\n"
                          "  --period day|month   the test period\n"
                          "  --untick N           untick test number N (1-based); repeatable\n"
                          "  --weight N=W         lot multiplier W of test number N, decimal comma; repeatable\n"
                          "  --montecarlo         also run the Monte Carlo and the challenge with the robustness\n"
                          "                       settings (the portfolio's, or the defaults)\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help      show this help\n"
                          "  -v, --version   show the version\n"
                          "  --              the arguments after it are reports, even when they start with \"-\"\n"
                          "\n"
                          "Qt's own options (-platform, -style ...) are taken as well. Without a window, use\n"
                          "quorvane-batch.\n");
}

} // namespace qv
