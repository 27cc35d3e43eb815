#pragma once

#include "base/colour.h"
#include "base/indexiterator.h"
#include "deals/dealstore.h"
#include "replay/chartpoint.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qv {

// One accepted deal of the replay (a row of the deal table), as analyses read it.
struct AcceptedDeal {
    std::int32_t test = 0; // slot of its report
    DealKind kind = DealKind::Other;
    double profit = 0; // the profit value as read
};

// Rows of the deal table: deals of the run's store referenced by index, so a million rows stay
// small.
struct DealTable {
    std::shared_ptr<const DealStore> records;
    Column<std::uint32_t> index;
    Column<std::uint8_t> profitBlank; // the profit column shows " "

    std::size_t size() const { return index.size(); }
    Deal record(std::size_t row) const { return Deal(records.get(), index[row]); }
    const StoredDeal &stored(std::size_t row) const { return records->deals[index[row]]; }
    // What the profit column shows: " " for a zero profit, else the profit text.
    QString profitShown(std::size_t row) const;
    // The six columns' texts: time, ticket, test name, volume, type, and the profit as shown.
    static constexpr std::size_t kShownColumns = 6;
    // Caption, then the five further columns.
    QStringList rowTexts(std::size_t row) const;
};

// The balance chart's points: a value and a colour each, the label made from its deal only
// when asked for.
class BalancePoints {
public:
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    double value(std::size_t i) const { return m_values[i]; }
    Colour colour(std::size_t i) const { return m_colours[i]; }
    // Date-time, CR LF, test name, ", Ордер № ", ticket.
    QString label(std::size_t i) const;
    static constexpr QStringView kLabelBreak = u"\r\n";
    static constexpr QStringView kLabelOrder = u", Ордер № ";
    // The deal a point belongs to, in the store.
    std::uint32_t dealOf(std::size_t i) const { return m_dealOf[i]; }
    const DealStore &deals() const { return *m_deals; }
    ChartPoint operator[](std::size_t i) const { return {value(i), label(i), colour(i)}; }
    std::vector<ChartPoint> toVector() const;

    void setDeals(std::shared_ptr<const DealStore> deals) { m_deals = std::move(deals); }
    void reserve(std::size_t n)
    {
        m_values.reserve(n);
        m_colours.reserve(n);
        m_dealOf.reserve(n);
    }
    void add(double value, Colour colour, std::uint32_t deal)
    {
        m_values.push_back(value);
        m_colours.push_back(colour);
        m_dealOf.push_back(deal);
    }

    using const_iterator = IndexIterator<BalancePoints, ChartPoint>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const BalancePoints &a, const BalancePoints &b);

private:
    std::shared_ptr<const DealStore> m_deals;
    Column<double> m_values;
    Column<Colour> m_colours;
    Column<std::uint32_t> m_dealOf;
};

} // namespace qv
