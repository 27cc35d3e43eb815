#pragma once

#include <cstdint>

namespace qv {

// What the work does now; the windows name it.
enum class WorkPhase { Reading, Sorting, Replaying, Grouping, Charting, Preparing, Searching, Analysing, Writing };

// How long-running work learns that it should stop, and tells how far it got. The windows run the
// core's long computations on a worker thread that installs a control (WorkScope); the core
// calls the functions below at points of its loops. Without a control they cost one
// thread-local read and do nothing, so the batch and the tests run unchanged.
class WorkControl {
public:
    virtual ~WorkControl() = default;
    // Safe to call from any thread the work uses.
    virtual bool cancelRequested() const = 0;
    // A new phase of the work, with its count of steps (0: not countable).
    virtual void phase(WorkPhase phase, std::int64_t total) = 0;
    virtual void progress(std::int64_t done) = 0;
};

// Thrown at a check point once a cancel was asked for; never a PlatformError, so no
// command shows it as an error.
struct WorkCancelled {};

// Installs a control for the work on the calling thread.
class WorkScope {
public:
    explicit WorkScope(WorkControl *control);
    ~WorkScope();
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    WorkControl *m_previous;
};

// The control of the work on this thread, if any; helper threads of that work take it along
// to check cancelRequested().
WorkControl *currentWork();

// Throws WorkCancelled when the work on this thread is to stop.
void checkWork();
// Starts a phase of the work on this thread, then checks.
void workPhase(WorkPhase phase, std::int64_t total = 0);
// Records how far the phase got, then checks. Meant to be called every few thousand steps.
void workProgress(std::int64_t done);
// The check points inside loops: a call every kStride steps keeps a cancel prompt and the
// cost nil.
inline constexpr std::int64_t kWorkStride = 4096;
inline void workStep(std::int64_t i)
{
    if (i % kWorkStride == 0)
        workProgress(i);
}
// The same for loops whose count jumps: a check each time it has passed another stride.
class WorkStride {
public:
    void operator()(std::int64_t done)
    {
        if (done >= m_next) {
            workProgress(done);
            m_next = done + kWorkStride;
        }
    }

private:
    std::int64_t m_next = 0;
};

} // namespace qv
