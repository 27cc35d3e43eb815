#include "search/evaluation.h"

#include "analysis/positions.h"
#include "base/errors.h"
#include "base/numconv.h"
#include "deals/dealcollection.h"

#include <algorithm>

namespace qv {

namespace {

// Every accepted deal in replay order, for the split's parts.
struct AcceptedDeals {
    static constexpr bool kEveryDeal = true;
    static constexpr bool kChart = false;
    std::vector<std::uint32_t> *deals;
    std::int32_t refused = 0;

    void kept(std::uint32_t, float) {}
    void point(std::uint32_t, float, Colour) {}
    void row(std::uint32_t, bool) {}
    void accepted(std::uint32_t i, DealKind, long double) { deals->push_back(i); }
    void refusals(std::span<const std::uint32_t> deals) { refused = std::int32_t(deals.size()); }
};

} // namespace

void prepareSearch(const TestSet &tests, const std::optional<QDate> &split, PortfolioSearch::Data &d)
{
    const CollectedDeals collected = collectDeals(tests);
    for (const std::int32_t t : collected.test)
        ++d.dealRows[std::size_t(t)];
    d.deals = prepareDeals(collected);
    if (split)
        d.after = dealPositions(collected, d.deals).afterSplit(*split);
    d.words = (d.deals.size() + 63) / 64;
    for (std::size_t i = 0; i < d.deals.size(); ++i) {
        auto &list = d.blocks[std::size_t(d.deals.test[i])];
        const auto word = std::uint32_t(i / 64);
        if (list.empty() || list.back().word != word)
            list.push_back({word, 0});
        list.back().bits |= std::uint64_t(1) << (i % 64);
    }
}

CombinationResult PortfolioSearch::Evaluator::evaluate(std::span<const std::int32_t> combo)
{
    CombinationResult r;
    r.tests.assign(combo.begin(), combo.end());
    std::size_t rows = 0;
    for (std::int32_t s : combo)
        rows += m_d.dealRows[std::size_t(s)];
    if (rows == 0) {
        r.error = ListIndexError(-1).message();
        return r;
    }
    if (m_d.terms.depositError || m_d.terms.chartStartError) {
        r.error = m_d.terms.depositError ? m_d.terms.depositError : m_d.terms.chartStartError;
        return r;
    }
    r.started = true;

    std::size_t first = m_mask.size();
    std::size_t last = 0;
    for (std::int32_t s : combo) {
        const auto &list = m_d.blocks[std::size_t(s)];
        if (list.empty())
            continue;
        first = std::min<std::size_t>(first, list.front().word);
        last = std::max<std::size_t>(last, list.back().word + 1);
        for (const Data::Block &b : list)
            m_mask[b.word] |= b.bits;
    }
    const auto words = first < last ? std::span<const std::uint64_t>(m_mask).subspan(first, last - first)
                                    : std::span<const std::uint64_t>();
    FigureObserver figures;
    ReplayEnd end;
    if (m_d.after.empty()) {
        end = m_kernel.run(m_d.terms, DealMask{words, first}, figures);
    } else {
        AcceptedDeals accepted{&m_accepted};
        m_accepted.clear();
        end = m_kernel.run(m_d.terms, DealMask{words, first}, accepted);
        figures.refused = accepted.refused;
    }
    if (first < last)
        std::fill(m_mask.begin() + std::ptrdiff_t(first), m_mask.begin() + std::ptrdiff_t(last), 0);

    r.profitable = end.profitable;
    r.losing = end.losing;
    r.maxDrawdownPercent = end.maxDrawdown;
    r.openingsRefused = figures.refused;
    r.error = end.error;
    if (end.finished) {
        r.finished = true;
        r.totalProfit = end.figures.totalProfit;
        r.totalLoss = end.figures.totalLoss;
        r.netProfit = end.netProfit;
        r.finalBalance = end.figures.balance;
        r.maxDrawdownMoney = figures.closes.maxDrawdownMoney();
        r.recoveryFactor = figures.closes.recoveryFactor();
        r.profitFactor = figures.closes.profitFactor();
        if (!m_d.after.empty())
            splitFigures(r);
    }
    return r;
}

void PortfolioSearch::Evaluator::splitFigures(CombinationResult &r)
{
    OutOfSample parts = splitAccepted(m_d.deals, m_accepted, m_d.after, m_d.terms.deposit);
    if (parts.error) {
        r.finished = false;
        r.error = parts.error;
        return;
    }
    // The figures ranked on are those of the part before, on the same arithmetic as the
    // whole replay's.
    const MonteCarloRun &before = parts.before.figures;
    float totalProfit = 0, totalLoss = 0;
    r.profitable = r.losing = 0;
    for (const std::uint32_t i : m_accepted) {
        if (m_d.after[i] || m_d.deals.kind[i] != DealKind::Closing)
            continue;
        const long double p = m_d.deals.profit[i];
        totalProfit = storeSingle((long double)totalProfit + (p > 0 ? p : 0.0L));
        totalLoss = storeSingle((long double)totalLoss + (p < 0 ? p : 0.0L));
        // A close without profit counts as profitable, as in the whole replay.
        r.profitable += std::int32_t(!(p < 0));
        r.losing += std::int32_t(p < 0);
    }
    r.totalProfit = totalProfit;
    r.totalLoss = totalLoss;
    r.netProfit = float(*before[RunFigure::NetProfit]);
    r.maxDrawdownPercent = float(*before[RunFigure::MaxDrawdownPercent]);
    r.maxDrawdownMoney = *before[RunFigure::MaxDrawdownMoney];
    r.recoveryFactor = before[RunFigure::RecoveryFactor];
    r.finalBalance = float(*before[RunFigure::FinalBalance]);
    r.profitFactor = parts.before.profitFactor;
    r.after = std::move(parts.after);
}

} // namespace qv
