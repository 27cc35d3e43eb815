// The job runner: work off the UI thread, effects on it, a cancel that changes nothing, and
// no thread that outlives its runner.
#include "base/errors.h"
#include "errorpresenter.h"
#include "jobrunner.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;

namespace {

// Work that runs until it is let go or cancelled, checking its cancel as the core does.
struct Held {
    // These flags are atomic because the test's thread and the worker read and write them with no
    // other lock between them.
    std::atomic<bool> started{false};
    std::atomic<bool> reporting{true}; // else the work waits before it reports
    std::atomic<bool> released{false};
    // The returned work keeps a pointer to this object, so a Held must stay alive until its thread
    // has ended. The effects are only handed back here; running them is left to the runner.
    JobRunner::Work work(std::function<void()> effects)
    {
        return [this, effects = std::move(effects)]() -> JobRunner::Effects {
            started = true;
            // This wait does not check for a cancel, so a test that clears reporting must set it
            // again before the work can end.
            while (!reporting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            workPhase(WorkPhase::Reading, 3);
            workProgress(2);
            while (!released) {
                // The one place where a cancelled job leaves the loop without being released.
                checkWork();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return effects;
        };
    }
};

TEST(JobRunner, EffectsRunOnTheUiThreadAfterTheWorkAndTheThreadIsJoined)
{
    JobRunner jobs;
    Held held;
    std::thread::id workedOn;
    std::thread::id appliedOn;
    QSignalSpy finished(&jobs, &JobRunner::jobFinished);
    // Wraps the held work to note the worker's thread id; the plain variable is read only after
    // waitForJob().
    ASSERT_TRUE(jobs.start(JobKind::Add, WorkPhase::Reading, 3, [&]() -> JobRunner::Effects {
        workedOn = std::this_thread::get_id();
        return held.work([&] { appliedOn = std::this_thread::get_id(); })();
    }));
    EXPECT_TRUE(jobs.isBusy());
    EXPECT_TRUE(jobs.isRunning(JobKind::Add));
    // One job at a time.
    EXPECT_FALSE(jobs.start(JobKind::Result, WorkPhase::Sorting, 0, [] { return JobRunner::Effects(); }));
    // The thread is counted only once the work has begun, as start() may return before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }, 60000));
    EXPECT_EQ(JobRunner::liveThreads(), 1);
    // Where the system lists threads by name (not on Windows).
    if (const int named = JobRunner::threadsNamedAsWorkers(); named >= 0)
        EXPECT_EQ(named, 1);
    EXPECT_FALSE(JobRunner::noThreadAlive("a running job"));

    held.released = true;
    jobs.waitForJob();
    EXPECT_FALSE(jobs.isBusy());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_EQ(appliedOn, std::this_thread::get_id());
    EXPECT_TRUE(JobRunner::noThreadAlive("a finished job"));
}

TEST(JobRunner, ProgressNamesThePhaseWithItsCount)
{
    EXPECT_EQ(JobRunner::phaseCaption(WorkPhase::Reading, 312, 1001), "Чтение отчётов 312/1001");
    EXPECT_EQ(JobRunner::phaseCaption(WorkPhase::Sorting, 0, 0), "Сортировка");
    // A count is passed here too, but this phase's caption leaves it out; for sorting the total is
    // 0.
    EXPECT_EQ(JobRunner::phaseCaption(WorkPhase::Replaying, 10, 100), "Расчёт");

    JobRunner jobs;
    Held held;
    QString caption;
    qint64 done = -1, total = -1;
    QObject::connect(&jobs, &JobRunner::progressed, [&](const QString &c, qint64 d, qint64 t) {
        caption = c;
        done = d;
        total = t;
    });
    // Holds back the worker's own report, so the caption checked right after the start can come
    // only from the start itself.
    held.reporting = false;
    ASSERT_TRUE(jobs.start(JobKind::Add, WorkPhase::Reading, 3, held.work([] {})));
    // The phase given at the start shows at once.
    EXPECT_EQ(caption, "Чтение отчётов 0/3");
    held.reporting = true;
    // The wait runs the event loop, through which progress from the worker reaches this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 60000));
    EXPECT_EQ(caption, "Чтение отчётов 2/3");
    EXPECT_EQ(total, 3);
    held.released = true;
    jobs.waitForJob();
}

TEST(JobRunner, ACancelEndsTheJobAtOnceDropsItsEffectsAndTheThreadStopsAtItsNextCheck)
{
    JobRunner jobs;
    Held held;
    bool applied = false;
    QSignalSpy finished(&jobs, &JobRunner::jobFinished);
    ASSERT_TRUE(jobs.start(JobKind::Result, WorkPhase::Sorting, 0, held.work([&] { applied = true; })));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }, 60000));
    jobs.cancel();
    EXPECT_FALSE(jobs.isBusy());
    // No events are processed after cancel(), so the signal must have been sent within that call.
    EXPECT_EQ(finished.count(), 1);
    // The next job may start while the cancelled one is still ending.
    Held next;
    ASSERT_TRUE(jobs.start(JobKind::Add, WorkPhase::Reading, 1, next.work([] {})));
    next.released = true;
    jobs.waitForJob();
    // waitForJob() covers the current job only; the thread of the cancelled one may still be on
    // its way to its next check.
    jobs.waitForThreads();
    EXPECT_FALSE(applied);
    EXPECT_TRUE(JobRunner::noThreadAlive("a cancelled job"));
}

TEST(JobRunner, ItsDestructionCancelsAndJoinsEveryThread)
{
    // Outside the block, so it outlives the runner whose thread uses it. It is never released:
    // only the cancel in the runner's destructor can end the work.
    Held held;
    bool applied = false;
    {
        JobRunner jobs;
        ASSERT_TRUE(jobs.start(JobKind::Search, WorkPhase::Searching, 0, held.work([&] { applied = true; })));
        // A million ints give the release something real to free, so the destructor has a second
        // kind of thread to join.
        jobs.release({std::make_shared<std::vector<int>>(1000000, 7)});
        QCoreApplication::processEvents(); // the release starts its thread
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.started.load(); }, 60000));
        EXPECT_FALSE(JobRunner::noThreadAlive("a runner at work"));
    }
    // Gives effects queued by mistake a chance to run, so the check below would catch them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
    EXPECT_EQ(JobRunner::liveThreads(), 0);
    // At most 0, not equal to 0, because the count is negative where threads cannot be listed by
    // name.
    EXPECT_LE(JobRunner::threadsNamedAsWorkers(), 0);
}

TEST(JobRunner, AnErrorOfTheCoreShowsAsTheCommandsError)
{
    QStringList shown;
    ErrorPresenter::setHandler([&](const QString &text) { shown << text; });
    JobRunner jobs;
    // The exception is thrown on the worker and has to reach the presenter as a text, not end the
    // program.
    jobs.start(JobKind::Result, WorkPhase::Sorting, 0, []() -> JobRunner::Effects { throw DivisionByZero(); });
    jobs.waitForJob();
    // The handler refers to a local list, so it is taken away before that list goes.
    ErrorPresenter::setHandler(nullptr);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Floating point division by zero")) << shown[0].toStdString();
}

} // namespace
