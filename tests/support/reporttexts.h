#pragma once

// The rules of a report's texts written out plainly, as the tests and fuzzers compare the
// program's fast paths with them. The program itself does not need these.

#include "base/numconv.h"
#include "deals/deal.h"
#include "reports/reportfields.h"
#include "reports/reportreader.h"
#include "reports/rowfields.h"
#include "reports/textlines.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

namespace qv {

inline QString replaceChar(QString text, QChar from, QChar to)
{
    text.replace(from, to);
    return text;
}

namespace reporttexts {

inline QString fieldText(QStringView line, rowfields::Field f)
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

} // namespace reporttexts

// Row fields of one report line: the field (possibly empty), or "NULL" without the marker.
inline QString extractDealTime(QStringView line)
{
    return reporttexts::fieldText(line, rowfields::dealTime(line));
}
inline QString extractVolume(QStringView line)
{
    return reporttexts::fieldText(line, rowfields::volume(line));
}
inline QString extractProfit(QStringView line)
{
    return reporttexts::fieldText(line, rowfields::profit(line));
}
inline QString extractDealType(QStringView line)
{
    return reporttexts::fieldText(line, rowfields::dealType(line));
}
inline QString extractOrderNumber(QStringView line)
{
    return reporttexts::fieldText(line, rowfields::orderNumber(line));
}

// The lines of a text, as walkLines finds them.
inline QStringList splitLines(QStringView text)
{
    QStringList lines;
    walkLines(text.utf16(), text.size(), [&](qsizetype start, qsizetype length) {
        lines << text.sliced(start, length).toString();
        return false;
    });
    return lines;
}

// The part of a text the readers see: up to its first NUL.
inline QStringView upToFirstNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? QStringView(text) : QStringView(text).first(nul);
}

// " " when the profit is zero as a 32-bit float, else the text unchanged; throws
// ConversionError for what is no number.
inline QString profitDisplayText(const QString &profit)
{
    return storeSingle(reportNumber(profit)) == 0.0f ? QStringLiteral(" ") : profit;
}

// " " and the date up to its second point.
inline QString monthKey(QStringView date)
{
    QString key(1, u' ');
    int points = 0;
    for (const QChar c : date) {
        if (c == u'.' && ++points == 2)
            break;
        key += c;
    }
    return key;
}

// The day of a text "YYYY.MM.DD " as dayNumberOf numbers a packed time, kNoDay for any other
// text or a date out of its range.
inline std::int32_t dayNumber(QStringView dateTime)
{
    static constexpr QStringView pattern = u"0000.00.00 ";
    if (dateTime.size() < pattern.size())
        return kNoDay;
    unsigned digits[8];
    int d = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = dateTime[i].unicode();
        if (pattern[i] != u'0') {
            if (c != pattern[i].unicode())
                return kNoDay;
        } else if (c >= u'0' && c <= u'9') {
            digits[d++] = c - u'0';
        } else {
            return kNoDay;
        }
    }
    const unsigned year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned month = digits[4] * 10 + digits[5];
    const unsigned day = digits[6] * 10 + digits[7];
    if (year < 1900 || year > 2075 || month < 1 || month > 12 || day < 1 || day > unsigned(kDaysOfMonthNumber))
        return kNoDay;
    return std::int32_t(((year - 1900) * 12 + month - 1) * unsigned(kDaysOfMonthNumber) + day - 1);
}

// A text read as a report, as its file in UTF-16 with a byte order mark would be (on the
// little-endian machines the tests run on).
inline LoadedReport readReportText(const QString &text, const QString &path = QString())
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return readReport(bytes, path);
}

} // namespace qv
