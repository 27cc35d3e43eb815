#include "reports/reportfields.h"

#include "base/decimal.h"
#include "base/numconv.h"
#include "deals/deal.h"
#include "reports/mt5report.h"
#include "reports/reporttext.h"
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

QString readInitialDeposit(const ReportText &report)
{
    for (qsizetype at = 0; at < report.size();) {
        const QString line = report.nextLine(at);
        const qsizetype russian = line.indexOf(kDepositMarker);
        const qsizetype english = line.indexOf(kEnglishDepositMarker);
        if (russian >= 0 || english >= 0) {
            // Both on one line: the one that comes first.
            const bool takeEnglish = english >= 0 && (russian < 0 || english < russian);
            const qsizetype s = takeEnglish ? english + kEnglishDepositMarker.size() : russian + kDepositMarker.size();
            const qsizetype lt = line.indexOf(u'<', s);
            return line.sliced(s, (lt < 0 ? line.size() : lt) - s);
        }
    }
    return QString();
}

namespace {

constexpr QStringView kSpacerRow = u"<tr height=8>";
constexpr QStringView kSummaryRowStart = u"<tr align=left><td>";
constexpr QStringView kAmountCell = u"</td><td align=right>";
constexpr QStringView kEmptyCells = u"</td><td></td><td align=right></td>";

// The amount of the summary's deposit row in any language: the row after the first spacer
// row, on one line, «<tr align=left><td>LABEL</td><td align=right>AMOUNT</td><td></td><td
// align=right></td>…».
std::optional<QString> summaryDepositAmount(const ReportText &report)
{
    for (qsizetype at = 0; at < report.size();) {
        const QString line = report.nextLine(at);
        const qsizetype spacer = line.indexOf(kSpacerRow);
        if (spacer < 0)
            continue;
        QString row;
        const qsizetype next = line.indexOf(u"<tr", spacer + kSpacerRow.size());
        if (next >= 0)
            row = line.sliced(next);
        else if (at < report.size())
            row = report.nextLine(at);
        if (!row.startsWith(kSummaryRowStart))
            return std::nullopt;
        const qsizetype labelEnd = row.indexOf(u'<', kSummaryRowStart.size());
        if (labelEnd < 0 || QStringView(row).sliced(labelEnd).startsWith(kAmountCell) == false)
            return std::nullopt;
        const qsizetype amount = labelEnd + kAmountCell.size();
        const qsizetype amountEnd = row.indexOf(u'<', amount);
        if (amountEnd < 0 || !QStringView(row).sliced(amountEnd).startsWith(kEmptyCells))
            return std::nullopt;
        return row.sliced(amount, amountEnd - amount);
    }
    return std::nullopt;
}

// The balance cell of a deal row: the value after its third profit marker.
QString balanceCell(QStringView line)
{
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k) {
        at = line.indexOf(kProfitMarker, at < 0 ? 0 : at + kProfitMarker.size());
        if (at < 0)
            return QString();
    }
    const qsizetype s = at + kProfitMarker.size();
    const qsizetype lt = line.indexOf(u'<', s);
    return line.sliced(s, (lt < 0 ? line.size() : lt) - s).toString();
}

// Where the first closing deal's balance started: its balance minus its profit.
QString balanceBeforeFirstClose(const ReportText &report)
{
    for (qsizetype at = 0; at < report.size();) {
        const QString line = report.nextLine(at);
        if (extractVolume(line) == kNull || dealKind(QStringView(extractDealType(line))) != DealKind::Closing)
            continue;
        const std::optional<Decimal> profit = readDecimal(extractProfit(line));
        const std::optional<Decimal> balance = readDecimal(balanceCell(line));
        if (!profit || !balance)
            return QString();
        return decimalText(balance->units - profit->units, std::max(profit->decimals, balance->decimals));
    }
    return QString();
}

bool holdsDepositLine(const ReportText &report)
{
    for (qsizetype at = 0; at < report.size();) {
        const QString line = report.nextLine(at);
        if (line.contains(kDepositMarker) || line.contains(kEnglishDepositMarker))
            return true;
    }
    return false;
}

} // namespace

QString initialDepositText(const ReportText &report)
{
    if (const Mt5Report *mt5 = report.mt5())
        return mt5->deposit;
    if (holdsDepositLine(report))
        return readInitialDeposit(report);
    if (std::optional<QString> amount = summaryDepositAmount(report))
        return *amount;
    return balanceBeforeFirstClose(report);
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
