/*
 * Reads, writes and shares out amounts held as 64-bit counts of 10^-8. Text becomes units plus the
 * number of decimals written; the way back rounds to the decimals asked for and fills a buffer
 * from its end. Rounding goes through one helper on 128-bit values, so writing and sharing treat
 * halves alike.
 */
#include "base/decimal.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace qv {

namespace {

// Products of two amounts need more than 64 bits.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 WideUnsigned;

constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// value / step rounded half away from zero, times step.
Wide roundTo(Wide value, Wide step)
{
    // Division truncates toward zero and the remainder takes the value's sign, so halves move
    // outward: with step 100, 150 becomes 200 and -150 becomes -200. The step must be positive.
    const Wide q = value / step;
    const Wide r = value % step;
    const Wide twice = (r < 0 ? -r : r) * 2;
    if (twice >= step)
        return (q + (value < 0 ? -1 : 1)) * step;
    return q * step;
}

} // namespace

std::optional<Decimal> readDecimal(QStringView text, bool groupBlanks)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const bool negative = n > 0 && text[0] == u'-';
    if (negative)
        ++i;
    Wide units = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    bool lastBlank = false;
    constexpr Wide kLimit = std::numeric_limits<std::int64_t>::max();
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (point) {
                if (++decimals > Decimal::kPlaces)
                    return std::nullopt;
                // The first decimal adds its digit times 10^7, the eighth its digit times 1.
                units += Wide(c - u'0') * kPow10[Decimal::kPlaces - decimals];
            } else {
                units = units * 10 + Wide(c - u'0') * Decimal::kOne;
            }
            // Checked after each digit, so the 128-bit sum cannot overflow however long the text
            // is.
            if (units > kLimit)
                return std::nullopt;
            ++digits;
            lastBlank = false;
        } else if (c == u'.' && !point && !lastBlank && digits > 0) {
            point = true;
        } else if (groupBlanks && !point && digits > 0 && !lastBlank && (c == u' ' || c == u'\u00A0')) {
            lastBlank = true;
        } else {
            return std::nullopt;
        }
    }
    // Turns away "-", "12 " and "12.", which end where a digit is due.
    if (digits == 0 || lastBlank || (point && decimals == 0))
        return std::nullopt;
    return Decimal{std::int64_t(negative ? -units : units), decimals};
}

QString decimalText(std::int64_t units, int decimals)
{
    DecimalBuffer buffer;
    // The view points into the local buffer, so it is copied out before that goes away.
    return decimalText(units, decimals, buffer).toString();
}

QStringView decimalText(std::int64_t units, int decimals, DecimalBuffer &buffer)
{
    decimals = std::clamp(decimals, 0, Decimal::kPlaces);
    const Wide rounded = roundTo(units, kPow10[Decimal::kPlaces - decimals]);
    // The sign is taken after rounding, so -0.001 with two decimals reads "0.00".
    const bool negative = rounded < 0;
    const WideUnsigned magnitude = negative ? -rounded : rounded;
    auto whole = std::uint64_t(magnitude / Decimal::kOne);
    auto fraction = std::uint64_t(magnitude % Decimal::kOne) / std::uint64_t(kPow10[Decimal::kPlaces - decimals]);
    // Written backwards: this runs for every deal of a report.
    char16_t *end = buffer.data() + buffer.size();
    char16_t *p = end;
    for (int d = 0; d < decimals; ++d) {
        *--p = char16_t(u'0' + fraction % 10);
        fraction /= 10;
    }
    if (decimals > 0)
        *--p = u'.';
    do {
        *--p = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative)
        *--p = u'-';
    return QStringView(p, end - p);
}

std::int64_t decimalShare(std::int64_t amount, std::int64_t part, std::int64_t whole, int decimals)
{
    decimals = std::clamp(decimals, 0, Decimal::kPlaces);
    // Scaling the step by whole makes the later division exact: 100 * 1 / 3 at two decimals comes
    // to 33.33.
    const Wide step = Wide(kPow10[Decimal::kPlaces - decimals]) * whole;
    // amount * part / whole rounded to a multiple of 10^(8 - decimals), in one division.
    const Wide scaled = roundTo(Wide(amount) * part, step);
    return std::int64_t(scaled / whole);
}

} // namespace qv
