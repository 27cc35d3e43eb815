#pragma once

#include "base/colour.h"
#include "deals/deal.h"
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

// Rows of the deal table: records referenced by index, so a million rows stay small.
struct DealTable {
    SharedDeals records;
    std::vector<std::uint32_t> index;
    std::vector<std::uint8_t> profitBlank; // the profit column shows " "

    std::size_t size() const { return index.size(); }
    Deal record(std::size_t row) const { return (*records)[index[row]]; }
    // What the profit column shows: " " for a zero profit, else the profit text.
    QString profitShown(std::size_t row) const;
    TextRef profitShownRef(std::size_t row) const;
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
    ChartPoint operator[](std::size_t i) const { return {value(i), label(i), colour(i)}; }
    std::vector<ChartPoint> toVector() const;

    void setDeals(SharedDeals deals) { m_deals = std::move(deals); }
    void add(double value, Colour colour, std::uint32_t deal)
    {
        m_values.push_back(value);
        m_colours.push_back(colour);
        m_dealOf.push_back(deal);
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ChartPoint;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ChartPoint;
        const_iterator() = default;
        const_iterator(const BalancePoints *p, std::size_t i) : m_p(p), m_i(i) {}
        ChartPoint operator*() const { return (*m_p)[m_i]; }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto t = *this;
            ++m_i;
            return t;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }

    private:
        const BalancePoints *m_p = nullptr;
        std::size_t m_i = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const BalancePoints &a, const BalancePoints &b);

private:
    SharedDeals m_deals;
    std::vector<double> m_values;
    std::vector<Colour> m_colours;
    std::vector<std::uint32_t> m_dealOf;
};

} // namespace qv
