#include "replay/replaykernel.h"

#include "base/parallel.h"
#include "base/workcontrol.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace qv {

const PreparedDeals::Problem &PreparedDeals::problem(std::uint32_t deal) const
{
    return *std::lower_bound(problems.begin(), problems.end(), deal,
                             [](const Problem &p, std::uint32_t d) { return p.deal < d; });
}

const PreparedDeals::PieceAmounts &PreparedDeals::piece(std::uint32_t deal) const
{
    return *std::lower_bound(pieces.begin(), pieces.end(), deal,
                             [](const PieceAmounts &p, std::uint32_t d) { return p.deal < d; });
}

namespace {

__extension__ typedef __int128 Wide;

// Amounts added exactly, with the most decimals among them.
struct AmountSum {
    Wide units = 0; // at kMaxDecimals
    int decimals = 0;
    void add(const Amount &a)
    {
        Wide v = a.mantissa;
        for (int d = a.decimals; d < Amount::kMaxDecimals; ++d)
            v *= 10;
        units += v;
        decimals = std::max<int>(decimals, a.decimals);
    }
    Amount amount() const
    {
        Wide v = units;
        for (int d = decimals; d < Amount::kMaxDecimals; ++d)
            v /= 10;
        return Amount{std::int64_t(v), std::uint8_t(decimals), false};
    }
};

} // namespace

std::pair<Amount, Amount> PreparedDeals::piecesTaken(std::span<const std::uint32_t> deals) const
{
    AmountSum volume, money;
    for (const std::uint32_t i : deals) {
        const PieceAmounts &p = piece(i);
        volume.add(p.volume);
        money.add(p.money);
    }
    return {volume.amount(), money.amount()};
}

namespace {

// What a block of deals finds beside its columns: its problems and pieces, in order, and
// whether any of its deals has the blank order.
struct PreparedBlock {
    std::vector<PreparedDeals::Problem> problems;
    std::vector<PreparedDeals::PieceAmounts> pieces;
    bool blankOrders = false;
};

// How many entries deal i takes: none for a modification, one per piece for a close of
// several positions.
std::uint32_t entriesOf(const DealStore &store, std::size_t i)
{
    const StoredDeal &d = store.deals[i];
    if (d.kind == DealKind::Modify)
        return 0;
    if (d.flags & StoredDeal::Pieces) {
        const auto [first, last] = store.piecesOf(i);
        return std::uint32_t(last - first);
    }
    return 1;
}

// The pieces of a close of several positions prepared into place from at.
void preparePieces(const CollectedDeals &collected, std::size_t i, std::uint32_t at, PreparedDeals &p,
                   PreparedBlock &block)
{
    const auto [first, last] = collected.deals->piecesOf(i);
    const std::int32_t slot = collected.deals->deals[i].slot();
    for (const DealPiece *piece = first; piece != last; ++piece, ++at) {
        std::uint32_t roles = PreparedDeals::Closes | PreparedDeals::Moves;
        if (piece->keepsOpen)
            roles |= PreparedDeals::KeepsOpen;
        if (piece != first)
            roles |= PreparedDeals::Continues;
        p.profit[at] = amount::value(piece->moneyAmount());
        p.kind[at] = DealKind::Closing;
        p.flags[at] = PreparedDeals::Piece;
        p.roles[at] = std::uint32_t(piece->order) << PreparedDeals::kSlotShift | roles;
        p.test[at] = slot;
        p.source[at] = std::uint32_t(i);
        block.pieces.push_back({at, piece->volumeAmount(), piece->moneyAmount()});
    }
}

// Deal i of the collection (no modification) prepared into place at of p.
void prepareOne(const CollectedDeals &collected, std::size_t i, std::uint32_t at, PreparedDeals &p,
                PreparedBlock &block)
{
    // Two slots past the collection's orders: the blank order, and one that deals without
    // an order name and never change.
    const std::int32_t blankSlot = collected.orderCount;
    const std::int32_t noSlot = collected.orderCount + 1;
    const StoredDeal &d = collected.deals->deals[i];
    const DealKind kind = d.kind;
    std::uint8_t flags = 0;
    std::uint32_t roles = kind == DealKind::Opening ? PreparedDeals::Opens
        : kind == DealKind::Closing                 ? PreparedDeals::Closes | PreparedDeals::Moves
                                                    : 0;
    std::int32_t slot = noSlot;
    if (kind == DealKind::Closing && (d.flags & StoredDeal::KeepsOpen))
        roles |= PreparedDeals::KeepsOpen;
    if (kind == DealKind::Opening || kind == DealKind::Closing) {
        const std::int32_t order = collected.order[i];
        if (order == CollectedDeals::kBlankOrder) {
            slot = blankSlot;
            roles |= PreparedDeals::BlankOrder;
            block.blankOrders = true;
        } else if (order >= 0) {
            slot = order;
        }
    }
    long double value = 0;
    PreparedDeals::Problem problem;
    problem.deal = at;
    if (!d.odd()) {
        // An amount of at most 18 digits: finite as a single, and zero only where it is.
        value = amount::value(d.moneyAmount());
        if (d.money == 0)
            flags |= PreparedDeals::ShownBlank;
    } else {
        const QString &text = collected.deals->oddOf(i).texts.profit;
        if (!readFloat(text, u'.', value)) {
            value = 0;
            problem.value = ConversionError::invalidFloat(text).message();
        }
        // Read as a report number the text gives the same value, unless it holds a comma,
        // which the point reading refuses.
        long double shown = value;
        if (problem.value && !readFloatReplacing(text, u'.', u',', shown))
            problem.shown = ConversionError::invalidFloat(QString(text).replace(u'.', u',')).message();
        else if (std::isnan(shown))
            problem.shown = InvalidOperation().message();
        else if (std::isinf(static_cast<float>(shown)))
            problem.shown = FloatOverflow().message();
        else if (static_cast<float>(shown) == 0.0f)
            flags |= PreparedDeals::ShownBlank;
    }
    const bool troubled = problem.value || problem.shown;
    if (troubled) {
        flags |= PreparedDeals::Troubled;
        block.problems.push_back(std::move(problem));
    }
    if (troubled || value != 0)
        roles |= PreparedDeals::Moves;
    p.profit[at] = value;
    p.kind[at] = kind;
    p.flags[at] = flags;
    p.roles[at] = std::uint32_t(slot) << PreparedDeals::kSlotShift | roles;
    p.test[at] = d.slot();
    p.source[at] = std::uint32_t(i);
}

} // namespace

PreparedDeals prepareDeals(const CollectedDeals &collected)
{
    PreparedDeals p;
    const DealStore &store = *collected.deals;
    const std::size_t n = store.size();
    p.orderSlots = collected.orderCount + 2;
    workPhase(WorkPhase::Preparing, std::int64_t(n));
    // Each deal is prepared on its own: in blocks on every core, each block writing from
    // where the deals before it end (modifications take no place).
    const Blocks blocks{n, 1 << 14};
    std::vector<std::uint32_t> first(blocks.count() + 1, 0);
    for (std::size_t b = 0; b < blocks.count(); ++b) {
        std::uint32_t kept = 0;
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i)
            kept += entriesOf(store, i);
        first[b + 1] = first[b] + kept;
    }
    const std::size_t count = first[blocks.count()];
    p.profit.resize(count);
    p.kind.resize(count);
    p.flags.resize(count);
    p.roles.resize(count);
    p.test.resize(count);
    p.source.resize(count);
    std::vector<PreparedBlock> parts(blocks.count());
    std::atomic<std::int64_t> done{0};
    parallelForBlocks(blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        std::uint32_t at = first[b];
        for (std::size_t i = begin; i < end; ++i) {
            const StoredDeal &d = store.deals[i];
            if (d.kind == DealKind::Modify)
                continue;
            if (d.flags & StoredDeal::Pieces) [[unlikely]] {
                preparePieces(collected, i, at, p, parts[b]);
                at += entriesOf(store, i);
                continue;
            }
            prepareOne(collected, i, at++, p, parts[b]);
        }
        workProgress(done += std::int64_t(end - begin));
    });
    for (PreparedBlock &part : parts) {
        p.blankOrders = p.blankOrders || part.blankOrders;
        std::move(part.problems.begin(), part.problems.end(), std::back_inserter(p.problems));
        p.pieces.insert(p.pieces.end(), part.pieces.begin(), part.pieces.end());
    }
    // Summed in order, as the replay's own sums are.
    long double magnitude = 0;
    for (const long double value : p.profit)
        magnitude += std::fabs(value);
    p.magnitude = magnitude;
    p.sumsBounded = magnitude < 1e37L;
    return p;
}

ReplayTerms replayTerms(const TestSet &tests, const QString &limitText, const QString &depositText)
{
    ReplayTerms t;
    try {
        t.limit = strToInt(limitText);
    } catch (const PlatformError &e) {
        t.limitError = e.message();
    }
    try {
        t.deposit = storeSingle(strToFloat(depositText, u','));
    } catch (const PlatformError &e) {
        t.depositError = e.message();
        return t;
    }
    if (tests.count() > 0) {
        try {
            t.chartStart = initialDepositOf(tests, 0);
        } catch (const PlatformError &e) {
            t.chartStartError = e.message();
        }
    }
    return t;
}

ReplayKernel::ReplayKernel(const PreparedDeals &deals)
    : m_d(deals), m_open(std::size_t(deals.orderSlots), 0), m_accepted(deals.size()), m_moving(deals.size()),
      m_refused(deals.size())
{
}

UnlimitedReplay ReplayKernel::unlimited(const DealMask &selection)
{
    UnlimitedReplay u;
    u.mostOpen = accept<false, true>(std::numeric_limits<std::int32_t>::max(), selection);
    u.accepted.assign(m_accepted.begin(), m_accepted.begin() + std::ptrdiff_t(m_acceptedCount));
    u.moving.assign(m_moving.begin(), m_moving.begin() + std::ptrdiff_t(m_movingCount));
    clearOpen();
    return u;
}

void ReplayKernel::clearOpen()
{
    if (m_tableEmpty)
        return;
    // Only accepted deals change the table: clearing their orders leaves it empty.
    for (std::size_t j = 0; j < m_acceptedCount; ++j)
        m_open[m_d.roles[m_accepted[j]] >> PreparedDeals::kSlotShift] = 0;
}

void ReplayKernel::stopOnValue(std::uint32_t i) const
{
    throw PlatformError(*m_d.problem(i).value);
}

void ReplayKernel::checkShown(std::uint32_t i) const
{
    const PreparedDeals::Problem &problem = m_d.problem(i);
    if (problem.shown)
        throw PlatformError(*problem.shown);
}

} // namespace qv
