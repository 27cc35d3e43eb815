// The deal collection: the deals of the ticked reports merged into replay order and copied
// into one store in that order. Each report is sorted by its own task and the merge is cut
// into parts merged side by side; the result does not depend on the threads.
#include "deals/dealcollection.h"

#include "base/collation.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "deals/ticketnumbers.h"
#include "reports/testset.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>

namespace qv {

namespace {

__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

constexpr qsizetype kSortTicketLength = 20;
constexpr std::uint64_t kSecondsMask = 0x7F;

// The texts of a deal's sort key «date-time@ticket@test name@»: the date-time may get its
// seconds added (part 1).
struct KeyTexts {
    QString part[4]; // time, seconds added to it, ticket, test name
};
constexpr int kKeyParts = 4;

// The sorted-list order of «date-time@ticket@test name@»: <0, 0 or >0.
int compareKeyTexts(const KeyTexts &a, const KeyTexts &b)
{
    int fa = 0, fb = 0;
    qsizetype ia = 0, ib = 0;
    const auto next = [](const KeyTexts &t, int &f, qsizetype &i) -> int {
        while (f < kKeyParts) {
            if (i < t.part[f].size())
                return t.part[f][i++].unicode();
            ++f;
            i = 0;
            if (f == 1)
                continue; // the seconds follow the time directly
            return u'@';
        }
        return -1;
    };
    for (;;) {
        const int ca = next(a, fa, ia);
        const int cb = next(b, fb, ib);
        if (ca < 0 || cb < 0)
            return ca < 0 ? (cb < 0 ? 0 : -1) : 1;
        if (ca != cb) {
            const std::uint32_t wa = collationWeight(char16_t(ca));
            const std::uint32_t wb = collationWeight(char16_t(cb));
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
    }
}

// "Тест № " and a plain number: the slot it names.
std::optional<int> slotNamed(QStringView name)
{
    static const QString prefix = testNameOf(0).chopped(1);
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return std::nullopt;
    const QStringView digits = name.sliced(prefix.size());
    if (digits.size() > 9 || (digits.size() > 1 && digits[0] == u'0'))
        return std::nullopt;
    std::int64_t v = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v >= 1 ? std::optional<int>(int(v - 1)) : std::nullopt;
}

// The orders of deals whose shifted fields name a test (their own report's, another's, or
// one not in the set) are kept as kForeignBase - their global number until every report's
// first order is known.
constexpr std::int32_t kForeignBase = -4;
constexpr std::int32_t foreignMark(std::int32_t id)
{
    return kForeignBase - id;
}

// One ticked report as the merge takes it.
struct Chunk {
    int slot = 0;
    const LoadedReport *report = nullptr;
    const LotMultiplier *multiplier = nullptr; // none for 1
    QString testName;
    std::uint32_t nameRank = 0; // of its test name among the reports' names
    bool mt5 = false;
    std::size_t base = 0; // its first deal in the merged order
    // Replay order within the report, riders left out.
    std::vector<std::uint32_t> order;
    // The texts of its shifted deals with its test name, by odd index.
    std::map<std::size_t, DealTexts> shifted;
    // The orders its unresolved deals got, by deal.
    std::map<std::size_t, std::int32_t> resolved;
    std::int32_t ticketCount = 0;
    std::int32_t orderBase = 0;
};

// What the merge compares of a deal held as numbers: its time, with the seconds a time to the
// minute counts as; its ticket's digits to the left of 20 places, and how many there are.
struct NumberKey {
    std::uint64_t time;
    Wide ticket;
    std::uint8_t length;
};

class Collection {
public:
    Collection(const TestSet &tests) : m_tests(tests) {}

    CollectedDeals run();

private:
    const StoredDeal &dealOf(const Chunk &c, std::size_t i) const { return c.report->deals.deals[i]; }

    NumberKey numberKey(const Chunk &c, std::size_t i) const
    {
        const StoredDeal &d = dealOf(c, i);
        std::uint64_t time = d.time;
        if (m_addSeconds && (time & kSecondsMask) == dealtime::kNoSeconds)
            time &= ~kSecondsMask;
        if (c.mt5)
            return {time, Wide(c.report->dealNumbers[i]), std::uint8_t(kSortTicketLength)};
        const std::uint64_t t = d.ticket();
        const int length = ticket::digits(t);
        Wide left = t;
        for (int k = length; k < kSortTicketLength; ++k)
            left *= 10;
        return {time, left, std::uint8_t(length)};
    }

    static int compareNumbers(const NumberKey &a, const NumberKey &b)
    {
        if (a.time != b.time)
            return a.time < b.time ? -1 : 1;
        if (a.ticket != b.ticket)
            return a.ticket < b.ticket ? -1 : 1;
        if (a.length != b.length)
            return a.length < b.length ? -1 : 1;
        return 0;
    }

    // The deal's key as texts, for a comparison with an odd deal.
    KeyTexts keyTexts(const Chunk &c, std::size_t i) const
    {
        KeyTexts k;
        const StoredDeal &d = dealOf(c, i);
        if (!d.odd()) {
            k.part[0] = dealtime::text(d.time);
            if (m_addSeconds && !dealtime::hasSeconds(d.time))
                k.part[1] = QStringLiteral(":00");
            if (c.mt5) {
                const QString digits = QString::number(c.report->dealNumbers[i]);
                k.part[2] = QString(kSortTicketLength - digits.size(), u'0') + digits;
            } else {
                k.part[2] = QString::number(d.ticket());
            }
            k.part[3] = c.testName;
            return k;
        }
        const OddDeal &o = c.report->deals.odd[std::size_t(d.time)];
        const DealTexts &t = o.shifted ? c.shifted.at(std::size_t(d.time)) : o.texts;
        k.part[0] = t.time;
        if (m_addSeconds && isMinuteTime(t.time))
            k.part[1] = QStringLiteral(":00");
        k.part[2] = o.sortTicket.isEmpty() ? t.ticket : o.sortTicket;
        k.part[3] = o.shifted ? t.testName : c.testName;
        return k;
    }

    // <0 when deal a of chunk r comes before deal b of chunk q, 0 when their keys are equal.
    int compareKeys(const Chunk &r, std::size_t a, const Chunk &q, std::size_t b) const
    {
        if (!dealOf(r, a).odd() && !dealOf(q, b).odd()) {
            const int c = compareNumbers(numberKey(r, a), numberKey(q, b));
            if (c != 0 || &r == &q)
                return c;
            return r.nameRank == q.nameRank ? 0 : (r.nameRank < q.nameRank ? -1 : 1);
        }
        return compareKeyTexts(keyTexts(r, a), keyTexts(q, b));
    }

    void prepareChunk(Chunk &c);
    void resolveOrders(std::vector<Chunk> &chunks);
    Column<std::uint64_t> merge(const std::vector<Chunk> &chunks, std::size_t total) const;
    void fill(const std::vector<Chunk> &chunks, const Column<std::uint64_t> &merged, CollectedDeals &out) const;

    const TestSet &m_tests;
    bool m_addSeconds = false;
    std::int32_t m_orderCount = 0;
};

void Collection::prepareChunk(Chunk &c)
{
    const DealStore &s = c.report->deals;
    for (std::size_t k = 0; k < s.odd.size(); ++k) {
        if (s.odd[k].shifted) {
            DealTexts t = shiftedTexts(s.odd[k].texts, c.testName);
            if (c.multiplier) {
                // Texts that are no number stay as they are, and so does the error they cause.
                if (auto v = c.multiplier->scale(t.volume))
                    t.volume = std::move(*v);
                if (auto p = c.multiplier->scale(t.profit))
                    t.profit = std::move(*p);
            }
            c.shifted.emplace(k, std::move(t));
        }
    }
    const std::size_t n = s.size();
    c.order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (i == 0 || !(s.deals[i - 1].flags & StoredDeal::Rider))
            c.order.push_back(std::uint32_t(i));
    // A report lists its deals in time order already but for a few (a ticket "10" after a "9"
    // of the same minute): each such deal is moved back to its place. Far out of order, it is
    // sorted as a whole.
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return compareKeys(c, a, c, b) < 0; };
    std::size_t moves = 0;
    const std::size_t budget = 4 * c.order.size() + 64;
    for (std::size_t i = 1; i < c.order.size() && moves <= budget; ++i) {
        const std::uint32_t deal = c.order[i];
        std::size_t j = i;
        for (; j > 0 && less(deal, c.order[j - 1]) && moves <= budget; --j, ++moves)
            c.order[j] = c.order[j - 1];
        c.order[j] = deal;
    }
    if (moves > budget)
        std::stable_sort(c.order.begin(), c.order.end(), less);
}

void Collection::resolveOrders(std::vector<Chunk> &chunks)
{
    std::vector<std::int32_t> slotChunk(std::size_t(m_tests.count()), -1);
    for (std::size_t j = 0; j < chunks.size(); ++j)
        slotChunk[std::size_t(chunks[j].slot)] = std::int32_t(j);
    for (Chunk &c : chunks)
        c.ticketCount = c.report->orderCount;
    // A deal naming another report in the set joins that report's orders: its number there,
    // made global once every report's base is known. MetaTrader 5 reports number positions,
    // not tickets: a deal naming one has an order of its own.
    struct Named {
        std::size_t chunk;
        std::size_t deal;
        std::size_t named;
        std::int32_t id;
    };
    std::vector<Named> named;
    struct Foreign {
        std::size_t chunk;
        std::size_t deal;
        QString name;
        QString ticket;
    };
    std::vector<Foreign> foreign;
    // The ticket tables again, of the reports named: from the numbers their deals were given.
    std::vector<std::unique_ptr<TicketNumbers>> tables(chunks.size());
    const auto ticketsOf = [&](std::size_t k) -> TicketNumbers & {
        if (!tables[k]) {
            tables[k] = std::make_unique<TicketNumbers>();
            const LoadedReport &r = *chunks[k].report;
            tables[k]->reset(std::size_t(r.orderCount));
            for (std::size_t i = 0; i < r.deals.size(); ++i) {
                if (r.order[i] < 0)
                    continue;
                const StoredDeal &d = r.deals.deals[i];
                if (d.odd())
                    tables[k]->note(r.deals.oddOf(i).texts.ticket, r.order[i]);
                else
                    tables[k]->note(d.ticket(), r.order[i]);
            }
        }
        return *tables[k];
    };
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        Chunk &c = chunks[j];
        const LoadedReport &r = *c.report;
        for (std::size_t i = 0; i < r.deals.size(); ++i) {
            if (r.order[i] != LoadedReport::kUnresolved)
                continue;
            const DealTexts &t = c.shifted.at(std::size_t(r.deals.deals[i].time));
            if (t.testName.isEmpty() && t.ticket.isEmpty()) {
                c.resolved[i] = CollectedDeals::kBlankOrder;
                continue;
            }
            const std::optional<int> slot = slotNamed(t.testName);
            const int k = slot && *slot < m_tests.count() ? slotChunk[std::size_t(*slot)] : -1;
            if (k >= 0 && !chunks[std::size_t(k)].mt5) {
                named.push_back({j, i, std::size_t(k), ticketsOf(std::size_t(k)).intern(t.ticket)});
                continue;
            }
            foreign.push_back({j, i, t.testName, t.ticket});
        }
    }
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (tables[k])
            chunks[k].ticketCount = tables[k]->count();
    std::int32_t orders = 0;
    for (Chunk &c : chunks) {
        c.orderBase = orders;
        orders += c.ticketCount;
    }
    for (const Named &n : named)
        chunks[n.chunk].resolved[n.deal] = foreignMark(chunks[n.named].orderBase + n.id);
    std::map<std::pair<QString, QString>, std::int32_t> foreignOrders;
    for (const Foreign &f : foreign) {
        auto [it, added] = foreignOrders.try_emplace(std::make_pair(f.name, f.ticket), orders);
        if (added)
            ++orders;
        chunks[f.chunk].resolved[f.deal] = foreignMark(it->second);
    }
    m_orderCount = orders;
}

// Parts of some ten thousand deals: enough for every core, too few to cost much.
constexpr std::size_t kMergePartDeals = 1 << 16;
std::atomic<std::size_t> mergePartSetting{0};
std::size_t mergePartDeals()
{
    const std::size_t set = mergePartSetting;
    return set > 0 ? set : kMergePartDeals;
}

// Deals a range of a report's order places: each entry, and the riders behind it.
std::size_t placedIn(const Chunk &c, std::size_t from, std::size_t to)
{
    std::size_t n = to - from;
    const DealStore &s = c.report->deals;
    for (std::size_t k = from; k < to; ++k)
        for (std::size_t i = c.order[k]; s.deals[i].flags & StoredDeal::Rider; ++i)
            ++n;
    return n;
}

// Merged position of deal `deal` of chunk `chunk`.
constexpr std::uint64_t mergedAt(std::size_t chunk, std::size_t deal)
{
    return std::uint64_t(chunk) << 32 | std::uint64_t(deal);
}

// A part of the merge: per report, the range of its order that falls into it, and where its
// first deal goes in the merged order.
struct MergePart {
    std::vector<std::size_t> begin;
    std::vector<std::size_t> end;
    std::size_t first = 0;
};

Column<std::uint64_t> Collection::merge(const std::vector<Chunk> &chunks, std::size_t total) const
{
    // <0 when deal a of report r comes before deal b of report q (r != q): the smaller key
    // first, the earlier test on equal keys.
    const auto compare = [&](std::size_t r, std::uint32_t a, std::size_t q, std::uint32_t b) {
        const int c = compareKeys(chunks[r], a, chunks[q], b);
        return c != 0 ? c : (r < q ? -1 : 1);
    };
    // That is one order of every deal, so the merge is cut at deals of the largest report into
    // parts merged side by side; where the cuts fall changes nothing in the result. Each other
    // report is cut where its deals stop coming before the pivot.
    std::size_t entries = 0;
    std::size_t largest = 0;
    for (std::size_t r = 0; r < chunks.size(); ++r) {
        entries += chunks[r].order.size();
        if (chunks[r].order.size() > chunks[largest].order.size())
            largest = r;
    }
    const std::size_t count = std::clamp<std::size_t>(entries / mergePartDeals(), 1, 64);
    std::vector<std::vector<std::size_t>> cuts(count + 1, std::vector<std::size_t>(chunks.size(), 0));
    for (std::size_t r = 0; r < chunks.size(); ++r)
        cuts[count][r] = chunks[r].order.size();
    for (std::size_t k = 1; k < count; ++k) {
        const Chunk &pc = chunks[largest];
        const std::size_t pivotAt = pc.order.size() * k / count;
        const std::uint32_t pivot = pc.order[pivotAt];
        for (std::size_t r = 0; r < chunks.size(); ++r) {
            const std::vector<std::uint32_t> &order = chunks[r].order;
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
        for (std::size_t r = 0; r < chunks.size(); ++r)
            first += placedIn(chunks[r], cuts[k][r], cuts[k + 1][r]);
    }

    Column<std::uint64_t> merged(total);
    std::atomic<std::int64_t> done{0};
    parallelFor(parts.size(), [&](std::size_t p) {
        const MergePart &part = parts[p];
        const std::size_t k = chunks.size();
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
            h.deal = chunks[r].order[h.cursor];
            h.odd = dealOf(chunks[r], h.deal).odd();
            if (!h.odd)
                h.key = numberKey(chunks[r], h.deal);
        };
        // Run a's head comes before run b's.
        const auto before = [&](std::uint32_t a, std::uint32_t b) {
            const Head &x = heads[a];
            const Head &y = heads[b];
            if (x.done || y.done)
                return !x.done;
            if (!x.odd && !y.odd) {
                const int c = compareNumbers(x.key, y.key);
                if (c != 0)
                    return c < 0;
                const std::uint32_t ra = chunks[a].nameRank;
                const std::uint32_t rb = chunks[b].nameRank;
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
            const DealStore &s = chunks[r].report->deals;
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

// A test's lot multiplier applied to an amount as numbers: the digits multiplied, the
// decimals of both kept. Nothing where the product does not fit.
std::optional<Amount> scaled(const Amount &a, const LotMultiplier &m, std::int64_t limit)
{
    const SignedWide product = SignedWide(a.mantissa) * m.digitsValue();
    const int decimals = a.decimals + m.scale();
    if (product > limit || product < -limit || decimals > Amount::kMaxDecimals)
        return std::nullopt;
    return Amount{std::int64_t(product), std::uint8_t(decimals), a.negativeZero};
}

constexpr std::int64_t kMoneyLimit = 999'999'999'999'999'999;
constexpr std::uint8_t kNoWord = 0xFF;

void Collection::fill(const std::vector<Chunk> &chunks, const Column<std::uint64_t> &merged,
                      CollectedDeals &out) const
{
    DealStore &store = *out.deals;
    // The reports' own type words, numbered again in the run's store.
    std::vector<std::vector<std::uint8_t>> wordCodes(chunks.size());
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        for (const QString &w : chunks[j].report->deals.words) {
            const std::optional<std::uint8_t> code = store.wordCode(w);
            wordCodes[j].push_back(code.value_or(kNoWord));
        }
    }
    const std::size_t n = merged.size();
    store.deals.resize(n);
    out.order.resize(n);
    // Each block writes its deals in place; the odd ones' texts go to a list of its own, and
    // the lists are joined in order afterwards.
    const Blocks blocks{n, 1 << 14};
    struct BlockOdd {
        std::vector<OddDeal> odd;
        std::vector<std::uint32_t> at; // the deals that hold them
        std::vector<DealPiece> pieces;
    };
    std::vector<BlockOdd> odds(blocks.count());
    parallelForBlocks(blocks, [&](std::size_t b, std::size_t begin, std::size_t end) {
        checkWork();
        BlockOdd &bo = odds[b];
        for (std::size_t at = begin; at < end; ++at) {
            const std::size_t j = std::size_t(merged[at] >> 32);
            const std::size_t i = std::size_t(merged[at] & 0xFFFFFFFFu);
            const Chunk &c = chunks[j];
            const LoadedReport &r = *c.report;
            StoredDeal d = r.deals.deals[i];
            d.ticketSlot = (d.ticketSlot & ~std::uint64_t(0xFFFF)) | std::uint64_t(c.slot);
            const std::int32_t o = r.order[i];
            if (o >= 0)
                out.order[at] = c.orderBase + o;
            else if (o == LoadedReport::kUnresolved) {
                const std::int32_t x = c.resolved.at(i);
                out.order[at] = x <= kForeignBase ? foreignMark(x) : x;
            } else
                out.order[at] = CollectedDeals::kNoOrder;
            std::optional<OddDeal> odd;
            if (d.odd()) {
                const OddDeal &o2 = r.deals.odd[std::size_t(d.time)];
                if (o2.shifted) {
                    odd = OddDeal{c.shifted.at(std::size_t(d.time)), QString(), true, false};
                } else {
                    odd = o2;
                    if (c.multiplier) {
                        if (auto v = c.multiplier->scale(odd->texts.volume))
                            odd->texts.volume = std::move(*v);
                        if (!(d.flags & StoredDeal::NoResult))
                            if (auto p = c.multiplier->scale(odd->texts.profit))
                                odd->texts.profit = std::move(*p);
                    }
                }
            } else {
                if (d.type >= typeword::kFirstOwnWord)
                    d.type = wordCodes[j][d.type - typeword::kFirstOwnWord];
                bool fits = d.type != kNoWord;
                if (fits && c.multiplier) {
                    const auto volume = scaled(d.volumeAmount(), *c.multiplier, std::numeric_limits<std::int32_t>::max());
                    const auto money = d.flags & StoredDeal::NoResult
                        ? std::optional<Amount>(d.moneyAmount())
                        : scaled(d.moneyAmount(), *c.multiplier, kMoneyLimit);
                    fits = volume && money;
                    if (fits) {
                        d.volume = std::int32_t(volume->mantissa);
                        d.money = money->mantissa;
                        d.decimals = std::uint8_t(volume->decimals << 4 | money->decimals);
                    }
                }
                if (!fits) {
                    // Written as texts: the product the multiplier writes, or a word the run's
                    // store has no code left for.
                    DealTexts t = r.deals.texts(i);
                    t.testName = QString();
                    if (c.multiplier) {
                        if (auto v = c.multiplier->scale(t.volume))
                            t.volume = std::move(*v);
                        if (!(d.flags & StoredDeal::NoResult))
                            if (auto p = c.multiplier->scale(t.profit))
                                t.profit = std::move(*p);
                    }
                    QString sortTicket;
                    if (c.mt5) {
                        const QString digits = QString::number(r.dealNumbers[i]);
                        sortTicket = QString(kSortTicketLength - digits.size(), u'0') + digits;
                    }
                    odd = OddDeal{std::move(t), std::move(sortTicket), false, false};
                }
            }
            if (odd) {
                d.flags |= StoredDeal::Odd;
                d.time = bo.odd.size();
                bo.odd.push_back(std::move(*odd));
                bo.at.push_back(std::uint32_t(at));
            }
            if (d.flags & StoredDeal::Pieces) {
                const auto [first, last] = r.deals.piecesOf(i);
                for (const DealPiece *p = first; p != last; ++p) {
                    DealPiece piece = *p;
                    piece.deal = std::uint32_t(at);
                    piece.order = c.orderBase + p->order;
                    if (c.multiplier) {
                        // A piece's amounts are a few decimals of money and volume: their
                        // products fit.
                        const auto volume =
                            scaled(p->volumeAmount(), *c.multiplier, std::numeric_limits<std::int32_t>::max());
                        const auto money = scaled(p->moneyAmount(), *c.multiplier, kMoneyLimit);
                        Q_ASSERT(volume && money);
                        if (volume && money) {
                            piece.volume = std::int32_t(volume->mantissa);
                            piece.money = money->mantissa;
                            piece.decimals = std::uint8_t(volume->decimals << 4 | money->decimals);
                        }
                    }
                    bo.pieces.push_back(piece);
                }
            }
            store.deals[at] = d;
        }
    });
    for (BlockOdd &bo : odds) {
        const std::uint64_t offset = store.odd.size();
        for (const std::uint32_t at : bo.at)
            store.deals[at].time += offset;
        std::move(bo.odd.begin(), bo.odd.end(), std::back_inserter(store.odd));
        store.pieces.insert(store.pieces.end(), bo.pieces.begin(), bo.pieces.end());
    }
}

CollectedDeals Collection::run()
{
    CollectedDeals out;
    out.dealRows.assign(std::size_t(m_tests.count()), 0);
    workPhase(WorkPhase::Sorting);
    std::vector<Chunk> chunks;
    for (int k = 0; k < m_tests.count(); ++k) {
        if (!m_tests.ticked(k))
            continue;
        Chunk &c = chunks.emplace_back();
        c.slot = k;
        c.report = &m_tests.report(k);
        c.multiplier = m_tests.multiplier(k).isOne() ? nullptr : &m_tests.multiplier(k);
        c.testName = testNameOf(k + 1);
        c.mt5 = c.report->format == ReportFormat::Mt5Tester;
        m_addSeconds = m_addSeconds || c.mt5;
        out.dealRows[std::size_t(k)] = c.report->dealRows;
    }
    // The test names ranked as the keys compare them, each followed by "@".
    std::vector<std::size_t> byName(chunks.size());
    std::vector<QString> names(chunks.size());
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        byName[j] = j;
        names[j] = chunks[j].testName + u'@';
    }
    std::stable_sort(byName.begin(), byName.end(),
                     [&](std::size_t a, std::size_t b) { return compareSortedListText(names[a], names[b]) < 0; });
    for (std::size_t k = 1; k < byName.size(); ++k) {
        const bool same = compareSortedListText(names[byName[k - 1]], names[byName[k]]) == 0;
        chunks[byName[k]].nameRank = chunks[byName[k - 1]].nameRank + (same ? 0 : 1);
    }
    parallelFor(chunks.size(), [&](std::size_t j) { prepareChunk(chunks[j]); });
    resolveOrders(chunks);
    out.orderCount = m_orderCount;
    std::size_t total = 0;
    for (Chunk &c : chunks) {
        c.base = total;
        total += c.report->deals.size();
    }
    const Column<std::uint64_t> merged = merge(chunks, total);
    fill(chunks, merged, out);
    return out;
}

} // namespace

CollectedDeals collectDeals(const TestSet &tests)
{
    return Collection(tests).run();
}

void setMergePartDeals(std::size_t deals)
{
    mergePartSetting = deals;
}

} // namespace qv
