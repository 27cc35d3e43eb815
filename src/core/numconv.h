#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace qv {

// Text to number as the platform reads it: blanks, sign, digits with at most one
// decimal separator, an exponent, blanks; at least one digit or the separator.
// Throws EConvertError with the text as given.
long double StrToFloat(QStringView text, QChar decimalSeparator);

// StrToFloat of the text with every `from` replaced by the separator, without the copy.
long double StrToFloatReplacing(QStringView text, QChar from, QChar decimalSeparator);

// Optional leading blanks and sign, then decimal digits or hexadecimal after "$", "x" or
// "0x"; the value must fit a signed 32-bit integer. Throws EConvertError.
std::int32_t StrToInt(QStringView text);

// Rounds to single precision as a figure is stored. Throws EOverflow when the magnitude
// does not fit a 32-bit float, EInvalidOp for a NaN.
float StoreSingle(long double value);

// a / b with the platform's errors: EZeroDivide for x / 0, EInvalidOp for 0 / 0.
long double FloatDivide(long double a, long double b);

// The general number format with 6 significant digits, half away from zero.
QString FloatToStr(long double value, QChar decimalSeparator = u',');

} // namespace qv
