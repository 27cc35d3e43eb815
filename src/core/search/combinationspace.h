#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

// Counts of combinations need 128 bits on the way.
__extension__ typedef unsigned __int128 WideCount;
inline constexpr std::uint64_t kSaturatedCount = std::uint64_t(1) << 63;

// The number of ways to choose k of n, saturated at 2^63.
std::uint64_t binomial(int n, int k);

// The combination space: the required tests plus j of the free ones, for each size.
struct CombinationSpace {
    std::vector<std::int32_t> required;
    std::vector<std::int32_t> free;
    std::vector<std::pair<int, std::uint64_t>> blocks; // (free tests chosen, combinations)
    std::uint64_t total = 0;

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
            const std::uint64_t c = binomial(int(free.size()), j);
            if (c == 0)
                continue;
            blocks.emplace_back(j, c);
            total = std::min(kSaturatedCount, total + c);
        }
    }

    // The free tests of combination index (lexicographic within each size, sizes ascending)
    // as positions in free.
    void unrank(std::uint64_t index, std::vector<int> &pick) const
    {
        for (const auto &[j, count] : blocks) {
            if (index >= count) {
                index -= count;
                continue;
            }
            pick.clear();
            const int n = int(free.size());
            int next = 0;
            for (int left = j; left > 0; --left) {
                for (;; ++next) {
                    const std::uint64_t rest = binomial(n - next - 1, left - 1);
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
