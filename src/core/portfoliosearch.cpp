/*
 * Ranks combinations of ticked tests by replaying their deals together under one order limit and
 * deposit. The constructor reads the deals once into Data, with texts turned into numbers and
 * errors kept as messages; the searches then only read it, so threads share it without locks. run
 * lists the combinations through Space, replays them with an Evaluator per thread and keeps the
 * best in a TopKeeper; when they outnumber the budget, it grows and swaps sets instead.
 * requestProblem belongs before run, which does not check the request itself.
 */
#include "portfoliosearch.h"

#include "errors.h"
#include "numconv.h"
#include "portfoliofigures.h"
#include "result.h"
#include "testset.h"
#include "workcontrol.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qv {

namespace {

// Counts of combinations need 128 bits on the way.
__extension__ typedef unsigned __int128 Wide;

// binomial returns exactly this for a count that reaches it, so a result equal to it means "at
// least 2^63" and not a precise number.
constexpr std::uint64_t kSaturated = std::uint64_t(1) << 63;

// Indexed by the number of the SearchRanking value, and rankingFromName casts the index back, so
// the order here must be that of the enum.
const char *const kRankingNames[kSearchRankingCount] = {"recovery-factor", "net-profit", "drawdown",
                                                        "final-balance", "profit-factor"};

// A prepared deal: what the replay reads of it, the texts already turned into numbers.
struct PreparedDeal {
    long double profit = 0;
    std::int32_t order = 0;        // the (test name, ticket) pair as a number; 0 is the blank pair
    std::int32_t profitError = -1; // index of the conversion message, -1 when the profit reads
    std::int32_t test = 0;         // slot
    DealKind kind = DealKind::Other;
};

// A text that could not be read, kept as the message the replay would stop with.
struct Readout {
    long double value = 0;
    std::optional<QString> error;
};

} // namespace

// What the constructor works out and the replays read. deals leaves modify rows out while dealRows
// counts them, so a test with nothing but modify rows has rows and yet an empty byTest list. The
// positions in byTest rise, because prepare appends in the merged order, and the merge in
// forEachDeal depends on that.
class PortfolioSearch::Data {
public:
    std::vector<int> ticked;
    std::vector<PreparedDeal> deals;                  // merged order of all ticked tests
    std::vector<std::int32_t> testOf;                 // deals[i].test, packed for scans
    // Per slot and block of 64 deals: which of them are the slot's; empty when too large.
    std::vector<std::uint64_t> blockMasks;
    std::size_t blocks = 0;
    std::vector<std::vector<std::uint32_t>> byTest;   // per slot: positions in deals
    std::vector<std::size_t> dealRows;                // per slot: deal rows collected
    std::vector<QString> profitErrors;
    // Starts at 1 because 0 belongs to the blank pair, and ends as the size that the Evaluator's
    // m_open needs.
    std::int32_t orderCount = 1;
    Readout limit;         // the order-limit text
    Readout deposit;       // the virtual deposit, stored as a figure
    Readout chartStart;    // the first report's deposit line
    int slotCount = 0;
    // Whether no running sum of profits can overflow a float, so the chart's balance, which
    // the search shows nowhere, need not be followed for its overflow error.
    bool sumsBounded = false;
};

namespace {

// The one place that reads the collected deals, so the deal store beneath can change.
void prepare(const TestSet &tests, PortfolioSearch::Data &d)
{
    const CollectedDeals collected = collectDeals(tests);
    workPhase(WorkPhase::Preparing, std::int64_t(collected.deals.size()));
    QHash<std::pair<QString, QString>, std::int32_t> orders;
    QHash<QString, std::int32_t> profitErrors;
    d.deals.reserve(collected.deals.size());
    for (std::size_t i = 0; i < collected.deals.size(); ++i) {
        workStep(std::int64_t(i));
        const Deal deal = collected.deals[i];
        PreparedDeal p;
        p.test = collected.test[i];
        // The collection knows the rows that act otherwise than their word (rollover pairs).
        p.kind = collected.kind[i];
        const QString testName = deal.testName();
        const QString ticket = deal.ticket();
        // A pair gets its number when it first appears and keeps it, so the replay compares
        // integers instead of texts. The test name in the key keeps equal tickets of differently
        // named tests apart.
        if (!(testName.isEmpty() && ticket.isEmpty())) {
            auto it = orders.find({testName, ticket});
            if (it == orders.end())
                it = orders.insert({testName, ticket}, d.orderCount++);
            p.order = it.value();
        }
        if (p.kind != DealKind::Modify) {
            // A profit that does not read is no failure yet: its message is stored, and profitOf
            // throws it if a replay accepts the deal. Combinations that refuse the deal or lack it
            // go on. Equal messages share one index.
            try {
                p.profit = strToFloat(deal.profit(), u'.');
            } catch (const PlatformError &e) {
                auto it = profitErrors.find(e.message());
                if (it == profitErrors.end()) {
                    it = profitErrors.insert(e.message(), std::int32_t(d.profitErrors.size()));
                    d.profitErrors.push_back(e.message());
                }
                p.profitError = it.value();
            }
        }
        ++d.dealRows[std::size_t(p.test)];
        // A modify deal changes nothing in the replay.
        if (p.kind == DealKind::Modify)
            continue;
        d.byTest[std::size_t(p.test)].push_back(std::uint32_t(d.deals.size()));
        d.deals.push_back(p);
        d.testOf.push_back(p.test);
    }
    // A running sum over any subset of the deals is at most the sum of the magnitudes, so a total
    // below 1e37 stays well under the largest float, about 3.4e38. The constructor applies the
    // same bound to the chart's start.
    long double sum = 0;
    for (const PreparedDeal &p : d.deals)
        sum += std::fabs(p.profit);
    d.sumsBounded = sum < 1e37L;
    d.blocks = (d.deals.size() + 63) / 64;
    // 2^22 words of 8 bytes cap the table at 32 MiB. With 1000 deals there are 16 blocks, and deal
    // 130 of slot 2 is bit 2 of word 2 * 16 + 2 = 34.
    if (std::size_t(tests.count()) * d.blocks <= (std::size_t(1) << 22)) {
        d.blockMasks.assign(std::size_t(tests.count()) * d.blocks, 0);
        for (std::size_t i = 0; i < d.deals.size(); ++i)
            d.blockMasks[std::size_t(d.testOf[i]) * d.blocks + i / 64] |= std::uint64_t(1) << (i % 64);
    }
}

template <typename F>
Readout readout(F &&f)
{
    Readout r;
    // The exception becomes a stored message, so a bad text does not stop the constructor; the
    // message surfaces in the result of a replay that needs the value.
    try {
        r.value = f();
    } catch (const PlatformError &e) {
        r.error = e.message();
    }
    return r;
}

struct Stop {
    QString message;
};

int compareTests(const CombinationResult &a, const CombinationResult &b)
{
    // Slots are compared in order and a prefix comes first: {0, 2} is before {0, 2, 5}, which is
    // before {1}. Equal sets compare equal only when both lists are sorted, as Space::combo and
    // run's eval leave them.
    if (std::lexicographical_compare(a.tests.begin(), a.tests.end(), b.tests.begin(), b.tests.end()))
        return -1;
    return a.tests == b.tests ? 0 : 1;
}

// The ranking's figure, higher is better; none when the combination has no such value.
std::optional<double> rankValue(const CombinationResult &r, SearchRanking ranking)
{
    switch (ranking) {
    case SearchRanking::RecoveryFactor:
        return r.recoveryFactor;
    case SearchRanking::NetProfit:
        return double(r.netProfit);
    case SearchRanking::Drawdown:
        // Negated so that a smaller drawdown ranks higher: 12.5 per cent gives -12.5, which beats
        // -20.
        return -double(r.maxDrawdownPercent);
    case SearchRanking::FinalBalance:
        return double(r.finalBalance);
    case SearchRanking::ProfitFactor:
        return r.profitFactor;
    }
    return std::nullopt;
}

} // namespace

QString rankingName(SearchRanking ranking)
{
    return QString::fromLatin1(kRankingNames[int(ranking)]);
}

std::optional<SearchRanking> rankingFromName(const QString &name)
{
    for (int i = 0; i < kSearchRankingCount; ++i)
        if (name == QLatin1String(kRankingNames[i]))
            return SearchRanking(i);
    return std::nullopt;
}

bool ranksBefore(const CombinationResult &a, const CombinationResult &b, SearchRanking ranking)
{
    // Finished combinations come before failed ones, and those with a figure before those without,
    // such as a recovery factor when there was no drawdown. Equal figures fall back to the test
    // lists, so different sets do not tie and the ranking does not depend on which thread finished
    // first.
    const bool aFailed = !a.finished;
    const bool bFailed = !b.finished;
    if (aFailed != bFailed)
        return bFailed;
    if (!aFailed) {
        const std::optional<double> va = rankValue(a, ranking);
        const std::optional<double> vb = rankValue(b, ranking);
        if (va.has_value() != vb.has_value())
            return va.has_value();
        if (va && *va != *vb)
            return *va > *vb;
    }
    return compareTests(a, b) < 0;
}

std::uint64_t binomial(int n, int k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    k = std::min(k, n - k);
    Wide c = 1;
    for (int i = 1; i <= k; ++i) {
        // After step i, c is C(n - k + i, i), a whole number, so dividing after the multiplication
        // loses nothing: C(5, 2) runs 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10. These values do not fall
        // as i grows, so reaching the cap early settles the result. c is below 2^63 before each
        // product, which therefore fits 128 bits.
        c = c * unsigned(n - k + i) / unsigned(i);
        if (c >= kSaturated)
            return kSaturated;
    }
    return std::uint64_t(c);
}

// Replays one combination over its own deals, with the arithmetic of the result computation.
class PortfolioSearch::Evaluator {
public:
    // The counters are kept between combinations to spare allocations, so an instance must stay
    // with one thread, and d must outlive it.
    explicit Evaluator(const Data &d) : m_d(d), m_open(std::size_t(d.orderCount), 0) {}

    CombinationResult evaluate(std::span<const std::int32_t> combo)
    {
        CombinationResult r;
        r.tests.assign(combo.begin(), combo.end());
        std::size_t total = 0;
        std::size_t rows = 0;
        for (std::int32_t s : combo) {
            total += m_d.byTest[std::size_t(s)].size();
            rows += m_d.dealRows[std::size_t(s)];
        }
        // These checks come before started is set, in this order: no rows, an unreadable deposit,
        // an unreadable chart start. The limit is not among them: step looks at it on the first
        // opening, so a combination without openings does not fail on a bad limit text.
        if (rows == 0) {
            r.error = ListIndexError(-1).message();
            return r;
        }
        if (m_d.deposit.error) {
            r.error = m_d.deposit.error;
            return r;
        }
        if (m_d.chartStart.error) {
            r.error = m_d.chartStart.error;
            return r;
        }
        r.started = true;
        m_touched.clear();
        try {
            replay(combo, total, r);
        } catch (const PlatformError &e) {
            r.error = e.message();
        } catch (const Stop &s) {
            r.error = s.message;
        }
        // This runs after a stopped replay as well. m_open must be all zeros for the next
        // combination, and clearing the touched entries costs less than clearing one for each
        // order.
        for (std::int32_t o : m_touched)
            m_open[std::size_t(o)] = 0;
        return r;
    }

private:
    struct State {
        float balance = 0;
        float peak = 0;
        float maxDrawdown = 0;
        float totalProfit = 0;
        float totalLoss = 0;
        float chartBalance = 0;
        std::int32_t profitable = 0;
        std::int32_t losing = 0;
        std::int32_t openCount = 0;
        std::optional<std::int32_t> limit;
        bool accepted = false;
        bool blankSlot = false;
    };

    void replay(std::span<const std::int32_t> combo, std::size_t total, CombinationResult &r)
    {
        State s;
        s.balance = float(m_d.deposit.value);
        s.peak = s.balance;
        s.chartBalance = float(m_d.chartStart.value);
        MoneyDrawdown money(s.balance);
        const auto visit = [&](std::uint32_t i) { step(m_d.deals[i], s, money, r); };
        forEachDeal(combo, total, visit);
        // The totals are filled in after the last deal, so a replay that throws leaves them unset
        // and finished false. step writes the deal counts and the drawdown in per cent as it goes,
        // so those show the state at the stop.
        r.totalProfit = s.totalProfit;
        r.totalLoss = s.totalLoss;
        r.finalBalance = s.balance;
        r.netProfit = storeSingle((long double)s.totalProfit + s.totalLoss);
        r.maxDrawdownMoney = money.max();
        r.recoveryFactor = recoveryFactor(r.netProfit, r.maxDrawdownMoney);
        r.profitFactor = profitFactor(r.totalProfit, r.totalLoss);
        r.finished = true;
    }

    // The combination's deals in the merged order: the union of its tests' block masks, one
    // branch-free pass over all deals when the masks would be too large and the combination
    // holds a fair share of the deals, else a merge of the tests' own lists.
    template <typename Visit>
    void forEachDeal(std::span<const std::int32_t> combo, std::size_t total, Visit &&visit)
    {
        if (combo.size() == 1) {
            for (std::uint32_t i : m_d.byTest[std::size_t(combo[0])])
                visit(i);
            return;
        }
        if (!m_d.blockMasks.empty()) {
            const std::size_t blocks = m_d.blocks;
            const std::uint64_t *masks = m_d.blockMasks.data();
            for (std::size_t b = 0; b < blocks; ++b) {
                std::uint64_t m = 0;
                for (std::int32_t s : combo)
                    m |= masks[std::size_t(s) * blocks + b];
                // countr_zero finds the lowest set bit and m & (m - 1) clears it, so the deals
                // come out in rising order: bit 5 of block 2 is deal 133.
                while (m) {
                    visit(std::uint32_t(b * 64 + std::size_t(std::countr_zero(m))));
                    m &= m - 1;
                }
            }
            return;
        }
        // With 1600 deals in store, the full pass is taken once the combination holds 100 of them.
        // More than eight tests force it, since the merge below has room for eight.
        if (total * 16 >= m_d.deals.size() || combo.size() > 8) {
            m_member.assign(std::size_t(m_d.slotCount), 0);
            for (std::int32_t s : combo)
                m_member[std::size_t(s)] = 1;
            m_order.resize(m_d.deals.size() + 1);
            std::uint32_t *out = m_order.data();
            const std::int32_t *test = m_d.testOf.data();
            const std::uint8_t *member = m_member.data();
            std::size_t n = 0;
            for (std::uint32_t i = 0, end = std::uint32_t(m_d.deals.size()); i < end; ++i) {
                // Position i is written each time but n moves on for members alone, so the next
                // write covers a deal that does not belong.
                out[n] = i;
                n += member[test[i]];
            }
            for (std::size_t k = 0; k < n; ++k)
                visit(out[k]);
            return;
        }
        constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t head[8];
        const std::uint32_t *cur[8];
        const std::uint32_t *end[8];
        const std::size_t n = combo.size();
        for (std::size_t k = 0; k < n; ++k) {
            const auto &list = m_d.byTest[std::size_t(combo[k])];
            cur[k] = list.data();
            end[k] = list.data() + list.size();
            head[k] = cur[k] != end[k] ? *cur[k] : kEnd;
        }
        // kEnd stands above the positions, so a used-up list loses to the others, and kEnd as the
        // smallest head ends the merge. A deal belongs to one test, so two live heads are not
        // equal. The loop needs at least one list; evaluate has already turned away an empty
        // combination, as it has no rows.
        for (;;) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < n; ++k)
                if (head[k] < head[best])
                    best = k;
            if (head[best] == kEnd)
                return;
            visit(head[best]);
            ++cur[best];
            head[best] = cur[best] != end[best] ? *cur[best] : kEnd;
        }
    }

    long double profitOf(const PreparedDeal &deal) const
    {
        if (deal.profitError >= 0)
            throw Stop{m_d.profitErrors[std::size_t(deal.profitError)]};
        return deal.profit;
    }

    // storeSingle and floatDivide of the result computation, inline in the hot loop.
    [[gnu::always_inline]] static float store(long double value)
    {
        if (std::isnan(value)) [[unlikely]]
            throw InvalidOperation();
        // Infinity is tested after the narrowing, because 1e39 is finite as a long double and
        // infinite as a float.
        const float stored = static_cast<float>(value);
        if (std::isinf(stored)) [[unlikely]]
            throw FloatOverflow();
        return stored;
    }
    [[gnu::always_inline]] static long double divide(long double a, long double b)
    {
        if (b == 0) [[unlikely]]
            return floatDivide(a, b);
        return a / b;
    }

    [[gnu::always_inline]] inline void step(const PreparedDeal &deal, State &s, MoneyDrawdown &money,
                                            CombinationResult &r)
    {
        if (deal.kind == DealKind::Modify)
            return;
        if (deal.kind == DealKind::Opening) {
            if (!s.limit) {
                if (m_d.limit.error)
                    throw Stop{*m_d.limit.error};
                s.limit = std::int32_t(m_d.limit.value);
            }
            // With a limit of 1, a second opening is refused while the first is still open. If it
            // has an order number of its own, its closing later finds no slot in close and is
            // skipped too.
            s.accepted = *s.limit > s.openCount;
            if (s.accepted) {
                ++s.openCount;
                open(deal.order, s);
            } else {
                ++r.openingsRefused;
            }
        } else if (deal.kind == DealKind::Closing) {
            s.accepted = close(deal.order, s);
            if (s.accepted)
                --s.openCount;
        }
        // A deal that is neither opening nor closing leaves accepted alone, so it shares the
        // verdict on the last opening or closing before it; ahead of the first of these it is
        // skipped.
        if (!s.accepted)
            return;

        const long double p = profitOf(deal);
        // The balance, peak, drawdown and totals move on closings alone, while a non-zero profit
        // on another accepted deal still counts below as profitable or losing.
        if (deal.kind == DealKind::Closing) {
            s.balance = store((long double)s.balance + p);
            money.add(s.balance);
            if (s.balance > s.peak)
                s.peak = s.balance;
            // The peak is raised first, so a new high gives 0. A balance of 900 after a peak of
            // 1000 gives 100 - 90 = 10.
            const float drawdown = store(100.0L - divide(s.balance, s.peak) * 100.0L);
            if (drawdown > s.maxDrawdown)
                s.maxDrawdown = drawdown;
            if (p < 0)
                s.totalLoss = store((long double)s.totalLoss + p);
            if (p > 0)
                s.totalProfit = store((long double)s.totalProfit + p);
            // A closing at exactly 0 counts as profitable. One above 0 is left to the branch
            // below, so that it is not counted twice.
            if (p == 0)
                ++s.profitable;
        }
        if (p > 0) {
            if (!m_d.sumsBounded)
                s.chartBalance = store((long double)s.chartBalance + p);
            ++s.profitable;
        } else if (p < 0) {
            if (!m_d.sumsBounded)
                s.chartBalance = store((long double)s.chartBalance + p);
            ++s.losing;
        }
        r.profitable = s.profitable;
        r.losing = s.losing;
        r.maxDrawdownPercent = s.maxDrawdown;
    }

    void open(std::int32_t order, State &s)
    {
        if (order == 0) {
            s.blankSlot = true;
            return;
        }
        // The order is noted for evaluate's clean-up when its count leaves 0. One that closes and
        // opens again is noted twice, which merely resets it twice.
        if (m_open[std::size_t(order)]++ == 0)
            m_touched.push_back(order);
    }

    // A closing deal empties the first slot holding its order; emptied combo hold the blank
    // pair and so match a blank order from then on.
    bool close(std::int32_t order, State &s)
    {
        if (order == 0)
            return s.blankSlot;
        std::int32_t &count = m_open[std::size_t(order)];
        if (count == 0)
            return false;
        --count;
        s.blankSlot = true;
        return true;
    }

    const Data &m_d;
    std::vector<std::int32_t> m_open;
    std::vector<std::int32_t> m_touched;
    std::vector<std::uint8_t> m_member;
    std::vector<std::uint32_t> m_order;
};

PortfolioSearch::PortfolioSearch(const TestSet &tests, const QString &limitText,
                                 const QString &depositText)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    d.slotCount = tests.count();
    d.byTest.resize(std::size_t(tests.count()));
    d.dealRows.assign(std::size_t(tests.count()), 0);
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            d.ticked.push_back(k);
    if (!d.ticked.empty())
        prepare(tests, d);
    d.limit = readout([&] { return (long double)strToInt(limitText); });
    // The deposit is read with a decimal comma, unlike the deals' profits with their point. The
    // chart's start comes from slot 0, whether that test is ticked or not.
    d.deposit = readout([&] { return (long double)storeSingle(strToFloat(depositText, u',')); });
    if (tests.count() > 0)
        d.chartStart = readout([&] { return (long double)initialDepositOf(tests, 0); });
    d.sumsBounded = d.sumsBounded && std::fabs(d.chartStart.value) < 1e37L;
}

PortfolioSearch::~PortfolioSearch() = default;

const std::vector<int> &PortfolioSearch::tickedSlots() const
{
    return m_data->ticked;
}

std::size_t PortfolioSearch::dealCount() const
{
    std::size_t rows = 0;
    for (std::size_t n : m_data->dealRows)
        rows += n;
    return rows;
}

std::size_t PortfolioSearch::dealRows(int slot) const
{
    return m_data->dealRows[std::size_t(slot)];
}

CombinationResult PortfolioSearch::evaluate(std::span<const std::int32_t> combo) const
{
    return Evaluator(*m_data).evaluate(combo);
}

namespace {

// The combination space: the required tests plus j of the free ones, for each size.
struct Space {
    std::vector<std::int32_t> required;
    std::vector<std::int32_t> free;
    std::vector<std::pair<int, std::uint64_t>> blocks; // (free tests chosen, combinations)
    std::uint64_t total = 0;

    Space(const std::vector<int> &ticked, const SearchRequest &req)
    {
        // Walking ticked rather than req.required means that a slot required twice enters required
        // once.
        for (int s : ticked) {
            if (std::find(req.required.begin(), req.required.end(), s) != req.required.end())
                required.push_back(s);
            else
                free.push_back(s);
        }
        // Sizes below the number of required tests give a negative j and a count of 0, so they are
        // skipped. With 5 ticked tests, 2 of them required, sizes 1 to 3 give the blocks (0, 1)
        // and (1, 3), 4 combinations in total.
        for (int k = std::max(req.minSize, 1); k <= req.maxSize; ++k) {
            const int j = k - int(required.size());
            const std::uint64_t c = binomial(int(free.size()), j);
            if (c == 0)
                continue;
            blocks.emplace_back(j, c);
            total = std::min(kSaturated, total + c);
        }
    }

    // The free tests of combination index (lexicographic within each size, sizes ascending)
    // as positions in free.
    void unrank(std::uint64_t index, std::vector<int> &pick) const
    {
        // The blocks of smaller sizes are subtracted first, then at each place the combinations
        // that begin with next, binomial(n - next - 1, left - 1) of them. For 4 free tests taken 2
        // at a time, index 4 passes the 3 that begin with 0, leaving 1; it then passes {1, 2} and
        // ends at {1, 3}.
        for (const auto &[j, count] : blocks) {
            if (index >= count) {
                index -= count;
                continue;
            }
            pick.clear();
            const int n = int(free.size());
            int next = 0;
            for (int left = j; left > 0; --left) {
                for (;; ++next) {
                    const std::uint64_t rest = binomial(n - next - 1, left - 1);
                    if (index < rest)
                        break;
                    index -= rest;
                }
                pick.push_back(next++);
            }
            return;
        }
    }

    // The next combination of the same size in lexicographic order; false after the last.
    bool advance(std::vector<int> &pick) const
    {
        // Place i can rise no further than n - j + i. From {1, 3} with n = 4 the last place is
        // full, so the first becomes 2 and the next follows it: {2, 3}, which is the last. An
        // empty pick has no successor either.
        const int n = int(free.size());
        const int j = int(pick.size());
        int i = j - 1;
        while (i >= 0 && pick[std::size_t(i)] == n - j + i)
            --i;
        if (i < 0)
            return false;
        ++pick[std::size_t(i)];
        for (int t = i + 1; t < j; ++t)
            pick[std::size_t(t)] = pick[std::size_t(t - 1)] + 1;
        return true;
    }

    void combo(const std::vector<int> &pick, std::vector<std::int32_t> &out) const
    {
        out = required;
        for (int p : pick)
            out.push_back(free[std::size_t(p)]);
        std::sort(out.begin(), out.end());
    }
};

// Keeps the best `top` of what it is given (everything for 0).
class TopKeeper {
    struct Less {
        SearchRanking ranking;
        bool operator()(const CombinationResult &a, const CombinationResult &b) const
        {
            return ranksBefore(a, b, ranking);
        }
    };

public:
    TopKeeper(SearchRanking ranking, std::size_t top) : m_ranking(ranking), m_top(top) {}

    void add(CombinationResult r)
    {
        // Trimming waits for twice top plus 64 entries, so its cost is spread over many additions:
        // a top of 10 lets 84 gather and then cuts them to 10.
        m_kept.push_back(std::move(r));
        if (m_top > 0 && m_kept.size() >= 2 * m_top + 64)
            trim();
    }
    void take(std::vector<CombinationResult> &from)
    {
        for (auto &r : from)
            add(std::move(r));
        from.clear();
    }
    std::vector<CombinationResult> finish()
    {
        trim();
        std::sort(m_kept.begin(), m_kept.end(), Less{m_ranking});
        return std::move(m_kept);
    }

private:
    void trim()
    {
        if (m_top == 0 || m_kept.size() <= m_top)
            return;
        // nth_element brings the best m_top to the front unsorted, which is enough until finish
        // sorts them.
        std::nth_element(m_kept.begin(), m_kept.begin() + std::ptrdiff_t(m_top), m_kept.end(), Less{m_ranking});
        m_kept.resize(m_top);
    }

    SearchRanking m_ranking;
    std::size_t m_top;
    std::vector<CombinationResult> m_kept;
};

} // namespace

std::uint64_t PortfolioSearch::combinationCount(const SearchRequest &request) const
{
    return Space(m_data->ticked, request).total;
}

std::optional<QString> PortfolioSearch::requestProblem(const SearchRequest &request) const
{
    const auto &t = m_data->ticked;
    // run relies on these rules without testing them; it divides by shardCount, for one. The
    // messages give slots plus 1, as test numbers count from 1.
    if (request.minSize < 1 || request.maxSize < request.minSize)
        return QStringLiteral("the sizes must satisfy 1 <= from <= to");
    if (request.maxSize > int(t.size()))
        return QStringLiteral("a combination of %1 tests needs %1 ticked tests, there are %2")
            .arg(request.maxSize)
            .arg(t.size());
    for (int s : request.required)
        if (std::find(t.begin(), t.end(), s) == t.end())
            return QStringLiteral("required test %1 is not a ticked test").arg(s + 1);
    std::vector<int> req = request.required;
    std::sort(req.begin(), req.end());
    req.erase(std::unique(req.begin(), req.end()), req.end());
    if (int(req.size()) > request.maxSize)
        return QStringLiteral("%1 required tests do not fit combinations of at most %2")
            .arg(req.size())
            .arg(request.maxSize);
    if (request.shardCount < 1 || request.shardIndex < 1 || request.shardIndex > request.shardCount)
        return QStringLiteral("the shard must be I/N with 1 <= I <= N");
    return std::nullopt;
}

SearchOutcome PortfolioSearch::run(const SearchRequest &request, const SearchProgress &progress) const
{
    SearchOutcome out;
    const Space space(m_data->ticked, request);
    out.combinations = space.total;
    TopKeeper keeper(request.ranking, request.top);
    std::atomic<bool> cancelled{false};
    // The windows' cancel reaches every thread of the search between two combinations.
    const WorkControl *control = currentWork();
    const auto stopRequested = [&] {
        if (control && control->cancelRequested())
            cancelled = true;
        return bool(cancelled);
    };
    const auto keepGoing = [&](std::uint64_t done, std::uint64_t total) {
        if (progress && !progress(done, total))
            cancelled = true;
        return !stopRequested();
    };

    if (space.total <= request.budget) {
        const auto n = std::uint64_t(request.shardCount);
        const auto i = std::uint64_t(request.shardIndex);
        // Neighbouring shards share a bound, so they neither overlap nor leave a gap: 10
        // combinations in 3 shards split into 0 to 3, 3 to 6 and 6 to 10, the upper end excluded.
        // The product is formed in 128 bits because it may exceed 64.
        const auto begin = std::uint64_t((Wide)space.total * (i - 1) / n);
        const auto end = std::uint64_t((Wide)space.total * i / n);
        const std::uint64_t count = end - begin;
        constexpr std::uint64_t kChunk = 256;
        std::atomic<std::uint64_t> next{begin};
        std::atomic<std::uint64_t> done{0};
        std::mutex merging;
        const auto work = [&](bool reporting) {
            Evaluator evaluator(*m_data);
            TopKeeper local(request.ranking, request.top);
            std::vector<int> pick;
            std::vector<std::int32_t> combo;
            for (;;) {
                if (cancelled)
                    break;
                const std::uint64_t from = next.fetch_add(kChunk);
                if (from >= end)
                    break;
                const std::uint64_t to = std::min(end, from + kChunk);
                space.unrank(from, pick);
                for (std::uint64_t c = from; c < to && !stopRequested(); ++c) {
                    // unrank is needed at the start of a chunk; within it, advance takes the
                    // cheaper step. When advance returns false the current size is used up, and
                    // unrank moves on to the first combination of the next size.
                    if (c > from && !space.advance(pick))
                        space.unrank(c, pick);
                    space.combo(pick, combo);
                    local.add(evaluator.evaluate(combo));
                }
                const std::uint64_t now = done += to - from;
                // Only the calling thread reports, so the progress callback is not entered from
                // two threads at once.
                if (reporting)
                    keepGoing(now, count);
            }
            // A thread's own best list holds whatever it met of the overall best, so merging these
            // lists loses nothing, and the lock is taken once per thread.
            auto mine = local.finish();
            const std::lock_guard lock(merging);
            keeper.take(mine);
        };
        const int threads = request.threads > 0
            ? request.threads
            : int(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<std::jthread> helpers;
        // A helper is started only if there is a chunk for it: 600 combinations make 3 chunks, so
        // at most 2 helpers join the calling thread.
        for (int t = 1; t < threads && std::uint64_t(t) * kChunk < count; ++t)
            helpers.emplace_back(work, false);
        work(true);
        // Destroying the jthreads joins them, so keeper and done are complete from here on.
        helpers.clear();
        out.evaluated = done;
    } else {
        // Greedy forward selection from the required tests, then swaps of one free test for
        // another while a swap ranks better, for each size.
        out.heuristic = true;
        Evaluator evaluator(*m_data);
        // A std::map leaves its entries in place as it grows, so the references that eval returns
        // and the best pointers below stay valid. A set that comes up again is looked up, not
        // replayed.
        std::map<std::vector<std::int32_t>, CombinationResult> seen;
        const auto eval = [&](std::vector<std::int32_t> combo) -> const CombinationResult & {
            std::sort(combo.begin(), combo.end());
            auto it = seen.find(combo);
            if (it == seen.end()) {
                checkWork();
                it = seen.emplace(combo, evaluator.evaluate(combo)).first;
                keepGoing(seen.size(), request.budget);
            }
            return it->second;
        };
        const auto better = [&](const CombinationResult &a, const CombinationResult &b) {
            return ranksBefore(a, b, request.ranking);
        };
        const int minSize = std::max(request.minSize, 1);
        std::vector<std::int32_t> current = space.required;
        std::sort(current.begin(), current.end());
        std::vector<std::vector<std::int32_t>> starts;
        if (int(current.size()) >= minSize) {
            eval(current);
            starts.push_back(current);
        }
        // Each round tries the free tests not yet in the set and adds the best one, even when the
        // larger set ranks lower than the one before, since larger sizes are wanted too. starts
        // gathers a set for each size reached from minSize on.
        while (int(current.size()) < request.maxSize && !cancelled) {
            const CombinationResult *best = nullptr;
            for (std::int32_t f : space.free) {
                if (std::find(current.begin(), current.end(), f) != current.end())
                    continue;
                auto trial = current;
                trial.push_back(f);
                const CombinationResult &r = eval(trial);
                if (!best || better(r, *best))
                    best = &r;
            }
            if (!best)
                break;
            current = best->tests;
            if (int(current.size()) >= minSize)
                starts.push_back(current);
        }
        for (auto set : starts) {
            bool improved = true;
            // A round takes the best of the possible swaps, so the size stays the same and
            // required tests remain. The new set ranks strictly before the old one, so no set
            // comes back and the loop ends.
            while (improved && !cancelled) {
                improved = false;
                const CombinationResult *best = &eval(set);
                std::vector<std::int32_t> bestSet = set;
                for (std::int32_t leaving : set) {
                    if (std::find(space.required.begin(), space.required.end(), leaving) != space.required.end())
                        continue;
                    for (std::int32_t in : space.free) {
                        if (std::find(set.begin(), set.end(), in) != set.end())
                            continue;
                        auto trial = set;
                        *std::find(trial.begin(), trial.end(), leaving) = in;
                        const CombinationResult &r = eval(trial);
                        if (better(r, *best)) {
                            best = &r;
                            bestSet = r.tests;
                        }
                    }
                }
                if (bestSet != set) {
                    set = bestSet;
                    improved = true;
                }
            }
        }
        out.evaluated = seen.size();
        // The sets tried on the way compete too, not just those where the swaps ended. Growing
        // also tried sets below minSize, which are dropped here.
        for (auto &[combo, r] : seen)
            if (int(combo.size()) >= minSize && int(combo.size()) <= request.maxSize)
                keeper.add(std::move(r));
    }
    out.cancelled = cancelled;
    if (!out.cancelled)
        out.ranked = keeper.finish();
    return out;
}

std::vector<CombinationResult> mergeRankings(std::vector<CombinationResult> all, SearchRanking ranking,
                                             std::size_t top)
{
    // Joins results from several shards. If the shards used this ranking and the same top, each
    // list still holds its share of the overall best, so the outcome matches an undivided full
    // search.
    TopKeeper keeper(ranking, top);
    keeper.take(all);
    return keeper.finish();
}

} // namespace qv
