#include "replay/resultcomputation.h"

#include "base/collation.h"
#include "base/errors.h"
#include "base/numconv.h"
#include "base/workcontrol.h"
#include "output/numberformat.h"
#include "replay/replaykernel.h"
#include "reports/reportfields.h"
#include "reports/testset.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace qv {

namespace {

using Kind = DealKind;

void setFigure(ResultSummary &summary, Figure f, double value, bool shown, QString text, std::optional<Colour> colour)
{
    FigureResult &r = summary[f];
    r.value = value;
    r.shown = shown;
    if (shown) {
        r.text = std::move(text);
        r.colour = colour;
    }
}

// The counts and the drawdown, as the last accepted deal left them; shown only when the
// run accepted a deal.
void setRunningFigures(const ReplayEnd &f, ResultSummary &out)
{
    const bool shown = f.anyAccepted;
    const std::int32_t deals = f.losing + f.profitable;
    setFigure(out, Figure::Deals, deals, shown, QString::number(deals), std::nullopt);
    setFigure(out, Figure::Profitable, f.profitable, shown, QString::number(f.profitable), clGreen);
    setFigure(out, Figure::Losing, f.losing, shown, QString::number(f.losing), clRed);
    setFigure(out, Figure::MaxDrawdownPercent, f.maxDrawdown, shown, labelFigureText(f.maxDrawdown), std::nullopt);
}

// The amounts at the end of the run; one that is exactly zero is not shown.
void setAmounts(const ReplayEnd &end, ResultSummary &out)
{
    const ReplayFigures &f = end.figures;
    const auto signColour = [](float v) { return v < 0 ? clRed : clGreen; };
    setFigure(out, Figure::FinalBalance, f.balance, f.balance != 0, labelMoneyText(f.balance), signColour(f.balance));
    setFigure(out, Figure::TotalProfit, f.totalProfit, f.totalProfit > 0, labelMoneyText(f.totalProfit), clGreen);
    setFigure(out, Figure::TotalLoss, f.totalLoss, f.totalLoss < 0, labelMoneyText(f.totalLoss), clRed);
    setFigure(out, Figure::NetProfit, end.netProfit, end.netProfit != 0, labelMoneyText(end.netProfit),
              signColour(end.netProfit));
}

// Deals put together by hand may lack their order numbers: they follow from the texts then (a
// hand-made list has no rollover pairs unless its kinds say so).
void completeOrders(CollectedDeals &d)
{
    const DealStore &store = *d.deals;
    const std::size_t n = store.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto slot = std::size_t(store.deals[i].slot());
        if (slot >= d.dealRows.size())
            d.dealRows.resize(slot + 1, 0);
    }
    if (d.order.size() == n)
        return;
    d.order.assign(n, CollectedDeals::kNoOrder);
    QHash<std::pair<QString, QString>, std::int32_t> numbers;
    for (std::size_t i = 0; i < n; ++i) {
        const DealKind kind = store.deals[i].kind;
        if (kind != DealKind::Opening && kind != DealKind::Closing)
            continue;
        std::pair<QString, QString> key{store.testName(i), store.ticket(i)};
        if (key.first.isEmpty() && key.second.isEmpty()) {
            d.order[i] = CollectedDeals::kBlankOrder;
            continue;
        }
        const auto it = numbers.constFind(key);
        d.order[i] = it != numbers.constEnd() ? *it : numbers.insert(key, std::int32_t(numbers.size())).value();
    }
    d.orderCount = std::max<std::int32_t>(d.orderCount, std::int32_t(numbers.size()));
}

// What the result computation keeps of the replay: rows, points, kept deals and refusals,
// each by its deal's position in the collection.
class ResultObserver {
public:
    static constexpr bool kEveryDeal = true;
    static constexpr bool kChart = true;

    ResultObserver(const PreparedDeals &deals, ResultOutput &out) : m_d(deals), m_out(out) {}

    void kept(std::uint32_t i, float balance)
    {
        closed.push_back(m_d.source[i]);
        m_out.closedBalances.push_back(balance);
    }
    void point(std::uint32_t i, float balance, Colour colour)
    {
        m_out.points.add(double(balance), colour, m_d.source[i]);
    }
    void row(std::uint32_t i, bool blank)
    {
        workStep(std::int64_t(m_out.table.index.size()));
        m_out.table.index.push_back(m_d.source[i]);
        m_out.table.profitBlank.push_back(blank);
    }
    void accepted(std::uint32_t i, DealKind kind, long double profit)
    {
        m_out.accepted.push_back({m_d.test[i], kind, double(profit)});
    }
    void refusals(std::span<const std::uint32_t> deals)
    {
        for (std::uint32_t i : deals)
            ++m_out.openingsRefused[std::size_t(m_d.test[i])];
    }
    // A close of several positions shows what was taken of it.
    void pieces(std::span<const std::uint32_t> taken, const Amount &volume, const Amount &money)
    {
        shown.push_back({m_d.source[taken.front()], volume, money});
    }

    Column<std::uint32_t> closed;
    std::vector<DealStore::Shown> shown;

private:
    const PreparedDeals &m_d;
    ResultOutput &m_out;
};

} // namespace

namespace {

template <class Release>
ResultOutput compute(const TestSet &tests, const QString &limitText, const QString &depositText,
                     SharedDeals previousClosed, Release &&release)
{
    bool anyTicked = false;
    for (int k = 0; k < tests.count() && !anyTicked; ++k)
        anyTicked = tests.ticked(k);
    if (!anyTicked) {
        ResultOutput out;
        out.closedDeals = std::move(previousClosed);
        return out;
    }
    CollectedDeals collected = collectDeals(tests);
    release();
    return replayDeals(tests, std::move(collected), limitText, depositText, std::move(previousClosed));
}

} // namespace

ResultOutput computeResult(const TestSet &tests, const QString &limitText, const QString &depositText,
                           SharedDeals previousClosed)
{
    return compute(tests, limitText, depositText, std::move(previousClosed), [] {});
}

ResultOutput computeResultReleasing(TestSet &tests, const QString &limitText, const QString &depositText,
                                    SharedDeals previousClosed)
{
    return compute(tests, limitText, depositText, std::move(previousClosed), [&] { tests.releaseDeals(); });
}

ResultOutput replayDeals(const TestSet &tests, CollectedDeals deals, const QString &limitText,
                         const QString &depositText, SharedDeals previousClosed)
{
    ResultOutput out;
    out.anyTicked = true;
    out.closedDeals = std::move(previousClosed);
    if (deals.deals->empty()) {
        out.error = ListIndexError(-1).message();
        return out;
    }
    completeOrders(deals);
    const PreparedDeals prepared = prepareDeals(deals);
    // The prepared deals hold all the replay reads of these: their room goes to its output.
    Column<std::int32_t>().swap(deals.order);
    out.dealRows = std::move(deals.dealRows);
    out.openingsRefused.assign(out.dealRows.size(), 0);
    const ReplayTerms terms = replayTerms(tests, limitText, depositText);
    if (terms.depositError) {
        out.error = terms.depositError;
        return out;
    }
    // The run's own store: what the replay shows of a close of several positions goes into it
    // before it is shared.
    const std::shared_ptr<DealStore> store = std::move(deals.deals);
    const std::shared_ptr<const DealStore> all = store;
    out.table.records = all;
    out.points.setDeals(all);
    if (terms.chartStartError) {
        out.closedDeals = std::make_shared<const DealList>(all, Column<std::uint32_t>());
        out.error = terms.chartStartError;
        return out;
    }
    out.deposit = terms.deposit;
    workPhase(WorkPhase::Replaying, std::int64_t(prepared.size()));
    ResultObserver observer(prepared, out);
    // No output outgrows the deals: room asked for once is only backed where it is written,
    // and no output is copied as it grows.
    const std::size_t n = prepared.size();
    out.table.index.reserve(n);
    out.table.profitBlank.reserve(n);
    out.points.reserve(n + 1);
    out.accepted.reserve(n);
    out.closedBalances.reserve(n);
    observer.closed.reserve(n);
    ReplayKernel kernel(prepared);
    const ReplayEnd end = kernel.run(terms, AllDeals{prepared.size()}, observer);
    store->shown = std::move(observer.shown);
    out.closedDeals = std::make_shared<const DealList>(all, std::move(observer.closed));
    setRunningFigures(end, out.summary);
    if (end.finished)
        setAmounts(end, out.summary);
    out.error = end.error;
    return out;
}

} // namespace qv
