// The result command in the windows against the same computation as the batch makes it, in
// one run over reports already loaded, and the longest stall of the windows meanwhile: the
// largest gap between two ticks of the chart windows' 10 ms key-polling timers.
// Usage: quorvane-guibench [--runs N] [--limit TEXT] REPORT...
#include "balancechartwindow.h"
#include "chart.h"
#include "errorpresenter.h"
#include "frequencychartwindow.h"
#include "mainwindow.h"
#include "replay/resultcomputation.h"
#include "startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Records the gaps between the ticks of every Timer1 of the chart windows.
class TickWatch {
public:
    // Finds the timers by object name, at any depth below each window. The connections hold this,
    // so the object must stay in place while the timers tick.
    explicit TickWatch(const std::vector<QWidget *> &windows)
    {
        // Started once and not restarted: the gaps and start times are differences of its
        // readings.
        m_clock.start();
        for (QWidget *w : windows)
            for (QTimer *t : w->findChildren<QTimer *>(QStringLiteral("Timer1")))
                QObject::connect(t, &QTimer::timeout, [this, t] { tick(t); });
    }
    // Forgets the last ticks too, so the pause between two measurements is not taken for a gap.
    // The first tick of a timer after this only sets its starting point.
    void reset()
    {
        m_last.clear();
        m_longest = 0;
        m_start = m_clock.elapsed();
    }
    // Stays 0 until some timer has ticked twice since reset(); longestAt() has a meaning only when
    // this is above 0.
    qint64 longest() const { return m_longest; }
    // When the longest gap began, in ms since reset.
    qint64 longestAt() const { return m_longestAt - m_start; }

private:
    // Each timer is compared with its own previous tick. A UI thread blocked for 180 ms delivers
    // no timeouts meanwhile, so the block shows as a gap of about that length.
    void tick(QTimer *t)
    {
        const qint64 now = m_clock.elapsed();
        for (auto &[timer, last] : m_last)
            if (timer == t) {
                // With QUORVANE_GAPS set, each gap over 50 ms is printed, not just the longest
                // one.
                if (now - last > 50 && std::getenv("QUORVANE_GAPS"))
                    std::fprintf(stderr, "gap %lld ms at %lld\n", now - last, last - m_start);
                // Of equally long gaps the first is kept.
                if (now - last > m_longest) {
                    m_longest = now - last;
                    m_longestAt = last;
                }
                last = now;
                return;
            }
        m_last.emplace_back(t, now);
    }

    QElapsedTimer m_clock;
    std::vector<std::pair<QTimer *, qint64>> m_last;
    qint64 m_longest = 0;
    qint64 m_longestAt = 0;
    qint64 m_start = 0;
};

// Serves events for ms milliseconds: what the commands queued (the replots) gets done.
void serve(int ms)
{
    QElapsedTimer t;
    t.start();
    // processEvents() returns when nothing is pending, so the loop keeps calling it until the time
    // is up.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication reads it, and replacing any value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    QString limit = QStringLiteral("5");
    QStringList reports;
    for (int i = 1; i < argc; ++i) {
        // The count is raised to at least 1, since best() needs one timing or more: "--runs 0"
        // makes one run.
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--limit") == 0 && i + 1 < argc)
            limit = QString::fromLocal8Bit(argv[++i]);
        else
            reports << QString::fromLocal8Bit(argv[i]);
    }
    if (reports.isEmpty()) {
        std::fputs("usage: quorvane-guibench [--runs N] [--limit TEXT] REPORT...\n", stderr);
        return 2;
    }
    qv::ErrorPresenter::setHandler([](const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    qv::Windows w = qv::createWindows();
    w.mainWindow->show();
    w.balanceWindow->show();
    w.frequencyWindow->show();

    QElapsedTimer clock;
    clock.start();
    w.mainWindow->addReportFiles(reports);
    w.mainWindow->waitForCommand();
    std::printf("loaded %d reports in %lld ms (not counted below)\n", int(reports.size()), clock.elapsed());
    // The same text is passed to computeResult() below, so the window and the bare computation
    // work under the same limit.
    w.mainWindow->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(limit);
    // Lets work queued by the load finish before the gaps are watched.
    serve(200);

    TickWatch ticks({w.balanceWindow.get(), w.frequencyWindow.get()});
    // What the machine alone costs: the same watch with no command running.
    ticks.reset();
    serve(2000);
    const qint64 idleGap = ticks.longest();
    // The commands are started by clicking the buttons, so the button's own handling is part of
    // the time.
    auto *result = w.mainWindow->findChild<QPushButton *>(QStringLiteral("Button3"));
    auto *frequency = w.mainWindow->findChild<QPushButton *>(QStringLiteral("Button5"));
    std::vector<qint64> gui, core, coreThread, freq;
    qint64 longestGap = 0;
    for (int run = 0; run < runs; ++run) {
        ticks.reset();
        clock.restart();
        result->click();
        w.mainWindow->waitForCommand();
        // The time stops here, but the gaps are watched through the 300 ms that follow, because
        // the queued replots can stall the windows too.
        gui.push_back(clock.elapsed());
        serve(300);
        longestGap = std::max(longestGap, ticks.longest());
        std::printf("run %d: result command %lld ms, longest gap %lld ms from %lld ms after the click\n", run + 1,
                    gui.back(), ticks.longest(), ticks.longestAt());

        ticks.reset();
        clock.restart();
        frequency->click();
        w.mainWindow->waitForCommand();
        freq.push_back(clock.elapsed());
        serve(300);
        longestGap = std::max(longestGap, ticks.longest());
        std::printf("run %d: frequency command %lld ms, longest gap %lld ms from %lld ms after the click\n", run + 1,
                    freq.back(), ticks.longest(), ticks.longestAt());

        clock.restart();
        const qv::ResultOutput out = qv::computeResult(w.mainWindow->testSet(), limit, QStringLiteral("1000,00"),
                                                       nullptr);
        // Read while out still exists, so freeing the result is not part of this time.
        core.push_back(clock.elapsed());
        if (out.error)
            std::fprintf(stderr, "core error: %s\n", qPrintable(*out.error));

        // The same on a thread of its own, as the window runs it.
        clock.restart();
        // Starting and joining the thread are timed as well, and so is freeing the result, because
        // again is destroyed before the thread ends.
        std::thread worker([&] {
            const qv::ResultOutput again = qv::computeResult(w.mainWindow->testSet(), limit, QStringLiteral("1000,00"),
                                                             nullptr);
        });
        worker.join();
        coreThread.push_back(clock.elapsed());
    }
    // A million points handed to the balance chart as the result command hands them, then
    // drawn, then zoomed: the UI thread's share of each.
    {
        std::vector<qv::ChartPoint> points;
        points.reserve(1000000);
        double balance = 1000;
        // A fixed win pattern of about 56 in 100 without a random generator: i = 1 gives 7919 %
        // 100 = 19, a win, and i = 4 gives 31676 % 100 = 76, a loss.
        for (int i = 0; i < 1000000; ++i) {
            const bool win = (unsigned(i) * 7919u) % 100u < 56u;
            balance += win ? 3 : -3.5;
            points.push_back({balance, QStringLiteral("2024.01.01 00:00\r\nТест № 1, Ордер № %1").arg(i),
                              win ? qv::Colour{0x008000} : qv::Colour{0x0000FF}});
        }
        qv::Chart::Prepared prepared;
        // Prepared on a worker and joined before the clock restarts, so the preparation stays out
        // of the hand-over time. The points are moved and must not be used afterwards.
        std::thread([&] { prepared = qv::Chart::prepare(std::move(points), qv::Chart::Style::Line); }).join();
        qv::Chart *chart = w.balanceWindow->chart();
        clock.restart();
        chart->clear();
        // restart() returns the time since the last start and begins anew, so each step is timed
        // on its own.
        const qint64 clear = clock.restart();
        chart->setPrepared(std::move(prepared));
        const qint64 handOver = clock.restart();
        std::printf("clearing the chart %lld ms\n", clear);
        // An immediate refresh paints before replot() returns; a queued one would leave the
        // drawing out of the time.
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const qint64 draw = clock.restart();
        chart->zoomPercent(110);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const qint64 zoom = clock.restart();
        std::printf("a million chart points: hand-over %lld ms, first drawing %lld ms, a zoom step %lld ms\n", handOver,
                    draw, zoom);
    }

    // The smallest time is the one least disturbed by the rest of the machine. It works on a copy
    // and needs at least one entry.
    const auto best = [](std::vector<qint64> v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("deals in the table: %s, balance points: %d\n",
                qPrintable(w.mainWindow->findChild<QLabel *>(QStringLiteral("Label10"))->text()),
                w.balanceWindow->chart()->pointCount());
    std::printf("result command (click to last label), best of %d: %lld ms\n", runs, best(gui));
    std::printf("frequency command, best of %d: %lld ms\n", runs, best(freq));
    std::printf("core computeResult, best of %d: %lld ms\n", runs, best(core));
    std::printf("core computeResult on a new thread, best of %d: %lld ms\n", runs, best(coreThread));
    // A computation under 1 ms reads as 0, so the divisor is held at 1 or more. 30 ms against 20
    // ms prints 1.50x.
    std::printf("ratio result command / core: %.2fx\n", double(best(gui)) / double(std::max<qint64>(1, best(core))));
    std::printf("longest gap between two Timer1 ticks: %lld ms (idle, no command: %lld ms)\n", longestGap, idleGap);
    return 0;
}
