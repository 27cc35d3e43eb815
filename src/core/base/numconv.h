#pragma once

#include <QString>
#include <QStringView>
#include <cmath>
#include <cstdint>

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

} // namespace qv
