/*
 * Checks the conversions between text and numbers, the rounding to single precision and the
 * division that raises errors. Accepted inputs are compared with exact expected values; rejected
 * ones go through thrownMessage, which checks both the exception type and its wording. The error
 * helpers rebuild the message from the text as given, so trimming or altering the input before
 * reporting it would fail. The extended-range cases need a long double wider than double, both in
 * precision and in exponent.
 */
#include "base/errors.h"
#include "base/numconv.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Runs f and returns the message of the E it throws; any other outcome fails the test.
template <class E, class F>
std::string thrownMessage(F f)
{
    // Handlers are tried in order, so the one for E must come before the general one, which would
    // otherwise take an E derived from std::exception.
    try {
        f();
    } catch (const E &e) {
        return e.message().toStdString();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        // ADD_FAILURE records the failure and carries on, which a function returning a value
        // needs: the fatal gtest macros work only where the return type is void. The empty text
        // then fails the caller's comparison too.
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Puts one quote on each side of the text, where intError puts two; the two messages differ in
// this on purpose of the expectations and must not be merged.
std::string floatError(const char16_t *text)
{
    return "'" + QString::fromUtf16(text).toStdString() + "' is not a valid floating point value";
}

std::string intError(const char16_t *text)
{
    return "''" + QString::fromUtf16(text).toStdString() + "'' is not a valid integer value";
}

// ---------------------------------------------------------------------------- strToFloat

struct FloatCase {
    const char16_t *text;
    char16_t separator;
    long double expected;
};

// Spaces around the number are skipped, and digits may be missing on either side of the separator
// or on both, so "," and ",e5" read as zero. 12345678901234567890 lies between 2^63 and 2^64 and
// needs more than the 53 bits of a double. At the low end "-0,001e-4950" is -1e-4953, too small
// even for extended precision, and becomes zero instead of an error.
const FloatCase acceptedFloats[] = {
    {u"0", u',', 0.0L},
    {u"1,5", u',', 1.5L},
    {u"1.5", u'.', 1.5L},
    {u"-0,25", u',', -0.25L},
    {u"-0.25", u'.', -0.25L},
    {u"+7", u',', 7.0L},
    {u"  42  ", u',', 42.0L},
    {u" -1,5E-2 ", u',', -1.5E-2L},
    {u"1e3", u',', 1000.0L},
    {u"1E+3", u'.', 1000.0L},
    {u"2,5e-1", u',', 0.25L},
    {u",5", u',', 0.5L},
    {u".5", u'.', 0.5L},
    {u"5,", u',', 5.0L},
    {u"-5.", u'.', -5.0L},
    {u",", u',', 0.0L},
    {u"-,", u',', 0.0L},
    {u",e5", u',', 0.0L},
    {u"007,50", u',', 7.5L},
    {u"0,1", u',', 0.1L},
    {u"10000,01", u',', 10000.01L},
    {u"10000,00", u',', 10000.0L},
    // Exact in extended precision, not in double.
    {u"12345678901234567890", u',', 12345678901234567890.0L},
    {u"1e4000", u',', 1e4000L},
    {u"-2147483648,5", u',', -2147483648.5L},
    // Below the extended range: zero.
    {u"1e-5000", u',', 0.0L},
    {u"-0,001e-4950", u',', 0.0L},
    {u"123e-99999999999999999999999", u',', 0.0L},
};

TEST(strToFloat, AcceptedForms)
{
    for (const FloatCase &c : acceptedFloats) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString() + " with separator " + char(c.separator));
        // An exact comparison: the parsed value must equal the compiler's own long double literal
        // to the last bit. Zero is the exception, since 0 and -0 compare equal and the sign of
        // "-," goes unchecked.
        EXPECT_EQ(qv::strToFloat(text, QChar(c.separator)), c.expected);
    }
}

struct RejectCase {
    const char16_t *text;
    char16_t separator;
};

// Only the given separator counts, so "1.5" fails with a comma. Tabs and no-break spaces are not
// skipped as plain spaces are, and group spaces as in "1 000" are refused. An exponent needs
// something before it: "e5" fails although ",e5" passes. The range applies to the value as a
// whole: "-0,001e4936" is -1e4933, past the extended maximum of about 1.19e4932.
const RejectCase rejectedFloats[] = {
    {u"", u','},
    {u" ", u','},
    {u"   ", u'.'},
    {u"1.5", u','},
    {u"1,5", u'.'},
    {u"1,5,5", u','},
    {u"1.5.5", u'.'},
    {u"1e", u','},
    {u"1E+", u','},
    {u"1e-", u'.'},
    {u"e5", u','},
    {u"-e5", u','},
    {u"1 000", u','},
    {u"1 e5", u','},
    {u"--1", u','},
    {u"+-1", u','},
    {u"- 1", u','},
    {u"+", u','},
    {u"abc", u','},
    {u"1,5x", u','},
    {u"0x10", u','},
    {u"1e5,5", u','},
    {u"1e2e3", u','},
    {u"inf", u'.'},
    {u"nan", u'.'},
    {u"\t1", u','},
    {u"1\t", u','},
    {u"\u00A01", u','},
    {u"1,5\u00A0", u','},
    {u"10000.01", u','},
    {u"1 000.00", u','},
    {u"1 000,00", u','},
    {u"тест", u','},
    // Beyond the extended range.
    {u"1e5000", u','},
    {u"-0,001e4936", u','},
    {u"0,1e99999999999999999999999", u','},
};

TEST(strToFloat, RejectsOtherTextsWithTheTextAsGiven)
{
    for (const RejectCase &c : rejectedFloats) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString() + " with separator " + char(c.separator));
        // The message quotes the text untrimmed, so the three-space case must show all three
        // spaces between the quotes.
        EXPECT_EQ(thrownMessage<qv::ConversionError>([&] { qv::strToFloat(text, QChar(c.separator)); }),
                  floatError(c.text));
    }
}

// ---------------------------------------------------------------------------- strToInt

struct IntCase {
    const char16_t *text;
    std::int32_t expected;
};

// Hexadecimal digits may follow "$", "0x" or "x" in either case, and the sign stands before the
// prefix: "-$10" is -16. The magnitude of -2147483648 is one more than the largest positive value,
// so it cannot be read as a positive 32-bit number and negated afterwards.
const IntCase acceptedInts[] = {
    {u"5", 5},
    {u"0", 0},
    {u"-0", 0},
    {u"+12", 12},
    {u"   17", 17},
    {u" -3", -3},
    {u"0005", 5},
    {u"2147483647", 2147483647},
    {u"-2147483648", INT32_MIN},
    {u"$7FFFFFFF", 2147483647},
    {u"$ff", 255},
    {u"0x10", 16},
    {u"x1F", 31},
    {u"-$10", -16},
    {u"-0x10", -16},
    {u" $A", 10},
};

TEST(strToInt, AcceptedForms)
{
    for (const IntCase &c : acceptedInts) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(qv::strToInt(text), c.expected);
    }
}

// Trailing spaces are refused here, unlike in strToFloat, while leading ones pass. "$80000000" is
// 2^31 and is rejected rather than wrapped round to the negative minimum. A prefix or a sign
// without digits is no number.
const char16_t *const rejectedInts[] = {
    u"",    u" ",   u"2147483648", u"-2147483649", u"99999999999", u"$80000000", u"1.5", u"1,5",
    u"12 ", u"1 2", u"--1",        u"+-1",         u"- 1",         u"-",         u"$",   u"x",
    u"0x",  u"$G",  u"0x1G",       u"12a",         u"1e3",         u"abc",       u"\t1", u"пять",
};

TEST(strToInt, RejectsOtherTextsWithTheTextAsGiven)
{
    for (const char16_t *t : rejectedInts) {
        const QString text = QString::fromUtf16(t);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(thrownMessage<qv::ConversionError>([&] { qv::strToInt(text); }), intError(t));
    }
}

// ---------------------------------------------------------------------------- storeSingle, floatDivide

TEST(storeSingle, RoundsToTheNearestSingle)
{
    // Near 10000 neighbouring singles are 2^-10 apart, so 10000.01 lands on 10000.009765625. Above
    // 2^24 they are 2 apart: 16777219 lies midway between 16777218 and 16777220 and goes to the
    // latter, whose last mantissa bit is even.
    const struct {
        long double value;
        float expected;
    } cases[] = {
        {0.0L, 0.0f},
        {1.5L, 1.5f},
        {0.1L, 0.1f},
        {10000.01L, 10000.009765625f},
        {-84.65L, -84.65f},
        {16777217.0L, 16777216.0f}, // 2^24 + 1 ties to even
        {16777219.0L, 16777220.0f},
        {static_cast<long double>(std::numeric_limits<float>::max()), std::numeric_limits<float>::max()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(double(c.value)));
        EXPECT_EQ(qv::storeSingle(c.value), c.expected);
    }
}

TEST(storeSingle, TooLargeForASingleOverflows)
{
    // 1e4000 overflows a double as well, so the check has to be made on the long double itself,
    // before any narrowing.
    for (const char16_t *text : {u"1e40", u"-1e40", u"1e4000"}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        const long double value = qv::strToFloat(QString::fromUtf16(text), u',');
        EXPECT_EQ(thrownMessage<qv::FloatOverflow>([&] { qv::storeSingle(value); }), "Floating point overflow");
    }
}

TEST(floatDivide, DividesOrRaisesThePlatformErrors)
{
    EXPECT_EQ(qv::floatDivide(1.0L, 4.0L), 0.25L);
    EXPECT_EQ(qv::floatDivide(-3.0L, 2.0L), -1.5L);
    EXPECT_EQ(qv::floatDivide(0.0L, 5.0L), 0.0L);

    // The size of the numerator does not matter: even 1e-30 over zero is a division by zero, not
    // an invalid operation.
    for (long double numerator : {1.0L, -250.5L, 1e-30L}) {
        SCOPED_TRACE(std::to_string(double(numerator)));
        EXPECT_EQ(thrownMessage<qv::DivisionByZero>([&] { qv::floatDivide(numerator, 0.0L); }),
                  "Floating point division by zero");
    }
    // Zero over zero has its own error type, and a negative zero above the line counts as zero
    // too.
    EXPECT_EQ(thrownMessage<qv::InvalidOperation>([] { qv::floatDivide(0.0L, 0.0L); }),
              "Invalid floating point operation");
    EXPECT_EQ(thrownMessage<qv::InvalidOperation>([] { qv::floatDivide(-0.0L, 0.0L); }),
              "Invalid floating point operation");
}

// ---------------------------------------------------------------------------- floatToStr

struct FormatCase {
    // Some rows give a double literal without the L suffix; those are rounded to double first and
    // then widened, so the digits start from the double's value.
    long double value;
    const char *comma; // with the comma as separator
    const char *point; // with the point as separator
};

// Every expectation follows from: 6 significant digits, half away from zero, trailing
// zeros dropped; fixed for rounded magnitudes in [0.0001, 1000000), else scientific.
const FormatCase formats[] = {
    {0.0L, "0", "0"},
    {-0.0L, "0", "0"},
    {30.0L, "30", "30"},
    {770.0L, "770", "770"},
    {1.0L, "1", "1"},
    {2.5L, "2,5", "2.5"},
    {-2.5L, "-2,5", "-2.5"},
    {0.5L, "0,5", "0.5"},
    {12.3456789, "12,3457", "12.3457"},
    {123456.0L, "123456", "123456"},
    {123456.5L, "123457", "123457"}, // exact half, away from zero
    {100000.5L, "100001", "100001"},
    {-100000.5L, "-100001", "-100001"},
    {999999.4, "999999", "999999"},
    {999999.5L, "1E6", "1E6"}, // rounds to 1000000: scientific
    {1000000.0L, "1E6", "1E6"},
    {1234567.0L, "1,23457E6", "1.23457E6"},
    {1234565.0L, "1,23457E6", "1.23457E6"}, // exact half, away from zero
    {-1234565.0L, "-1,23457E6", "-1.23457E6"},
    {1e21L, "1E21", "1E21"},
    {1e100L, "1E100", "1E100"},
    {0.0001, "0,0001", "0.0001"},
    {0.000099999, "9,9999E-5", "9.9999E-5"},
    {0.00009999995, "0,0001", "0.0001"}, // rounds up into the fixed range
    {0.000015, "1,5E-5", "1.5E-5"},
    {-0.000015, "-1,5E-5", "-1.5E-5"},
    {0.0001220703125L, "0,00012207", "0.00012207"}, // 2^-13
    {2.015625L, "2,01563", "2.01563"},              // 129/64: exact half, away from zero
    {-2.015625L, "-2,01563", "-2.01563"},
    {1.0L / 3.0L, "0,333333", "0.333333"},
    {2.0L / 3.0L, "0,666667", "0.666667"},
    {10000.009765625L, "10000", "10000"},
};

// The choice between fixed and scientific is made after rounding to six digits. 999999.5 rounds to
// 1000000 and so prints as 1E6, while 0.00009999995 rounds up to 0.0001 and stays fixed. Exponents
// carry neither a plus sign nor leading zeros, and a negative zero loses its minus.
TEST(floatToStr, GeneralFormatWithSixDigits)
{
    for (const FormatCase &c : formats) {
        SCOPED_TRACE(c.comma);
        EXPECT_EQ(qv::floatToStr(c.value, u',').toStdString(), c.comma);
        EXPECT_EQ(qv::floatToStr(c.value, u'.').toStdString(), c.point);
    }
}

TEST(floatToStr, StoredSinglesShowTheirShortDecimal)
{
    // Adding in single precision leaves an error around the eighth digit, which six significant
    // digits hide, so the sum shows as 0,3. For the same reason 10000.01f shows as 10000.
    const float sum = 0.1f + 0.2f;
    const struct {
        float value;
        const char *expected;
    } cases[] = {
        {1015.35f, "1015,35"}, {-84.65f, "-84,65"}, {sum, "0,3"}, {10000.01f, "10000"}, {0.1f, "0,1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(qv::floatToStr(c.value, u',').toStdString(), c.expected);
    }
}

TEST(floatToStr, CommaIsTheDefaultSeparator)
{
    EXPECT_EQ(qv::floatToStr(2.5L).toStdString(), "2,5");
}

} // namespace
