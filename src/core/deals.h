#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qv {

using TArrayOfString = QStringList;

// One deal as the replay and the frequency analysis see it.
struct CCPointStr {
    QString data;
    QString numberOrd;
    QString nameExpert;
    QString volume;
    QString types;
    QString profit;
    QString dataYMD;

    friend bool operator==(const CCPointStr &, const CCPointStr &) = default;
};

// Pieces of text between delimiters; at most limit pieces when limit > 0 (the remainder
// after the limit-th delimiter is dropped); empty for an empty text or a negative limit.
TArrayOfString SplitText(QStringView delimiter, QStringView text, int limit);

// "Тест № " and the test number, as deal lines carry it.
QString TestName(int testNumber);

// The six fields joined by "@": date-time, ticket, test name, volume, type, profit.
QString JoinDealLine(const QString &time, const QString &ticket, const QString &testName,
                     const QString &volume, const QString &type, const QString &profit);
// The deal line of a report line, built from its row fields.
QString MakeDealLine(QStringView reportLine, int testNumber);

// Splits a deal line back into its record; dataYMD is the date part of data.
CCPointStr DealRecordFromLine(QStringView dealLine);

// The text before the first blank; empty without one.
QString DatePart(const QString &dateTime);

// " " and the date up to its second point.
QString MonthKey(QStringView date);

} // namespace qv
