#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A number of combinations, exact whatever its size: choosing 30 of 70 tests already gives
// more than 2^64 ways, 100 of 200 a number of 59 digits. Unsigned, with what binomials and
// their sums need.
class CombinationCount {
public:
    CombinationCount() = default;
    // Implicit, so a count compares with and adds plain 64-bit numbers (a budget, an index).
    CombinationCount(std::uint64_t n);

    // The count of a text of decimal digits only; none for any other text (or an empty one).
    static std::optional<CombinationCount> fromDigits(std::string_view digits);

    CombinationCount &operator+=(const CombinationCount &other);
    CombinationCount &operator*=(std::uint32_t factor);
    // Divides by a number above 0, rounding down; returns the remainder.
    std::uint32_t divide(std::uint32_t divisor);

    bool isZero() const { return m_limbs.empty(); }
    // The count when it fits in 64 bits.
    std::optional<std::uint64_t> toUint64() const;
    // Its decimal digits, "0" for none.
    std::string digits() const;

    friend CombinationCount operator+(CombinationCount a, const CombinationCount &b) { return a += b; }
    friend bool operator==(const CombinationCount &, const CombinationCount &) = default;
    friend std::strong_ordering operator<=>(const CombinationCount &a, const CombinationCount &b);

private:
    // Base 2^32, least significant first, no zero limb at the top: zero is empty.
    std::vector<std::uint32_t> m_limbs;
};

// The number of ways to choose k of n, exactly (0 when k is not within 0..n).
CombinationCount binomial(int n, int k);

// The same while it fits in 64 bits, none beyond: for numbering combinations.
std::optional<std::uint64_t> binomial64(int n, int k);

} // namespace qv
