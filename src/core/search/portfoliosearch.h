#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class TestSet;

// What orders the combinations, best first.
enum class SearchRanking { RecoveryFactor, NetProfit, Drawdown, FinalBalance, ProfitFactor };
inline constexpr int kSearchRankingCount = 5;

// "recovery-factor", "net-profit", "drawdown", "final-balance", "profit-factor".
QString rankingName(SearchRanking ranking);
std::optional<SearchRanking> rankingFromName(const QString &name);

// The figures of one combination, as "Сформировать результат" computes them with only its
// tests ticked.
struct CombinationResult {
    std::vector<std::int32_t> tests; // slots, ascending

    // The counts and the per-cent drawdown as the last accepted deal left them; valid when
    // the replay started (no error before the first deal).
    bool started = false;
    std::int32_t profitable = 0;
    std::int32_t losing = 0;
    float maxDrawdownPercent = 0;
    // The amounts and the shared ratios; valid when the replay reached its end.
    bool finished = false;
    float totalProfit = 0;
    float totalLoss = 0;
    float netProfit = 0;
    float finalBalance = 0;
    double maxDrawdownMoney = 0;
    std::optional<double> recoveryFactor;
    std::optional<double> profitFactor;
    // Opening deals refused by the order limit up to the end or the error.
    std::int32_t openingsRefused = 0;
    std::optional<QString> error;

    std::int32_t deals() const { return profitable + losing; }
    friend bool operator==(const CombinationResult &, const CombinationResult &) = default;
};

// Whether a ranks before b: the ranking's figure (a ratio without value after every one
// with a value), then the test numbers ascending; a combination that stopped with an error
// after all others.
bool ranksBefore(const CombinationResult &a, const CombinationResult &b, SearchRanking ranking);

struct SearchRequest {
    int minSize = 1;
    int maxSize = 1;
    std::vector<int> required; // slots every combination includes
    SearchRanking ranking = SearchRanking::RecoveryFactor;
    std::size_t top = 0;                // combinations kept, best first; 0 keeps all
    std::uint64_t budget = 1'000'000;   // above it the heuristic runs
    int shardIndex = 1;                 // 1-based slice of the combination space ...
    int shardCount = 1;                 // ... of this many
    int threads = 0;                    // 0: one per core
};

struct SearchOutcome {
    std::vector<CombinationResult> ranked; // best first, at most top
    bool heuristic = false;
    std::uint64_t combinations = 0; // in the whole space (saturated at 2^63)
    std::uint64_t evaluated = 0;    // by this run (this shard)
    bool cancelled = false;
};

// Called now and then from the searching thread with the combinations done and the total
// expected; return false to cancel.
using SearchProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The deals of the ticked tests in one merged order, prepared once; each combination is
// replayed over its own deals only. Safe to evaluate from several threads at once.
class PortfolioSearch {
public:
    PortfolioSearch(const TestSet &tests, const QString &limitText, const QString &depositText);
    ~PortfolioSearch();
    PortfolioSearch(const PortfolioSearch &) = delete;
    PortfolioSearch &operator=(const PortfolioSearch &) = delete;

    const std::vector<int> &tickedSlots() const;
    std::size_t dealCount() const;
    // The deal rows collected from a ticked test's report.
    std::size_t dealRows(int slot) const;

    // The number of combinations of the request (saturated at 2^63), or an explanation
    // (English, for the batch) of why the request does not fit the ticked tests.
    std::uint64_t combinationCount(const SearchRequest &request) const;
    std::optional<QString> requestProblem(const SearchRequest &request) const;

    // Slots ascending, each a ticked test.
    CombinationResult evaluate(std::span<const std::int32_t> combo) const;

    SearchOutcome run(const SearchRequest &request, const SearchProgress &progress = {}) const;

    class Data;
    class Evaluator;

private:
    std::unique_ptr<Data> m_data;
};

// The number of ways to choose k of n, saturated at 2^63.
std::uint64_t binomial(int n, int k);

// Keeps the top of several rankings of the same search (the shards' outputs): the first
// `top` of their union (all for 0), best first.
std::vector<CombinationResult> mergeRankings(std::vector<CombinationResult> all, SearchRanking ranking,
                                             std::size_t top);

} // namespace qv
