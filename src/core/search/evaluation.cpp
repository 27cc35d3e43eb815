#include "search/evaluation.h"

#include "base/errors.h"
#include "deals/dealcollection.h"

#include <algorithm>

namespace qv {

void prepareSearch(const TestSet &tests, PortfolioSearch::Data &d)
{
    const CollectedDeals collected = collectDeals(tests);
    for (const std::int32_t t : collected.test)
        ++d.dealRows[std::size_t(t)];
    d.deals = prepareDeals(collected);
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
    FigureObserver figures;
    const auto words = first < last ? std::span<const std::uint64_t>(m_mask).subspan(first, last - first)
                                    : std::span<const std::uint64_t>();
    const ReplayEnd end = m_kernel.run(m_d.terms, DealMask{words, first}, figures);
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
    }
    return r;
}

} // namespace qv
