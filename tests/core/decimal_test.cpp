/*
 * Checks the reading and writing of decimals held as whole units of a hundred-millionth, so 1 is
 * 100000000, beside the number of decimals the text had. One test runs a table of accepted and
 * refused texts through the reader; the other formats units and takes shares of amounts, where the
 * rounding shows.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

} // namespace

TEST(Decimal, ReadsWhatReportsWrite)
{
    // A case without units is a text the reader must refuse; its decimals are then not compared.
    struct Case {
        const char16_t *text;
        bool groups;
        std::optional<std::int64_t> units;
        int decimals;
    };
    const Case cases[] = {
        {u"0", false, 0, 0},
        {u"-31.33", false, -3133000000, 2},
        {u"0.1", false, 10000000, 1},
        {u"1.12345678", false, 112345678, 8},
        {u"1.123456789", false, std::nullopt, 0}, // more decimals than kept
        {u"3 000.00", true, 300000000000, 2},
        {u"-1 234.56", true, -123456000000, 2},
        {u"1\u00A0234.5", true, 123450000000, 1},
        {u"3 000.00", false, std::nullopt, 0}, // blanks only where groups are allowed
        {u"1  000", true, std::nullopt, 0},
        {u"1 000 ", true, std::nullopt, 0},
        {u"1.000.00", false, std::nullopt, 0},
        {u"1,5", false, std::nullopt, 0},
        {u"", false, std::nullopt, 0},
        {u"-", false, std::nullopt, 0},
        {u"1.", false, std::nullopt, 0},
        {u".5", false, std::nullopt, 0},
        {u"92233720369", false, std::nullopt, 0}, // beyond 64 bits in units
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(S(c.text).toStdString());
        const std::optional<Decimal> d = readDecimal(S(c.text), c.groups);
        // Has to stop the test on a mismatch: if a text were wrongly accepted, the lines below
        // would dereference the empty units of the case.
        ASSERT_EQ(d.has_value(), c.units.has_value());
        if (d) {
            EXPECT_EQ(d->units, *c.units);
            EXPECT_EQ(d->decimals, c.decimals);
        }
    }
}

TEST(Decimal, WritesAndSharesRoundingHalfAwayFromZero)
{
    EXPECT_EQ(decimalText(-3133000000, 2), S(u"-31.33"));
    EXPECT_EQ(decimalText(0, 2), S(u"0.00"));
    EXPECT_EQ(decimalText(10000000, 1), S(u"0.1"));
    EXPECT_EQ(decimalText(500000, 2), S(u"0.01")); // 0.005
    EXPECT_EQ(decimalText(-500000, 2), S(u"-0.01"));
    EXPECT_EQ(decimalText(-400000, 2), S(u"0.00")); // no minus on a zero
    EXPECT_EQ(decimalText(123456000000, 0), S(u"1235"));
    // A third of -1.00 to the cent, and the shares of a whole add up to it.
    EXPECT_EQ(decimalShare(-100000000, 1, 3, 2), -33000000);
    // Second step of the split: -0.67 is left for two, and half of it, -0.335, rounds away from
    // zero to -0.34. The last share is then -0.33, and -0.33 - 0.34 - 0.33 is -1.00 again.
    EXPECT_EQ(decimalShare(-67000000, 1, 2, 2), -34000000);
    EXPECT_EQ(decimalShare(123, 7, 7, 8), 123);
    EXPECT_EQ(decimalShare(100000000000000, 3, 4, 2), 75000000000000);
}
