#pragma once

#include "deals/dealcollection.h"
#include "reporttexts.h"
#include "reports/reportreader.h"
#include "reports/testset.h"

#include <QString>
#include <QStringList>

// Small reports in the tester's layout, one physical line per deal row.
namespace testreports {

inline QString depositLine(const QString &deposit)
{
    return QStringLiteral("<tr align=left><td>Начальный депозит</td><td align=right>%1</td><td></td></tr>").arg(deposit);
}

inline QString openRow(const QString &time, const QString &type, const QString &ticket,
                       const QString &volume = QStringLiteral("0.10"))
{
    return QStringLiteral("<tr align=right><td>1</td><td class=msdate>%1</td><td>%2</td><td>%3</td>"
                          "<td class=mspt>%4</td><td>1.3546</td><td>1.3538</td><td>1.3693</td>"
                          "<td colspan=2></td></tr>")
        .arg(time, type, ticket, volume);
}

inline QString closeRow(const QString &time, const QString &type, const QString &ticket, const QString &profit,
                        const QString &volume = QStringLiteral("0.10"))
{
    return QStringLiteral("<tr bgcolor=\"#E0E0E0\" align=right><td>2</td><td class=msdate>%1</td>"
                          "<td>%2</td><td>%3</td><td class=mspt>%4</td><td>1.3586</td><td>1.3586</td>"
                          "<td>1.3693</td><td class=mspt>%5</td><td class=mspt>239.09</td></tr>")
        .arg(time, type, ticket, volume, profit);
}

// The lines of a text as the readers split them, each ended by a line feed.
inline QString textOfLines(const QStringList &lines)
{
    return lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n"));
}

inline qv::LoadedReport reportOfLines(const QStringList &lines)
{
    return qv::readReportText(textOfLines(lines));
}

inline qv::LoadedReport report(const QString &deposit, const QStringList &rows)
{
    QStringList lines{QStringLiteral("<html><body><table>")};
    if (!deposit.isNull())
        lines << depositLine(deposit);
    lines << rows << QStringLiteral("</table></body></html>");
    return reportOfLines(lines);
}

// The deal line of a report line: its row fields and the test name joined by "@".
inline QString makeDealLine(QStringView reportLine, int testNumber)
{
    return qv::joinDealLine(qv::extractDealTime(reportLine), qv::extractOrderNumber(reportLine),
                            qv::testNameOf(testNumber), qv::extractVolume(reportLine), qv::extractDealType(reportLine),
                            qv::extractProfit(reportLine));
}

inline QString lineOf(const qv::Deal &deal)
{
    return qv::joinDealLine(deal.time(), deal.ticket(), deal.testName(), deal.volume(), deal.type(), deal.profit());
}

// The collected deals as deal lines, in replay order.
inline QStringList collectDealLines(const qv::TestSet &tests)
{
    QStringList lines;
    const qv::CollectedDeals d = qv::collectDeals(tests);
    for (std::size_t i = 0; i < d.size(); ++i)
        lines << lineOf(qv::Deal(d.deals.get(), std::uint32_t(i)));
    return lines;
}

#ifdef QUORVANE_FIXTURES
// The four example reports shipped with the program.
inline qv::TestSet exampleTests()
{
    qv::TestSet tests;
    const QString dir = QStringLiteral(QUORVANE_FIXTURES "/../../examples/");
    for (const char *name :
         {"audusd_swing_months.htm", "eurusd_trend.htm", "gbpusd_scalper.htm", "usdchf_breakout.htm"})
        tests.add(qv::loadReport(dir + QLatin1String(name)), QString::fromLatin1(name));
    return tests;
}
#endif

} // namespace testreports
