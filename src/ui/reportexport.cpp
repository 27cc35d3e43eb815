/*
 * Makes a report file from the command line by driving the real windows one step at a time. It
 * reads or assembles a portfolio, applies the option changes, loads it into the main window,
 * builds the result, opens the analysis, optionally runs the Monte Carlo, and saves the bytes.
 * Each step starts background work and waits for it before its outcome is checked, so the order is
 * fixed. The first failure ends the run with a nonzero status.
 */
#include "reportexport.h"

#include "base/errors.h"
#include "commandline.h"
#include "errorpresenter.h"
#include "mainwindow.h"
#include "output/savefile.h"
#include "portfolioanalysiswindow.h"
#include "robustnesstab.h"
#include "startup.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace qv {

namespace {

void say(const QString &line)
{
    const QByteArray utf8 = (line + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int exportReport(const CommandLine &c)
{
    // The offscreen platform says on every window that it cannot do what only a screen can.
    static QtMessageHandler toolkit = nullptr;
    // Qt takes a plain function pointer here, so the lambda cannot capture; that is why the
    // previous handler sits in a static. When there was none, the formatted text goes to stderr
    // through say().
    toolkit = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.startsWith(u"This plugin does not support"))
            return;
        if (toolkit)
            toolkit(type, context, text);
        else
            say(qFormatLogMessage(type, context, text));
    });
    // Declared ahead of the windows, so it is destroyed after them and messages from their
    // teardown still pass the filter.
    struct RestoreHandler {
        ~RestoreHandler() { qInstallMessageHandler(toolkit); }
    } restoreHandler;
    constexpr int done = 0, failed = 1, badUsage = 2;
    Portfolio p;
    QString shown;
    if (!c.portfolio.isEmpty()) {
        try {
            p = readPortfolio(c.portfolio);
        } catch (const PlatformError &e) {
            say(e.message());
            return failed;
        }
        shown = QDir::toNativeSeparators(QFileInfo(c.portfolio).absoluteFilePath());
    } else {
        QStringList paths;
        for (const QString &report : c.reports)
            paths << QFileInfo(report).absoluteFilePath();
        p = portfolioOf(paths);
    }
    if (p.reports.empty()) {
        say(QStringLiteral("quorvane: the portfolio holds no report"));
        return failed;
    }
    // Done before any window exists: an option that does not fit the portfolio ends with status 2,
    // and nothing has been loaded yet.
    if (const std::optional<QString> problem = c.changes.applyTo(p)) {
        say(QStringLiteral("quorvane: ") + *problem);
        return badUsage;
    }

    // Every message the windows would show goes to stderr instead.
    QStringList messages;
    ErrorPresenter::setHandler([&messages](const QString &text) {
        messages << text;
        say(QStringLiteral("quorvane: ") + text);
    });
    // The handler refers to the local messages list. This guard is declared after the list, so it
    // is destroyed first and the handler is gone before the list is.
    struct RestorePresenter {
        ~RestorePresenter() { ErrorPresenter::setHandler(nullptr); }
    } restore;

    Windows windows = createWindows();
    MainWindow &main = *windows.mainWindow;
    // Counted now because the portfolio is moved away on the next line.
    const std::size_t wanted = p.reports.size();
    main.loadPortfolio(std::move(p), shown);
    main.waitForCommand();
    // A report left out would leave the report silently incomplete.
    if (std::size_t(main.testSet().count()) != wanted)
        return failed;
    main.buildResult();
    main.waitForCommand();
    if (!main.lastRun() || !main.lastRun()->result || main.lastRun()->result->error)
        return failed;
    main.showPortfolioAnalysis();
    PortfolioAnalysisWindow &analysis = *main.analysisWindow();
    analysis.jobs().waitForJob();
    if (!analysis.view()) {
        say(QStringLiteral("quorvane: the analysis was not made"));
        return failed;
    }
    if (c.montecarlo) {
        RobustnessTab &robustness = *analysis.robustnessTab();
        robustness.start();
        robustness.jobs().waitForJob();
        if (!robustness.viewIsCurrent()) {
            say(QStringLiteral("quorvane: the Monte Carlo was not run"));
            return failed;
        }
    }
    const std::optional<HandoverReport> report = analysis.report();
    if (!report)
        return failed;
    if (const std::optional<QString> reason = saveWholeFile(c.exportReport,
                                                            report->bytes(reportKindOf(c.exportReport)))) {
        say(QStringLiteral("quorvane: cannot write \"%1\": %2").arg(c.exportReport, *reason));
        return failed;
    }
    return done;
}

} // namespace qv
