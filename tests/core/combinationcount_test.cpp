/*
 * Checks the counting of combinations with numbers of any length against known values, and the
 * 64-bit forms against the exact ones. CombinationSpace supplies totals, CombinationCount is
 * tested on its own arithmetic and digit text, and the two binomial functions are compared with
 * each other. Where a count no longer fits 64 bits, the 64-bit form has to be an empty optional
 * and never a wrapped number.
 */
#include "search/combinationcount.h"
#include "search/combinationspace.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace qv;

namespace qv {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// CombinationCount. Failures then show the decimal digits.
void PrintTo(const CombinationCount &c, std::ostream *os)
{
    *os << c.digits();
}
} // namespace qv

namespace {

// Builds a space over tests numbered from 0 to tests - 1. The required numbers count from 0 as
// well, and the sizes from and to are both included.
CombinationSpace spaceOf(int tests, std::vector<int> required, int from, int to)
{
    std::vector<int> ticked(std::size_t(tests), 0);
    std::iota(ticked.begin(), ticked.end(), 0);
    return CombinationSpace(ticked, required, from, to);
}

} // namespace

// The search's count of combinations, whole however many digits it takes.
TEST(CombinationCount, TheSpaceCountsEveryCombinationExactly)
{
    struct Case {
        int tests;
        std::vector<int> required;
        int from, to;
        std::string count;
        bool numbered; // fits 64 bits
    } cases[] = {
        {20, {}, 5, 5, "15504", true},
        {70, {}, 30, 30, "55347740058143507128", false},
        // Each size alone is past 2^64; their sum is exact too.
        {70, {}, 30, 31, "126764178842844806648", false},
        // Every subset but the empty one: 2^70 - 1.
        {70, {}, 1, 70, "1180591620717411303423", false},
        // C(68, 28): past 2^63, within 2^64.
        {70, {3, 50}, 30, 30, "9969468706125227992", true},
        {200, {}, 100, 100, "90548514656103281165404177077484163874504589675413336841320", false},
        // Sizes below the required tests hold no combination.
        {6, {0, 1, 2}, 1, 2, "0", true},
    };
    for (const Case &c : cases) {
        const CombinationSpace space = spaceOf(c.tests, c.required, c.from, c.to);
        EXPECT_EQ(space.total.digits(), c.count) << c.tests << " of " << c.from << "-" << c.to;
        // An empty space still has a 64-bit total, namely 0; only a count too large for 64 bits
        // gives no value.
        EXPECT_EQ(space.numberedTotal().has_value(), c.numbered) << c.count;
        if (c.numbered) {
            EXPECT_EQ(std::to_string(*space.numberedTotal()), c.count);
        }
        // Reads the digits back and expects the same count. fromDigits() returns an optional, and
        // an empty one equals no count, so a refused text fails here too.
        EXPECT_EQ(CombinationCount::fromDigits(c.count), space.total) << c.count;
    }
}

TEST(CombinationCount, SumsCompareAndDigitsAcrossTheLimbs)
{
    // The largest 64-bit value, 18446744073709551615; adding 1 must carry on beyond it instead of
    // wrapping to 0.
    const std::uint64_t max64 = ~std::uint64_t(0);
    const CombinationCount beyond = CombinationCount(max64) + 1;
    EXPECT_EQ(beyond.digits(), "18446744073709551616");
    EXPECT_FALSE(beyond.toUint64());
    EXPECT_EQ(CombinationCount(max64).toUint64(), max64);
    EXPECT_LT(CombinationCount(max64), beyond);
    EXPECT_GT(beyond, max64);
    // The low 32 bits of both numbers are zero, so the order has to come from the higher ones.
    EXPECT_LT(CombinationCount(std::uint64_t(1) << 32), CombinationCount(std::uint64_t(1) << 33));
    EXPECT_EQ(CombinationCount(0).digits(), "0");
    EXPECT_TRUE(CombinationCount(0).isZero());
    // Groups of nine digits inside keep their zeros.
    EXPECT_EQ(CombinationCount(1'000'000'000'000'000'007).digits(), "1000000000000000007");

    CombinationCount c = 1;
    for (int i = 0; i < 80; ++i)
        c *= 10;
    EXPECT_EQ(c.digits(), "1" + std::string(80, '0'));
    CombinationCount seventh = c;
    // divide() changes the number into its quotient and returns the remainder.
    EXPECT_EQ(seventh.divide(7), 2u); // 10 = 3 modulo 7, and 3^80 = 3^2 modulo 7 as 3^6 = 1
    std::string repeated;
    // 1/7 has the period 142857. Fourteen repeats give 84 digits, of which 10^80 / 7 needs the
    // first 80.
    for (int i = 0; i < 14; ++i)
        repeated += "142857";
    EXPECT_EQ(seventh.digits(), repeated.substr(0, 80));
    // Quotient times 7 plus the remainder 2 must restore 10^80, which checks the product and the
    // sum against the division.
    CombinationCount back = seventh;
    back *= 7;
    back += 2;
    EXPECT_EQ(back, c);

    // Texts for fromDigits() and the digits expected back, or nullopt where the text is refused.
    // Leading zeros are dropped, so "007" reads as 7, while signs, blanks, exponents and an empty
    // text are refused.
    struct Text {
        std::string text;
        std::optional<std::string> digits;
    } texts[] = {
        {"0", "0"},
        {"007", "7"},
        {"18446744073709551615", "18446744073709551615"},
        {"90548514656103281165404177077484163874504589675413336841320",
         "90548514656103281165404177077484163874504589675413336841320"},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"1e5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Text &t : texts) {
        const auto read = CombinationCount::fromDigits(t.text);
        EXPECT_EQ(read ? std::optional(read->digits()) : std::nullopt, t.digits) << "'" << t.text << "'";
    }
}

// The 64-bit binomials that number combinations agree with the exact ones while they fit
// and say so where they stop fitting.
TEST(CombinationCount, BinomialsOf64BitsStopWhereTheyNoLongerFit)
{
    // An empty exact text means that only the fit is checked. A k below 0 or above n is no error:
    // it counts 0 combinations, and that fits.
    struct Case {
        int n, k;
        std::string exact;
        bool fits;
    } cases[] = {
        {20, 5, "15504", true},
        {20, 15, "15504", true},
        {5, 0, "1", true},
        {5, 6, "0", true},
        {5, -1, "0", true},
        {67, 33, "14226520737620288370", true},
        {68, 34, "28453041475240576740", false},
        {1001, 500, "", false},
    };
    for (const Case &c : cases) {
        const CombinationCount exact = binomial(c.n, c.k);
        if (!c.exact.empty()) {
            EXPECT_EQ(exact.digits(), c.exact) << c.n << " of " << c.k;
        }
        const std::optional<std::uint64_t> small = binomial64(c.n, c.k);
        EXPECT_EQ(small.has_value(), c.fits) << c.n << " of " << c.k;
        // Compares the optionals themselves, so it covers both sides of the limit: equal values up
        // to C(67, 33), and two empty ones from C(68, 34), which is exactly twice as large.
        EXPECT_EQ(small, exact.toUint64()) << c.n << " of " << c.k;
    }
    // C(1001, 500) = C(1000, 499) + C(1000, 500).
    EXPECT_EQ(binomial(1001, 500), binomial(1000, 499) + binomial(1000, 500));
}
