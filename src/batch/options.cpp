#include "options.h"

#include "base/errors.h"

#include <optional>

namespace qv::batch {

namespace {

// One line whatever the user typed into the quoted parts.
QString hint(QString problem)
{
    for (QChar &c : problem)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return QStringLiteral("quorvane-batch: %1 (try 'quorvane-batch --help')").arg(problem);
}

// Plain decimal digits only: a test number is never signed, spaced or hexadecimal.
std::optional<int> testNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toInt();
}

} // namespace

QString versionText()
{
    return QStringLiteral("quorvane-batch " QUORVANE_VERSION);
}

QString usageText()
{
    return QStringLiteral(
        "Usage: quorvane-batch [options] REPORT...\n"
        "       quorvane-batch search|merge ...  (see 'quorvane-batch search --help')\n"
        "\n"
        "Loads the strategy-tester reports in the order given, combines the ticked ones as\n"
        "\"Сформировать результат\" does, groups the kept closing deals as \"Показать график\n"
        "частоты сделок\" does, and prints the outcome.\n"
        "\n"
        "Options:\n"
        "  --limit TEXT         order-limit text, as typed in the main window (default \"5\")\n"
        "  --deposit TEXT       virtual-deposit text, decimal comma (default \"1000,00\")\n"
        "  --period day|month   grouping of the closing deals (default day)\n"
        "  --untick N           untick test number N (1-based); repeatable\n"
        "  --weight N=W         lot multiplier W of test number N, decimal comma, from 0,01\n"
        "                       to 100 (default 1); repeatable\n"
        "  --tear-sheet         also the drawdown periods, the longest stagnation, the Ulcer\n"
        "                       index and the months (JSON members, text tables)\n"
        "  --table deals|drawdowns|months\n"
        "                       the table --format csv writes (default deals)\n"
        "  --format json|text|csv\n"
        "                       output form (default text); csv is the deal table as\n"
        "                       \"Сохранить таблицу…\" writes it: UTF-8 with a byte-order mark\n"
        "  --csv-dialect semicolon|comma\n"
        "                       csv kind: \";\" with decimal commas (default) or \",\" with\n"
        "                       decimal points\n"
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
    QStringList untickTexts;
    QStringList weightTexts;
    bool onlyReports = false;

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (onlyReports || arg == u"-" || !arg.startsWith(u'-')) {
            o.reports.append(arg);
            continue;
        }
        if (arg == u"--") {
            onlyReports = true;
            continue;
        }
        if (arg == u"--help") {
            o.help = true;
            return parsed;
        }
        if (arg == u"--version") {
            o.version = true;
            return parsed;
        }
        if (arg == u"--tear-sheet") {
            o.tearSheet = true;
            continue;
        }

        QString name = arg;
        std::optional<QString> value;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 2) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        const bool takesValue = name == u"--limit" || name == u"--deposit" || name == u"--period"
            || name == u"--untick" || name == u"--format" || name == u"--csv-dialect" || name == u"--weight"
            || name == u"--table";
        if (!takesValue) {
            parsed.usageError = hint(QStringLiteral("unknown option '%1'").arg(name));
            return parsed;
        }
        if (!value) {
            // The next argument is the value whatever it looks like: edit texts are taken
            // exactly as typed, "-5" included.
            if (i + 1 >= args.size()) {
                parsed.usageError = hint(QStringLiteral("option '%1' needs a value").arg(name));
                return parsed;
            }
            value = args[++i];
        }

        if (name == u"--limit") {
            o.limit = *value;
        } else if (name == u"--deposit") {
            o.deposit = *value;
        } else if (name == u"--period") {
            if (*value == u"day")
                o.period = Period::Day;
            else if (*value == u"month")
                o.period = Period::Month;
            else {
                parsed.usageError =
                    hint(QStringLiteral("--period must be day or month, not '%1'").arg(*value));
                return parsed;
            }
        } else if (name == u"--format") {
            if (*value == u"text")
                o.format = Format::Text;
            else if (*value == u"json")
                o.format = Format::Json;
            else if (*value == u"csv")
                o.format = Format::Csv;
            else {
                parsed.usageError =
                    hint(QStringLiteral("--format must be json, text or csv, not '%1'").arg(*value));
                return parsed;
            }
        } else if (name == u"--csv-dialect") {
            const std::optional<CsvDialect> dialect = csvDialectNamed(*value);
            if (!dialect) {
                parsed.usageError =
                    hint(QStringLiteral("--csv-dialect must be semicolon or comma, not '%1'").arg(*value));
                return parsed;
            }
            o.csvDialect = *dialect;
        } else if (name == u"--weight") {
            weightTexts.append(*value);
        } else if (name == u"--table") {
            if (*value == u"deals")
                o.csvTable = CsvTableKind::Deals;
            else if (*value == u"drawdowns")
                o.csvTable = CsvTableKind::Drawdowns;
            else if (*value == u"months")
                o.csvTable = CsvTableKind::Months;
            else {
                parsed.usageError =
                    hint(QStringLiteral("--table must be deals, drawdowns or months, not '%1'").arg(*value));
                return parsed;
            }
        } else {
            untickTexts.append(*value);
        }
    }

    if (o.reports.isEmpty()) {
        parsed.usageError = hint(QStringLiteral("no REPORT given"));
        return parsed;
    }
    // Checked once the reports are known: a test number must name one of them.
    for (const QString &text : untickTexts) {
        const std::optional<int> n = testNumber(text);
        if (!n || *n < 1 || *n > o.reports.size()) {
            parsed.usageError = hint(QStringLiteral("--untick needs a test number from 1 to %1, not '%2'")
                                         .arg(o.reports.size())
                                         .arg(text));
            return parsed;
        }
        o.untick.push_back(*n);
    }
    for (const QString &text : weightTexts) {
        const qsizetype eq = text.indexOf(u'=');
        const std::optional<int> n = testNumber(eq < 0 ? text : text.left(eq));
        if (eq < 0 || !n || *n < 1 || *n > o.reports.size()) {
            parsed.usageError = hint(QStringLiteral("--weight needs N=W with a test number N from 1 to %1, not '%2'")
                                         .arg(o.reports.size())
                                         .arg(text));
            return parsed;
        }
        try {
            o.weights.emplace_back(*n, LotMultiplier::fromText(text.mid(eq + 1)));
        } catch (const PlatformError &e) {
            parsed.usageError = hint(QStringLiteral("--weight %1: %2").arg(text, e.message()));
            return parsed;
        }
    }
    return parsed;
}

} // namespace qv::batch
