/*
 * Does exact unsigned arithmetic on numbers of any size, kept as 32-bit limbs, and builds
 * binomials on it. Sums and products run from the lowest limb up, carrying the upper half of a
 * 64-bit step; division runs from the top down, carrying the remainder. Each operation has to
 * leave no zero limb on top, because isZero, toUint64 and the comparison go by the number of
 * limbs.
 */
#include "search/combinationcount.h"

#include <algorithm>
#include <limits>

namespace qv {

CombinationCount::CombinationCount(std::uint64_t n)
{
    // Zero adds no limb, and a number from 2^32 on takes two.
    for (; n != 0; n >>= 32)
        m_limbs.push_back(std::uint32_t(n));
}

std::optional<CombinationCount> CombinationCount::fromDigits(std::string_view digits)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Nine digits at a time: 10^9 fits a limb.
    CombinationCount n;
    for (std::size_t at = 0; at < digits.size(); at += 9) {
        const std::string_view part = digits.substr(at, 9);
        std::uint32_t scale = 1;
        std::uint32_t value = 0;
        for (char c : part) {
            scale *= 10;
            value = value * 10 + std::uint32_t(c - '0');
        }
        // Makes room for this part's digits, fewer than nine in a short last part: "1234567890"
        // gives 123456789, then times 10 plus 0.
        n *= scale;
        n += value;
    }
    return n;
}

CombinationCount &CombinationCount::operator+=(const CombinationCount &other)
{
    if (m_limbs.size() < other.m_limbs.size())
        m_limbs.resize(other.m_limbs.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < m_limbs.size(); ++i) {
        carry += std::uint64_t(m_limbs[i]) + (i < other.m_limbs.size() ? other.m_limbs[i] : 0);
        m_limbs[i] = std::uint32_t(carry);
        carry >>= 32;
    }
    if (carry != 0)
        m_limbs.push_back(std::uint32_t(carry));
    return *this;
}

CombinationCount &CombinationCount::operator*=(std::uint32_t factor)
{
    // Multiplying through would leave zero limbs behind, and isZero would then be false.
    if (factor == 0) {
        m_limbs.clear();
        return *this;
    }
    std::uint64_t carry = 0;
    for (std::uint32_t &limb : m_limbs) {
        // At most (2^32 - 1)^2 + 2^32 - 1, so the sum stays below 2^64.
        carry += std::uint64_t(limb) * factor;
        limb = std::uint32_t(carry);
        carry >>= 32;
    }
    if (carry != 0)
        m_limbs.push_back(std::uint32_t(carry));
    return *this;
}

std::uint32_t CombinationCount::divide(std::uint32_t divisor)
{
    std::uint64_t rest = 0;
    for (std::size_t i = m_limbs.size(); i-- > 0;) {
        // The remainder brought down is below divisor, so each quotient digit fits one limb.
        rest = rest << 32 | m_limbs[i];
        m_limbs[i] = std::uint32_t(rest / divisor);
        rest %= divisor;
    }
    // The quotient may need fewer limbs: 2^32 / 2 leaves 2^31 with a zero above it.
    while (!m_limbs.empty() && m_limbs.back() == 0)
        m_limbs.pop_back();
    return std::uint32_t(rest);
}

std::optional<std::uint64_t> CombinationCount::toUint64() const
{
    if (m_limbs.size() > 2)
        return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = m_limbs.size(); i-- > 0;)
        n = n << 32 | m_limbs[i];
    return n;
}

std::string CombinationCount::digits() const
{
    if (isZero())
        return "0";
    // Nine digits at a time from the bottom, each group but the top one zero-padded.
    std::vector<std::uint32_t> groups;
    CombinationCount rest = *this;
    while (!rest.isZero())
        groups.push_back(rest.divide(1'000'000'000));
    std::string text = std::to_string(groups.back());
    // The padding keeps inner zeros: 5000000007 splits into 7 and 5, and reads "5" then
    // "000000007".
    for (std::size_t g = groups.size() - 1; g-- > 0;) {
        const std::string group = std::to_string(groups[g]);
        text.append(9 - group.size(), '0');
        text += group;
    }
    return text;
}

std::strong_ordering operator<=>(const CombinationCount &a, const CombinationCount &b)
{
    // With no zero limbs on top, the number with more limbs is the larger.
    if (a.m_limbs.size() != b.m_limbs.size())
        return a.m_limbs.size() <=> b.m_limbs.size();
    for (std::size_t i = a.m_limbs.size(); i-- > 0;)
        if (a.m_limbs[i] != b.m_limbs[i])
            return a.m_limbs[i] <=> b.m_limbs[i];
    return std::strong_ordering::equal;
}

CombinationCount binomial(int n, int k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    // C(n, k) equals C(n, n - k), so C(200, 198) takes 2 steps, not 198.
    k = std::min(k, n - k);
    // After step i it holds C(n - k + i, i), a whole number: each division is exact.
    CombinationCount c = 1;
    for (int i = 1; i <= k; ++i) {
        c *= std::uint32_t(n - k + i);
        c.divide(std::uint32_t(i));
    }
    return c;
}

std::optional<std::uint64_t> binomial64(int n, int k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    k = std::min(k, n - k);
    // C(n - k + i, i) grows with i (n - k >= k >= i), so once a step passes 64 bits the
    // result does too; below that, a step times a factor under 2^31 fits 128 bits.
    __extension__ typedef unsigned __int128 Wide;
    Wide c = 1;
    for (int i = 1; i <= k; ++i) {
        // Multiplies before dividing to stay exact: for C(5, 2), c goes 1, 4, 10.
        c = c * unsigned(n - k + i) / unsigned(i);
        if (c > std::numeric_limits<std::uint64_t>::max())
            return std::nullopt;
    }
    return std::uint64_t(c);
}

} // namespace qv
