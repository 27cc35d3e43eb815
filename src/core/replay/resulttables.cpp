/*
 * Builds the texts of deal table rows and balance chart points on demand, through the deal indices
 * both types hold into the shared store. The store must be set before a row or label is read.
 * toVector and the comparison go through operator[], so they build a label for each point they
 * touch.
 */
#include "replay/resulttables.h"

#include "base/workcontrol.h"

namespace qv {

QStringList DealTable::rowTexts(std::size_t row) const
{
    const Deal r = record(row);
    return {r.time(), r.ticket(), r.testName(), r.volume(), r.type(), profitShown(row)};
}

QString DealTable::profitShown(std::size_t row) const
{
    return profitBlank[row] ? QStringLiteral(" ") : record(row).profit();
}

QString BalancePoints::label(std::size_t i) const
{
    const std::uint32_t d = m_dealOf[i];
    QString label = m_deals->time(d);
    label += kLabelBreak;
    label += m_deals->testName(d);
    label += kLabelOrder;
    label += m_deals->ticket(d);
    return label;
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
    // Sizes come first because the loop reads b at a's indices. Deals compare by label text, not
    // by index.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace qv
