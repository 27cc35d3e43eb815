/*
 * Defines the order of combination results and the text names of the rankings. ranksBefore()
 * compares whether the replay finished, then the ranking's figure, then the tests, so two results
 * tie only when their tests are the same. TopKeeper sorts and trims with it, and mergeRankings()
 * runs several rankings through one TopKeeper.
 */
#include "search/ranking.h"

namespace qv {

namespace {

// Indexed by the enum's value, so the names have to stay in the order of SearchRanking.
const char *const kRankingNames[kSearchRankingCount] = {"recovery-factor", "net-profit", "drawdown", "final-balance",
                                                        "profit-factor"};

int compareTests(const CombinationResult &a, const CombinationResult &b)
{
    // Slot by slot, a prefix first: {1, 3} comes before {1, 3, 5}, which comes before {2}.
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
        // Negated so that higher is better here too: 12 % gives -12 and ranks before 20 % with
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
    const bool aFailed = !a.finished;
    const bool bFailed = !b.finished;
    if (aFailed != bFailed)
        return bFailed;
    // Amounts and ratios are valid only after a finished replay, so two failed results are ordered
    // by their tests alone.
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

std::vector<CombinationResult> mergeRankings(std::vector<CombinationResult> all, SearchRanking ranking, std::size_t top)
{
    TopKeeper keeper(ranking, top);
    keeper.take(all);
    return keeper.finish();
}

} // namespace qv
