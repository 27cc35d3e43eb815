#pragma once

#include "search/combinationcount.h"
#include "search/ranking.h"

#include <QDate>

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class TestSet;

struct SearchRequest {
    int minSize = 1;
    int maxSize = 1;
    std::vector<int> required; // slots every combination includes
    SearchRanking ranking = SearchRanking::RecoveryFactor;
    std::size_t top = 0;              // combinations kept, best first; 0 keeps all
    std::uint64_t budget = 1'000'000; // above it the heuristic runs
    int shardIndex = 1;               // 1-based slice of the combination space ...
    int shardCount = 1;               // ... of this many
};

// What keeps a request from fitting the ticked tests, with the numbers that say so; each
// front end words it.
struct SearchRequestProblem {
    enum class Kind {
        Sizes,             // not 1 <= from <= to
        TooFewTicked,      // size: the largest size asked for; ticked: the tests ticked
        RequiredNotTicked, // test: the required test's number (1-based)
        TooManyRequired,   // required: the required tests; size: the largest size
        Shard,             // not 1 <= I <= N
    };
    Kind kind = Kind::Sizes;
    std::int64_t size = 0;
    std::int64_t ticked = 0;
    std::int64_t test = 0;
    std::int64_t required = 0;
    friend bool operator==(const SearchRequestProblem &, const SearchRequestProblem &) = default;
};

// Checks the request against the ticked slots, ascending.
std::optional<SearchRequestProblem> searchRequestProblem(const SearchRequest &request, std::span<const int> ticked);

struct SearchOutcome {
    std::vector<CombinationResult> ranked; // best first, at most top
    bool heuristic = false;
    CombinationCount combinations; // in the whole space
    std::uint64_t evaluated = 0;   // by this run (this shard)
};

// The deals of the ticked tests in one merged order, prepared once; each combination is
// replayed over its own deals only. Safe to evaluate from several threads at once.
class PortfolioSearch {
public:
    // With a split date every combination is ranked on its deals before the date, the part
    // from the date on given beside (CombinationResult::after).
    PortfolioSearch(const TestSet &tests, const QString &limitText, const QString &depositText,
                    const std::optional<QDate> &split = std::nullopt);
    ~PortfolioSearch();
    PortfolioSearch(const PortfolioSearch &) = delete;
    PortfolioSearch &operator=(const PortfolioSearch &) = delete;

    const std::vector<int> &tickedSlots() const;
    std::size_t dealCount() const;
    // The deal rows collected from a ticked test's report.
    std::size_t dealRows(int slot) const;

    // The number of combinations of the request, and what keeps it from fitting the ticked
    // tests.
    CombinationCount combinationCount(const SearchRequest &request) const;
    std::optional<SearchRequestProblem> requestProblem(const SearchRequest &request) const;

    // Slots ascending, each a ticked test.
    CombinationResult evaluate(std::span<const std::int32_t> combo) const;
    // Known before its replay to refuse no opening: its tests hold no more orders at once,
    // added up, than the limit allows, and none of them touches another's orders. Such a
    // combination is replayed from the deals each of its tests takes alone.
    bool refusesNothing(std::span<const std::int32_t> combo) const;

    // Every combination when they are at most the budget, spread over parallelFor's threads
    // (the ranking is the same whatever their number), else the heuristic. Tells its progress
    // through workPhase/workProgress and throws WorkCancelled at a cancel.
    SearchOutcome run(const SearchRequest &request) const;

    class Data;
    class Evaluator;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace qv
