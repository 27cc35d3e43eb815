#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace qv {

// Text to number as the platform reads it: blanks, sign, digits with at most one
// decimal separator, an exponent, blanks; at least one digit or the separator.
// Throws ConversionError with the text as given.
long double strToFloat(QStringView text, QChar decimalSeparator);

// strToFloat of the text with every `from` replaced by the separator, without the copy.
long double strToFloatReplacing(QStringView text, QChar from, QChar decimalSeparator);

// Optional leading blanks and sign, then decimal digits or hexadecimal after "$", "x" or
// "0x"; the value must fit a signed 32-bit integer. Throws ConversionError.
std::int32_t strToInt(QStringView text);

// Rounds to single precision as a figure is stored. Throws FloatOverflow when the magnitude
// does not fit a 32-bit float, InvalidOperation for a NaN.
float storeSingle(long double value);

// a / b with the platform's errors: DivisionByZero for x / 0, InvalidOperation for 0 / 0.
long double floatDivide(long double a, long double b);

// The general number format with 6 significant digits, half away from zero.
QString floatToStr(long double value, QChar decimalSeparator = u',');

} // namespace qv
