// How soon a cancel takes effect: every long command of the windows is started on real
// reports, cancelled after a delay, and timed from the cancel to the moment its worker
// thread has ended and been joined. The goal is 100 ms at most.
// Usage: quorvane-cancelbench [--delays MS,MS,...] [--grab PNG] REPORT...   (offscreen unless told)
// --grab saves a picture of the main window while the load runs, its progress line showing.
#include "errorpresenter.h"
#include "jobrunner.h"
#include "mainwindow.h"
#include "portfolioanalysiswindow.h"
#include "portfoliosearchwindow.h"
#include "startup.h"
#include "tableexport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using namespace qv;

// Runs a nested event loop instead of sleeping, so that timers and signals queued to this thread
// are still delivered while the benchmark waits. The loop is also the timer's receiver, and quit()
// ends the wait after ms.
void serveEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Figures of one command over all its delays. Rounds that finished before the cancel are counted
// apart and do not enter worstMs.
struct Measured {
    double worstMs = 0;
    int cancelled = 0;
    int finishedFirst = 0;
};

// Starts the command, waits delay ms, cancels it and times until its thread is joined.
// The caption the command showed at the cancel tells where it was.
void measure(const char *name, JobRunner &jobs, const std::vector<int> &delays, const std::function<void()> &start,
             const std::function<void()> &cancel, const std::function<void()> &reset)
{
    Measured m;
    for (int delay : delays) {
        // The timing below watches the number of live threads fall, so a round first waits for the
        // runner's earlier threads.
        jobs.waitForThreads();
        QString caption;
        // Keeps the latest progress text. With a total it reads like "caption 3/10", without one
        // it is the caption alone.
        auto watch = QObject::connect(&jobs, &JobRunner::progressed, [&](const QString &c, qint64 done, qint64 total) {
            caption = total > 0 ? QStringLiteral("%1 %2/%3").arg(c).arg(done).arg(total) : c;
        });
        start();
        serveEventsFor(delay);
        // Disconnected before the cancel, so the printed caption is the last one from before it.
        // The lambda also refers to a local of this round and must not outlive it.
        QObject::disconnect(watch);
        // Nothing is left to cancel. The reset still runs, because the next delay needs the same
        // starting state.
        if (!jobs.isBusy()) {
            ++m.finishedFirst;
            std::printf("  %-10s after %5d ms: finished before the cancel\n", name, delay);
            reset();
            continue;
        }
        // Taken before the cancel, so that a count below it means a thread has gone since.
        const int before = JobRunner::liveThreads();
        QElapsedTimer clock;
        clock.start();
        cancel();
        // Events are served between the looks at the counter, so that whatever the runner queues
        // to this thread gets handled. The 0.2 ms sleep is small against the 100 ms goal.
        while (JobRunner::liveThreads() >= before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        m.worstMs = std::max(m.worstMs, ms);
        ++m.cancelled;
        std::printf("  %-10s after %5d ms (%s): thread joined %.1f ms after the cancel\n", name, delay,
                    qPrintable(caption), ms);
        reset();
    }
    std::printf("%-10s worst %.1f ms over %d cancels (%d finished first)\n", name, m.worstMs, m.cancelled,
                m.finishedFirst);
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is read when QApplication is constructed, so it is set before. A value already
    // in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> delays{50, 150, 400, 800, 1500};
    QStringList reports;
    QString grab;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--grab") == 0 && i + 1 < argc) {
            grab = QString::fromLocal8Bit(argv[++i]);
        } else if (qstrcmp(argv[i], "--delays") == 0 && i + 1 < argc) {
            // The given delays replace the defaults. A piece that is no number becomes 0, which
            // cancels almost at once.
            delays.clear();
            for (const QString &d : QString::fromLocal8Bit(argv[++i]).split(u','))
                delays.push_back(d.toInt());
        } else {
            reports << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (reports.isEmpty()) {
        std::fputs("usage: quorvane-cancelbench [--delays MS,MS,...] [--grab PNG] REPORT...\n", stderr);
        return 2;
    }
    ErrorPresenter::setHandler([](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    int code = 0;
    {
        // The windows live in this block only and are destroyed before the final check for live
        // threads.
        Windows w = createWindows();
        MainWindow &main = *w.mainWindow;
        JobRunner &jobs = main.jobs();
        const auto cancelMain = [&] { main.cancelCommand(); };

        main.show();
        if (!grab.isEmpty()) {
            // The picture is taken 600 ms into a load, which then runs to its end and is cleared
            // away before the measured loads.
            main.addReportFiles(reports);
            serveEventsFor(600);
            main.grab().save(grab);
            main.waitForCommand();
            main.clearAll();
        }
        measure(
            "load", jobs, delays, [&] { main.addReportFiles(reports); }, cancelMain,
            [&] {
                main.waitForCommand();
                main.clearAll();
            });
        // The measured loads were each cleared, so the reports are loaded once more, to the end,
        // for the commands that follow.
        main.addReportFiles(reports);
        main.waitForCommand();
        std::printf("loaded %d reports\n", main.testSet().count());

        measure(
            "result", jobs, delays, [&] { main.buildResult(); }, cancelMain, [&] { main.waitForCommand(); });
        measure(
            "frequency", jobs, delays, [&] { main.showFrequencyChart(); }, cancelMain, [&] { main.waitForCommand(); });
        // The result rounds may have been cancelled, so one uncancelled run supplies the deals for
        // the table and the analysis.
        main.buildResult();
        main.waitForCommand();
        std::printf("result: %s deals\n", qPrintable(main.findChild<QLabel *>(QStringLiteral("Label10"))->text()));

        QTemporaryDir dir;
        // Answers the file choice with a fixed path. The hook refers to dir, so it is taken out
        // again before dir goes.
        setTableSaveHook([&](QFileDialog &) {
            return TableSaveChoice{dir.filePath(QStringLiteral("deals.csv")), CsvDialect::SemicolonDecimalComma};
        });
        measure(
            "table save", jobs, delays, [&] { main.saveDealTable(); }, cancelMain, [&] { main.waitForCommand(); });
        setTableSaveHook(nullptr);

        main.showPortfolioAnalysis();
        PortfolioAnalysisWindow &analysis = *main.analysisWindow();
        // A job begun by opening the window must not run into the first round.
        analysis.jobs().waitForJob();
        measure(
            "analysis", analysis.jobs(), delays,
            [&] {
                // The run is taken away and given back while the window is hidden, so each round
                // hands it over anew.
                analysis.hide();
                analysis.setRun(nullptr);
                analysis.setRun(main.lastRun());
                analysis.show();
            },
            [&] { analysis.jobs().cancel(); }, [&] { analysis.jobs().waitForJob(); });
        analysis.hide();

        main.showPortfolioSearch();
        PortfolioSearchWindow &search = *main.portfolioSearchWindow();
        // The sizes searched are 2 to 3.
        search.findChild<QSpinBox *>(QStringLiteral("SpinSizeTo"))->setValue(3);
        search.findChild<QSpinBox *>(QStringLiteral("SpinSizeFrom"))->setValue(2);
        measure(
            "search", search.jobs(), delays, [&] { search.startSearch(); }, [&] { search.cancelSearch(); },
            [&] { search.jobs().waitForJob(); });
    }
    if (!JobRunner::noThreadAlive("quorvane-cancelbench"))
        code = 1;
    return code;
}
