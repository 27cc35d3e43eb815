#include "reports/lotmultiplier.h"

#include "base/errors.h"

#include <vector>

namespace qv {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString withoutLeadingZeros(QString digits)
{
    qsizetype k = 0;
    while (k + 1 < digits.size() && digits[k] == u'0')
        ++k;
    return digits.mid(k);
}

// Schoolbook product of two digit strings.
QString multiplyDigits(QStringView a, QStringView b)
{
    std::vector<int> sum(std::size_t(a.size() + b.size()), 0);
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            sum[std::size_t(i + j + 1)] += (a[i].unicode() - u'0') * (b[j].unicode() - u'0');
    for (std::size_t k = sum.size() - 1; k > 0; --k) {
        sum[k - 1] += sum[k] / 10;
        sum[k] %= 10;
    }
    QString out;
    out.reserve(qsizetype(sum.size()));
    for (const int d : sum)
        out += QChar(u'0' + d);
    return out;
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
    QStringView fraction = decimals;
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    LotMultiplier m;
    m.m_digits = withoutLeadingZeros(whole.toString() + fraction.toString());
    if (m.m_digits.isEmpty())
        m.m_digits = QStringLiteral("0");
    m.m_scale = int(fraction.size());
    // From 0,01 to 100: at most two decimals and at most three whole digits, then by value.
    const qsizetype wholeDigits = m.m_digits.size() - m.m_scale;
    const bool inRange = m.m_scale <= 2 && wholeDigits <= 3
        && m.m_digits.toLongLong() * (m.m_scale == 2 ? 1 : m.m_scale == 1 ? 10 : 100) >= 1
        && m.m_digits.toLongLong() * (m.m_scale == 2 ? 1 : m.m_scale == 1 ? 10 : 100) <= 10000;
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
    const QString padded = QString(qsizetype(m_scale) + 1 - qMin<qsizetype>(m_digits.size(), m_scale + 1), u'0') + m_digits;
    return padded.first(padded.size() - m_scale) + u',' + padded.last(m_scale);
}

std::optional<QString> LotMultiplier::scale(QStringView number) const
{
    qsizetype i = 0;
    const qsizetype n = number.size();
    while (i < n && number[i] == u' ')
        ++i;
    QString sign;
    if (i < n && (number[i] == u'+' || number[i] == u'-'))
        sign = number[i++];
    QString digits;
    qsizetype decimals = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = number[i];
        if (isDigit(c)) {
            digits += c;
            decimals += point ? 1 : 0;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return std::nullopt;
    // An exponent is kept as it is: it scales both texts alike.
    const QStringView exponent = number.sliced(i);
    if (!exponent.isEmpty()) {
        qsizetype k = 1;
        if (exponent[0] != u'e' && exponent[0] != u'E')
            return std::nullopt;
        if (k < exponent.size() && (exponent[k] == u'+' || exponent[k] == u'-'))
            ++k;
        if (k == exponent.size())
            return std::nullopt;
        for (; k < exponent.size(); ++k)
            if (!isDigit(exponent[k]))
                return std::nullopt;
    }
    const qsizetype places = decimals + m_scale;
    QString product = multiplyDigits(digits, m_digits);
    // At least one whole digit, and no leading zeros beyond it.
    if (product.size() <= places)
        product.prepend(QString(places + 1 - product.size(), u'0'));
    product = withoutLeadingZeros(product.first(product.size() - places)) + product.last(places);
    const qsizetype wholeDigits = product.size() - places;
    QString out = sign + product.first(wholeDigits);
    if (places > 0)
        out += u'.' + product.last(places);
    return out + exponent.toString();
}

} // namespace qv
