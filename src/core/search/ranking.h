#pragma once

#include "analysis/outofsample.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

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
    // With a split date the figures above are those of the part before it; this is the part
    // from it on, each from its own path starting at the deposit (once the replay finished).
    std::optional<SamplePart> after;

    std::int32_t deals() const { return profitable + losing; }
    friend bool operator==(const CombinationResult &, const CombinationResult &) = default;
};

// Whether a ranks before b: the ranking's figure (a ratio without value after every one
// with a value), then the test numbers ascending; a combination that stopped with an error
// after all others.
bool ranksBefore(const CombinationResult &a, const CombinationResult &b, SearchRanking ranking);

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

// Keeps the top of several rankings of the same search (the shards' outputs): the first
// `top` of their union (all for 0), best first.
std::vector<CombinationResult> mergeRankings(std::vector<CombinationResult> all, SearchRanking ranking,
                                             std::size_t top);

} // namespace qv
