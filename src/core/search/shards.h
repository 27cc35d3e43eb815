#pragma once

#include "search/combinationcount.h"
#include "search/ranking.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qv {

// What a shard's output says of itself, as read back.
struct ShardHeading {
    QString file; // names the shard in messages
    bool heuristic = false;
    std::optional<std::uint64_t> index; // 1-based; none when it was made without a shard
    std::optional<std::uint64_t> count;
    QByteArray search; // the search's settings and reports, written the same way by every shard
    std::optional<CombinationCount> combinations;
    std::uint64_t evaluated = 0;
};

// Puts the shards of one exhaustive search back together: each heading is checked against
// the first as it comes, then their rankings are merged into the unsharded search's.
class ShardMerger {
public:
    // Why the shard cannot be merged (English, for the batch), or none.
    std::optional<QString> add(const ShardHeading &heading);
    void addResults(std::vector<CombinationResult> results);
    // The first shard index not given, once every shard has been added.
    std::optional<QString> missingShard() const;

    CombinationCount combinations() const { return m_combinations.value_or(0); }
    std::uint64_t evaluated() const { return m_evaluated; }
    std::vector<CombinationResult> merge(SearchRanking ranking, std::size_t top);

private:
    std::optional<ShardHeading> m_first;
    std::optional<CombinationCount> m_combinations;
    std::map<std::uint64_t, QString> m_byIndex;
    std::uint64_t m_evaluated = 0;
    std::vector<CombinationResult> m_results;
};

} // namespace qv
