#pragma once

#include "base/workcontrol.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qv {

// Which long work a job does.
enum class JobKind {
    Add,
    Result,
    Frequency,
    Computation,
    Search,
    Analysis,
    SaveTable,
    SaveChart,
    SavePortfolio,
    Freeing
};

// Runs a window's long work off the UI thread, one job at a time: the work gets a cancel flag
// and a progress sink (the core's check points), its effects run on the UI thread, a
// cancelled job's effects are dropped, and no thread it started outlives it: the destructor
// cancels and joins them all.
class JobRunner : public QObject {
    Q_OBJECT
public:
    // What a finished job changes, run on the UI thread.
    using Effects = std::function<void()>;
    // The job itself, on a worker thread; it may call workPhase, workProgress and checkWork.
    using Work = std::function<Effects()>;

    explicit JobRunner(QObject *parent = nullptr);
    ~JobRunner() override;

    // Starts work unless a job runs already; kind says which job it is, for the commands'
    // states. The phase and count show until the work reports its own.
    bool start(JobKind kind, WorkPhase phase, std::int64_t total, Work work);
    bool isBusy() const { return m_current != nullptr; }
    bool isRunning(JobKind kind) const;
    // The running job ends now and changes nothing; its thread stops at its next check point
    // and is joined then.
    void cancel();
    // Frees what a command replaced on a worker of this runner, once the current event is
    // done: a million records take a while to free, and while a worker frees, the UI
    // thread's own frees from the same allocator arena would wait.
    void release(std::vector<std::shared_ptr<const void>> garbage);
    // Serves events until no job runs; for tools and tests that script a window.
    void waitForJob();
    // Serves events until every thread of this runner has ended and been joined.
    void waitForThreads();

    // The text a phase shows, with the count where it is one of files.
    static QString phaseCaption(WorkPhase phase, std::int64_t done, std::int64_t total);

    // Threads of ours started and not yet joined, in the whole program.
    static int liveThreads();
    // Threads the system lists under our workers' name: none once all are joined; -1 where the
    // system lists no names (Windows).
    static int threadsNamedAsWorkers();
    // The guard for the end of the program and of each window test: true when no thread of
    // ours is alive; else says so on stderr, naming where.
    static bool noThreadAlive(const char *where);

signals:
    // The running job's phase and count (total 0: no count is known); on the UI thread.
    void progressed(const QString &caption, qint64 done, qint64 total);
    void jobStarted();
    // The running job ended: its effects ran, or it was cancelled.
    void jobFinished();

private:
    struct Task;
    void launch(const std::shared_ptr<Task> &task);
    void reap(Task *task);
    void pollProgress();

    std::vector<std::shared_ptr<Task>> m_tasks; // every thread not yet joined
    Task *m_current = nullptr;
    int m_releasesWaiting = 0; // releases whose thread starts after the current event
    QTimer *m_poll = nullptr;
    QString m_lastCaption;
    std::int64_t m_lastDone = -1;
    std::int64_t m_lastTotal = -1;
};

} // namespace qv
