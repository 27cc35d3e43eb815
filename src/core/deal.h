#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qv {


// One deal as the replay and the frequency analysis see it.
struct Deal {
    QString time;
    QString ticket;
    QString testName;
    QString volume;
    QString type;
    QString profit;
    QString day;

    friend bool operator==(const Deal &, const Deal &) = default;
};

// Pieces of text between delimiters; at most limit pieces when limit > 0 (the remainder
// after the limit-th delimiter is dropped); empty for an empty text or a negative limit.
QStringList splitText(QStringView delimiter, QStringView text, int limit);

// "Тест № " and the test number, as deal lines carry it.
QString testNameOf(int testNumber);

// The six fields joined by "@": date-time, ticket, test name, volume, type, profit.
QString joinDealLine(const QString &time, const QString &ticket, const QString &testName,
                     const QString &volume, const QString &type, const QString &profit);
// The deal line of a report line, built from its row fields.
QString makeDealLine(QStringView reportLine, int testNumber);

// Splits a deal line back into its record; day is the date part of time.
Deal dealFromLine(QStringView dealLine);

// The text before the first blank; empty without one.
QString datePart(const QString &dateTime);

// " " and the date up to its second point.
QString monthKey(QStringView date);

} // namespace qv
