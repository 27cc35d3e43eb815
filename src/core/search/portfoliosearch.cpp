/*
 * Finds the best-ranked combinations of the ticked tests by replaying them. The constructor fills
 * Data once; the const methods read it, and each thread of a run adds its own Evaluator and
 * TopKeeper, so threads share only the data, the progress count and the numbered CombinationSpace.
 * run() evaluates the whole shard in parallel when the space fits the budget, and otherwise
 * searches on one thread, ignoring the shard. It does not call requestProblem() itself and divides
 * by shardCount, so the request has to pass that check first.
 */
#include "search/portfoliosearch.h"

#include "search/combinationspace.h"
#include "search/evaluation.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "replay/replaykernel.h"
#include "reports/testset.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace qv {

namespace {

// A count as the work control takes it.
std::int64_t workCount(std::uint64_t n)
{
    // Counts above the signed maximum are told as that maximum, since a plain conversion could
    // turn them negative.
    return std::int64_t(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
}

} // namespace

PortfolioSearch::PortfolioSearch(const TestSet &tests, const QString &limitText, const QString &depositText,
                                 const std::optional<QDate> &split)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    // Both vectors are indexed by slot, with an entry for unticked tests too, so a slot needs no
    // translation to a position among the ticked ones.
    d.blocks.resize(std::size_t(tests.count()));
    d.dealRows.assign(std::size_t(tests.count()), 0);
    // Walking the slots upwards leaves ticked ascending, the order searchRequestProblem() is given
    // it in.
    for (int k = 0; k < tests.count(); ++k)
        if (tests.ticked(k))
            d.ticked.push_back(k);
    // Read first: whether tests can be replayed alone depends on the limit reading.
    d.terms = replayTerms(tests, limitText, depositText);
    if (!d.ticked.empty())
        prepareSearch(tests, split, d);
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
    // An Evaluator of its own for each call keeps concurrent calls apart; run() instead keeps one
    // through many combinations.
    return Evaluator(*m_data).evaluate(combo);
}

bool PortfolioSearch::refusesNothing(std::span<const std::int32_t> combo) const
{
    return settled(*m_data, combo);
}

CombinationCount PortfolioSearch::combinationCount(const SearchRequest &request) const
{
    return CombinationSpace(m_data->ticked, request.required, request.minSize, request.maxSize).total;
}

std::optional<SearchRequestProblem> searchRequestProblem(const SearchRequest &request, std::span<const int> ticked)
{
    using Kind = SearchRequestProblem::Kind;
    // The first problem found is returned. Checking the sizes first lets the later checks rely on
    // 1 <= minSize <= maxSize, so they compare maxSize alone.
    if (request.minSize < 1 || request.maxSize < request.minSize)
        return SearchRequestProblem{.kind = Kind::Sizes};
    if (request.maxSize > std::ssize(ticked))
        return SearchRequestProblem{.kind = Kind::TooFewTicked, .size = request.maxSize, .ticked = std::ssize(ticked)};
    // Slots count from 0 and test numbers from 1: a required slot 4 that is not ticked is reported
    // as test 5.
    for (int s : request.required)
        if (std::find(ticked.begin(), ticked.end(), s) == ticked.end())
            return SearchRequestProblem{.kind = Kind::RequiredNotTicked, .test = s + 1};
    // Repeated slots count once: {5, 2, 5} becomes {2, 5} and fits a maxSize of 2. The sort has to
    // come first because unique() drops only neighbouring duplicates.
    std::vector<int> req = request.required;
    std::sort(req.begin(), req.end());
    req.erase(std::unique(req.begin(), req.end()), req.end());
    if (std::ssize(req) > request.maxSize)
        return SearchRequestProblem{.kind = Kind::TooManyRequired,
                                    .size = request.maxSize,
                                    .required = std::ssize(req)};
    if (request.shardCount < 1 || request.shardIndex < 1 || request.shardIndex > request.shardCount)
        return SearchRequestProblem{.kind = Kind::Shard};
    return std::nullopt;
}

std::optional<SearchRequestProblem> PortfolioSearch::requestProblem(const SearchRequest &request) const
{
    return searchRequestProblem(request, m_data->ticked);
}

SearchOutcome PortfolioSearch::run(const SearchRequest &request) const
{
    SearchOutcome out;
    const CombinationSpace space(m_data->ticked, request.required, request.minSize, request.maxSize);
    out.combinations = space.total;
    TopKeeper keeper(request.ranking, request.top);

    if (space.total <= request.budget) {
        // Within the budget, a 64-bit number: the combinations are numbered by 64-bit indices.
        const std::uint64_t total = space.numberedTotal().value();
        // The shard's slice [begin, end) of floor(total * (i - 1) / n) to floor(total * i / n),
        // each without overflow: total = q n + r, and r i < n^2 fits.
        const auto n = std::uint64_t(request.shardCount);
        // For 1000 combinations in 3 shards, q = 333 and r = 1, so the bounds are 0, 333, 666 and
        // 1000. Neighbouring shards compute the same bound, which leaves no gap or overlap between
        // them.
        const auto bound = [&](std::uint64_t i) { return total / n * i + total % n * i / n; };
        const std::uint64_t begin = bound(std::uint64_t(request.shardIndex) - 1);
        const std::uint64_t end = bound(std::uint64_t(request.shardIndex));
        constexpr std::uint64_t kChunk = 256;
        // Rounded up so the remainder gets a chunk: 600 combinations make 3 chunks, the last of
        // 88. An empty slice, as when there are more shards than combinations, makes none.
        const std::uint64_t chunks = (end - begin + kChunk - 1) / kChunk;
        // Each thread keeps its own best; the ranking is a total order, so the best of their
        // union is the same however the chunks fell.
        struct Worker {
            Worker(const Data &d, const SearchRequest &request) : evaluator(d), kept(request.ranking, request.top) {}
            Evaluator evaluator;
            TopKeeper kept;
            std::vector<int> pick;
            std::vector<std::int32_t> combo;
        };
        // Filled on a worker's first chunk, so a worker that gets no chunk never builds an
        // Evaluator. The entries are used without a lock, which needs each w to belong to one
        // thread at a time.
        std::vector<std::optional<Worker>> workers(parallelWorkers(std::size_t(chunks)));
        std::atomic<std::uint64_t> done{0};
        std::mutex telling;
        std::uint64_t told = 0;
        workPhase(WorkPhase::Searching, workCount(end - begin));
        parallelForWorkers(std::size_t(chunks), [&](std::size_t w, std::size_t chunk) {
            std::optional<Worker> &worker = workers[w];
            if (!worker)
                worker.emplace(*m_data, request);
            const std::uint64_t from = begin + chunk * kChunk;
            const std::uint64_t to = std::min(end, from + kChunk);
            // Finding a combination by its number lets a chunk start anywhere, independently of
            // the others.
            space.unrank(from, worker->pick);
            for (std::uint64_t c = from; c < to; ++c) {
                checkWork();
                // Stepping from the previous pick is tried first; when advance() returns false the
                // pick is rebuilt from c. Either way the pick matches the number c.
                if (c > from && !space.advance(worker->pick))
                    space.unrank(c, worker->pick);
                space.combo(worker->pick, worker->combo);
                worker->kept.add(worker->evaluator.evaluate(worker->combo));
            }
            const std::uint64_t now = done += to - from;
            // Told by whichever thread ends a chunk, under a lock so the count only grows.
            const std::lock_guard lock(telling);
            // Two threads may add up to 256 and 512 but reach the lock in the opposite order; the
            // 256 is then skipped instead of moving the progress back.
            if (now > told) {
                told = now;
                workProgress(workCount(now));
            }
        });
        for (std::optional<Worker> &worker : workers) {
            if (!worker)
                continue;
            // Trimming per worker loses nothing: a result among the overall best has fewer than
            // top results before it, so it is also among the best of its own worker.
            auto mine = worker->kept.finish();
            keeper.take(mine);
        }
        out.evaluated = done;
    } else {
        // Greedy forward selection from the required tests, then swaps of one free test for
        // another while a swap ranks better, for each size.
        out.heuristic = true;
        // Its progress counts against the budget, the most it was to evaluate.
        workPhase(WorkPhase::Searching, workCount(request.budget));
        Evaluator evaluator(*m_data);
        // Remembers each evaluated combination, as the same set comes up again from different
        // swaps. The best pointers below point into it and stay valid while eval() inserts,
        // because a std::map does not move its elements.
        std::map<std::vector<std::int32_t>, CombinationResult> seen;
        const auto eval = [&](std::vector<std::int32_t> combo) -> const CombinationResult & {
            // Sorting makes {3, 1} and {1, 3} one key, and gives evaluate() its slots in ascending
            // order.
            std::sort(combo.begin(), combo.end());
            auto it = seen.find(combo);
            if (it == seen.end()) {
                checkWork();
                it = seen.emplace(combo, evaluator.evaluate(combo)).first;
                workProgress(workCount(seen.size()));
            }
            return it->second;
        };
        const auto better = [&](const CombinationResult &a, const CombinationResult &b) {
            return ranksBefore(a, b, request.ranking);
        };
        // At least 1, so that with no required tests the empty set is neither evaluated nor used
        // as a start.
        const int minSize = std::max(request.minSize, 1);
        std::vector<std::int32_t> current = space.required;
        std::sort(current.begin(), current.end());
        std::vector<std::vector<std::int32_t>> starts;
        if (int(current.size()) >= minSize) {
            eval(current);
            starts.push_back(current);
        }
        // Each round tries every free test not yet in the set and adds the one that ranks best,
        // even if the larger set ranks below the smaller one. Sizes under minSize are passed
        // through without becoming starts: with nothing required and sizes 2 to 4, the starts have
        // 2, 3 and 4 tests.
        while (int(current.size()) < request.maxSize) {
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
            // No free test is left to add, so the set cannot grow further.
            if (!best)
                break;
            current = best->tests;
            if (int(current.size()) >= minSize)
                starts.push_back(current);
        }
        for (auto set : starts) {
            bool improved = true;
            // Each pass compares all single swaps and takes only the best. This ends, because
            // every new set ranks strictly before the last and there are finitely many sets of one
            // size.
            while (improved) {
                improved = false;
                const CombinationResult *best = &eval(set);
                // Kept apart from set, which the loops below are still iterating over.
                std::vector<std::int32_t> bestSet = set;
                for (std::int32_t leaving : set) {
                    if (std::find(space.required.begin(), space.required.end(), leaving) != space.required.end())
                        continue;
                    for (std::int32_t in : space.free) {
                        if (std::find(set.begin(), set.end(), in) != set.end())
                            continue;
                        auto trial = set;
                        *std::find(trial.begin(), trial.end(), leaving) = in;
                        // The swap can leave trial unsorted: replacing 4 by 9 in {1, 4, 6} gives
                        // {1, 9, 6}. eval() sorts its own copy, and bestSet takes the ascending
                        // r.tests, so the comparison with set below is by content.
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
        // Includes the sets under minSize that the greedy rounds went through; the loop below
        // leaves those out of the ranking. It moves the results out of seen, which is not read
        // afterwards.
        out.evaluated = seen.size();
        for (auto &[combo, r] : seen)
            if (int(combo.size()) >= minSize && int(combo.size()) <= request.maxSize)
                keeper.add(std::move(r));
    }
    out.ranked = keeper.finish();
    return out;
}

} // namespace qv
