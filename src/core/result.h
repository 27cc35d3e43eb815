#pragma once

#include "chartpoint.h"
#include "colour.h"
#include "deal.h"
#include "summary.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class TestSet;

using SharedDeals = std::shared_ptr<const DealRecords>;

// The deals of the ticked tests in replay order, with the test slot each came from.
struct CollectedDeals {
    DealRecords deals;
    std::vector<std::int32_t> test; // slot of deals[i]'s report
    // How the replay treats deals[i]: dealKind of its type word, except that the two rows of
    // a rollover pair close and open.
    std::vector<DealKind> kind;
    std::vector<std::int32_t> dealRows; // per slot: the deal rows collected from its report
    // The order deals[i] opens or closes, as a number: equal exactly when the test names and
    // the tickets are equal texts. kNoOrder for deals that neither open nor close.
    std::vector<std::int32_t> order;
    std::int32_t orderCount = 0;
    static constexpr std::int32_t kNoOrder = -1;
    static constexpr std::int32_t kBlankOrder = -2; // empty test name and empty ticket
};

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
        const_iterator &operator++() { ++m_i; return *this; }
        const_iterator operator++(int) { auto t = *this; ++m_i; return t; }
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

struct ResultOutput {
    DealTable table;
    BalancePoints points;
    // The figures: what the replay computed, and which of them this run shows.
    ResultSummary summary;
    // The accepted closing deals, closedCount of them.
    SharedDeals closedDeals;
    // Row by row of the table: which test, what kind, which profit.
    std::vector<AcceptedDeal> accepted;
    // Per test slot: opening deals refused by the order limit, and deal rows collected.
    std::vector<std::int32_t> openingsRefused;
    std::vector<std::int32_t> dealRows;
    // Whether the run got past the ticks (false: nothing but the outputs was cleared).
    bool anyTicked = false;
    std::optional<QString> error;

    int closedCount() const { return closedDeals ? int(closedDeals->size()) : 0; }
};

// The deals of the ticked tests in replay order: by the date-time, ticket and test name of
// each deal line in the sorted-list order, then as their reports list them. The "swap open"
// of a rollover pair (a "swap close" directly followed in its report by a "swap open" of the
// same date-time) comes right after its "swap close", whatever its ticket.
CollectedDeals collectDeals(const TestSet &tests);
// The same as deal lines, the six fields joined by "@".
QStringList collectDealLines(const TestSet &tests);

// The result computation: collection, replay, figures. The ticked flags of tests are those
// read from the check list; edit1 and edit2 are the order limit and virtual deposit texts.
ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed);

// The replay and the figures of computeResult, over deals already collected and sorted.
ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &edit1,
                         const QString &edit2, SharedDeals previousClosed);

} // namespace qv
