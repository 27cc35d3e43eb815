#pragma once

#include "base/parallel.h"

#include <cstddef>

// The number of threads work is spread over, for as long as the object lives; then the default.
class ParallelThreads {
public:
    explicit ParallelThreads(std::size_t n) { qv::setParallelThreads(n); }
    ~ParallelThreads() { qv::setParallelThreads(0); }
    ParallelThreads(const ParallelThreads &) = delete;
    ParallelThreads &operator=(const ParallelThreads &) = delete;
};
