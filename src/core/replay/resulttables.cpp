#include "replay/resulttables.h"

#include "base/workcontrol.h"

namespace qv {

QStringList DealTable::rowTexts(std::size_t row) const
{
    const Deal r = record(row);
    return {r.time(), r.ticket(), r.testName(), r.volume(), r.type(), profitShown(row)};
}

TextRef DealTable::profitShownRef(std::size_t row) const
{
    static constexpr QStringView blank = u" ";
    return profitBlank[row] ? TextRef(blank) : record(row).field(Deal::Profit);
}

void DealTable::shownRefs(std::size_t row, TextRef *out) const
{
    static constexpr Deal::Field kShown[] = {Deal::Time,   Deal::Ticket, Deal::TestName,
                                             Deal::Volume, Deal::Type,   Deal::Profit};
    static_assert(std::size(kShown) == kShownColumns);
    records->fields(index[row], kShown, out);
    if (profitBlank[row])
        out[kShownColumns - 1] = profitShownRef(row);
}

QString DealTable::profitShown(std::size_t row) const
{
    return profitShownRef(row).toString();
}

QString BalancePoints::label(std::size_t i) const
{
    const LabelParts parts = labelParts(i);
    QString label = parts.time.toString();
    label += kLabelBreak;
    label += parts.testName.toString();
    label += kLabelOrder;
    label += parts.ticket.toString();
    return label;
}

BalancePoints::LabelParts BalancePoints::labelParts(std::size_t i) const
{
    static constexpr Deal::Field kParts[] = {Deal::Time, Deal::TestName, Deal::Ticket};
    TextRef parts[std::size(kParts)];
    m_deals->fields(m_dealOf[i], kParts, parts);
    return {parts[0], parts[1], parts[2]};
}

std::vector<ChartPoint> BalancePoints::toVector() const
{
    std::vector<ChartPoint> points;
    points.reserve(size());
    workPhase(WorkPhase::Charting, std::int64_t(size()));
    for (std::size_t i = 0; i < size(); ++i) {
        workStep(std::int64_t(i));
        points.push_back((*this)[i]);
    }
    return points;
}

bool operator==(const BalancePoints &a, const BalancePoints &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace qv
