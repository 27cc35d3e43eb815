#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv {

// The allocator of the columns that hold one value per deal (a million deals make tens of
// megabytes). A block of several megabytes is asked for in large pages where the system lends
// them: a page fault costs microseconds on a virtual machine, and a large page takes one
// fault for what 512 small ones would. Elements are not zeroed when a column is sized: every
// column is written in full before it is read, so each page is touched once.
template <class T>
struct BigAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = BigAllocator<U>;
    };
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U> &)
    {
    }

    static constexpr std::size_t kLargePage = std::size_t(2) << 20;
    static constexpr std::size_t kLargeFrom = kLargePage;

    T *allocate(std::size_t n)
    {
#if defined(__linux__)
        if (const std::size_t bytes = n * sizeof(T); bytes >= kLargeFrom) {
            const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
            void *p = std::aligned_alloc(kLargePage, rounded);
            if (!p)
                throw std::bad_alloc();
            madvise(p, rounded, MADV_HUGEPAGE);
            return static_cast<T *>(p);
        }
#endif
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T *p, std::size_t n)
    {
#if defined(__linux__)
        if (n * sizeof(T) >= kLargeFrom) {
            std::free(p);
            return;
        }
#endif
        std::allocator<T>().deallocate(p, n);
    }

    template <class U>
    void construct(U *p)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    friend bool operator==(const BigAllocator &, const BigAllocator<U> &)
    {
        return true;
    }
};

// A column of one value per deal. Sized without zeroing: write before reading.
template <class T>
using Column = std::vector<T, BigAllocator<T>>;

} // namespace qv
