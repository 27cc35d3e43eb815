#pragma once

#include "search/combinationcount.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

// The combination space: the required tests plus j of the free ones, for each size.
struct CombinationSpace {
    std::vector<std::int32_t> required;
    std::vector<std::int32_t> free;
    std::vector<std::pair<int, CombinationCount>> blocks; // (free tests chosen, combinations)
    CombinationCount total;

    CombinationSpace(const std::vector<int> &ticked, const std::vector<int> &requiredSlots, int minSize, int maxSize)
    {
        for (int s : ticked) {
            if (std::find(requiredSlots.begin(), requiredSlots.end(), s) != requiredSlots.end())
                required.push_back(s);
            else
                free.push_back(s);
        }
        for (int k = std::max(minSize, 1); k <= maxSize; ++k) {
            const int j = k - int(required.size());
            CombinationCount c = binomial(int(free.size()), j);
            if (c.isZero())
                continue;
            total += c;
            blocks.emplace_back(j, std::move(c));
        }
    }

    // The total when the combinations can be numbered by 64-bit indices, as unrank takes
    // them; none when they are more. An exhaustive search only runs when the total is within
    // its budget, a 64-bit number, so its space is always numbered.
    std::optional<std::uint64_t> numberedTotal() const { return total.toUint64(); }

    // The free tests of combination index (lexicographic within each size, sizes ascending)
    // as positions in free. Only over a numbered space: every count it takes is then at most
    // the total, so fits 64 bits; the value() calls check it.
    void unrank(std::uint64_t index, std::vector<int> &pick) const
    {
        for (const auto &[j, blockCount] : blocks) {
            const std::uint64_t count = blockCount.toUint64().value();
            if (index >= count) {
                index -= count;
                continue;
            }
            pick.clear();
            const int n = int(free.size());
            int next = 0;
            for (int left = j; left > 0; --left) {
                for (;; ++next) {
                    const std::uint64_t rest = binomial64(n - next - 1, left - 1).value();
                    if (index < rest)
                        break;
                    index -= rest;
                }
                pick.push_back(next++);
            }
            return;
        }
    }

    // The next combination of the same size in lexicographic order; false after the last.
    bool advance(std::vector<int> &pick) const
    {
        const int n = int(free.size());
        const int j = int(pick.size());
        int i = j - 1;
        while (i >= 0 && pick[std::size_t(i)] == n - j + i)
            --i;
        if (i < 0)
            return false;
        ++pick[std::size_t(i)];
        for (int t = i + 1; t < j; ++t)
            pick[std::size_t(t)] = pick[std::size_t(t - 1)] + 1;
        return true;
    }

    void combo(const std::vector<int> &pick, std::vector<std::int32_t> &out) const
    {
        out = required;
        for (int p : pick)
            out.push_back(free[std::size_t(p)]);
        std::sort(out.begin(), out.end());
    }
};

} // namespace qv
