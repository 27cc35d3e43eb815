#include "search/portfoliosearch.h"

#include "search/combinationspace.h"
#include "search/evaluation.h"

#include "base/errors.h"
#include "base/workcontrol.h"
#include "replay/replaykernel.h"
#include "reports/testset.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qv {

PortfolioSearch::PortfolioSearch(const TestSet &tests, const QString &limitText, const QString &depositText,
                                 const std::optional<QDate> &split)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    d.blocks.resize(std::size_t(tests.count()));
    d.dealRows.assign(std::size_t(tests.count()), 0);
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
    return Evaluator(*m_data).evaluate(combo);
}

bool PortfolioSearch::refusesNothing(std::span<const std::int32_t> combo) const
{
    return settled(*m_data, combo);
}

std::uint64_t PortfolioSearch::combinationCount(const SearchRequest &request) const
{
    return CombinationSpace(m_data->ticked, request.required, request.minSize, request.maxSize).total;
}

std::optional<SearchRequestProblem> searchRequestProblem(const SearchRequest &request, std::span<const int> ticked)
{
    using Kind = SearchRequestProblem::Kind;
    if (request.minSize < 1 || request.maxSize < request.minSize)
        return SearchRequestProblem{.kind = Kind::Sizes};
    if (request.maxSize > std::ssize(ticked))
        return SearchRequestProblem{.kind = Kind::TooFewTicked, .size = request.maxSize, .ticked = std::ssize(ticked)};
    for (int s : request.required)
        if (std::find(ticked.begin(), ticked.end(), s) == ticked.end())
            return SearchRequestProblem{.kind = Kind::RequiredNotTicked, .test = s + 1};
    std::vector<int> req = request.required;
    std::sort(req.begin(), req.end());
    req.erase(std::unique(req.begin(), req.end()), req.end());
    if (std::ssize(req) > request.maxSize)
        return SearchRequestProblem{.kind = Kind::TooManyRequired, .size = request.maxSize, .required = std::ssize(req)};
    if (request.shardCount < 1 || request.shardIndex < 1 || request.shardIndex > request.shardCount)
        return SearchRequestProblem{.kind = Kind::Shard};
    return std::nullopt;
}

std::optional<SearchRequestProblem> PortfolioSearch::requestProblem(const SearchRequest &request) const
{
    return searchRequestProblem(request, m_data->ticked);
}

SearchOutcome PortfolioSearch::run(const SearchRequest &request, const SearchProgress &progress) const
{
    SearchOutcome out;
    const CombinationSpace space(m_data->ticked, request.required, request.minSize, request.maxSize);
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
        const auto begin = std::uint64_t((WideCount)space.total * (i - 1) / n);
        const auto end = std::uint64_t((WideCount)space.total * i / n);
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
        const int threads = request.threads > 0 ? request.threads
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

} // namespace qv
