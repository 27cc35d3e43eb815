/*
 * Builds deal lines from report lines and takes them apart again. makeDealLine joins six fields
 * with "@", and dealFromLine splits at the same sign and derives the day from the time. Nothing
 * escapes the "@", so a field that contains one would shift those after it.
 */
#include "deal.h"

#include "reportfields.h"

namespace qv {

QStringList splitText(QStringView delimiter, QStringView text, int limit)
{
    QStringList pieces;
    if (text.isEmpty() || limit < 0)
        return pieces;
    if (delimiter.isEmpty()) {
        pieces.append(text.toString());
        return pieces;
    }
    const qsizetype d = delimiter.size();
    qsizetype start = 0;
    qsizetype i = text.indexOf(delimiter, start);
    while (i >= 0) {
        pieces.append(text.sliced(start, i - start).toString());
        // With limit 0 this never holds, since a piece was just added, so all pieces are returned.
        // With limit 2, "a@b@c" gives "a" and "b".
        if (pieces.size() == limit)
            return pieces;
        start = i + d;
        i = text.indexOf(delimiter, start);
    }
    // The rest is added even when empty: "a@" gives "a" and an empty piece.
    pieces.append(text.sliced(start).toString());
    return pieces;
}

QString testNameOf(int testNumber)
{
    return QStringLiteral("Тест № ") + QString::number(testNumber);
}

QString joinDealLine(const QString &time, const QString &ticket, const QString &testName,
                     const QString &volume, const QString &type, const QString &profit)
{
    const QChar at(u'@');
    return time + at + ticket + at + testName + at + volume + at + type + at + profit;
}

QString makeDealLine(QStringView reportLine, int testNumber)
{
    return joinDealLine(extractDealTime(reportLine), extractOrderNumber(reportLine),
                        testNameOf(testNumber), extractVolume(reportLine),
                        extractDealType(reportLine), extractProfit(reportLine));
}

QString datePart(const QString &dateTime)
{
    const qsizetype blank = dateTime.indexOf(u' ');
    return blank <= 0 ? QString() : dateTime.left(blank);
}

Deal dealFromLine(QStringView dealLine)
{
    const QStringList f = splitText(u"@", dealLine, 0);
    // A line with too few fields leaves the missing ones empty; pieces after the sixth are
    // ignored.
    const auto piece = [&](qsizetype k) { return k < f.size() ? f[k] : QString(); };
    Deal r{piece(0), piece(1), piece(2), piece(3), piece(4), piece(5), QString()};
    r.day = datePart(r.time);
    return r;
}

QString monthKey(QStringView date)
{
    QString key(1, u' ');
    int points = 0;
    for (const QChar c : date) {
        // Stops at the second point, so 2020.01.15 gives " 2020.01"; with fewer points the whole
        // text is kept.
        if (c == u'.' && ++points == 2)
            break;
        key += c;
    }
    return key;
}

} // namespace qv
