/*
 * Parses a typed lot multiplier and applies it to numbers held as text, in exact decimal
 * arithmetic with no binary rounding. fromText reduces the input to a digit string and a count of
 * decimals, and throws on malformed or out-of-range text. scaleInto multiplies a number's digits
 * by that string and puts the point back from the two decimal counts; scale wraps it for callers
 * that want a new string. The multiplier is typed and shown with a comma, while the numbers it
 * scales use a point.
 */
#include "reports/lotmultiplier.h"

#include "base/errors.h"

#include <QVarLengthArray>
#include <algorithm>

namespace qv {

namespace {

// Accepts ASCII digits only, since the callers subtract u'0' to get a value from 0 to 9.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Keeps the last digit even when it is zero, so "000" gives "0"; an empty string stays empty.
QString withoutLeadingZeros(QString digits)
{
    qsizetype k = 0;
    while (k + 1 < digits.size() && digits[k] == u'0')
        ++k;
    return digits.mid(k);
}

} // namespace

LotMultiplier LotMultiplier::fromText(QStringView typed)
{
    const QStringView text = typed.trimmed();
    const auto invalid = [&] { return ConversionError::invalidFloat(typed.toString()); };
    const qsizetype comma = text.indexOf(u',');
    const QStringView whole = comma < 0 ? text : text.first(comma);
    const QStringView decimals = comma < 0 ? QStringView() : text.sliced(comma + 1);
    if (whole.isEmpty() && decimals.isEmpty())
        throw invalid();
    for (const QChar c : whole)
        if (!isDigit(c))
            throw invalid();
    for (const QChar c : decimals)
        if (!isDigit(c))
            throw invalid();
    // Trailing zeros go before the decimals are counted, so "0,500" becomes digits "5" with scale
    // 1 and passes the two-decimal limit.
    QStringView fraction = decimals;
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    LotMultiplier m;
    m.m_digits = withoutLeadingZeros(whole.toString() + fraction.toString());
    // Reached by input such as ",0", which the range check then refuses as zero.
    if (m.m_digits.isEmpty())
        m.m_digits = QStringLiteral("0");
    m.m_scale = int(fraction.size());
    // From 0,01 to 100: at most two decimals and at most three whole digits, then by value.
    const qsizetype wholeDigits = m.m_digits.size() - m.m_scale;
    // The length checks run first, so toLongLong sees at most five digits. Values compare in
    // hundredths: "0,5" is 5 * 10 = 50.
    const bool inRange = m.m_scale <= 2 && wholeDigits <= 3
        && m.m_digits.toLongLong()
                * (m.m_scale == 2       ? 1
                       : m.m_scale == 1 ? 10
                                        : 100)
            >= 1
        && m.m_digits.toLongLong()
                * (m.m_scale == 2       ? 1
                       : m.m_scale == 1 ? 10
                                        : 100)
            <= 10000;
    if (!inRange)
        throw PlatformError(QStringLiteral("Множитель лота должен быть от 0,01 до 100 (не больше двух знаков "
                                           "после запятой): ")
                            + typed.toString());
    return m;
}

QString LotMultiplier::text() const
{
    if (m_scale == 0)
        return m_digits;
    // Pads to at least one digit before the comma: digits "5" with scale 2 become "005", then
    // "0,05".
    const QString padded = QString(qsizetype(m_scale) + 1 - qMin<qsizetype>(m_digits.size(), m_scale + 1), u'0')
        + m_digits;
    return padded.first(padded.size() - m_scale) + u',' + padded.last(m_scale);
}

std::optional<QString> LotMultiplier::scale(QStringView number) const
{
    QString out;
    if (!scaleInto(number, out))
        return std::nullopt;
    return out;
}

// Appends to out, and only after the whole number has been checked, so a false return leaves out
// unchanged. Leading spaces are dropped; trailing ones make it fail.
bool LotMultiplier::scaleInto(QStringView number, QString &out) const
{
    qsizetype i = 0;
    const qsizetype n = number.size();
    while (i < n && number[i] == u' ')
        ++i;
    const qsizetype signAt = i < n && (number[i] == u'+' || number[i] == u'-') ? i++ : -1;
    // Millions of deals may pass here: digits and products stay on the stack.
    QVarLengthArray<int, 48> digits;
    qsizetype decimals = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = number[i];
        if (isDigit(c)) {
            digits.append(c.unicode() - u'0');
            decimals += point ? 1 : 0;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return false;
    // An exponent is kept as it is: it scales both texts alike.
    const QStringView exponent = number.sliced(i);
    if (!exponent.isEmpty()) {
        qsizetype k = 1;
        if (exponent[0] != u'e' && exponent[0] != u'E')
            return false;
        if (k < exponent.size() && (exponent[k] == u'+' || exponent[k] == u'-'))
            ++k;
        if (k == exponent.size())
            return false;
        for (; k < exponent.size(); ++k)
            if (!isDigit(exponent[k]))
                return false;
    }
    // Schoolbook product, most significant digit first.
    const qsizetype m = m_digits.size();
    QVarLengthArray<int, 64> product(digits.size() + m);
    std::fill(product.begin(), product.end(), 0);
    for (qsizetype a = digits.size() - 1; a >= 0; --a)
        for (qsizetype b = m - 1; b >= 0; --b)
            product[a + b + 1] += digits[a] * (m_digits[b].unicode() - u'0');
    // Carries move right to left. The first cell needs no reduction, as a product never has more
    // digits than its factors together.
    for (qsizetype k = product.size() - 1; k > 0; --k) {
        product[k - 1] += product[k] / 10;
        product[k] %= 10;
    }
    // "1.50" times 0,5 gives cells 0750 with 2 + 1 places, written "0.750": trailing zeros stay.
    const qsizetype places = decimals + m_scale;
    // At least one whole digit, and no leading zeros beyond it.
    const qsizetype wholeEnd = product.size() - places; // may be 0 or less: no whole digit
    qsizetype first = 0;
    while (first < wholeEnd - 1 && product[first] == 0)
        ++first;
    out.reserve(out.size() + product.size() + exponent.size() + 4);
    if (signAt >= 0)
        out += number[signAt];
    if (wholeEnd <= 0)
        out += u'0';
    for (qsizetype k = std::max<qsizetype>(first, 0); k < wholeEnd; ++k)
        out += QChar(u'0' + product[k]);
    if (places > 0) {
        out += u'.';
        // Fills the gap when there are more places than cells: ".01" times 0,05 has cells 005 and
        // 4 places, giving "0.0005".
        for (qsizetype k = wholeEnd; k < 0; ++k)
            out += u'0';
        for (qsizetype k = std::max<qsizetype>(wholeEnd, 0); k < product.size(); ++k)
            out += QChar(u'0' + product[k]);
    }
    out += exponent;
    return true;
}

} // namespace qv
