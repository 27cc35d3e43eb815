/*
 * Runs long work on std::threads and brings the outcome back to the thread of the runner's event
 * loop. start() makes a task current and launch() gives it a thread; the worker leaves an Effects
 * closure in the task and queues reap(), which joins the thread and applies the effects if the
 * task is still current. Meanwhile a 50 ms timer reads the task's atomics and reports changes.
 * release() sends garbage down the same launch and reap path without becoming current, so it
 * blocks no job. m_tasks owns each task until its thread is joined.
 */
#include "jobrunner.h"

#include "base/errors.h"
#include "errorpresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <thread>

namespace qv {

namespace {

std::atomic<int> s_liveThreads{0};
// Kept short: the system keeps 15 characters of a thread's name.
constexpr char kWorkerName[] = "qv-worker";
// A worker renames itself as it ends: the system may list it a moment after its join.
constexpr char kEndedName[] = "qv-ended";

} // namespace

// One thread with its mailbox. The atomics are shared while the work runs; effects and failure are
// plain members because the UI thread reads them after the join.
struct JobRunner::Task final : WorkControl {
    JobKind kind = JobKind::Freeing;
    Work work;
    std::thread thread;
    std::atomic<bool> cancelled{false};
    std::atomic<int> phaseNow{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    // Written by the worker before it hands the task back.
    Effects effects;
    std::exception_ptr failure;

    bool cancelRequested() const override { return cancelled.load(std::memory_order_relaxed); }
    void phase(WorkPhase p, std::int64_t count) override
    {
        // done is cleared before total changes, and pollProgress reads total before done, so an
        // old count is not shown against a new total: 40 of 50 followed by a phase of 10 would
        // otherwise be clamped to 10 of 10.
        done = 0;
        total = count;
        phaseNow = int(p);
    }
    void progress(std::int64_t d) override { done.store(d, std::memory_order_relaxed); }
};

JobRunner::JobRunner(QObject *parent) : QObject(parent), m_poll(new QTimer(this))
{
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, &JobRunner::pollProgress);
}

JobRunner::~JobRunner()
{
    // The flags all go up before the first join, so the workers wind down side by side. Each join
    // also outlasts the worker's invokeMethod call on this; a reap still queued then is dropped
    // with the object.
    for (const std::shared_ptr<Task> &task : m_tasks)
        task->cancelled = true;
    for (const std::shared_ptr<Task> &task : m_tasks) {
        task->thread.join();
        --s_liveThreads;
    }
}

bool JobRunner::isRunning(JobKind kind) const
{
    return m_current && m_current->kind == kind;
}

bool JobRunner::start(JobKind kind, WorkPhase phase, std::int64_t total, Work work)
{
    if (m_current)
        return false;
    auto task = std::make_shared<Task>();
    task->kind = kind;
    task->work = std::move(work);
    task->phase(phase, total);
    m_current = task.get();
    m_lastCaption.clear();
    // -1 matches no count shown, so the first poll reports even a job that looks like the last
    // one.
    m_lastDone = m_lastTotal = -1;
    try {
        launch(task);
    } catch (...) {
        // launch() has already taken the task off m_tasks, so the pointer would dangle once this
        // function is left.
        m_current = nullptr;
        throw;
    }
    emit jobStarted();
    pollProgress();
    m_poll->start();
    return true;
}

void JobRunner::launch(const std::shared_ptr<Task> &task)
{
    // The worker holds a bare pointer: m_tasks keeps the task alive until its thread is joined.
    Task *t = task.get();
    // Counted before it starts, so its end can never be counted first; taken back if the
    // system has no thread to give.
    m_tasks.push_back(task);
    ++s_liveThreads;
    struct Undo {
        JobRunner *runner;
        bool done = false;
        ~Undo()
        {
            if (!done) {
                runner->m_tasks.pop_back();
                --s_liveThreads;
            }
        }
    } undo{this};
    // The work may end before this assignment does; reap() is queued to the event loop, so it
    // cannot join before thread is set.
    t->thread = std::thread([this, t] {
        pthread_setname_np(pthread_self(), kWorkerName);
        {
            WorkScope scope(t);
            // No exception may leave a thread function, as that would terminate the program. A
            // cancelled job ends with empty effects, a PlatformError becomes a message for the UI
            // thread, the rest travels as failure.
            try {
                t->effects = t->work();
            } catch (const WorkCancelled &) {
            } catch (const PlatformError &e) {
                t->effects = [message = e.message()] { ErrorPresenter::show(message); };
            } catch (...) {
                t->failure = std::current_exception();
            }
            // What the work held goes here, off the UI thread; so do a cancelled job's effects.
            t->work = nullptr;
            if (t->cancelled)
                t->effects = nullptr;
        }
        QMetaObject::invokeMethod(
            this, [this, t] { reap(t); }, Qt::QueuedConnection);
        pthread_setname_np(pthread_self(), kEndedName);
    });
    undo.done = true;
}

void JobRunner::reap(Task *task)
{
    const auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [task](const auto &t) { return t.get() == task; });
    if (it == m_tasks.end())
        return;
    // The copy keeps the task alive past the erase and through the effects.
    const std::shared_ptr<Task> owned = *it;
    m_tasks.erase(it);
    owned->thread.join();
    --s_liveThreads;
    Effects effects = std::move(owned->effects);
    // A cancel that came after the worker's own check leaves effects here; they are freed on
    // another worker.
    if (owned->cancelled && effects) {
        release({std::make_shared<Effects>(std::move(effects))});
        effects = nullptr;
    }
    // A job that is no longer the current one was cancelled: whatever it ended with changes
    // nothing.
    if (task != m_current)
        return;
    // Cleared before the effects run, so start() called from them finds no job.
    m_current = nullptr;
    m_poll->stop();
    if (effects)
        ErrorPresenter::run(effects);
    emit jobFinished();
    // Thrown last, after the listeners of jobFinished have run.
    if (owned->failure)
        std::rethrow_exception(owned->failure);
}

void JobRunner::cancel()
{
    if (!m_current)
        return;
    // The task stays in m_tasks for reap(), which sees that it is not current and emits no second
    // jobFinished.
    m_current->cancelled = true;
    m_current = nullptr;
    m_poll->stop();
    emit jobFinished();
}

void JobRunner::release(std::vector<std::shared_ptr<const void>> garbage)
{
    if (garbage.empty())
        return;
    // Lets waitForThreads() see a release whose thread does not exist yet.
    ++m_releasesWaiting;
    QTimer::singleShot(0, this, [this, garbage = std::move(garbage)]() mutable {
        --m_releasesWaiting;
        auto task = std::make_shared<Task>();
        task->work = [garbage = std::move(garbage)]() mutable {
            garbage.clear();
            return Effects();
        };
        launch(task);
    });
}

void JobRunner::waitForJob()
{
    if (!m_current)
        return;
    QEventLoop loop;
    connect(this, &JobRunner::jobFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void JobRunner::waitForThreads()
{
    // Blocking for events is enough, since a worker's end queues reap() and so wakes the loop.
    while (!m_tasks.empty() || m_releasesWaiting > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void JobRunner::pollProgress()
{
    if (!m_current)
        return;
    const auto phase = WorkPhase(m_current->phaseNow.load());
    const std::int64_t total = m_current->total;
    // The count shown does not exceed the total: 3 with a total of 0 becomes 0.
    const std::int64_t done = std::min(m_current->done.load(), total);
    const QString caption = phaseCaption(phase, done, total);
    if (caption == m_lastCaption && done == m_lastDone && total == m_lastTotal)
        return;
    m_lastCaption = caption;
    m_lastDone = done;
    m_lastTotal = total;
    emit progressed(caption, done, total);
}

QString JobRunner::phaseCaption(WorkPhase phase, std::int64_t done, std::int64_t total)
{
    switch (phase) {
    case WorkPhase::Reading:
        return total > 0 ? QStringLiteral("Чтение отчётов %1/%2").arg(done).arg(total)
                         : QStringLiteral("Чтение отчётов");
    case WorkPhase::Sorting:
        return QStringLiteral("Сортировка");
    case WorkPhase::Replaying:
        return QStringLiteral("Расчёт");
    case WorkPhase::Grouping:
        return QStringLiteral("Группировка");
    case WorkPhase::Charting:
        return QStringLiteral("Построение графика");
    case WorkPhase::Preparing:
        return QStringLiteral("Подготовка");
    case WorkPhase::Searching:
        return QStringLiteral("Поиск");
    case WorkPhase::Analysing:
        return QStringLiteral("Анализ");
    case WorkPhase::Writing:
        return QStringLiteral("Сохранение");
    }
    return {};
}

int JobRunner::liveThreads()
{
    return s_liveThreads;
}

bool JobRunner::noThreadAlive(const char *where)
{
    // Only the count of threads not joined decides: a joined thread's helpers may stay listed
    // by the system for a moment, so that count is told, not judged.
    const int live = liveThreads();
    if (live == 0)
        return true;
    std::fprintf(stderr, "%s: %d worker thread(s) not joined, %d listed by the system\n", where, live,
                 threadsNamedAsWorkers());
    return false;
}

int JobRunner::threadsNamedAsWorkers()
{
#if defined(Q_OS_WIN)
    // Windows lists no thread names (and under Wine /proc shows Linux's, not the names set).
    return -1;
#else
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        // comm ends with a newline, hence the trim; a thread gone since the listing fails to open
        // and is not counted.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == kWorkerName)
            ++n;
    }
    return n;
#endif
}

} // namespace qv
