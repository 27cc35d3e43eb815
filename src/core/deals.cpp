/*
 * Converts between report lines, "@"-joined deal lines and CCPointStr records. MakeDealLine and
 * DealRecordFromLine rely on the same field order, so a change to one must be matched in the other
 * and in the struct. DatePart and MonthKey cut a date text by its blank or points without checking
 * that it is a date.
 */
#include "deals.h"

#include "forexmodul.h"

namespace qv {

TArrayOfString SplitText(QStringView delimiter, QStringView text, int limit)
{
    TArrayOfString pieces;
    if (text.isEmpty() || limit < 0)
        return pieces;
    // An empty delimiter matches at every position and would never move the search on, so the text
    // is returned whole.
    if (delimiter.isEmpty()) {
        pieces.append(text.toString());
        return pieces;
    }
    const qsizetype d = delimiter.size();
    qsizetype start = 0;
    qsizetype i = text.indexOf(delimiter, start);
    while (i >= 0) {
        pieces.append(text.sliced(start, i - start).toString());
        // Compared only after a piece is added, so limit 0 means no limit.
        if (pieces.size() == limit)
            return pieces;
        start = i + d;
        i = text.indexOf(delimiter, start);
    }
    pieces.append(text.sliced(start).toString());
    return pieces;
}

QString TestName(int testNumber)
{
    return QStringLiteral("Тест № ") + QString::number(testNumber);
}

QString JoinDealLine(const QString &time, const QString &ticket, const QString &testName,
                     const QString &volume, const QString &type, const QString &profit)
{
    const QChar at(u'@');
    return time + at + ticket + at + testName + at + volume + at + type + at + profit;
}

QString MakeDealLine(QStringView reportLine, int testNumber)
{
    return JoinDealLine(ExtractDealTime(reportLine), ExtractOrderNumber(reportLine),
                        TestName(testNumber), ExtractVolume(reportLine),
                        ExtractDealType(reportLine), ExtractProfit(reportLine));
}

QString DatePart(const QString &dateTime)
{
    const qsizetype blank = dateTime.indexOf(u' ');
    // A blank in first place gives an empty result too, just as no blank does.
    return blank <= 0 ? QString() : dateTime.left(blank);
}

CCPointStr DealRecordFromLine(QStringView dealLine)
{
    const TArrayOfString f = SplitText(u"@", dealLine, 0);
    const auto piece = [&](qsizetype k) { return k < f.size() ? f[k] : QString(); };
    // Filled by position, in the order JoinDealLine writes; the last member stays empty until the
    // date is cut from data below.
    CCPointStr r{piece(0), piece(1), piece(2), piece(3), piece(4), piece(5), QString()};
    r.dataYMD = DatePart(r.data);
    return r;
}

QString MonthKey(QStringView date)
{
    QString key(1, u' ');
    int points = 0;
    for (const QChar c : date) {
        // The first point is kept and the second ends the key: 2021.11.05 gives " 2021.11".
        if (c == u'.' && ++points == 2)
            break;
        key += c;
    }
    return key;
}

} // namespace qv
