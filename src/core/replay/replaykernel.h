#pragma once

#include "base/bigallocator.h"
#include "base/colour.h"
#include "base/errors.h"
#include "base/numconv.h"
#include "deals/deal.h"
#include "replay/portfoliofigures.h"

#include <QString>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace qv {

struct CollectedDeals;
class TestSet;

// The deals of a collection as the replay reads them, prepared once. Modify deals change
// nothing and are left out; every other deal keeps the collection's order. A close of several
// positions at once is one entry per position (a piece): each is taken or refused with its
// position, and the pieces taken make one close.
struct PreparedDeals {
    enum Flag : std::uint8_t {
        ShownBlank = 1, // the profit column shows " ": zero as a 32-bit float
        Troubled = 2,   // a reading of the profit fails: see problem()
        Piece = 4,      // a piece of a close of several positions: see pieces
    };
    // What deciding acceptance reads of a deal, in one byte.
    enum Role : std::uint8_t {
        Opens = 1,
        Closes = 2,
        BlankOrder = 4, // empty test name and ticket
        Moves = 8,      // when accepted it may move a figure: a close, or a profit other than 0
        KeepsOpen = 16, // a close of part of a position: accepted as a close, the order stays open
        Continues = 32, // a piece after the first of its close: the close is taken if any piece is
    };
    static constexpr int kSlotShift = 6;
    // A piece's own amounts, added exactly with the other pieces taken of its close.
    struct PieceAmounts {
        std::uint32_t deal = 0;
        Amount volume;
        Amount money;
    };
    // The messages the replay stops with when it takes a deal whose profit does not read.
    struct Problem {
        std::uint32_t deal = 0;
        std::optional<QString> value; // read with the point, for the figures
        std::optional<QString> shown; // read as a report number, for the profit column
    };

    Column<long double> profit; // read with the point; 0 when it does not read
    Column<DealKind> kind;
    Column<std::uint8_t> flags;
    Column<std::uint32_t> roles; // the order slot << kSlotShift | Role (fewer than 2^26 orders)
    Column<std::int32_t> test;    // slot of its report
    Column<std::uint32_t> source; // position in the collection; the same for a close's pieces
    std::vector<Problem> problems;     // by deal, ascending
    std::vector<PieceAmounts> pieces;  // by deal, ascending
    std::int32_t orderSlots = 0;
    bool blankOrders = false;  // some deal has the BlankOrder role
    long double magnitude = 0; // the sum of the profits' magnitudes
    // Below 1e37: no running sum from a start below that can overflow a float.
    bool sumsBounded = true;

    std::size_t size() const { return kind.size(); }
    const Problem &problem(std::uint32_t deal) const;
    const PieceAmounts &piece(std::uint32_t deal) const;
    // The volume and money of some pieces of one close, added exactly.
    std::pair<Amount, Amount> piecesTaken(std::span<const std::uint32_t> deals) const;
};

// Calls close(first, count, value) for each close among accepted deals of one part (as part
// says), a close's pieces in one part made one close with their money added, and other(i)
// for every other deal.
template <class Part, class Close, class Other>
void forEachAccepted(const PreparedDeals &deals, std::span<const std::uint32_t> accepted, Part &&part, Close &&close,
                     Other &&other);

// Kinds, orders and tests as the collection decided them (rollover pairs included).
PreparedDeals prepareDeals(const CollectedDeals &collected);

template <class Part, class Close, class Other>
void forEachAccepted(const PreparedDeals &deals, std::span<const std::uint32_t> accepted, Part &&part, Close &&close,
                     Other &&other)
{
    std::vector<std::uint32_t> group;
    for (std::size_t k = 0; k < accepted.size(); ++k) {
        const std::uint32_t i = accepted[k];
        if (deals.kind[i] != DealKind::Closing) {
            other(i);
            continue;
        }
        if (!(deals.flags[i] & PreparedDeals::Piece)) {
            close(i, deals.profit[i]);
            continue;
        }
        // The pieces of this close that follow in the list: one close per part they fall in.
        std::size_t last = k;
        while (last + 1 < accepted.size() && deals.source[accepted[last + 1]] == deals.source[i])
            ++last;
        for (const auto p : {0, 1}) {
            group.clear();
            for (std::size_t j = k; j <= last; ++j)
                if (int(part(accepted[j])) == p)
                    group.push_back(accepted[j]);
            if (!group.empty())
                close(group.front(), amount::value(deals.piecesTaken(group).second));
        }
        k = last;
    }
}

// The texts a replay starts from, read once: the order limit (its error stops the replay at
// the first opening deal), the virtual deposit and the first report's deposit line.
struct ReplayTerms {
    std::int32_t limit = 0;
    std::optional<QString> limitError;
    float deposit = 0;
    std::optional<QString> depositError;
    float chartStart = 0; // where the balance chart starts
    std::optional<QString> chartStartError;
};
ReplayTerms replayTerms(const TestSet &tests, const QString &limitText, const QString &depositText);

// The 32-bit figures of the shared account.
struct ReplayFigures {
    float balance = 0;
    float peak = 0; // starts at the deposit
    float maxDrawdown = 0;
    float totalProfit = 0;
    float totalLoss = 0;
    float chartBalance = 0;
    std::int32_t profitable = 0;
    std::int32_t losing = 0;
};

// storeSingle and floatDivide, or the plain operations where no error can arise.
template <bool kChecked>
[[gnu::always_inline]] inline float storeFigure(long double value)
{
    if constexpr (kChecked)
        return storeSingle(value);
    else
        return static_cast<float>(value);
}

template <bool kChecked>
[[gnu::always_inline]] inline long double divideFigure(long double a, long double b)
{
    if constexpr (kChecked)
        return floatDivide(a, b);
    else
        return a / b;
}

// A close of money p on the account's 32-bit figures: the balance, then (once `kept` has seen
// it) the peak, the per-cent drawdown below it and the totals. The replay and every figure
// worked out again from the closes' money (the Monte Carlo's runs, the out-of-sample parts)
// go through this, so all of them come out bit for bit alike. Checked: a PlatformError where
// storeSingle or floatDivide fails, the figures then as far as they got.
template <bool kChecked, class Kept>
[[gnu::always_inline]] inline void addClose(ReplayFigures &f, long double p, Kept &&kept)
{
    f.balance = storeFigure<kChecked>((long double)f.balance + p);
    kept(f.balance);
    f.peak = std::max(f.peak, f.balance);
    const float drawdown = storeFigure<kChecked>(100.0L - divideFigure<kChecked>(f.balance, f.peak) * 100.0L);
    f.maxDrawdown = std::max(f.maxDrawdown, drawdown);
    // Adding 0 to a finite figure leaves it as it was.
    f.totalLoss = storeFigure<kChecked>((long double)f.totalLoss + (p < 0 ? p : 0.0L));
    f.totalProfit = storeFigure<kChecked>((long double)f.totalProfit + (p > 0 ? p : 0.0L));
}

// The net profit of the figures' totals; a PlatformError where it overflows.
inline float accountNetProfit(const ReplayFigures &f)
{
    return storeSingle((long double)f.totalProfit + f.totalLoss);
}

struct ReplayEnd {
    // The counts and the per-cent drawdown as the last accepted deal left them.
    std::int32_t profitable = 0;
    std::int32_t losing = 0;
    float maxDrawdown = 0;
    bool anyAccepted = false;
    // At the end; the amounts are valid when the replay finished.
    ReplayFigures figures;
    float netProfit = 0;
    bool finished = false;
    std::optional<QString> error;
};

// Selections of prepared deals, visited in ascending order.
struct AllDeals {
    std::size_t count;
    template <class Visit>
    [[gnu::always_inline]] void forEach(Visit &&visit) const
    {
        for (std::uint32_t i = 0; i < count; ++i)
            visit(i);
    }
};

// Bit i of words[w] stands for deal (firstWord + w) * 64 + i.
struct DealMask {
    std::span<const std::uint64_t> words;
    std::size_t firstWord = 0;
    template <class Visit>
    [[gnu::always_inline]] void forEach(Visit &&visit) const
    {
        for (std::size_t w = 0; w < words.size(); ++w) {
            std::uint64_t bits = words[w];
            const auto base = std::uint32_t((firstWord + w) * 64);
            while (bits) {
                visit(base + std::uint32_t(std::countr_zero(bits)));
                bits &= bits - 1;
            }
        }
    }
};

// Deals known to be accepted and to be all the accepted deals that may move a figure: the
// replay then only follows the money. For observers that see no other deal.
struct SettledMask {
    DealMask moving;
};

// How a selection fares alone with no limit on open orders.
struct UnlimitedReplay {
    std::vector<std::uint32_t> accepted;
    std::vector<std::uint32_t> moving; // the accepted deals that may move a figure
    std::int32_t mostOpen = 0;         // the most orders held at once
};

// An observer that keeps only the figures: the search's, the benchmarks'.
struct FigureObserver {
    static constexpr bool kEveryDeal = false; // deals that move no figure may be passed over
    static constexpr bool kChart = false;     // the chart's balance is not wanted
    CloseFigures closes;
    std::int32_t refused = 0;

    void kept(std::uint32_t, float) {}
    void point(std::uint32_t, float, Colour) {}
    void row(std::uint32_t, bool) {}
    void accepted(std::uint32_t, DealKind kind, long double profit)
    {
        if (kind == DealKind::Closing)
            closes.add(double(profit));
    }
    void refusals(std::span<const std::uint32_t> deals) { refused = std::int32_t(deals.size()); }
};

// The one replay of the shared account. Which deals are accepted depends only on kinds,
// orders and the limit, so it is settled first without a branch on the data; the money then
// follows the accepted deals, telling the observer, in deal order, what the result
// computation records:
//   kept(i, balance)        an accepted close is on the balance, which it left so
//   point(i, balance, c)    a point of the balance chart
//   row(i, blank)           a row of the deal table
//   accepted(i, kind, p)    the accepted deal and its profit
//   refusals(deals)         at the end: the openings refused before the replay stopped
// One kernel per thread: it holds the working space.
class ReplayKernel {
public:
    explicit ReplayKernel(const PreparedDeals &deals);

    // The terms' deposit and chart start must have read.
    template <class Observer, class Selection>
    ReplayEnd run(const ReplayTerms &terms, const Selection &selection, Observer &observer);

    UnlimitedReplay unlimited(const DealMask &selection);

private:
    // Returns the most orders held at once when kPeak, else 0.
    template <bool kEveryDeal, bool kPeak, class Selection>
    std::int32_t accept(std::int32_t limit, const Selection &selection);
    void clearOpen();
    template <class Observer, bool kChart, bool kChecked>
    void steps(const std::uint32_t *list, std::size_t n, std::size_t &k, ReplayFigures &f, ReplayEnd &end,
               Observer &observer);
    template <class Observer, bool kChart, bool kChecked>
    void close(std::uint32_t i, long double p, bool blank, ReplayFigures &f, Observer &observer);
    template <class Observer, bool kChart>
    void other(std::uint32_t i, ReplayFigures &f, Observer &observer);
    [[noreturn]] void stopOnValue(std::uint32_t i) const;
    void checkShown(std::uint32_t i) const;

    const PreparedDeals &m_d;
    Column<std::int32_t> m_open;      // per order slot: the table's slots holding it
    Column<std::uint32_t> m_accepted; // every accepted deal
    Column<std::uint32_t> m_moving;   // those that may move a figure
    Column<std::uint32_t> m_refused;
    bool m_tableEmpty = true; // after the last acceptance, without clearing
    std::size_t m_acceptedCount = 0;
    std::size_t m_movingCount = 0;
    std::size_t m_refusedCount = 0;
};

template <bool kEveryDeal, bool kPeak, class Selection>
std::int32_t ReplayKernel::accept(std::int32_t limit, const Selection &selection)
{
    // A closing deal empties the first slot of the open-order table holding its order, and
    // emptied slots are never filled again: what decides acceptance is how many slots still
    // hold each order. An emptied slot holds two empty texts, so once one exists a close of
    // the blank order always finds it.
    std::int32_t *open = m_open.data();
    std::uint32_t *accepted = m_accepted.data();
    std::uint32_t *moving = m_moving.data();
    std::uint32_t *refused = m_refused.data();
    const std::uint32_t *roles = m_d.roles.data();
    std::uint32_t *acceptedEnd = accepted;
    std::uint32_t *movingEnd = moving;
    std::uint32_t *refusedEnd = refused;
    std::int32_t openCount = 0;
    std::int32_t mostOpen = 0;
    std::uint32_t lastAccepted = 0;
    std::uint32_t blankSlot = 0;
    selection.forEach([&](std::uint32_t i) __attribute__((always_inline)) {
        // Values 0 or 1 throughout, so & and | stand for the logic without branches.
        const std::uint32_t role = roles[i];
        std::int32_t *cell = open + (role >> PreparedDeals::kSlotShift);
        const std::int32_t held = *cell;
        const std::uint32_t opens = role & std::uint32_t(openCount < limit);
        // The blank order's count is above 0 only once an opening of it set blankSlot.
        const std::uint32_t closes = (role >> 1) & (std::uint32_t(held > 0) | ((role >> 2) & blankSlot));
        const std::uint32_t releases = closes & ~(role >> 4) & 1u;
        *cell = held + std::int32_t(opens) - std::int32_t(releases);
        blankSlot |= closes | (opens & (role >> 2));
        openCount += std::int32_t(opens) - std::int32_t(releases);
        if constexpr (kPeak)
            mostOpen = std::max(mostOpen, openCount);
        // A deal that neither opens nor closes goes as the last one that did; a close of
        // several positions counts as taken for it when any of its pieces was.
        const bool decides = role & (PreparedDeals::Opens | PreparedDeals::Closes);
        const std::uint32_t taken = decides ? (opens | closes) : lastAccepted;
        lastAccepted = decides ? taken | (lastAccepted & (role >> 5) & 1u) : lastAccepted;
        *acceptedEnd = i;
        acceptedEnd += taken;
        if constexpr (!kEveryDeal) {
            *movingEnd = i;
            movingEnd += taken & (role >> 3);
        }
        *refusedEnd = i;
        refusedEnd += role & (opens ^ 1u) & 1u;
    });
    m_acceptedCount = std::size_t(acceptedEnd - accepted);
    m_movingCount = kEveryDeal ? m_acceptedCount : std::size_t(movingEnd - moving);
    m_refusedCount = std::size_t(refusedEnd - refused);
    // The count is the table's cells added up, and without the blank order no cell goes
    // below 0: none open at the end leaves the table empty.
    m_tableEmpty = openCount == 0 && !m_d.blankOrders;
    return mostOpen;
}

template <class Observer, class Selection>
ReplayEnd ReplayKernel::run(const ReplayTerms &terms, const Selection &selection, Observer &observer)
{
    ReplayEnd end;
    std::int32_t limit = terms.limit;
    if constexpr (std::is_same_v<Selection, SettledMask>) {
        static_assert(!Observer::kEveryDeal, "a settled mask holds the moving deals only");
        // Settled without reading the limit: its text must have read. Nothing touches the
        // open-order table.
        std::uint32_t *moving = m_moving.data();
        selection.moving.forEach([&](std::uint32_t i) { *moving++ = i; });
        m_movingCount = std::size_t(moving - m_moving.data());
        m_acceptedCount = 0;
        m_refusedCount = 0;
    } else if (terms.limitError) {
        // Read at the first opening deal, before which nothing can be accepted; without an
        // opening deal nothing is ever accepted, whatever the limit.
        bool opening = false;
        selection.forEach([&](std::uint32_t i) { opening |= m_d.kind[i] == DealKind::Opening; });
        if (opening) {
            end.error = terms.limitError;
            observer.refusals({});
            return end;
        }
        limit = 0;
    }
    if constexpr (!std::is_same_v<Selection, SettledMask>)
        accept<Observer::kEveryDeal, false>(limit, selection);

    ReplayFigures f;
    f.balance = terms.deposit;
    f.peak = terms.deposit;
    f.chartBalance = terms.chartStart;
    const bool chart = Observer::kChart || !m_d.sumsBounded || !(std::fabs(terms.chartStart) < 1e37f);
    // With a positive deposit the peak never reaches 0, and with bounded profits no figure
    // of the account can overflow: nothing but a profit that does not read can stop it.
    const bool safe = !chart && m_d.sumsBounded && terms.deposit > 0 && terms.deposit < 1e37f
        && (m_d.magnitude + terms.deposit) / terms.deposit < 1e35L;
    const std::uint32_t *list = Observer::kEveryDeal ? m_accepted.data() : m_moving.data();
    const std::size_t n = m_movingCount;
    std::size_t k = 0;
    std::uint32_t stop = std::numeric_limits<std::uint32_t>::max();
    try {
        if (chart)
            steps<Observer, true, true>(list, n, k, f, end, observer);
        else if (safe)
            steps<Observer, false, false>(list, n, k, f, end, observer);
        else
            steps<Observer, false, true>(list, n, k, f, end, observer);
        end.anyAccepted = n > 0;
        end.netProfit = accountNetProfit(f);
        end.finished = true;
    } catch (const PlatformError &e) {
        end.error = e.message();
        end.anyAccepted = k > 0;
        if (k < n)
            stop = list[k];
    }
    // Openings after the deal that stopped the replay were never reached.
    const std::uint32_t *refused = m_refused.data();
    const std::size_t before = std::size_t(std::lower_bound(refused, refused + m_refusedCount, stop) - refused);
    observer.refusals(std::span<const std::uint32_t>(refused, before));
    clearOpen();
    end.figures = f;
    return end;
}

template <class Observer, bool kChart, bool kChecked>
void ReplayKernel::steps(const std::uint32_t *list, std::size_t n, std::size_t &k, ReplayFigures &f, ReplayEnd &end,
                         Observer &observer)
{
    constexpr std::size_t kAhead = 12;
    // Locals, so the figures stay in registers; what a stop needs is written back then.
    ReplayFigures g = f;
    std::size_t at = k;
    std::int32_t profitable = end.profitable;
    std::int32_t losing = end.losing;
    float maxDrawdown = end.maxDrawdown;
    try {
        for (; at < n; ++at) {
            const std::uint32_t i = list[at];
            // The deals are read far apart: ask for those some steps ahead.
            if (at + kAhead < n) {
                const std::uint32_t ahead = list[at + kAhead];
                __builtin_prefetch(&m_d.profit[ahead]);
                __builtin_prefetch(&m_d.kind[ahead]);
                __builtin_prefetch(&m_d.flags[ahead]);
            }
            if (m_d.flags[i] & PreparedDeals::Piece) [[unlikely]] {
                // The pieces taken of one close follow one another: one close of their money.
                std::size_t last = at;
                while (last + 1 < n && m_d.source[list[last + 1]] == m_d.source[i])
                    ++last;
                const std::span<const std::uint32_t> taken(list + at, last - at + 1);
                const std::pair<Amount, Amount> sum = m_d.piecesTaken(taken);
                const Amount volume = sum.first, money = sum.second;
                if constexpr (requires { observer.pieces(taken, volume, money); })
                    observer.pieces(taken, volume, money);
                close<Observer, kChart, kChecked>(i, amount::value(money), money.mantissa == 0, g, observer);
                at = last;
            } else if (m_d.kind[i] == DealKind::Closing) {
                close<Observer, kChart, kChecked>(i, m_d.profit[i], m_d.flags[i] & PreparedDeals::ShownBlank, g,
                                                  observer);
            } else {
                other<Observer, kChart>(i, g, observer);
            }
            profitable = g.profitable;
            losing = g.losing;
            maxDrawdown = g.maxDrawdown;
        }
    } catch (...) {
        k = at;
        end.profitable = profitable;
        end.losing = losing;
        end.maxDrawdown = maxDrawdown;
        throw;
    }
    k = at;
    f = g;
    end.profitable = profitable;
    end.losing = losing;
    end.maxDrawdown = maxDrawdown;
}

template <class Observer, bool kChart, bool kChecked>
[[gnu::always_inline]] inline void ReplayKernel::close(std::uint32_t i, long double p, bool blank, ReplayFigures &f,
                                                       Observer &observer)
{
    const std::uint32_t flags = m_d.flags[i];
    if (flags & PreparedDeals::Troubled) [[unlikely]] {
        if (m_d.problem(i).value)
            stopOnValue(i);
    }
    addClose<kChecked>(f, p, [&](float balance) { observer.kept(i, balance); });
    const bool zero = p == 0;
    if (zero)
        observer.point(i, f.chartBalance, clGreen);
    if (flags & PreparedDeals::Troubled) [[unlikely]]
        checkShown(i);
    observer.row(i, blank);
    observer.accepted(i, DealKind::Closing, p);
    if (!zero) {
        if constexpr (kChart)
            f.chartBalance = storeSingle((long double)f.chartBalance + p);
        observer.point(i, f.chartBalance, p > 0 ? clGreen : clRed);
    }
    // A close without profit counts as profitable.
    f.profitable += std::int32_t(!(p < 0));
    f.losing += std::int32_t(p < 0);
}

template <class Observer, bool kChart>
[[gnu::always_inline]] inline void ReplayKernel::other(std::uint32_t i, ReplayFigures &f, Observer &observer)
{
    const std::uint32_t flags = m_d.flags[i];
    if (flags & PreparedDeals::Troubled) [[unlikely]]
        checkShown(i);
    observer.row(i, flags & PreparedDeals::ShownBlank);
    if (flags & PreparedDeals::Troubled) [[unlikely]] {
        if (m_d.problem(i).value)
            stopOnValue(i);
    }
    const long double p = m_d.profit[i];
    observer.accepted(i, m_d.kind[i], p);
    if (p > 0) {
        if constexpr (kChart)
            f.chartBalance = storeSingle((long double)f.chartBalance + p);
        observer.point(i, f.chartBalance, clGreen);
        ++f.profitable;
    } else if (p < 0) {
        if constexpr (kChart)
            f.chartBalance = storeSingle((long double)f.chartBalance + p);
        observer.point(i, f.chartBalance, clRed);
        ++f.losing;
    }
}

} // namespace qv
