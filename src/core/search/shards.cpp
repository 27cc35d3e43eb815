/*
 * Joins the outputs of a sharded search into one ranking. Each heading goes through add(), which
 * returns a message if it does not fit those before it; the results are handed over separately by
 * addResults(). missingShard() is meaningful once all headings are added, and merge() comes last
 * because it moves the results out.
 */
#include "search/shards.h"

namespace qv {

std::optional<QString> ShardMerger::add(const ShardHeading &h)
{
    if (h.heuristic)
        return QStringLiteral("'%1' is a heuristic search; only exhaustive searches are sharded").arg(h.file);
    if (!h.index || !h.count || *h.index < 1 || *h.index > *h.count)
        return QStringLiteral("'%1' is not a shard (it was made without --shard)").arg(h.file);
    // The first accepted heading is the measure for all later ones.
    if (!m_first) {
        m_first = h;
        m_combinations = h.combinations;
    } else {
        if (h.search != m_first->search || h.combinations != m_combinations)
            return QStringLiteral("'%1' is of another search than '%2'").arg(h.file, m_first->file);
        if (*h.count != *m_first->count)
            return QStringLiteral("'%1' is one of %2 shards, '%3' one of %4")
                .arg(h.file)
                .arg(*h.count)
                .arg(m_first->file)
                .arg(*m_first->count);
    }
    // Checked before anything is recorded, so a refused duplicate does not add to the evaluated
    // count.
    if (const auto seen = m_byIndex.find(*h.index); seen != m_byIndex.end())
        return QStringLiteral("shard %1/%2 is given twice: '%3' and '%4'")
            .arg(*h.index)
            .arg(*h.count)
            .arg(seen->second, h.file);
    m_byIndex[*h.index] = h.file;
    m_evaluated += h.evaluated;
    return std::nullopt;
}

void ShardMerger::addResults(std::vector<CombinationResult> results)
{
    for (CombinationResult &r : results)
        m_results.push_back(std::move(r));
}

std::optional<QString> ShardMerger::missingShard() const
{
    if (!m_first)
        return std::nullopt;
    // The indices are sorted: the first gap, or the one after the last, is the first missing.
    const std::uint64_t count = *m_first->count;
    // With shards 1, 2 and 4 of 5, the loop stops at 4 with 3 expected. With 1 and 2 of 3 it runs
    // out, also leaving 3.
    std::uint64_t expected = 1;
    for (const auto &[index, file] : m_byIndex) {
        if (index != expected)
            break;
        ++expected;
    }
    if (expected > count)
        return std::nullopt;
    return QStringLiteral("shard %1/%2 is missing").arg(expected).arg(count);
}

std::vector<CombinationResult> ShardMerger::merge(SearchRanking ranking, std::size_t top)
{
    return mergeRankings(std::move(m_results), ranking, top);
}

} // namespace qv
