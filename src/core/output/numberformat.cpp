#include "output/numberformat.h"

#include "base/numconv.h"

#include <charconv>
#include <cmath>

namespace qv {

namespace {

QChar charOf(DecimalMark mark)
{
    return QChar(char16_t(mark));
}

QString notFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Two decimals without the minus of a value that rounds to zero: a loss smaller than a cent
// reads 0,00.
QString twoDecimals(double value, DecimalMark mark)
{
    QString text = fixedText(value, 2, DecimalMark::Point);
    if (text == u"-0.00")
        text.remove(0, 1);
    if (mark != DecimalMark::Point)
        text.replace(u'.', charOf(mark));
    return text;
}

template <typename Float>
QString shortestText(Float value)
{
    char text[32];
    return QString::fromLatin1(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

} // namespace

QString labelFigureText(long double value, DecimalMark mark)
{
    return floatToStr(value, charOf(mark));
}

QString labelMoneyText(long double value)
{
    return labelFigureText(value) + u'$';
}

QString fixedText(double value, int decimals, DecimalMark mark)
{
    if (!std::isfinite(value))
        return notFiniteText(value);
    // Qt's fixed form rounds the exact binary value, half away from zero.
    QString text = QString::number(value, 'f', decimals);
    if (mark != DecimalMark::Point)
        text.replace(u'.', charOf(mark));
    return text;
}

QString moneyText(double value, DecimalMark mark)
{
    return twoDecimals(value, mark);
}

QString percentText(double value, DecimalMark mark)
{
    return twoDecimals(value, mark);
}

QString ratioText(double value, DecimalMark mark)
{
    return twoDecimals(value, mark);
}

QString countText(double value)
{
    if (!std::isfinite(value))
        return notFiniteText(value);
    // Rounded as a double, so a count beyond 64 bits is still written whole; + 0.0 drops the
    // minus of a small negative. Not std::round: MinGW's adds a half and rounds 0.49999999999999994
    // up; the distance to the whole part is exact.
    double whole = std::trunc(value);
    if (std::fabs(value - whole) >= 0.5)
        whole += std::copysign(1.0, value);
    return QString::number(whole + 0.0, 'f', 0);
}

QString kindText(ValueKind kind, double value, DecimalMark mark)
{
    switch (kind) {
    case ValueKind::Count:
        return countText(value);
    case ValueKind::Money:
        return moneyText(value, mark);
    case ValueKind::Ratio:
        return ratioText(value, mark);
    case ValueKind::Percent:
        return percentText(value, mark);
    }
    return ratioText(value, mark);
}

QString valueText(ValueKind kind, std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    QString text = kindText(kind, *value, DecimalMark::Comma);
    if (kind == ValueKind::Money)
        text += u'$';
    else if (kind == ValueKind::Percent)
        text += u'%';
    return text;
}

QString fullText(double value)
{
    return shortestText(value);
}

QString fullText(float value)
{
    return shortestText(value);
}

QString dateText(QDate date)
{
    return date.toString(u"yyyy.MM.dd");
}

QString dateTimeText(const QDateTime &dateTime)
{
    return dateTime.toString(u"yyyy.MM.dd HH:mm");
}

const QLocale &displayLocale()
{
    static const QLocale locale = [] {
        QLocale l(QLocale::Russian, QLocale::Russia);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return locale;
}

} // namespace qv
