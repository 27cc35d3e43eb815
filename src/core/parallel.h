#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "workcontrol.h"

namespace qv {

// Calls f(i) for every i below n, spread over the machine's cores. Each call must touch only
// what belongs to its i; the caller sees every call finished when this returns. A cancel of
// the caller's work stops handing out further i and throws WorkCancelled once all have ended.
template <typename F>
void parallelFor(std::size_t n, F &&f)
{
    if (n == 0)
        return;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min(cores, n) - 1;
    std::atomic<std::size_t> next{0};
    const WorkControl *control = currentWork();
    const auto work = [&] {
        for (std::size_t i = next++; i < n && !(control && control->cancelRequested()); i = next++)
            f(i);
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t)
            threads.emplace_back(work);
        work();
    }
    checkWork();
}

} // namespace qv
