// The deal collection: the deals of the ticked reports merged into replay order and copied
// into one store in that order. Each report is put in order by its own task, the orders named
// across reports are resolved, the reports are merged (dealmerge.cpp, by the keys of
// dealkeys.h) and the run's store is filled in blocks side by side; the result does not
// depend on the threads.
#include "deals/dealcollection.h"

#include "base/collation.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "deals/collectedreport.h"
#include "deals/dealkeys.h"
#include "deals/dealmerge.h"
#include "deals/ticketnumbers.h"
#include "reports/testset.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>

namespace qv {

namespace {

__extension__ typedef __int128 SignedWide;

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

class Collection {
public:
    Collection(const TestSet &tests) : m_tests(tests) {}

    CollectedDeals run();

private:
    void prepareReport(CollectedReport &c);
    void resolveOrders(std::vector<CollectedReport> &chunks);
    void fill(const std::vector<CollectedReport> &chunks, const Column<std::uint64_t> &merged, CollectedDeals &out) const;

    const TestSet &m_tests;
    DealKeys m_keys{false};
    std::int32_t m_orderCount = 0;
};

void Collection::prepareReport(CollectedReport &c)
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
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return m_keys.compare(c, a, c, b) < 0; };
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

void Collection::resolveOrders(std::vector<CollectedReport> &chunks)
{
    std::vector<std::int32_t> slotChunk(std::size_t(m_tests.count()), -1);
    for (std::size_t j = 0; j < chunks.size(); ++j)
        slotChunk[std::size_t(chunks[j].slot)] = std::int32_t(j);
    for (CollectedReport &c : chunks)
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
        CollectedReport &c = chunks[j];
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
    for (CollectedReport &c : chunks) {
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

void Collection::fill(const std::vector<CollectedReport> &chunks, const Column<std::uint64_t> &merged,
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
            const CollectedReport &c = chunks[j];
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
    std::vector<CollectedReport> chunks;
    bool addSeconds = false;
    for (int k = 0; k < m_tests.count(); ++k) {
        if (!m_tests.ticked(k))
            continue;
        CollectedReport &c = chunks.emplace_back();
        c.slot = k;
        c.report = &m_tests.report(k);
        c.multiplier = m_tests.multiplier(k).isOne() ? nullptr : &m_tests.multiplier(k);
        c.testName = testNameOf(k + 1);
        c.mt5 = c.report->format == ReportFormat::Mt5Tester;
        addSeconds = addSeconds || c.mt5;
        out.dealRows[std::size_t(k)] = c.report->dealRows;
    }
    m_keys = DealKeys(addSeconds);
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
    parallelFor(chunks.size(), [&](std::size_t j) { prepareReport(chunks[j]); });
    resolveOrders(chunks);
    out.orderCount = m_orderCount;
    std::size_t total = 0;
    for (CollectedReport &c : chunks) {
        c.base = total;
        total += c.report->deals.size();
    }
    const Column<std::uint64_t> merged = mergeReports(chunks, m_keys, total);
    fill(chunks, merged, out);
    return out;
}

} // namespace

CollectedDeals collectDeals(const TestSet &tests)
{
    return Collection(tests).run();
}

} // namespace qv
