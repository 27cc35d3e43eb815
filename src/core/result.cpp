/*
 * Replays the collected deals of the ticked tests as one account under a common limit of open
 * orders, and fills the table rows, chart points, refused openings and summary figures.
 * replayDeals first completes missing kinds and order numbers, then Replay steps through the deals
 * in list order, each one judged by the state its predecessors left. A PlatformError ends the
 * replay but not the output: finish still writes what was reached. Rows and points refer by index
 * to one shared, constant list of records.
 */
#include "result.h"

#include "collation.h"
#include "errors.h"
#include "reportfields.h"
#include "numconv.h"
#include "reporttext.h"
#include "rowfields.h"
#include "testset.h"
#include "workcontrol.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace qv {

QStringList DealTable::rowTexts(std::size_t row) const
{
    const Deal r = record(row);
    return {r.time(), r.ticket(), r.testName(), r.volume(), r.type(), profitShown(row)};
}

TextRef DealTable::profitShownRef(std::size_t row) const
{
    static constexpr QStringView blank = u" ";
    // A blank profit shows as one space, not as an empty text or a zero.
    return profitBlank[row] ? TextRef(blank) : record(row).field(Deal::Profit);
}

QString DealTable::profitShown(std::size_t row) const
{
    return profitShownRef(row).toString();
}

QString BalancePoints::label(std::size_t i) const
{
    // Points and deals are numbered differently, since an accepted opening with zero profit adds
    // no point; m_dealOf leads from the point back to its deal.
    const Deal deal = (*m_deals)[m_dealOf[i]];
    return deal.time() + QStringLiteral("\r\n") + deal.testName() + QStringLiteral(", Ордер № ")
        + deal.ticket();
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

namespace {

using Kind = DealKind;

QString amountText(float value)
{
    return floatToStr(value) + u'$';
}

// The open-order table. A closing deal empties the first slot that holds its order, and
// emptied slots are never filled again, so what decides acceptance is only how many slots
// still hold each order: a count per order stands for the slots themselves.
class OpenOrders {
public:
    explicit OpenOrders(std::int32_t orders) : m_open(std::size_t(orders), 0) {}
    // The order must be kBlankOrder or a number below the count given to the constructor, because
    // it indexes m_open without a check. The same holds for close.
    void open(std::int32_t order)
    {
        if (order == CollectedDeals::kBlankOrder)
            m_blankSlot = true;
        else
            ++m_open[std::size_t(order)];
    }
    // Empties the first slot holding the order; false when none does.
    bool close(std::int32_t order)
    {
        // An emptied slot holds two empty texts and so matches such an order again.
        if (order == CollectedDeals::kBlankOrder)
            return m_blankSlot;
        std::int32_t &n = m_open[std::size_t(order)];
        if (n == 0)
            return false;
        --n;
        m_blankSlot = true;
        return true;
    }

private:
    std::vector<std::int32_t> m_open;
    // Set by a blank opening or by the first slot emptied, and not reset afterwards: emptied slots
    // are not refilled, so a blank closing finds a match for the rest of the run.
    bool m_blankSlot = false;
};

// Two balances run side by side. balance starts at the entered deposit and moves only with closing
// deals; chartBalance starts at the deposit of slot 0 and moves with each accepted deal whose
// profit is not zero. totalLoss is kept negative, so the net profit is a plain sum.
struct Figures {
    float balance = 0;
    float peakBalance = 0;
    float drawdown = 0;
    float maxDrawdown = 0;
    float totalProfit = 0;
    float totalLoss = 0;
    float netProfit = 0;
    float chartBalance = 0;
    std::int32_t profitableCount = 0;
    std::int32_t losingCount = 0;
};

void setFigure(ResultSummary &summary, Figure f, double value, bool shown, QString text,
               std::optional<Colour> colour)
{
    FigureResult &r = summary[f];
    r.value = value;
    r.shown = shown;
    // A hidden figure still gets its value, but its text and colour stay as the summary had them.
    if (shown) {
        r.text = std::move(text);
        r.colour = colour;
    }
}

// The counts and the drawdown, as the last accepted deal left them; shown only when the
// run accepted a deal.
void setRunningFigures(const Figures &f, bool shown, ResultSummary &out)
{
    // Openings with zero profit are in neither count, so this can be less than the number of table
    // rows.
    const std::int32_t deals = f.losingCount + f.profitableCount;
    setFigure(out, Figure::Deals, deals, shown, QString::number(deals), std::nullopt);
    setFigure(out, Figure::Profitable, f.profitableCount, shown, QString::number(f.profitableCount), clGreen);
    setFigure(out, Figure::Losing, f.losingCount, shown, QString::number(f.losingCount), clRed);
    setFigure(out, Figure::MaxDrawdownPercent, f.maxDrawdown, shown, floatToStr(f.maxDrawdown), std::nullopt);
}

// The amounts at the end of the run; one that is exactly zero is not shown.
void setAmounts(const Figures &f, ResultSummary &out)
{
    const auto signColour = [](float v) { return v < 0 ? clRed : clGreen; };
    setFigure(out, Figure::FinalBalance, f.balance, f.balance != 0, amountText(f.balance), signColour(f.balance));
    setFigure(out, Figure::TotalProfit, f.totalProfit, f.totalProfit > 0, amountText(f.totalProfit), clGreen);
    setFigure(out, Figure::TotalLoss, f.totalLoss, f.totalLoss < 0, amountText(f.totalLoss), clRed);
    setFigure(out, Figure::NetProfit, f.netProfit, f.netProfit != 0, amountText(f.netProfit),
              signColour(f.netProfit));
}

// The profit value of a deal: its text read with the point.
long double profitValue(const Deal &deal)
{
    return deal.field(Deal::Profit).withView([](QStringView t) { return strToFloat(t, u'.'); });
}

bool profitBlank(const Deal &deal)
{
    // The test is made after narrowing to a 32-bit float, unlike the sign tests of the replay,
    // which use the long double.
    return deal.field(Deal::Profit).withView(
        [](QStringView t) { return storeSingle(reportNumber(t)) == 0.0f; });
}

// Deals put together by hand may lack their kinds and order numbers: they follow from the
// texts then (a hand-made list has no rollover pairs unless its kinds say so).
void completeOrders(CollectedDeals &d)
{
    const std::size_t n = d.deals.size();
    if (d.kind.size() != n) {
        d.kind.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            d.kind[i] = dealKind(d.deals[i].field(Deal::Type));
    }
    if (d.test.size() != n)
        d.test.resize(n, 0);
    // The refusal counts take their size from dealRows and are indexed by test, so each test
    // number needs an entry: tests {0, 2} with one entry grow it to three.
    for (const std::int32_t t : d.test)
        if (std::size_t(t) >= d.dealRows.size())
            d.dealRows.resize(std::size_t(t) + 1, 0);
    if (d.order.size() == n)
        return;
    d.order.assign(n, CollectedDeals::kNoOrder);
    QHash<std::pair<QString, QString>, std::int32_t> numbers;
    for (std::size_t i = 0; i < n; ++i) {
        // Other kinds keep kNoOrder; the replay does not look them up among the open orders.
        if (d.kind[i] != DealKind::Opening && d.kind[i] != DealKind::Closing)
            continue;
        const Deal deal = d.deals[i];
        std::pair<QString, QString> key{deal.testName(), deal.ticket()};
        if (key.first.isEmpty() && key.second.isEmpty()) {
            d.order[i] = CollectedDeals::kBlankOrder;
            continue;
        }
        const auto it = numbers.constFind(key);
        // An opening and its closing get the same number through test name and ticket. Ticket 7 of
        // test A gets 0 both times, and ticket 7 of test B gets 1, so equal tickets of two tests
        // stay apart.
        d.order[i] = it != numbers.constEnd() ? *it : numbers.insert(key, std::int32_t(numbers.size())).value();
    }
    d.orderCount = std::max<std::int32_t>(d.orderCount, std::int32_t(numbers.size()));
}

// One replay, used once: run moves the deals out of the object, and finish must follow even when
// run has thrown. The tests, both texts and the output are held by reference and must outlive it.
// The three flags m_keepsClosed, m_started and m_finished record how far run came, and finish
// writes only the parts they allow.
class Replay {
public:
    Replay(const TestSet &tests, CollectedDeals deals, const QString &edit1, const QString &edit2,
           ResultOutput &out)
        : m_tests(tests), m_deals(std::move(deals.deals)), m_dealTests(std::move(deals.test)),
          m_kinds(std::move(deals.kind)), m_orderOf(std::move(deals.order)), m_edit1(edit1),
          m_edit2(edit2), m_out(out), m_orders(deals.orderCount)
    {
        m_out.dealRows = std::move(deals.dealRows);
        m_out.openingsRefused.assign(m_out.dealRows.size(), 0);
    }

    void run()
    {
        // Converted before m_keepsClosed is set, so if this throws, the output keeps the closed
        // deals of the previous run.
        const float deposit = storeSingle(strToFloat(m_edit2, u','));
        auto all = std::make_shared<const DealRecords>(std::move(m_deals));
        // A plain pointer is enough, as the table in the output shares ownership and keeps the
        // records alive for finish.
        m_all = all.get();
        m_out.table.records = all;
        m_out.points.setDeals(all);
        m_keepsClosed = true;

        m_fig.balance = deposit;
        // The peak starts at the deposit, so a first loss already counts as drawdown.
        m_fig.peakBalance = deposit;
        // Slot 0 is used whether or not it is ticked. If this throws, m_started is still false: no
        // figure is set, and the closed deals become an empty list.
        m_fig.chartBalance = initialDepositOf(m_tests, 0);

        m_started = true;
        workPhase(WorkPhase::Replaying, std::int64_t(m_all->size()));
        for (std::size_t i = 0; i < m_all->size(); ++i) {
            workStep(std::int64_t(i));
            step(std::uint32_t(i));
        }
        m_fig.netProfit = storeSingle((long double)m_fig.totalProfit + m_fig.totalLoss);
        m_finished = true;
    }

    // The running figures as the last accepted deal left them, and the amounts only when
    // the run reached its end; the closing deals kept so far.
    void finish()
    {
        if (m_keepsClosed)
            m_out.closedDeals = std::make_shared<const DealRecords>(m_all->subset(std::move(m_closed)));
        if (m_started)
            setRunningFigures(m_shown, m_anyAccepted, m_out.summary);
        if (m_finished)
            setAmounts(m_fig, m_out.summary);
    }

private:
    void step(std::uint32_t index)
    {
        const Kind kind = m_kinds[index];
        if (kind == Kind::Modify)
            return;
        const Deal deal = (*m_all)[index];

        if (kind == Kind::Opening) {
            // The limit is read at the first opening and then kept, so a text that is no number
            // causes no error in a run without openings.
            if (!m_limit)
                m_limit = strToInt(m_edit1);
            // With a limit of 2, a third opening is refused while two are open and accepted again
            // once one of them has closed.
            m_accepted = *m_limit > m_openCount;
            if (m_accepted) {
                ++m_openCount;
                m_orders.open(m_orderOf[index]);
            } else {
                ++m_out.openingsRefused[std::size_t(m_dealTests[index])];
            }
        } else if (kind == Kind::Closing) {
            // The closing of a refused opening normally finds no slot and is dropped, which keeps
            // its profit out of every figure.
            m_accepted = m_orders.close(m_orderOf[index]);
            if (m_accepted)
                --m_openCount;
        }
        // Any kind that is not an opening, a closing or Modify follows the verdict on the latest
        // opening or closing before it, and is skipped when there was none.
        if (!m_accepted)
            return;

        std::optional<long double> profit;
        if (kind == Kind::Closing) {
            const long double p = profitValue(deal);
            profit = p;
            // Each sum is formed in long double and narrowed to a float after every deal. Adding
            // up in a wider type and narrowing once at the end could give other last digits.
            m_fig.balance = storeSingle((long double)m_fig.balance + p);
            m_closed.push_back(index);
            if (m_fig.balance > m_fig.peakBalance)
                m_fig.peakBalance = m_fig.balance;
            // The drawdown is a percentage of the peak, which is raised first. From a peak of
            // 1000, a loss of 50 gives 100 - 0.95 * 100 = 5; a later rise to 1100 gives 0, and the
            // maximum stays 5.
            m_fig.drawdown =
                storeSingle(100.0L - floatDivide(m_fig.balance, m_fig.peakBalance) * 100.0L);
            if (m_fig.drawdown > m_fig.maxDrawdown)
                m_fig.maxDrawdown = m_fig.drawdown;
            if (p < 0)
                m_fig.totalLoss = storeSingle((long double)m_fig.totalLoss + p);
            if (p > 0)
                m_fig.totalProfit = storeSingle((long double)m_fig.totalProfit + p);
            // A closing at exactly zero counts as profitable and gets a point at the unchanged
            // balance. The branches below skip zero, so it is counted once.
            if (p == 0) {
                addPoint(index, clGreen);
                ++m_fig.profitableCount;
            }
        }

        // Evaluated before either push, so that an exception from reading the number leaves both
        // columns equally long.
        const bool blank = profitBlank(deal);
        m_out.table.index.push_back(index);
        m_out.table.profitBlank.push_back(blank);

        const long double p = profit ? *profit : profitValue(deal);
        m_out.accepted.push_back({m_dealTests[index], kind, double(p)});
        if (p > 0) {
            m_fig.chartBalance = storeSingle((long double)m_fig.chartBalance + p);
            addPoint(index, clGreen);
            ++m_fig.profitableCount;
        } else if (p < 0) {
            m_fig.chartBalance = storeSingle((long double)m_fig.chartBalance + p);
            addPoint(index, clRed);
            ++m_fig.losingCount;
        }
        // Copied only when the deal is complete: if a conversion throws halfway through a step,
        // the counts and drawdown shown are those of the accepted deal before it.
        m_shown = m_fig;
        m_anyAccepted = true;
    }

    void addPoint(std::uint32_t index, Colour colour)
    {
        m_out.points.add(double(m_fig.chartBalance), colour, index);
    }

    const TestSet &m_tests;
    DealRecords m_deals;
    std::vector<std::int32_t> m_dealTests;
    std::vector<DealKind> m_kinds;
    std::vector<std::int32_t> m_orderOf;
    const QString &m_edit1;
    const QString &m_edit2;
    ResultOutput &m_out;

    const DealRecords *m_all = nullptr;
    std::vector<std::uint32_t> m_closed;
    bool m_keepsClosed = false;
    OpenOrders m_orders;
    std::optional<std::int32_t> m_limit;
    std::int32_t m_openCount = 0;
    bool m_accepted = false;
    bool m_anyAccepted = false;
    Figures m_fig;
    Figures m_shown;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace

ResultOutput computeResult(const TestSet &tests, const QString &edit1, const QString &edit2,
                           SharedDeals previousClosed)
{
    bool anyTicked = false;
    for (int k = 0; k < tests.count() && !anyTicked; ++k)
        anyTicked = tests.ticked(k);
    if (!anyTicked) {
        ResultOutput out;
        out.closedDeals = std::move(previousClosed);
        return out;
    }
    return replayDeals(tests, collectDeals(tests), edit1, edit2, std::move(previousClosed));
}

ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &edit1,
                         const QString &edit2, SharedDeals previousClosed)
{
    ResultOutput out;
    out.anyTicked = true;
    out.closedDeals = std::move(previousClosed);
    // Ticked tests without a single deal give an error text, no replay, and the previous closed
    // deals.
    if (deals.deals.empty()) {
        out.error = ListIndexError(-1).message();
        return out;
    }
    completeOrders(deals);
    Replay replay(tests, std::move(deals), edit1, edit2, out);
    // Only PlatformError becomes an error text; any other exception leaves this function, and then
    // neither finish nor the return is reached.
    try {
        replay.run();
    } catch (const PlatformError &e) {
        out.error = e.message();
    }
    replay.finish();
    return out;
}

} // namespace qv
