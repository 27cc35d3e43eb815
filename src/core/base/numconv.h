#pragma once

#include <QString>
#include <QStringView>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qv {

// Text to number as the platform reads it: blanks, sign, digits with at most one
// decimal separator, an exponent, blanks; at least one digit or the separator.
// Throws ConversionError with the text as given.
long double strToFloat(QStringView text, QChar decimalSeparator);

// strToFloat of the text with every `from` replaced by the separator, without the copy.
long double strToFloatReplacing(QStringView text, QChar from, QChar decimalSeparator);

// The same without the exception: false when the text does not read.
bool readFloat(QStringView text, QChar decimalSeparator, long double &value);
bool readFloatReplacing(QStringView text, QChar from, QChar decimalSeparator, long double &value);
// The plain decimals reports write ("-123.45": a sign, digits, a point and digits, at most 18
// characters) read as readFloat reads them with either separator; false for any other text,
// which readFloat must read. Works on the bytes of a one-byte code page as well.
template <typename Text>
bool readPlainDecimal(const Text &text, long double &value);
// 10^k, exact, for k from 0 to 27.
long double exactPowerOfTen(int k);

// Optional leading blanks and sign, then decimal digits or hexadecimal after "$", "x" or
// "0x"; the value must fit a signed 32-bit integer. Throws ConversionError.
std::int32_t strToInt(QStringView text);

[[noreturn]] void throwInvalidOperation();
[[noreturn]] void throwFloatOverflow();
[[noreturn]] void throwDivisionByZero();

// Rounds to single precision as a figure is stored. Throws FloatOverflow when the magnitude
// does not fit a 32-bit float, InvalidOperation for a NaN. Inline: the replay's inner loop
// stores several figures per deal.
inline float storeSingle(long double value)
{
    if (std::isnan(value)) [[unlikely]]
        throwInvalidOperation();
    const float stored = static_cast<float>(value);
    if (std::isinf(stored)) [[unlikely]]
        throwFloatOverflow();
    return stored;
}

// a / b with the platform's errors: DivisionByZero for x / 0, InvalidOperation for 0 / 0.
inline long double floatDivide(long double a, long double b)
{
    if (b == 0) [[unlikely]] {
        if (a == 0 || std::isnan(a))
            throwInvalidOperation();
        throwDivisionByZero();
    }
    return a / b;
}

// The general number format with 6 significant digits, half away from zero.
QString floatToStr(long double value, QChar decimalSeparator = u',');

template <typename Char>
bool readPlainDecimal(const Char *p, std::size_t n, long double &value)
{
    if (n == 0 || n > 18)
        return false;
    std::size_t i = 0;
    const bool negative = p[0] == Char('-');
    if (negative)
        ++i;
    std::uint64_t mantissa = 0;
    std::size_t point = n;
    for (; i < n; ++i) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(p[i]);
        if (c - unsigned('0') <= 9u)
            mantissa = mantissa * 10 + (c - unsigned('0'));
        else if (c == '.' && point == n)
            point = i;
        else
            return false;
    }
    // Digits on both sides of a point, or none: what the general reader divides the same way.
    const std::size_t firstDigit = negative ? 1 : 0;
    if (point == firstDigit || point + 1 == n || firstDigit == n)
        return false;
    long double v = (long double)mantissa;
    if (point != n)
        v /= exactPowerOfTen(int(n - point - 1));
    value = negative ? -v : v;
    return true;
}

template <typename Text>
bool readPlainDecimal(const Text &text, long double &value)
{
    return text.withChars([&](const auto *p, std::size_t n) { return readPlainDecimal(p, n, value); });
}

} // namespace qv
