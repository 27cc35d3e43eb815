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
    // The other pieces taken of a close of several positions: the close is the first.
    void pieces(std::span<const std::uint32_t> taken, const Amount &, const Amount &)
    {
        deals->insert(deals->end(), taken.begin() + 1, taken.end());
    }
    void refusals(std::span<const std::uint32_t> deals) { refused = std::int32_t(deals.size()); }
};

void addToBlocks(std::vector<PortfolioSearch::Data::Block> &list, std::uint32_t deal)
{
    const std::uint32_t word = deal / 64;
    if (list.empty() || list.back().word != word)
        list.push_back({word, 0});
    list.back().bits |= std::uint64_t(1) << (deal % 64);
}

// Which tests can be replayed alone for any combination, and what they then move.
void settleAlone(PortfolioSearch::Data &d)
{
    const PreparedDeals &deals = d.deals;
    const std::size_t tests = d.blocks.size();
    d.movingBlocks.assign(tests, {});
    d.mostOpen.assign(tests, -1);
    // An order slot touched by deals of two tests (names that point at another report, the
    // blank order) ties their replays together.
    constexpr std::uint32_t kDecides = PreparedDeals::Opens | PreparedDeals::Closes;
    constexpr std::int32_t kShared = -2;
    std::vector<std::int32_t> owner(std::size_t(deals.orderSlots), -1);
    std::vector<bool> tied(tests, false);
    // Per test: its deals that must be accepted alone for it to be replayed alone.
    std::vector<std::size_t> deciding(tests, 0);
    for (std::size_t i = 0; i < deals.size(); ++i) {
        const std::uint32_t role = deals.roles[i];
        deciding[std::size_t(deals.test[i])] += (role & (kDecides | PreparedDeals::Moves)) != 0;
        if (!(role & kDecides))
            continue;
        const std::int32_t t = deals.test[i];
        std::int32_t &o = owner[role >> PreparedDeals::kSlotShift];
        o = o == -1 || o == t ? t : kShared;
        if (role & PreparedDeals::BlankOrder)
            tied[std::size_t(t)] = true;
    }
    for (std::size_t i = 0; i < deals.size(); ++i)
        if (deals.roles[i] & kDecides && owner[deals.roles[i] >> PreparedDeals::kSlotShift] == kShared)
            tied[std::size_t(deals.test[i])] = true;

    ReplayKernel kernel(deals);
    std::vector<std::uint64_t> words;
    for (std::size_t t = 0; t < tests; ++t) {
        const auto &list = d.blocks[t];
        if (tied[t])
            continue;
        if (list.empty()) {
            d.mostOpen[t] = 0;
            continue;
        }
        const std::uint32_t first = list.front().word;
        words.assign(list.back().word + 1 - first, 0);
        for (const PortfolioSearch::Data::Block &b : list)
            words[b.word - first] = b.bits;
        const UnlimitedReplay alone = kernel.unlimited(DealMask{words, first});
        // In a combination every other test's deals are accepted too, so a deal that follows
        // neither an opening nor a close is accepted there once any of them came before it:
        // alone it must have been accepted already, as every opening and close must.
        std::size_t taken = 0;
        for (const std::uint32_t i : alone.accepted)
            taken += (deals.roles[i] & (kDecides | PreparedDeals::Moves)) != 0;
        if (taken != deciding[t])
            continue;
        d.mostOpen[t] = alone.mostOpen;
        for (const std::uint32_t i : alone.moving)
            addToBlocks(d.movingBlocks[t], i);
    }
}

} // namespace

void prepareSearch(const TestSet &tests, const std::optional<QDate> &split, PortfolioSearch::Data &d)
{
    const CollectedDeals collected = collectDeals(tests);
    for (const StoredDeal &deal : collected.deals->deals)
        ++d.dealRows[std::size_t(deal.slot())];
    d.deals = prepareDeals(collected);
    if (split)
        d.after = dealPositions(collected, d.deals).afterSplit(*split);
    d.words = (d.deals.size() + 63) / 64;
    for (std::size_t i = 0; i < d.deals.size(); ++i)
        addToBlocks(d.blocks[std::size_t(d.deals.test[i])], std::uint32_t(i));
    // The split's parts need every accepted deal, not only those that move a figure; an
    // unreadable limit stops at the first opening.
    if (!split && !d.terms.limitError)
        settleAlone(d);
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

    FigureObserver figures;
    ReplayEnd end;
    if (settled(m_d, combo)) {
        const DealMask moving = fill(combo, m_d.movingBlocks);
        end = m_kernel.run(m_d.terms, SettledMask{moving}, figures);
    } else if (m_d.after.empty()) {
        end = m_kernel.run(m_d.terms, fill(combo, m_d.blocks), figures);
    } else {
        AcceptedDeals accepted{&m_accepted};
        m_accepted.clear();
        end = m_kernel.run(m_d.terms, fill(combo, m_d.blocks), accepted);
        figures.refused = accepted.refused;
    }
    std::fill(m_mask.begin() + std::ptrdiff_t(m_filled.first), m_mask.begin() + std::ptrdiff_t(m_filled.second), 0);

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

bool settled(const PortfolioSearch::Data &d, std::span<const std::int32_t> combo)
{
    if (d.mostOpen.empty())
        return false;
    std::int64_t open = 0;
    for (std::int32_t s : combo) {
        const std::int32_t most = d.mostOpen[std::size_t(s)];
        if (most < 0)
            return false;
        open += most;
    }
    return open <= d.terms.limit;
}

DealMask PortfolioSearch::Evaluator::fill(std::span<const std::int32_t> combo,
                                          const std::vector<std::vector<Data::Block>> &blocks)
{
    std::size_t first = m_mask.size();
    std::size_t last = 0;
    for (std::int32_t s : combo) {
        const auto &list = blocks[std::size_t(s)];
        if (list.empty())
            continue;
        first = std::min<std::size_t>(first, list.front().word);
        last = std::max<std::size_t>(last, list.back().word + 1);
        for (const Data::Block &b : list)
            m_mask[b.word] |= b.bits;
    }
    if (first >= last)
        first = last = 0;
    m_filled = {first, last};
    return DealMask{std::span<const std::uint64_t>(m_mask).subspan(first, last - first), first};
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
    forEachAccepted(
        m_d.deals, m_accepted, [&](std::uint32_t i) { return m_d.after[i]; },
        [&](std::uint32_t i, long double p) {
            if (m_d.after[i])
                return;
            totalProfit = storeSingle((long double)totalProfit + (p > 0 ? p : 0.0L));
            totalLoss = storeSingle((long double)totalLoss + (p < 0 ? p : 0.0L));
            // A close without profit counts as profitable, as in the whole replay.
            r.profitable += std::int32_t(!(p < 0));
            r.losing += std::int32_t(p < 0);
        },
        [](std::uint32_t) {});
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
