/*
 * Computes a binomial coefficient by alternate multiplication and division, returning
 * kSaturatedCount once a step reaches it.
 */
#include "search/combinationspace.h"

#include <algorithm>

namespace qv {

std::uint64_t binomial(int n, int k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    k = std::min(k, n - k);
    WideCount c = 1;
    for (int i = 1; i <= k; ++i) {
        c = c * unsigned(n - k + i) / unsigned(i);
        if (c >= kSaturatedCount)
            return kSaturatedCount;
    }
    return std::uint64_t(c);
}

} // namespace qv
