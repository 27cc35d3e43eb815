/*
 * Checks how numbers, dates and times become text, both for the windows and for batch output. The
 * tests are tables of a value with its expected text, mostly in pairs that differ only in the
 * decimal separator, so one loop checks both marks. The tables share a few traps: negative zero,
 * losses that round to zero, exact halves, numbers beyond 64-bit integers, and NaN or infinity.
 * The label tests also compare against floatToStr, which ties the two modules to the same digits.
 */
#include "base/numconv.h"
#include "output/numberformat.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <limits>
#include <optional>

using namespace qv;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing std::string rather than QString lets a failed expectation print readable text and
// allows plain literals as the expected side.
std::string text(const QString &s)
{
    return s.toStdString();
}

} // namespace

// Fixed decimals as computed: the minus of a small loss stays, the separator is the caller's.
TEST(NumberFormat, FixedDecimals)
{
    // The decimals are part of each row because the rounding place moves with them: 2.5 with 0
    // decimals gives "3", while 0.00005 with 4 gives "0.0001".
    const struct {
        double value;
        int decimals;
        const char *point;
        const char *comma;
    } cases[] = {
        {0, 2, "0.00", "0,00"},
        {-0.0, 2, "0.00", "0,00"},     // a zero has no sign
        {-0.001, 2, "-0.00", "-0,00"}, // a loss has
        {1234.5, 2, "1234.50", "1234,50"},
        {-84.649, 2, "-84.65", "-84,65"},
        // Halves exactly stored round away from zero; 2.675 and 1.005 are stored just under.
        {0.125, 2, "0.13", "0,13"},
        {-0.125, 2, "-0.13", "-0,13"},
        {0.375, 2, "0.38", "0,38"},
        {2.675, 2, "2.67", "2,67"},
        {1.005, 2, "1.00", "1,00"},
        {2.5, 0, "3", "3"},
        {-2.5, 0, "-3", "-3"},
        {0.00005, 4, "0.0001", "0,0001"},
        {1e20, 2, "100000000000000000000.00", "100000000000000000000,00"},
        {-123456789.125, 2, "-123456789.13", "-123456789,13"},
        {kNan, 2, "nan", "nan"},
        {kInf, 2, "inf", "inf"},
        {-kInf, 2, "-inf", "-inf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(text(fixedText(c.value, c.decimals, DecimalMark::Point)), c.point);
        EXPECT_EQ(text(fixedText(c.value, c.decimals, DecimalMark::Comma)), c.comma);
    }
}

// Money, per cent and ratios: two decimals, and a loss that rounds to nothing reads 0.00.
TEST(NumberFormat, TwoDecimalForms)
{
    // Rounding acts on the stored double, not on the decimal as written: 2.675 is held slightly
    // below the half and gives 2.67, while 0.125 is held exactly and goes away from zero to 0.13.
    const struct {
        double value;
        const char *point;
        const char *comma;
    } cases[] = {
        {0, "0.00", "0,00"},
        {-0.0, "0.00", "0,00"},
        {-0.001, "0.00", "0,00"},
        {-0.004999, "0.00", "0,00"},
        {-0.005, "-0.01", "-0,01"}, // stored just over 0.005
        {0.005, "0.01", "0,01"},
        {0.125, "0.13", "0,13"},
        {-0.125, "-0.13", "-0,13"},
        {2.675, "2.67", "2,67"},
        {-84.649, "-84.65", "-84,65"},
        {-10.5, "-10.50", "-10,50"},
        {double(7003.001f), "7003.00", "7003,00"},
        {8381.259999999995, "8381.26", "8381,26"},
        {-0.07278306359674853, "-0.07", "-0,07"},
        {12345678.9, "12345678.90", "12345678,90"},
        {1e20, "100000000000000000000.00", "100000000000000000000,00"},
        {kNan, "nan", "nan"},
        {kInf, "inf", "inf"},
        {-kInf, "-inf", "-inf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.point);
        // The three functions must keep one common signature, since the braced list deduces a
        // single pointer type; a differing parameter in one of them stops this from compiling.
        for (const auto form : {&moneyText, &percentText, &ratioText}) {
            EXPECT_EQ(text(form(c.value, DecimalMark::Point)), c.point);
            EXPECT_EQ(text(form(c.value, DecimalMark::Comma)), c.comma);
        }
    }
}

TEST(NumberFormat, Counts)
{
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 and truncating would
    // round the sum up to 1, so this row rules that shortcut out. The 1e20 rows exceed the 64-bit
    // integer range and rule out a conversion through an integer type.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {-0.4, "0"},
        {0.49999999999999994, "0"},
        {2.5, "3"},
        {-2.5, "-3"},
        {3.5, "4"},
        {5.31, "5"},
        {-7, "-7"},
        {2147483647, "2147483647"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {kNan, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(countText(c.value)), c.text) << c.text;
}

// What the windows show: decimal comma, "$" after money, "%" after per cents, "—" for none.
TEST(NumberFormat, ValuesAsTheWindowsShowThem)
{
    // A missing value gives the bare dash with no unit, whereas a NaN amount is still a value and
    // keeps its "$".
    const struct {
        ValueKind kind;
        std::optional<double> value;
        const char *text;
        const char *batch; // kindText with a point
    } cases[] = {
        {ValueKind::Money, -84.649, "-84,65$", "-84.65"},
        {ValueKind::Money, -0.001, "0,00$", "0.00"},
        {ValueKind::Money, 10000000, "10000000,00$", "10000000.00"},
        {ValueKind::Money, kNan, "nan$", "nan"},
        {ValueKind::Ratio, 2.142857, "2,14", "2.14"},
        {ValueKind::Ratio, -0.0, "0,00", "0.00"},
        {ValueKind::Percent, 75, "75,00%", "75.00"},
        {ValueKind::Percent, -0.004, "0,00%", "0.00"},
        {ValueKind::Count, 4, "4", "4"},
        {ValueKind::Count, -2.5, "-3", "-3"},
        {ValueKind::Ratio, std::nullopt, "—", nullptr},
        {ValueKind::Count, std::nullopt, "—", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Compared as QString decoded from UTF-8, because the dash is not an ASCII character.
        EXPECT_EQ(valueText(c.kind, c.value), QString::fromUtf8(c.text));
        // Rows without a value have a null batch text, so neither the optional may be dereferenced
        // nor the pointer compared.
        if (c.value) {
            EXPECT_EQ(text(kindText(c.kind, *c.value, DecimalMark::Point)), c.batch);
        }
    }
}

// The labels' figures are floatToStr's, with either separator; amounts carry "$".
TEST(NumberFormat, LabelFigures)
{
    // Labels keep six significant digits rather than fixed decimals, so 1234.5678 shows as 1234,57
    // and 1234567 turns into 1,23457E6.
    const struct {
        long double value;
        const char *comma;
        const char *point;
    } cases[] = {
        {0, "0", "0"},
        {1234.5678L, "1234,57", "1234.57"},
        {-31.33L, "-31,33", "-31.33"},
        {2.5e-5L, "2,5E-5", "2.5E-5"},
        {1234567.0L, "1,23457E6", "1.23457E6"},
        {double(7003.001f), "7003", "7003"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN", "NAN"},
        {-std::numeric_limits<long double>::infinity(), "-INF", "-INF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.comma);
        EXPECT_EQ(text(labelFigureText(c.value)), c.comma);
        EXPECT_EQ(text(labelFigureText(c.value, DecimalMark::Point)), c.point);
        // Checks against the function itself as well as the literal, so a change to floatToStr
        // that the labels do not follow shows up here.
        EXPECT_EQ(labelFigureText(c.value, DecimalMark::Point), floatToStr(c.value, u'.'));
        EXPECT_EQ(text(labelMoneyText(c.value)), std::string(c.comma) + "$");
    }
}

// In full: the shortest text that reads back as the value, of a float as a float.
TEST(NumberFormat, FullFigures)
{
    // The argument's type decides the digits. As a float, 7003.001f needs only "7003.001" to read
    // back; widened to double, the same number needs "7003.0009765625", because far more doubles
    // lie close to it.
    EXPECT_EQ(text(fullText(0.1)), "0.1");
    EXPECT_EQ(text(fullText(8381.259999999995)), "8381.259999999995");
    EXPECT_EQ(text(fullText(7003.001f)), "7003.001");
    EXPECT_EQ(text(fullText(double(7003.001f))), "7003.0009765625");
    EXPECT_EQ(text(fullText(-0.0)), "-0");
    EXPECT_EQ(text(fullText(1e21)), "1e+21");
    EXPECT_EQ(text(fullText(-kInf)), "-inf");
    EXPECT_EQ(text(fullText(kNan)), "nan");
}

TEST(NumberFormat, Dates)
{
    // Seconds are cut off, not rounded: 09:05:59 stays 09:05. An invalid date gives an empty text.
    EXPECT_EQ(text(dateText(QDate(2018, 2, 1))), "2018.02.01");
    EXPECT_EQ(text(dateTimeText(QDateTime(QDate(2019, 12, 31), QTime(9, 5, 59)))), "2019.12.31 09:05");
    EXPECT_EQ(text(dateText(QDate())), "");
}

// One locale for the windows: decimal comma, no group separator.
TEST(NumberFormat, DisplayLocale)
{
    // Equal addresses prove that each call returns the same object rather than a fresh copy.
    EXPECT_EQ(&displayLocale(), &displayLocale());
    EXPECT_EQ(displayLocale().language(), QLocale::Russian);
    EXPECT_EQ(text(displayLocale().toString(1234567.5, 'f', 2)), "1234567,50");
    // Ten significant digits leave room for all seven of 2500000, so the 'g' format does not
    // switch to an exponent.
    EXPECT_EQ(text(displayLocale().toString(-2.5e6, 'g', 10)), "-2500000");
}
