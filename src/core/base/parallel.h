#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/workcontrol.h"

namespace qv {

// How many threads parallelFor uses: 0 (the start) for one per core. Results never depend on
// it; tests set it to prove so.
inline std::atomic<std::size_t> &parallelThreadSetting()
{
    static std::atomic<std::size_t> threads{0};
    return threads;
}
inline void setParallelThreads(std::size_t threads)
{
    parallelThreadSetting() = threads;
}
inline std::size_t parallelThreads()
{
    const std::size_t set = parallelThreadSetting();
    return set > 0 ? set : std::max(1u, std::thread::hardware_concurrency());
}

// The indices below n cut into blocks of `size` (the last one shorter): block b runs from
// begin(b) to end(b).
struct Blocks {
    std::size_t n = 0;
    std::size_t size = 1;
    std::size_t count() const { return (n + size - 1) / size; }
    std::size_t begin(std::size_t b) const { return b * size; }
    std::size_t end(std::size_t b) const { return std::min(n, (b + 1) * size); }
};

// How many threads parallelFor uses for n calls, the calling one included.
inline std::size_t parallelWorkers(std::size_t n)
{
    return n == 0 ? 0 : std::min(parallelThreads(), n);
}

// Calls f(worker, i) for every i below n, spread over the machine's cores; worker (below
// parallelWorkers(n)) tells which thread runs the call, so scratch space can be kept per
// worker by the caller. Each call must touch only what belongs to its i and its worker; the
// caller sees every call finished when this returns. The helpers share the caller's work
// control: a cancel stops every thread at its next check (in f or between two i), and
// WorkCancelled is thrown on the caller once all have ended.
template <typename F>
void parallelForWorkers(std::size_t n, F &&f)
{
    if (n == 0)
        return;
    const std::size_t helpers = parallelWorkers(n) - 1;
    std::atomic<std::size_t> next{0};
    WorkControl *control = currentWork();
    // The first failure of any thread stops the others and is thrown again on the caller.
    std::exception_ptr failure;
    std::mutex failureMutex;
    std::atomic<bool> failed{false};
    const auto work = [&](std::size_t worker) {
        const WorkScope scope(control);
        try {
            for (std::size_t i = next++; i < n && !failed && !(control && control->cancelRequested()); i = next++)
                f(worker, i);
        } catch (const WorkCancelled &) {
            // Thrown again on the caller below.
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t)
            threads.emplace_back(work, t + 1);
        work(0);
    }
    if (failure)
        std::rethrow_exception(failure);
    checkWork();
}

// Calls f(i) for every i below n, spread over the machine's cores, as parallelForWorkers does.
template <typename F>
void parallelFor(std::size_t n, F &&f)
{
    parallelForWorkers(n, [&](std::size_t, std::size_t i) { f(i); });
}

// Calls f(b, begin, end) for every block of the indices, spread over the cores as
// parallelFor spreads its calls.
template <typename F>
void parallelForBlocks(const Blocks &blocks, F &&f)
{
    parallelFor(blocks.count(), [&](std::size_t b) { f(b, blocks.begin(b), blocks.end(b)); });
}

} // namespace qv
