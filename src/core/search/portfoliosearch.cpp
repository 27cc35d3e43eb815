#include "search/portfoliosearch.h"

#include "base/errors.h"
#include "replay/replaykernel.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"
#include "base/workcontrol.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qv {

namespace {

// Counts of combinations need 128 bits on the way.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kSaturated = std::uint64_t(1) << 63;

const char *const kRankingNames[kSearchRankingCount] = {"recovery-factor", "net-profit", "drawdown",
                                                        "final-balance", "profit-factor"};

} // namespace

class PortfolioSearch::Data {
public:
    // Per test: the words of the deal mask that hold its deals, ascending.
    struct Block {
        std::uint32_t word;
        std::uint64_t bits;
    };

    std::vector<int> ticked;
    PreparedDeals deals;                    // merged order of all ticked tests
    ReplayTerms terms;
    std::vector<std::vector<Block>> blocks; // per slot
    std::vector<std::size_t> dealRows;      // per slot: deal rows collected
    std::size_t words = 0;
};

namespace {

void prepare(const TestSet &tests, PortfolioSearch::Data &d)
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

int compareTests(const CombinationResult &a, const CombinationResult &b)
{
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
        c = c * unsigned(n - k + i) / unsigned(i);
        if (c >= kSaturated)
            return kSaturated;
    }
    return std::uint64_t(c);
}

// Replays one combination over its own deals through the one replay kernel.
class PortfolioSearch::Evaluator {
public:
    explicit Evaluator(const Data &d) : m_d(d), m_kernel(d.deals), m_mask(d.words, 0) {}

    CombinationResult evaluate(std::span<const std::int32_t> combo)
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

private:
    const Data &m_d;
    ReplayKernel m_kernel;
    std::vector<std::uint64_t> m_mask;
};

PortfolioSearch::PortfolioSearch(const TestSet &tests, const QString &limitText,
                                 const QString &depositText)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    d.blocks.resize(std::size_t(tests.count()));
    d.dealRows.assign(std::size_t(tests.count()), 0);
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            d.ticked.push_back(k);
    if (!d.ticked.empty())
        prepare(tests, d);
    d.terms = replayTerms(tests, limitText, depositText);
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
        for (int s : ticked) {
            if (std::find(req.required.begin(), req.required.end(), s) != req.required.end())
                required.push_back(s);
            else
                free.push_back(s);
        }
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
                    if (c > from && !space.advance(pick))
                        space.unrank(c, pick);
                    space.combo(pick, combo);
                    local.add(evaluator.evaluate(combo));
                }
                const std::uint64_t now = done += to - from;
                if (reporting)
                    keepGoing(now, count);
            }
            auto mine = local.finish();
            const std::lock_guard lock(merging);
            keeper.take(mine);
        };
        const int threads = request.threads > 0
            ? request.threads
            : int(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads && std::uint64_t(t) * kChunk < count; ++t)
            helpers.emplace_back(work, false);
        work(true);
        helpers.clear();
        out.evaluated = done;
    } else {
        // Greedy forward selection from the required tests, then swaps of one free test for
        // another while a swap ranks better, for each size.
        out.heuristic = true;
        Evaluator evaluator(*m_data);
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
    TopKeeper keeper(ranking, top);
    keeper.take(all);
    return keeper.finish();
}

} // namespace qv
