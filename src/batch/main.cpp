/*
 * Picks the command from the arguments, runs it and turns the result into an exit status. The
 * Monte Carlo and search commands are asked first and get the whole argument list; anything else
 * is parsed as a plain batch run, whose outcome goes to stdout in one of three formats, with
 * messages on stderr.
 */
#include "arguments.h"
#include "base/errors.h"
#include "batchrun.h"
#include "montecarlocommand.h"
#include "options.h"
#include "report.h"
#include "base/platform/platform.h"
#include "searchcommand.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    using namespace qv::batch;

    QStringList args = qv::commandLineArguments(argc, argv);
    if (isMonteCarloCommand(args))
        return runMonteCarloCommand(args);
    if (!args.isEmpty() && isSearchCommand(args.first()))
        return runSearchCommand(args);

    const ParsedArguments parsed = parseArguments(args);
    if (!parsed.usageError.isEmpty()) {
        printLine(stderr, parsed.usageError);
        return kBadUsage;
    }
    if (!parsed.inputError.isEmpty()) {
        printLine(stderr, parsed.inputError);
        return kFailed;
    }
    const Options &options = parsed.options;
    if (options.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        // fputs may only have filled the buffer, so the flush is what shows a failed write.
        return std::fflush(stdout) == 0 ? kDone : kFailed;
    }
    if (options.version) {
        printLine(stdout, versionText());
        return kDone;
    }

    const Outcome outcome = runBatch(options);

    if (outcome.loadError) {
        printLine(stderr, *outcome.loadError);
        // writeJson has a branch for a failed load, so that format still gets a document; the
        // others stop here with nothing on stdout.
        if (options.format != Format::Json)
            return kFailed;
    }
    bool written = false;
    switch (options.format) {
    case Format::Json:
        written = writeJson(stdout, outcome);
        break;
    case Format::Text:
        written = writeText(stdout, outcome);
        break;
    case Format::Csv:
        written = writeCsvTable(stdout, outcome, options.csvDialect(), options.csvTable);
        if (const std::optional<QString> error = outcome.error())
            printLine(stderr, *error);
        break;
    }
    if (!written) {
        printLine(stderr,
                  QStringLiteral("quorvane-batch: cannot write the output: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kFailed;
    }
    return outcome.error() ? kFailed : kDone;
}
