/*
 * Converts between text and numbers: floats, 32-bit integers and a six-digit text form. The float
 * readers share one parser, which rewrites the text into a plain C form, then either divides two
 * exact values or hands the form to readExtendedFloat. The throwing float readers and the bool
 * ones differ in how they report a failure, not in what they accept. Writing takes its digits from
 * snprintf and does its own rounding and layout.
 */
#include "base/numconv.h"

#include "base/errors.h"
#include "base/platform/platform.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace qv {

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

namespace {

// Powers of ten that an extended float holds exactly (5^27 < 2^64).
constexpr int kExactPowers = 28;
const long double *exactPowersOfTen()
{
    static const auto table = [] {
        std::array<long double, kExactPowers> t{};
        long double p = 1;
        // The running product stays exact through 10^27; the 10^28 left in p at the end is not
        // stored.
        for (int k = 0; k < kExactPowers; ++k, p *= 10)
            t[std::size_t(k)] = p;
        return t;
    }();
    return table.data();
}

} // namespace

long double exactPowerOfTen(int k)
{
    return exactPowersOfTen()[k];
}

namespace {

// Reads text with either separator character standing for the decimal separator.
bool parseFloat(QStringView text, QChar decimalSeparator, QChar alsoSeparator, long double &result)
{
    const auto fail = [] { return false; };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;

    // Rebuilt in the C form for from_chars, which knows no locale.
    std::string buf;
    buf.reserve(std::size_t(n) + 4);
    const auto put = [&](char c) { buf.push_back(c); };

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool sawDigitOrSeparator = false;
    bool sawMantissaDigit = false;
    bool sawSeparator = false;
    // Leading zeros carry nothing and would only fill the buffer.
    while (i < n && text[i] == u'0' && i + 1 < n && isDigit(text[i + 1].unicode())) {
        // The last digit before a separator or the end is kept: "007" goes on as "7", "00.5" as
        // "0.5".
        ++i;
        sawDigitOrSeparator = true;
    }
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (isDigit(c)) {
            put(char(c));
            sawDigitOrSeparator = sawMantissaDigit = true;
        } else if ((text[i] == decimalSeparator || text[i] == alsoSeparator) && !sawSeparator) {
            // ".5" is rebuilt as "0.5"; further down "5." becomes "5.0" and a lone separator
            // "0.0", which reads as zero.
            if (!sawMantissaDigit)
                put('0');
            put('.');
            sawSeparator = sawDigitOrSeparator = true;
        } else {
            break;
        }
    }
    // Stops empty text, blanks alone and a sign without a number, also "- 5", where a blank
    // follows the sign.
    if (!sawDigitOrSeparator)
        return fail();
    if (!sawMantissaDigit && !sawSeparator)
        put('0');
    if (sawSeparator && buf.back() == '.')
        put('0');

    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        put('e');
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            put(char(text[i].unicode()));
            ++i;
        }
        bool expDigit = false;
        while (i < n && isDigit(text[i].unicode())) {
            put(char(text[i].unicode()));
            ++i;
            expDigit = true;
        }
        // An "e" needs at least one digit behind it: "1e" and "1e+" fail.
        if (!expDigit)
            return fail();
    }
    while (i < n && text[i] == u' ')
        ++i;
    // Whatever is left besides blanks fails the text, such as a second separator.
    if (i != n)
        return fail();

    // Plain decimals, nearly every number in a report, divide two exact values: one rounding,
    // as the general reader gives.
    if (buf.size() <= 20 && buf.find('e') == std::string::npos) {
        // For "123.45" mantissa becomes 12345 and fraction 2, giving 12345 / 100. A fraction of -1
        // means no separator was met.
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fraction = -1;
        for (const char c : buf) {
            if (c == '.') {
                fraction = 0;
                continue;
            }
            mantissa = mantissa * 10 + std::uint64_t(c - '0');
            ++digits;
            if (fraction >= 0)
                ++fraction;
        }
        // Nineteen digits fit 64 bits, as 10^19 is below 2^64. Twenty may wrap the mantissa, and
        // this test then drops it in favour of the general reader.
        if (digits <= 19 && fraction < kExactPowers) {
            long double value = (long double)mantissa;
            if (fraction > 0)
                value /= exactPowersOfTen()[fraction];
            result = negative ? -value : value;
            return true;
        }
    }

    long double value = 0;
    if (!readExtendedFloat(buf, value))
        return fail();
    // buf carries no sign for the number itself, so it is applied here.
    result = negative ? -value : value;
    return true;
}

} // namespace

long double strToFloat(QStringView text, QChar decimalSeparator)
{
    long double value = 0;
    // Passing the separator twice leaves no alternative character.
    if (!parseFloat(text, decimalSeparator, decimalSeparator, value))
        throw ConversionError::invalidFloat(text.toString());
    return value;
}

// Either character may stand as the separator, but one in total: with "." and ",", the text
// "1.2,3" fails. The replaced copy is made for the error message alone.
long double strToFloatReplacing(QStringView text, QChar from, QChar decimalSeparator)
{
    long double value = 0;
    if (!parseFloat(text, decimalSeparator, from, value))
        throw ConversionError::invalidFloat(text.toString().replace(from, decimalSeparator));
    return value;
}

bool readFloat(QStringView text, QChar decimalSeparator, long double &value)
{
    return parseFloat(text, decimalSeparator, decimalSeparator, value);
}

bool readFloatReplacing(QStringView text, QChar from, QChar decimalSeparator, long double &value)
{
    return parseFloat(text, decimalSeparator, from, value);
}

// The sign comes before the hexadecimal prefix, so "-$10" reads as -16. Blanks are skipped at the
// front but not at the end: "12 " throws.
std::int32_t strToInt(QStringView text)
{
    const auto fail = [&] { return ConversionError::invalidInteger(text.toString()); };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Reached by an empty text, or when nothing follows the sign or prefix.
    if (i == n)
        throw fail();
    // The negative side reaches one further: "-2147483648" reads, "2147483648" throws, and so does
    // "$FFFFFFFF".
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int d = base == 16 ? hexValue(text[i].unicode())
                                 : (isDigit(text[i].unicode()) ? text[i].unicode() - u'0' : -1);
        if (d < 0)
            throw fail();
        value = value * base + d;
        // Testing at each digit keeps the 64-bit value from overflowing on long text.
        if (value > limit)
            throw fail();
    }
    return std::int32_t(negative ? -value : value);
}

void throwInvalidOperation()
{
    throw InvalidOperation();
}

void throwFloatOverflow()
{
    throw FloatOverflow();
}

void throwDivisionByZero()
{
    throw DivisionByZero();
}

QString floatToStr(long double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Catches negative zero as well, which is written without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // Enough digits that the seventh is exact for any extended value; the rounding is ours.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.39Le", std::fabs(value));
    char digits[8];
    digits[0] = buf[0];
    // buf[1] is the decimal separator, hence the shift by one. Six digits are kept and the seventh
    // decides the rounding.
    for (int k = 1; k < 7; ++k)
        digits[k] = buf[k + 1];
    int exponent = std::atoi(std::strchr(buf, 'e') + 1);

    int kept[6];
    for (int k = 0; k < 6; ++k)
        kept[k] = digits[k] - '0';
    if (digits[6] >= '5') {
        int k = 5;
        while (k >= 0 && kept[k] == 9)
            kept[k--] = 0;
        // The carry ran through all six digits: 999999.5 becomes 1 followed by zeros with the
        // exponent raised from 5 to 6, and comes out as "1E6".
        if (k < 0) {
            kept[0] = 1;
            ++exponent;
        } else {
            ++kept[k];
        }
    }
    // Trailing zeros go, but one digit stays.
    int count = 6;
    while (count > 1 && kept[count - 1] == 0)
        --count;

    QString out;
    if (value < 0)
        out += u'-';
    // The exponent after rounding picks the layout: 0.0001 and 999999 are still written plainly,
    // 0.00001 as "1E-5".
    if (exponent >= -4 && exponent <= 5) {
        if (exponent < 0) {
            out += u'0';
            out += decimalSeparator;
            out += QString(-exponent - 1, u'0');
            for (int k = 0; k < count; ++k)
                out += QChar(u'0' + kept[k]);
        } else {
            // Places past the kept digits are filled with zeros: 1500 keeps 1 and 5 and still gets
            // four digits.
            for (int k = 0; k <= exponent; ++k)
                out += QChar(u'0' + (k < count ? kept[k] : 0));
            if (count > exponent + 1) {
                out += decimalSeparator;
                for (int k = exponent + 1; k < count; ++k)
                    out += QChar(u'0' + kept[k]);
            }
        }
    } else {
        out += QChar(u'0' + kept[0]);
        if (count > 1) {
            out += decimalSeparator;
            for (int k = 1; k < count; ++k)
                out += QChar(u'0' + kept[k]);
        }
        out += u'E';
        out += QString::number(exponent);
    }
    return out;
}

} // namespace qv
