/*
 * Turns deal texts into compact numbers and back. append decides per deal whether the numbers can
 * reproduce its texts; if not, the texts go whole into the odd list and the record keeps their
 * index. The text getters branch on that same flag, so numbers are rendered and odd texts are
 * returned as they came. DealList puts an index over a shared store, so its subsets copy row
 * numbers and not deals.
 */
#include "deals/dealstore.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

QString fromAscii(const char16_t *text, int n)
{
    // The characters are copied, so a caller may pass a buffer on its own stack.
    return QString(reinterpret_cast<const QChar *>(text), n);
}

} // namespace

QString DealStore::time(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    return d.odd() ? oddOf(i).texts.time : dealtime::text(d.time);
}

QString DealStore::ticket(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    if (d.odd())
        return oddOf(i).texts.ticket;
    char16_t buffer[16];
    return fromAscii(buffer, ticket::render(d.ticket(), buffer));
}

QString DealStore::testName(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    if (d.odd() && oddOf(i).ownName)
        return oddOf(i).texts.testName;
    // Slots count from 0 while the names are asked for from 1.
    return testNameOf(d.slot() + 1);
}

namespace {

const DealStore::Shown *shownOf(const DealStore &store, std::size_t i)
{
    // The flag spares deals without pieces the search.
    if (!(store.deals[i].flags & StoredDeal::Pieces) || store.shown.empty())
        return nullptr;
    const auto it = std::lower_bound(store.shown.begin(), store.shown.end(), i,
                                     [](const DealStore::Shown &s, std::size_t d) { return s.deal < d; });
    // The search stops at the first entry not below i, which may be a later deal's: with entries
    // for deals 3 and 9, asking for 5 lands on 9 and gives null.
    return it != store.shown.end() && it->deal == i ? &*it : nullptr;
}

} // namespace

Amount DealStore::volumeOf(std::size_t i) const
{
    const Shown *s = shownOf(*this, i);
    return s ? s->volume : deals[i].volumeAmount();
}

Amount DealStore::moneyOf(std::size_t i) const
{
    const Shown *s = shownOf(*this, i);
    return s ? s->money : deals[i].moneyAmount();
}

QString DealStore::volume(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    return d.odd() ? oddOf(i).texts.volume : amount::text(volumeOf(i));
}

QString DealStore::type(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    return d.odd() ? oddOf(i).texts.type : word(d.type).toString();
}

QString DealStore::profit(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    return d.odd() ? oddOf(i).texts.profit : amount::text(moneyOf(i));
}

QString DealStore::day(std::size_t i) const
{
    const StoredDeal &d = deals[i];
    if (d.odd())
        return oddOf(i).texts.day;
    char16_t buffer[dealtime::kMaxLength];
    dealtime::render(d.time, buffer);
    // The date is the first ten characters of the rendered time.
    return fromAscii(buffer, 10);
}

DealTexts DealStore::texts(std::size_t i) const
{
    return {time(i), ticket(i), testName(i), volume(i), type(i), profit(i), day(i)};
}

QStringView DealStore::word(std::uint8_t code) const
{
    if (code < typeword::kFirstOwnWord)
        return typeword::text(code);
    return words[code - typeword::kFirstOwnWord];
}

// The range is half-open, and empty for a deal without pieces. Its pointers last only until the
// pieces vector grows or moves.
std::pair<const DealPiece *, const DealPiece *> DealStore::piecesOf(std::size_t i) const
{
    const auto less = [](const DealPiece &p, std::size_t d) { return p.deal < d; };
    const auto first = std::lower_bound(pieces.begin(), pieces.end(), i, less);
    auto last = first;
    while (last != pieces.end() && last->deal == i)
        ++last;
    return {pieces.data() + (first - pieces.begin()), pieces.data() + (last - pieces.begin())};
}

std::optional<std::uint8_t> DealStore::wordCode(QStringView w)
{
    if (const auto code = typeword::find(w.utf16(), std::size_t(w.size())))
        return code;
    for (std::size_t k = 0; k < words.size(); ++k)
        if (words[k] == w)
            return std::uint8_t(typeword::kFirstOwnWord + k);
    // Checked after the search, so a full store still finds the words it already holds.
    if (words.size() == std::size_t(typeword::kOwnWords))
        return std::nullopt;
    words.push_back(w.toString());
    return std::uint8_t(typeword::kFirstOwnWord + words.size() - 1);
}

void DealStore::append(const DealTexts &t, int slot, std::optional<DealKind> kind)
{
    StoredDeal d{};
    d.kind = kind.value_or(dealKind(t.type));
    const auto time = dealtime::parse(t.time.utf16(), std::size_t(t.time.size()));
    const auto number = ticket::parse(t.ticket.utf16(), std::size_t(t.ticket.size()));
    const auto volume = amount::parse(t.volume.utf16(), std::size_t(t.volume.size()));
    const auto money = amount::parse(t.profit.utf16(), std::size_t(t.profit.size()));
    const bool ownName = t.testName != testNameOf(slot + 1);
    // A deal with its own test name ends up odd anyway, so its type word takes none of the limited
    // codes.
    const std::optional<std::uint8_t> code = ownName ? std::nullopt : wordCode(t.type);
    // A deal is held as numbers only if every text parses, the volume fits 32 bits and the day is
    // the date part of the time. A negative zero volume has no flag to record it, unlike the
    // money, so it makes the deal odd.
    const bool typed = time && number && volume && !volume->negativeZero
        && volume->mantissa >= std::numeric_limits<std::int32_t>::min()
        && volume->mantissa <= std::numeric_limits<std::int32_t>::max() && money && code && !ownName
        && t.day == datePart(t.time);
    if (typed) {
        d.time = *time;
        // The slot fills the low 16 bits and must fit them, or it would run into the ticket:
        // ticket 5 in slot 2 gives 5 * 65536 + 2 = 327682.
        d.ticketSlot = *number << 16 | std::uint64_t(slot);
        d.money = money->mantissa;
        d.volume = std::int32_t(volume->mantissa);
        d.type = *code;
        // Two decimals in both give 0x22, the volume's in the high half.
        d.decimals = std::uint8_t(volume->decimals << 4 | money->decimals);
        d.flags = money->negativeZero ? StoredDeal::NegativeZero : 0;
    } else {
        // Taken before the push, so it is the index the new odd entry gets.
        d.time = odd.size();
        d.ticketSlot = std::uint64_t(slot);
        d.flags = StoredDeal::Odd;
        odd.push_back({t, QString(), ownName});
    }
    deals.push_back(d);
}

DealList::DealList(std::initializer_list<DealTexts> deals)
{
    auto store = std::make_shared<DealStore>();
    for (const DealTexts &d : deals) {
        // The size before the append is the row the deal is about to take.
        m_index.push_back(std::uint32_t(store->size()));
        store->append(d, 0);
    }
    m_store = std::move(store);
}

// Positions count within this list and are mapped to store rows: a list of rows 4, 7, 9 with
// positions 2, 0 gives rows 9, 4. Each position must be below size().
DealList DealList::subset(const std::vector<std::uint32_t> &positions) const
{
    Column<std::uint32_t> index;
    index.reserve(positions.size());
    for (const std::uint32_t p : positions)
        index.push_back(m_index[p]);
    return DealList(m_store, std::move(index));
}

bool operator==(const DealList &a, const DealList &b)
{
    if (a.size() != b.size())
        return false;
    // Deals compare by their texts, so lists over different stores can be equal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace qv
