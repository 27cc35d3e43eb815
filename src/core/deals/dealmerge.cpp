// The merge of the collection: the reports, each in its own order, merged into one order of
// every deal, cut into parts merged side by side; where the cuts fall changes nothing.

#include "deals/dealmerge.h"

#include "base/parallel.h"
#include "base/workcontrol.h"

#include <algorithm>
#include <atomic>

namespace qv {

namespace {

// Parts of some ten thousand deals: enough for every core, too few to cost much.
constexpr std::size_t kMergePartDeals = 1 << 16;
std::atomic<std::size_t> mergePartSetting{0};
std::size_t mergePartDeals()
{
    const std::size_t set = mergePartSetting;
    return set > 0 ? set : kMergePartDeals;
}

// Deals a range of a report's order places: each entry, and the riders behind it.
std::size_t placedIn(const CollectedReport &c, std::size_t from, std::size_t to)
{
    std::size_t n = to - from;
    const DealStore &s = c.report->deals;
    for (std::size_t k = from; k < to; ++k)
        for (std::size_t i = c.order[k]; s.deals[i].flags & StoredDeal::Rider; ++i)
            ++n;
    return n;
}

// A part of the merge: per report, the range of its order that falls into it, and where its
// first deal goes in the merged order.
struct MergePart {
    std::vector<std::size_t> begin;
    std::vector<std::size_t> end;
    std::size_t first = 0;
};

} // namespace

Column<std::uint64_t> mergeReports(const std::vector<CollectedReport> &reports, const DealKeys &keys, std::size_t total)
{
    // <0 when deal a of report r comes before deal b of report q (r != q): the smaller key
    // first, the earlier test on equal keys.
    const auto compare = [&](std::size_t r, std::uint32_t a, std::size_t q, std::uint32_t b) {
        const int c = keys.compare(reports[r], a, reports[q], b);
        return c != 0 ? c : (r < q ? -1 : 1);
    };
    // That is one order of every deal, so the merge is cut at deals of the largest report into
    // parts merged side by side; where the cuts fall changes nothing in the result. Each other
    // report is cut where its deals stop coming before the pivot.
    std::size_t entries = 0;
    std::size_t largest = 0;
    for (std::size_t r = 0; r < reports.size(); ++r) {
        entries += reports[r].order.size();
        if (reports[r].order.size() > reports[largest].order.size())
            largest = r;
    }
    const std::size_t count = std::clamp<std::size_t>(entries / mergePartDeals(), 1, 64);
    std::vector<std::vector<std::size_t>> cuts(count + 1, std::vector<std::size_t>(reports.size(), 0));
    for (std::size_t r = 0; r < reports.size(); ++r)
        cuts[count][r] = reports[r].order.size();
    for (std::size_t k = 1; k < count; ++k) {
        const CollectedReport &pc = reports[largest];
        const std::size_t pivotAt = pc.order.size() * k / count;
        const std::uint32_t pivot = pc.order[pivotAt];
        for (std::size_t r = 0; r < reports.size(); ++r) {
            const std::vector<std::uint32_t> &order = reports[r].order;
            if (r == largest) {
                cuts[k][r] = pivotAt;
                continue;
            }
            // Cuts only move forwards: a pivot of a later part never comes before an earlier one.
            const auto from = order.begin() + std::ptrdiff_t(cuts[k - 1][r]);
            cuts[k][r] = std::size_t(
                std::partition_point(from, order.end(),
                                     [&](std::uint32_t i) { return compare(r, i, largest, pivot) < 0; })
                - order.begin());
        }
    }
    std::vector<MergePart> parts(count);
    std::size_t first = 0;
    for (std::size_t k = 0; k < count; ++k) {
        parts[k].begin = cuts[k];
        parts[k].end = cuts[k + 1];
        parts[k].first = first;
        for (std::size_t r = 0; r < reports.size(); ++r)
            first += placedIn(reports[r], cuts[k][r], cuts[k + 1][r]);
    }

    Column<std::uint64_t> merged(total);
    std::atomic<std::int64_t> done{0};
    parallelFor(parts.size(), [&](std::size_t p) {
        const MergePart &part = parts[p];
        const std::size_t k = reports.size();
        // Each run's head with its key beside it, so most matches compare without looking
        // into the reports. A run that is done has no head.
        struct Head {
            NumberKey key{};
            std::size_t cursor = 0;
            std::uint32_t deal = 0;
            bool odd = false;
            bool done = true;
        };
        std::vector<Head> heads(k);
        std::vector<std::size_t> ends(k);
        const auto setHead = [&](std::size_t r) {
            Head &h = heads[r];
            if (h.cursor == ends[r]) {
                h.done = true;
                return;
            }
            h.done = false;
            h.deal = reports[r].order[h.cursor];
            h.odd = reports[r].report->deals.deals[h.deal].odd();
            if (!h.odd)
                h.key = keys.numberKey(reports[r], h.deal);
        };
        // Run a's head comes before run b's.
        const auto before = [&](std::uint32_t a, std::uint32_t b) {
            const Head &x = heads[a];
            const Head &y = heads[b];
            if (x.done || y.done)
                return !x.done;
            if (!x.odd && !y.odd) {
                const int c = DealKeys::compareNumbers(x.key, y.key);
                if (c != 0)
                    return c < 0;
                const std::uint32_t ra = reports[a].nameRank;
                const std::uint32_t rb = reports[b].nameRank;
                return ra != rb ? ra < rb : a < b;
            }
            return compare(a, x.deal, b, y.deal) < 0;
        };
        for (std::size_t r = 0; r < k; ++r) {
            heads[r].cursor = part.begin[r];
            ends[r] = part.end[r];
            setHead(r);
        }
        // A tournament of the runs' heads: each node keeps the loser of the match played there,
        // so a run's next deal plays only the matches on its way up, one per level. tree[0] is
        // the winner, tree[1 .. k - 1] the losers; run r is leaf k + r.
        std::vector<std::uint32_t> tree(std::max<std::size_t>(k, 1), 0);
        {
            std::vector<std::uint32_t> winner(2 * k);
            for (std::size_t r = 0; r < k; ++r)
                winner[k + r] = std::uint32_t(r);
            for (std::size_t node = k > 0 ? k - 1 : 0; node >= 1; --node) {
                const std::uint32_t a = winner[2 * node];
                const std::uint32_t b = winner[2 * node + 1];
                const bool aWins = before(a, b);
                winner[node] = aWins ? a : b;
                tree[node] = aWins ? b : a;
            }
            if (k > 0)
                tree[0] = winner[1];
        }
        std::size_t out = part.first;
        for (std::size_t pops = 0; k > 0 && !heads[tree[0]].done; ++pops) {
            if (pops % kWorkStride == 0 && pops > 0)
                workProgress(done += kWorkStride);
            const std::uint32_t r = tree[0];
            Head &h = heads[r];
            merged[out++] = mergedAt(r, h.deal);
            // The riders behind it, rare enough to be read where they lie.
            const DealStore &s = reports[r].report->deals;
            for (std::size_t i = h.deal; s.deals[i].flags & StoredDeal::Rider; ++i)
                merged[out++] = mergedAt(r, i + 1);
            ++h.cursor;
            setHead(r);
            std::uint32_t w = r;
            for (std::size_t node = (k + r) / 2; node >= 1; node /= 2) {
                if (before(tree[node], w))
                    std::swap(tree[node], w);
            }
            tree[0] = w;
        }
    });
    return merged;
}

void setMergePartDeals(std::size_t deals)
{
    mergePartSetting = deals;
}

} // namespace qv
