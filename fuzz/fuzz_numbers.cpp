// Number texts to values and values to texts: strToFloat with both separators, strToInt,
// storeSingle and floatToStr, against the conversion rules restated here.

#include "base/errors.h"
#include "base/numconv.h"
#include "reporttexts.h"

#include <QString>
#include <QStringView>

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace qv;

[[noreturn]] void fail(const char *what, const QString &input, const QString &detail)
{
    std::fprintf(stderr, "\n%s\n  input: %s\n  %s\n", what, input.toUtf8().toPercentEncoding(" ,.$+-").constData(),
                 detail.toUtf8().constData());
    std::abort();
}

QString ld(long double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return QString::fromLatin1(buf);
}

bool digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The text-to-number grammar, rebuilt as a C number: blanks, sign, digits with at most one
// separator (one digit or the separator at least), an exponent, blanks. Empty: no number.
std::string floatGrammar(QStringView t, QChar sep)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    std::string c;
    while (i < n && t[i] == u' ')
        ++i;
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        c += char(t[i++].unicode());
    c += '0';
    bool any = false;
    bool sepSeen = false;
    for (; i < n; ++i) {
        if (digit(t[i]))
            c += char(t[i].unicode());
        else if (t[i] == sep && !sepSeen)
            c += '.', sepSeen = true;
        else
            break;
        any = true;
    }
    if (!any)
        return {};
    c += sepSeen ? "0" : "";
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        c += 'e';
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            c += char(t[i++].unicode());
        bool expDigit = false;
        while (i < n && digit(t[i]))
            c += char(t[i++].unicode()), expDigit = true;
        if (!expDigit)
            return {};
    }
    while (i < n && t[i] == u' ')
        ++i;
    return i == n ? c : std::string();
}

void checkStrToFloat(QStringView text, QChar sep)
{
    const std::string c = floatGrammar(text, sep);
    const QString message = QStringLiteral("'%1' is not a valid floating point value").arg(text);
    long double got = 0;
    bool thrown = false;
    try {
        got = strToFloat(text, sep);
    } catch (const ConversionError &e) {
        thrown = true;
        if (e.message() != message)
            fail("strToFloat: message", text.toString(), e.message());
    }
    if (c.empty()) {
        if (!thrown)
            fail("strToFloat accepts a text outside the grammar", text.toString(), ld(got));
        return;
    }
    errno = 0;
    const long double want = std::strtold(c.c_str(), nullptr);
    const bool overflow = errno == ERANGE && std::isinf(want);
    const bool underflow = errno == ERANGE && !overflow;
    if (overflow) {
        // Beyond the extended range there is no value to give.
        if (!thrown)
            fail("strToFloat: a value beyond the extended range reads as a number", text.toString(),
                 QStringLiteral("got %1").arg(ld(got)));
        return;
    }
    if (thrown)
        fail("strToFloat rejects a number", text.toString(), QString::fromStdString(c));
    // Below the extended range the value reads as zero.
    if (got != want && !(underflow && got == 0))
        fail("strToFloat: value", text.toString(), QStringLiteral("got %1 want %2").arg(ld(got), ld(want)));
}

// Reading a report's number with its points taken as commas, without the copy, is reading
// the copy: the same value or the same error.
void checkReplacing(QStringView text)
{
    const QString copy = replaceChar(text.toString(), u'.', u',');
    QString want;
    QString got;
    try {
        want = ld(strToFloat(copy, u','));
    } catch (const ConversionError &e) {
        want = e.message();
    }
    try {
        got = ld(strToFloatReplacing(text, u'.', u','));
    } catch (const ConversionError &e) {
        got = e.message();
    }
    if (got != want)
        fail("strToFloatReplacing differs from strToFloat of the replaced text", text.toString(),
             QStringLiteral("got %1 want %2").arg(got, want));
}

void checkStrToInt(QStringView text)
{
    // Reference: blanks, sign, then "$", "x", "X", "0x" or "0X" and hex digits, or decimal
    // digits; the value must fit a signed 32-bit integer.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        base = 16, ++i;
    else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        base = 16, i += 2;
    bool valid = i < n;
    long double magnitude = 0;
    for (; i < n && valid; ++i) {
        const int d = QChar(text[i]).digitValue();
        const char16_t u = text[i].unicode();
        int v = -1;
        if (u < 128 && d >= 0)
            v = d;
        else if (base == 16 && u >= u'a' && u <= u'f')
            v = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            v = u - u'A' + 10;
        valid = v >= 0 && v < base;
        magnitude = std::min(magnitude * base + v, 1e30L);
    }
    const long double value = negative ? -magnitude : magnitude;
    valid = valid && value >= -2147483648.0L && value <= 2147483647.0L;

    const QString message = QStringLiteral("''%1'' is not a valid integer value").arg(text);
    try {
        const std::int32_t got = strToInt(text);
        if (!valid)
            fail("strToInt accepts a text that is no 32-bit integer", text.toString(), QString::number(got));
        if (got != value)
            fail("strToInt: value", text.toString(), QString::number(got));
    } catch (const ConversionError &e) {
        if (valid)
            fail("strToInt rejects an integer", text.toString(), e.message());
        if (e.message() != message)
            fail("strToInt: message", text.toString(), e.message());
    }
}

void checkStoreSingle(long double v)
{
    // Round to nearest: the largest float plus half its last step rounds to infinity.
    const long double limit = (long double)FLT_MAX + std::ldexp(1.0L, 103);
    try {
        const float r = storeSingle(v);
        if (std::isnan(v) || std::fabs(v) >= limit)
            fail("storeSingle stored a value it cannot hold", ld(v), ld(r));
        const long double err = std::fabs(v - r);
        if (err > std::fabs(v - std::nextafter(r, INFINITY)) || err > std::fabs(v - std::nextafter(r, -INFINITY)))
            fail("storeSingle: not the nearest float", ld(v), ld(r));
    } catch (const FloatOverflow &) {
        if (std::isnan(v) || std::fabs(v) < limit)
            fail("storeSingle: overflow for a value that fits", ld(v), QString());
    } catch (const InvalidOperation &) {
        if (!std::isnan(v))
            fail("storeSingle: invalid operation for a number", ld(v), QString());
    }
}

// The general format: -?, then either fixed digits with an optional fraction, or one digit,
// an optional fraction, "E", an optional "-" and the exponent without leading zeros. At most
// six significant digits and no trailing zero in a fraction.
bool wellFormed(const QString &s, QChar sep, bool &scientific)
{
    qsizetype i = s.startsWith(u'-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < s.size() && digit(s[i]))
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && s[intStart] == u'0'))
        return false;
    QString significant = s.mid(intStart, intDigits);
    if (i < s.size() && s[i] == sep) {
        const qsizetype f = ++i;
        while (i < s.size() && digit(s[i]))
            ++i;
        if (i == f || s[i - 1] == u'0')
            return false;
        significant += s.mid(f, i - f);
    }
    scientific = i < s.size();
    if (scientific) {
        if (intDigits != 1 || s[intStart] == u'0' || s[i++] != u'E')
            return false;
        if (i < s.size() && s[i] == u'-')
            ++i;
        if (i == s.size() || s[i] == u'0')
            return false;
        while (i < s.size() && digit(s[i]))
            ++i;
        if (i != s.size())
            return false;
    }
    while (significant.startsWith(u'0'))
        significant.remove(0, 1);
    while (significant.endsWith(u'0'))
        significant.chop(1);
    return significant.size() <= 6;
}

void checkFloatToStr(long double v)
{
    for (const QChar sep : {QChar(u','), QChar(u'.')}) {
        const QString s = floatToStr(v, sep);
        if (!std::isfinite(v))
            continue;
        if (v == 0) {
            if (s != u"0")
                fail("floatToStr(0)", ld(v), s);
            continue;
        }
        bool scientific = false;
        if (!wellFormed(s, sep, scientific) || s.startsWith(u'-') != (v < 0))
            fail("floatToStr: form", ld(v), s);
        // Values below the extended range's normal numbers read back as zero.
        if (std::fabs(v) < 2 * LDBL_MIN)
            continue;
        long double back = 0;
        try {
            back = strToFloat(s, sep);
        } catch (const PlatformError &e) {
            fail("floatToStr: its text does not read back", ld(v), s + QStringLiteral(" ") + e.message());
        }
        if (std::fabs(back - v) > std::fabs(v) * 5e-6L * (1 + 1e-12L))
            fail("floatToStr: more than 6-digit rounding", ld(v), s);
        const long double mag = std::fabs(back);
        if (scientific == (mag >= 1e-4L && mag < 1e6L))
            fail("floatToStr: fixed and scientific ranges", ld(v), s);
    }
}

template <class T>
T read(const std::uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return -1;
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString latin1 = QString::fromLatin1(bytes, qsizetype(size));
    const QString utf16(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    for (const QString &text : {latin1, utf16}) {
        checkStrToFloat(text, u',');
        checkStrToFloat(text, u'.');
        checkReplacing(text);
        checkStrToInt(text);
    }

    // The leading bytes as values: a float, a double and an extended value built from a
    // 64-bit mantissa and an exponent over the whole extended range.
    if (size >= 4)
        checkStoreSingle(read<float>(data)), checkFloatToStr(read<float>(data));
    if (size >= 8)
        checkStoreSingle(read<double>(data)), checkFloatToStr(read<double>(data));
    if (size >= 11) {
        const auto mantissa = read<std::uint64_t>(data);
        const int exponent = int(read<std::uint16_t>(data + 8) % 32830) - 16445 - 63;
        long double v = std::ldexp((long double)mantissa, exponent);
        if (data[10] & 1)
            v = -v;
        checkStoreSingle(v);
        checkFloatToStr(v);
        checkFloatToStr(static_cast<float>(v));
    }
    return 0;
}
