#include "options.h"

#include "analysis/outofsample.h"
#include "base/errors.h"

#include <cstdint>
#include <optional>

namespace qv::batch {

QString versionText()
{
    return QStringLiteral("quorvane-batch " QUORVANE_VERSION);
}

QString usageText()
{
    return QStringLiteral("Usage: quorvane-batch [options] REPORT...\n"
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
                          "  --split YYYY.MM.DD   also the deals by their position's opening before the date\n"
                          "                       and from it on, each part from the deposit (JSON member,\n"
                          "                       text table)\n"
                          "  --table deals|drawdowns|months\n"
                          "                       the table --format csv writes (default deals)\n"
                          "  --format json|text|csv\n"
                          "                       output form (default text); csv is the deal table as\n"
                          "                       \"Сохранить таблицу…\" writes it: UTF-8 with a byte-order mark\n"
                          "  --portfolio FILE     the reports, ticks, lot multipliers, limit, deposit, period\n"
                          "                       and split date of a portfolio file (.qvportfolio) instead of\n"
                          "                       REPORT...; the options given beside it win\n"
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
    QString portfolioPath;
    bool limitGiven = false, depositGiven = false, periodGiven = false;
    const OptionScan scan =
        scanOptions(args, QString(),
                    {u"--limit", u"--deposit", u"--period", u"--untick", u"--format", u"--csv-dialect", u"--weight",
                     u"--table", u"--split", u"--portfolio"},
                    {u"--help", u"--version"},
                    [&](const QString &name, const QString &value) -> std::optional<QString> {
                        if (name == u"--limit") {
                            o.limit = value;
                            limitGiven = true;
                        } else if (name == u"--deposit") {
                            o.deposit = value;
                            depositGiven = true;
                        } else if (name == u"--portfolio") {
                            portfolioPath = value;
                        } else if (name == u"--period") {
                            periodGiven = true;
                            if (value == u"day")
                                o.period = Period::Day;
                            else if (value == u"month")
                                o.period = Period::Month;
                            else
                                return QStringLiteral("--period must be day or month, not '%1'").arg(value);
                        } else if (name == u"--format") {
                            const std::optional<Format> format = formatNamed(value);
                            if (!format)
                                return QStringLiteral("--format must be json, text or csv, not '%1'").arg(value);
                            o.format = *format;
                        } else if (name == u"--csv-dialect") {
                            const std::optional<CsvDialect> dialect = csvDialectNamed(value);
                            if (!dialect)
                                return QStringLiteral("--csv-dialect must be semicolon or comma, not '%1'").arg(value);
                            o.csvDialect = *dialect;
                        } else if (name == u"--weight") {
                            weightTexts.append(value);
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
                            if (!splitDate(value))
                                return QStringLiteral("--split needs a date YYYY.MM.DD, not '%1'").arg(value);
                            o.split = value;
                        } else if (name == u"--tear-sheet") {
                            o.tearSheet = true;
                        } else {
                            untickTexts.append(value);
                        }
                        return std::nullopt;
                    },
                    {u"--tear-sheet"});
    o.reports = scan.operands;
    o.help = scan.flag == u"--help";
    o.version = scan.flag == u"--version";
    if (!scan.usageError.isEmpty() || !scan.flag.isEmpty()) {
        parsed.usageError = scan.usageError;
        return parsed;
    }

    if (!portfolioPath.isEmpty()) {
        if (!o.reports.isEmpty()) {
            parsed.usageError = usageHint(QString(),
                                          QStringLiteral("--portfolio names the reports: give no REPORT beside it"));
            return parsed;
        }
        Portfolio portfolio;
        try {
            portfolio = readPortfolio(portfolioPath);
        } catch (const PlatformError &e) {
            parsed.inputError = e.message();
            return parsed;
        }
        for (std::size_t k = 0; k < portfolio.reports.size(); ++k) {
            const PortfolioReport &r = portfolio.reports[k];
            o.reports << r.path;
            o.fingerprints.push_back(r.fingerprint);
            if (!r.ticked)
                o.untick.push_back(int(k + 1));
            if (!r.multiplier.isOne())
                o.weights.emplace_back(int(k + 1), r.multiplier);
        }
        if (!limitGiven)
            o.limit = portfolio.limitText;
        if (!depositGiven)
            o.deposit = portfolio.depositText;
        if (!periodGiven)
            o.period = portfolio.period;
        // The file's split date, unless one is given.
        if (o.split.isEmpty() && portfolio.robustness && splitDate(portfolio.robustness->split))
            o.split = portfolio.robustness->split;
        if (o.reports.isEmpty()) {
            parsed.inputError =
                QStringLiteral("quorvane-batch: the portfolio \"%1\" holds no report").arg(portfolioPath);
            return parsed;
        }
    }
    if (o.reports.isEmpty()) {
        parsed.usageError = usageHint(QString(), QStringLiteral("no REPORT given"));
        return parsed;
    }
    // Checked once the reports are known: a test number must name one of them.
    for (const QString &text : untickTexts) {
        const std::optional<std::uint64_t> n = plainNumber(text);
        if (!n || *n < 1 || *n > std::uint64_t(o.reports.size())) {
            parsed.usageError = usageHint(
                QString(),
                QStringLiteral("--untick needs a test number from 1 to %1, not '%2'").arg(o.reports.size()).arg(text));
            return parsed;
        }
        o.untick.push_back(int(*n));
    }
    for (const QString &text : weightTexts) {
        TestWeight w = weightNamed(text, o.reports.size());
        if (!w.problem.isEmpty()) {
            parsed.usageError = usageHint(QString(), w.problem);
            return parsed;
        }
        o.weights.emplace_back(w.test, std::move(w.multiplier));
    }
    return parsed;
}

} // namespace qv::batch
