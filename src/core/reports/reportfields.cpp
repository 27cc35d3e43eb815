#include "reports/reportfields.h"

#include "base/numconv.h"
#include "reports/rowfields.h"

namespace qv {

namespace {

QString text(QStringView line, rowfields::Field f)
{
    switch (f.kind) {
    case rowfields::Field::Null:
        return kNull.toString();
    case rowfields::Field::Zero:
        return QStringLiteral("0");
    case rowfields::Field::Span:
        break;
    }
    return line.sliced(f.start, f.length).toString();
}

} // namespace

QString replaceChar(QString text, QChar from, QChar to)
{
    text.replace(from, to);
    return text;
}

QString extractDealTime(QStringView line)
{
    return text(line, rowfields::dealTime(line));
}

QString extractVolume(QStringView line)
{
    return text(line, rowfields::volume(line));
}

QString extractDealType(QStringView line)
{
    return text(line, rowfields::dealType(line));
}

QString extractOrderNumber(QStringView line)
{
    return text(line, rowfields::orderNumber(line));
}

QString extractProfit(QStringView line)
{
    return text(line, rowfields::profit(line));
}

long double reportNumber(QStringView text)
{
    return strToFloatReplacing(text, u'.', u',');
}

bool profitIsZero(const QString &profit)
{
    return storeSingle(reportNumber(profit)) == 0.0f;
}

QString profitDisplayText(const QString &profit)
{
    return profitIsZero(profit) ? QStringLiteral(" ") : profit;
}

} // namespace qv
