#include "forexmodul.h"

#include "numconv.h"
#include "reporttext.h"

namespace qv {

namespace {

// Characters from 0-based index s up to the first "<" at or after it, or to the end.
QStringView valueScan(QStringView t, qsizetype s)
{
    if (s >= t.size())
        return {};
    const qsizetype lt = t.indexOf(u'<', s);
    return t.sliced(s, (lt < 0 ? t.size() : lt) - s);
}

// From 0-based index a up to, not including, the text's last character.
QStringView rest(QStringView t, qsizetype a)
{
    if (a >= t.size() - 1)
        return {};
    return t.sliced(a, t.size() - 1 - a);
}

QString markedValue(QStringView line, QStringView marker)
{
    const qsizetype p = line.indexOf(marker);
    if (p < 0)
        return kNull.toString();
    return valueScan(line, p + marker.size()).toString();
}

} // namespace

QString ReplaceChar(QString text, QChar from, QChar to)
{
    text.replace(from, to);
    return text;
}

QString ReadInitialDeposit(const ReportText &report)
{
    for (qsizetype i = 0, n = report.lineCount(); i < n; ++i) {
        const QStringView line = report.line(i);
        const qsizetype p = line.indexOf(kDepositMarker);
        if (p >= 0)
            return valueScan(line, p + kDepositMarker.size()).toString();
    }
    return QString();
}

QString ExtractDealTime(QStringView line)
{
    return markedValue(line, kDateMarker);
}

QString ExtractVolume(QStringView line)
{
    return markedValue(line, kVolumeMarker);
}

QString ExtractDealType(QStringView line)
{
    return markedValue(line, kCellMarker);
}

QString ExtractOrderNumber(QStringView line)
{
    // Without a date marker the rest starts as if it stood at position 0.
    const qsizetype date = line.indexOf(kDateMarker);
    const QStringView rest1 = rest(line, (date < 0 ? -1 : date) + kDateMarker.size());
    const qsizetype typeCell = rest1.indexOf(kCellMarker);
    const QStringView rest2 = rest(rest1, (typeCell < 0 ? -1 : typeCell) + kCellMarker.size());
    const qsizetype numberCell = rest2.indexOf(kCellMarker);
    if (numberCell < 0)
        return kNull.toString();
    return valueScan(rest2, numberCell + kCellMarker.size()).toString();
}

QString ExtractProfit(QStringView line)
{
    const qsizetype first = line.indexOf(kProfitMarker);
    if (first < 0)
        return kNull.toString();
    // A row without a result cell holds no profit, whatever the width of its volume.
    if (line.indexOf(kProfitMarker, first + kProfitMarker.size()) < 0)
        return QStringLiteral("0");
    const QStringView r = rest(line, first + kProfitMarker.size());
    const qsizetype second = r.indexOf(kProfitMarker);
    const QStringView taken = valueScan(r, (second < 0 ? -1 : second) + kProfitMarker.size());
    if (!taken.isEmpty() && taken.front() == u't')
        return QStringLiteral("0");
    return taken.toString();
}

bool ProfitIsZero(const QString &profit)
{
    return StoreSingle(StrToFloat(ReplaceChar(profit, u'.', u','), u',')) == 0.0f;
}

QString ProfitDisplayText(const QString &profit)
{
    return ProfitIsZero(profit) ? QStringLiteral(" ") : profit;
}

} // namespace qv
