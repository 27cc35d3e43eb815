// The deal collection: every deal row of the ticked reports as a record that points into its
// report, in replay order. Each report is read by its own task; the tasks share nothing but
// the storage they write disjoint parts of, so the result does not depend on the threads.
#include "deals/dealcollection.h"

#include "base/collation.h"
#include "base/freememory.h"
#include "base/numconv.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "deals/mt5positions.h"
#include "reports/mt5report.h"
#include "reports/reportfields.h"
#include "reports/rowfields.h"
#include "reports/rowscan.h"
#include "reports/testset.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace qv {

namespace {

using Record = DealRecords::Record;
using FieldRef = DealRecords::FieldRef;

// A prefix of the sort key «date-time@ticket@test name@» as a number: five bits a character,
// ranked so that a smaller number is a smaller key. A rank that stands for several weights
// (letters, most marks) ends the prefix, so equal prefixes leave the decision to the texts.
struct KeyPrefix {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    friend auto operator<=>(const KeyPrefix &, const KeyPrefix &) = default;
};

struct Rank {
    std::uint8_t rank;
    bool exact;
};

constexpr std::uint8_t kAtRank = 8;

Rank rankOf(char16_t c)
{
    const std::uint32_t w = collationWeight(c);
    switch (w >> 24) {
    case 2:
        return {20, false}; // letters, case ignored
    case 1:
        return {std::uint8_t(10 + (w & 0xFF)), true}; // digits
    default:
        break;
    }
    // Blanks and marks rank by their code; the ones dates and keys are made of are exact.
    if (c < 0x20)
        return {1, false};
    if (c == 0x20)
        return {2, true};
    if (c < 0x2E)
        return {3, false};
    if (c == 0x2E)
        return {4, true};
    if (c < 0x3A)
        return {5, false};
    if (c == 0x3A)
        return {6, true};
    if (c < 0x40)
        return {7, false};
    if (c == 0x40)
        return {kAtRank, true};
    return {9, false};
}

const std::array<Rank, 128> &asciiRanks()
{
    static const std::array<Rank, 128> table = [] {
        std::array<Rank, 128> t{};
        for (char16_t c = 0; c < 128; ++c)
            t[c] = rankOf(c);
        return t;
    }();
    return table;
}

// The texts of a deal's sort key «date-time@ticket@test name@»: the date-time may get its
// seconds added (part 1), and a MetaTrader 5 deal sorts by its padded deal number.
struct KeyTexts {
    TextRef part[4]; // time, seconds added to it, ticket, test name
};
constexpr int kKeyParts = 4;

// reachedName: the prefix holds all of «date-time@ticket@» exactly, so equal prefixes leave
// only the test names to compare.
// The ranks of the 256 bytes of a one-byte code page, so that a key of bytes is ranked
// without making characters of them first.
using ByteRanks = std::array<Rank, 256>;
ByteRanks byteRanks(const ByteTable &table)
{
    const auto &ascii = asciiRanks();
    ByteRanks ranks;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = table[std::size_t(b)];
        ranks[std::size_t(b)] = c < 128 ? ascii[c] : rankOf(c);
    }
    return ranks;
}

KeyPrefix keyPrefix(const KeyTexts &key, bool &reachedName, const ByteRanks *bytes = nullptr)
{
    const auto &ascii = asciiRanks();
    KeyPrefix k;
    int pos = 0;
    reachedName = false;
    const auto put = [&](std::uint8_t rank) {
        if (pos < 12)
            k.hi |= std::uint64_t(rank) << (59 - 5 * pos);
        else
            k.lo |= std::uint64_t(rank) << (59 - 5 * (pos - 12));
        ++pos;
    };
    for (int p = 0; p < kKeyParts; ++p) {
        const TextRef &part = key.part[p];
        if (p == 3)
            reachedName = true;
        const bool ranked = bytes && part.isBytes();
        const char *raw = ranked ? part.bytes().data() : nullptr;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (pos == 24)
                return k;
            Rank r;
            if (ranked) {
                r = (*bytes)[static_cast<unsigned char>(raw[i])];
            } else {
                const char16_t c = part[i];
                r = c < 128 ? ascii[c] : rankOf(c);
            }
            put(r.rank);
            if (!r.exact)
                return k;
        }
        if (p == 0)
            continue; // the seconds follow the time directly
        if (pos == 24)
            return k;
        put(kAtRank);
    }
    return k; // the end of the key ranks 0, below every character
}

// The sorted-list order of «date-time@ticket@test name@»: <0, 0 or >0.
int compareKeyTexts(const KeyTexts &a, const KeyTexts &b)
{
    int fa = 0, fb = 0;
    qsizetype ia = 0, ib = 0;
    const auto next = [](const KeyTexts &t, int &f, qsizetype &i) -> int {
        while (f < kKeyParts) {
            if (i < t.part[f].size())
                return t.part[f][i++];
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

// A ticket of plain decimal digits without a leading zero, as a number (plus one, so that 0
// marks a free place); such texts and numbers correspond one to one.
std::optional<std::uint64_t> plainNumber(TextRef t)
{
    if (t.isEmpty() || t.size() > 18 || (t.size() > 1 && t[0] == u'0'))
        return std::nullopt;
    std::uint64_t v = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v + 1;
}

// The tickets of one test, each turned into a number of its own. One table serves every
// report a thread reads in turn: a table per report would be fresh memory for each.
class TicketNumbers {
public:
    // Empty, with room for n tickets.
    void reset(std::size_t n)
    {
        std::size_t cap = 16;
        while (cap < 2 * n)
            cap *= 2;
        if (m_keys.size() < cap || m_keys.size() > 4 * cap) {
            m_keys.assign(cap, 0);
            m_ids.assign(cap, 0);
        } else {
            std::fill(m_keys.begin(), m_keys.end(), 0);
        }
        m_used = 0;
        m_texts.clear();
        m_count = 0;
    }
    std::int32_t intern(TextRef ticket)
    {
        if (const auto n = plainNumber(ticket))
            return internNumber(*n, m_count);
        auto [it, added] = m_texts.try_emplace(ticket.toString(), m_count);
        if (added)
            ++m_count;
        return it->second;
    }
    // A ticket numbered before (the table is made again from a report's deals).
    void note(TextRef ticket, std::int32_t id)
    {
        if (const auto n = plainNumber(ticket))
            internNumber(*n, id);
        else
            m_texts.try_emplace(ticket.toString(), id);
        m_count = std::max(m_count, id + 1);
    }
    std::int32_t count() const { return m_count; }

private:
    // The ticket's number, or id as a new one (counted when it is the next).
    std::int32_t internNumber(std::uint64_t key, std::int32_t id)
    {
        if (2 * (m_used + 1) > m_keys.size())
            grow();
        const std::size_t mask = m_keys.size() - 1;
        std::size_t h = std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (m_keys[h] != 0) {
            if (m_keys[h] == key)
                return m_ids[h];
            h = (h + 1) & mask;
        }
        m_keys[h] = key;
        m_ids[h] = id;
        ++m_used;
        if (id == m_count)
            ++m_count;
        return id;
    }
    void grow()
    {
        std::vector<std::uint64_t> keys = std::move(m_keys);
        std::vector<std::int32_t> ids = std::move(m_ids);
        m_keys.assign(std::max<std::size_t>(16, keys.size() * 2), 0);
        m_ids.assign(m_keys.size(), 0);
        const std::size_t mask = m_keys.size() - 1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == 0)
                continue;
            std::size_t h = std::size_t((keys[i] * 0x9E3779B97F4A7C15ull) >> 20) & mask;
            while (m_keys[h] != 0)
                h = (h + 1) & mask;
            m_keys[h] = keys[i];
            m_ids[h] = ids[i];
        }
    }

    std::vector<std::uint64_t> m_keys;
    std::vector<std::int32_t> m_ids;
    std::size_t m_used = 0;
    std::unordered_map<QString, std::int32_t> m_texts;
    std::int32_t m_count = 0;
};

constexpr std::int32_t kUnresolved = -3;
// The orders of deals whose shifted fields name a test (their own report's, another's, or
// one not in the set) are stored as kForeignBase - their global number: below every other
// mark, so the merge tells them from the numbers within the report.
constexpr std::int32_t kForeignBase = -4;
constexpr std::int32_t foreignMark(std::int32_t id)
{
    return kForeignBase - id;
}

std::uint16_t dayColumn(TextRef time)
{
    const std::int32_t day = dayNumber(time);
    return day == DealRecords::kNoDay ? DealRecords::kNoDayColumn : std::uint16_t(day);
}

// A deal's byte of marks: its kind in the low bits; kRider: the next deal is a "swap open"
// riding on it; kReachedName: its key holds «date-time@ticket@» whole.
constexpr std::uint8_t kKindBits = 0x03;
constexpr std::uint8_t kRider = 0x04;
constexpr std::uint8_t kReachedName = 0x08;
static_assert(std::uint8_t(DealKind::Other) <= kKindBits);
DealKind kindOf(std::uint8_t marks)
{
    return DealKind(marks & kKindBits);
}
void setKind(std::uint8_t &marks, DealKind kind)
{
    marks = std::uint8_t((marks & ~kKindBits) | std::uint8_t(kind));
}

// One ticked report's deals, in the order the report lists them.
struct Chunk {
    int slot = 0;
    std::uint32_t source = 0; // its report; source + 1 holds its texts of its own
    std::size_t base = 0;     // its first record in the storage
    std::size_t count = 0;
    // A MetaTrader 4 report's records as its scan makes them, before they join the storage.
    DealRecords::Storage records;
    // Per deal: its money read during the scan (profitRead 0: the replay reads the text).
    std::vector<long double> profit;
    std::vector<std::uint8_t> profitRead;
    // Per deal: its day as a number, as the columns hold it, till it joins them.
    std::vector<std::uint16_t> day;
    QString own; // fields of deals that hold "@", or are scaled
    std::vector<KeyPrefix> keys;
    std::uint32_t nameRank = 0;        // of its test name among the reports' names
    std::vector<std::uint8_t> marks;   // per deal: its kind and the marks above
    std::vector<std::uint32_t> order;  // replay order within the report, riders left out
    std::vector<std::int32_t> orderId; // per deal, numbered within the report
    std::int32_t ticketCount = 0;      // orders numbered within the report
    std::int32_t orderBase = 0;
    // A MetaTrader 5 report: its deals as the replay takes them, and their deal numbers
    // padded to 20 digits for the sort.
    const Mt5Report *mt5 = nullptr;
    Mt5Positions positions;
    QString sortTickets;
    // In a set with a MetaTrader 5 report, per deal of a MetaTrader 4 one: its time is
    // written to the minute, so it sorts as that minute's second 0.
    bool addSeconds = false;
    std::vector<std::uint8_t> minuteTime;
};

constexpr qsizetype kSortTicketLength = 20;
constexpr QStringView kZeroSeconds = u":00";

FieldRef refOf(rowfields::Field f)
{
    switch (f.kind) {
    case rowfields::Field::Null:
        return {0, DealRecords::kNullField};
    case rowfields::Field::Zero:
        return {0, DealRecords::kZeroField};
    case rowfields::Field::Span:
        break;
    }
    return {std::uint32_t(f.start), std::uint32_t(f.length)};
}

QString textOf(QStringView line, rowfields::Field f, const ReportText &)
{
    return line.sliced(f.start, f.length).toString();
}
QString textOf(std::string_view line, rowfields::Field f, const ReportText &report)
{
    return report.decode(line.substr(std::size_t(f.start), std::size_t(f.length)));
}

template <typename View>
QString fieldText(View line, rowfields::Field f, const ReportText &report)
{
    switch (f.kind) {
    case rowfields::Field::Null:
        return kNull.toString();
    case rowfields::Field::Zero:
        return QStringLiteral("0");
    case rowfields::Field::Span:
        break;
    }
    return textOf(line, f, report);
}

template <typename View>
bool holdsAt(View line, rowfields::Field f)
{
    if (f.kind != rowfields::Field::Span)
        return false;
    for (qsizetype i = f.start; i < f.start + f.length; ++i)
        if (line[i] == '@')
            return true;
    return false;
}

// "YYYY.MM.DD HH:MM"
bool isMinuteTime(TextRef t)
{
    static constexpr QStringView pattern = u"0000.00.00 00:00";
    if (t.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (pattern[i] == u'0' ? (c < u'0' || c > u'9') : c != pattern[i].unicode())
            return false;
    }
    return true;
}

// The type words a rollover pair is made of, beside the kinds.
enum TypeCode : std::uint8_t { kSwapClose = 4, kSwapOpen = 5 };

std::uint8_t typeCodeOf(TextRef type)
{
    if (type.size() == 10 && type == QStringView(u"swap close"))
        return kSwapClose;
    if (type.size() == 9 && type == QStringView(u"swap open"))
        return kSwapOpen;
    return std::uint8_t(dealKind(type));
}

// The ticket table of the thread reading reports. The helpers' table goes with them; the
// calling thread's is let go of once every report is read.
TicketNumbers &threadTickets()
{
    thread_local TicketNumbers tickets;
    return tickets;
}

// Reads a MetaTrader 4 report once: each deal row is found and cut into its fields in one pass
// over the bytes, and what the later steps need of it is decided right then: its kind, its
// sort key, its order's number within the report and its money.
class ChunkReader {
public:
    ChunkReader(const ReportText &report, const QString &testName, const LotMultiplier &multiplier, Chunk &chunk)
        : m_report(report), m_testName(testName), m_multiplier(multiplier.isOne() ? nullptr : &multiplier),
          m_chunk(chunk)
    {
    }

    void run()
    {
        const std::string_view bytes = m_report.bytes();
        // Nearly every line of a report is a deal row of a few hundred bytes.
        const std::size_t guess = std::size_t(m_report.size()) / 256 + 16;
        reserve(guess);
        if (const ByteTable *table = m_report.byteTable()) {
            m_table = table;
            m_ranks = byteRanks(*table);
            rowscan::scanLines(bytes.data(), qsizetype(bytes.size()),
                               [this](qsizetype i, std::string_view line, const rowscan::LineMarks &marks) {
                                   if (i % kWorkStride == 0)
                                       checkWork();
                                   if (marks.volume < 0)
                                       return;
                                   rowscan::RowFields f;
                                   if (!rowscan::fieldsOf(line, marks, f))
                                       f = rowscan::fieldsByRules(line);
                                   add(line, f);
                               });
        } else {
            m_report.forEachLine([this](qsizetype i, auto line) {
                if (i % kWorkStride == 0)
                    checkWork();
                if (rowfields::volume(line).kind == rowfields::Field::Null)
                    return;
                add(line,
                    rowscan::RowFields{rowfields::dealTime(line), rowfields::orderNumber(line), rowfields::volume(line),
                                       rowfields::dealType(line), rowfields::profit(line)});
            });
        }
        m_chunk.count = m_chunk.records.size();
        m_chunk.ticketCount = m_tickets.count();
    }

private:
    void reserve(std::size_t n)
    {
        Chunk &c = m_chunk;
        c.records.reserve(n);
        c.keys.reserve(n);
        c.marks.reserve(n);
        c.orderId.reserve(n);
        c.profit.reserve(n);
        c.profitRead.reserve(n);
        c.day.reserve(n);
        m_tickets.reset(n / 2 + 1);
        if (c.addSeconds)
            c.minuteTime.reserve(n);
    }

    TextRef ref(std::string_view line, rowfields::Field f) const
    {
        return TextRef(line.substr(std::size_t(f.start), std::size_t(f.length)), m_table);
    }
    TextRef ref(QStringView line, rowfields::Field f) const { return TextRef(line.sliced(f.start, f.length)); }
    template <typename View>
    TextRef refText(View line, rowfields::Field f) const
    {
        static constexpr QStringView zero = u"0";
        switch (f.kind) {
        case rowfields::Field::Null:
            return TextRef(kNull);
        case rowfields::Field::Zero:
            return TextRef(zero);
        case rowfields::Field::Span:
            break;
        }
        return ref(line, f);
    }
    // A field of a record whose texts are the chunk's own.
    TextRef ownField(const Record &r, Deal::Field f) const
    {
        const FieldRef ref = r.fields[f];
        return TextRef(QStringView(m_chunk.own).sliced(qsizetype(r.line) + ref.start, ref.length));
    }

    template <typename View>
    void add(View line, const rowscan::RowFields &f)
    {
        Chunk &c = m_chunk;
        Record &r = c.records.emplace_back();
        r.test = c.slot;
        const bool shifted = qsizetype(line.size()) >= qsizetype(DealRecords::kLongestField) || holdsAt(line, f.time)
            || holdsAt(line, f.ticket) || holdsAt(line, f.volume) || holdsAt(line, f.type) || holdsAt(line, f.profit);
        if (shifted) {
            // A field holding "@" shifts the fields after it once the line is split again.
            DealTexts t = dealFromLine(
                joinDealLine(fieldText(line, f.time, m_report), fieldText(line, f.ticket, m_report), m_testName,
                             fieldText(line, f.volume, m_report), fieldText(line, f.type, m_report),
                             fieldText(line, f.profit, m_report)));
            if (m_multiplier) {
                // Texts that are no number stay as they are, and so does the error they cause.
                if (auto v = m_multiplier->scale(t.volume))
                    t.volume = std::move(*v);
                if (auto p = m_multiplier->scale(t.profit))
                    t.profit = std::move(*p);
            }
            r.source = c.source + 1;
            r.line = std::uint64_t(c.own.size());
            const QString *texts[] = {&t.time, &t.ticket, &t.testName, &t.volume, &t.type, &t.profit, &t.day};
            std::uint32_t at = 0;
            for (int k = 0; k < Deal::FieldCount; ++k) {
                r.fields[std::size_t(k)] = {at, std::uint32_t(texts[k]->size())};
                c.own += *texts[k];
                at += std::uint32_t(texts[k]->size());
            }
            decide(ownField(r, Deal::Time), ownField(r, Deal::Ticket), ownField(r, Deal::TestName),
                   ownField(r, Deal::Type), ownField(r, Deal::Profit), true);
            return;
        }
        r.fields[Deal::TestName] = {0, DealRecords::kTestName};
        if (m_multiplier) {
            // The fields in the report's own text of the test, money and volume as products.
            r.source = c.source + 1;
            const qsizetype base = c.own.size();
            r.line = std::uint64_t(base);
            const auto put = [&](rowfields::Field field, bool scaled) -> FieldRef {
                if (field.kind != rowfields::Field::Span)
                    return refOf(field);
                const qsizetype at = c.own.size();
                const QString text = textOf(line, field, m_report);
                if (!scaled || !m_multiplier->scaleInto(text, c.own))
                    c.own += text;
                return {std::uint32_t(at - base), std::uint32_t(c.own.size() - at)};
            };
            r.fields[Deal::Time] = put(f.time, false);
            r.fields[Deal::Ticket] = put(f.ticket, false);
            r.fields[Deal::Volume] = put(f.volume, true);
            r.fields[Deal::Type] = put(f.type, false);
            r.fields[Deal::Profit] = put(f.profit, true);
            r.fields[Deal::Day] = dayOf(r.fields[Deal::Time], refText(line, f.time));
            // A profit that is no span has no text of its own: "0" or "NULL" as elsewhere.
            const TextRef profit = f.profit.kind == rowfields::Field::Span ? ownField(r, Deal::Profit)
                                                                           : refText(line, f.profit);
            decide(refText(line, f.time), refText(line, f.ticket), TextRef(QStringView(m_testName)),
                   refText(line, f.type), profit, false);
            return;
        }
        r.source = c.source;
        r.line = std::uint64_t(m_report.offsetOf(line));
        r.fields[Deal::Time] = refOf(f.time);
        r.fields[Deal::Ticket] = refOf(f.ticket);
        r.fields[Deal::Volume] = refOf(f.volume);
        r.fields[Deal::Type] = refOf(f.type);
        r.fields[Deal::Profit] = refOf(f.profit);
        r.fields[Deal::Day] = dayOf(r.fields[Deal::Time], refText(line, f.time));
        decide(refText(line, f.time), refText(line, f.ticket), TextRef(QStringView(m_testName)), refText(line, f.type),
               refText(line, f.profit), false);
    }

    // The date part of the time, as a span of its own: found once here rather than at each use.
    static FieldRef dayOf(FieldRef time, TextRef timeText)
    {
        if (time.length >= DealRecords::kLongestField)
            return {0, 0}; // "NULL" holds no blank
        return {time.start, std::uint32_t(datePartLength(timeText))};
    }

    // What the later steps need of the deal just added, from its texts.
    void decide(TextRef time, TextRef ticket, TextRef testName, TextRef type, TextRef profit, bool shifted)
    {
        Chunk &c = m_chunk;
        const std::size_t i = c.records.size() - 1;
        const std::uint8_t code = typeCodeOf(type);
        DealKind kind = code >= kSwapClose ? DealKind::Other : DealKind(code);
        c.marks.push_back(std::uint8_t(kind));
        std::int32_t orderId = CollectedDeals::kNoOrder;
        // A "swap close" directly followed by a "swap open" of the same date-time: a position
        // rolled over to a new order.
        if (code == kSwapOpen && m_lastCode == kSwapClose && !m_lastPaired && time == m_lastTime) {
            setKind(c.marks[i - 1], DealKind::Closing);
            c.marks[i - 1] |= kRider;
            kind = DealKind::Opening;
            setKind(c.marks[i], kind);
            c.orderId[i - 1] = internOrder(m_lastTicket, m_lastShifted);
            m_lastPaired = true;
        } else {
            m_lastPaired = false;
            c.order.push_back(std::uint32_t(i));
        }
        if (kind == DealKind::Opening || kind == DealKind::Closing)
            orderId = internOrder(ticket, shifted);
        c.orderId.push_back(orderId);
        m_lastCode = code;
        m_lastTime = time;
        m_lastTicket = ticket;
        m_lastShifted = shifted;
        if (shifted) {
            // Its texts are the chunk's own, which the next deal may move.
            m_lastOwnTime = time.toString();
            m_lastOwnTicket = ticket.toString();
            m_lastTime = TextRef(QStringView(m_lastOwnTime));
            m_lastTicket = TextRef(QStringView(m_lastOwnTicket));
        }

        KeyTexts key;
        key.part[0] = time;
        if (c.addSeconds) {
            c.minuteTime.push_back(isMinuteTime(time));
            key.part[1] = c.minuteTime.back() ? TextRef(kZeroSeconds) : TextRef();
        }
        key.part[2] = ticket;
        key.part[3] = testName;
        bool reached = false;
        c.keys.push_back(keyPrefix(key, reached, m_table ? &m_ranks : nullptr));
        if (reached && !shifted)
            c.marks[i] |= kReachedName;

        long double value = 0;
        const bool read = readPlainDecimal(profit, value);
        c.profit.push_back(value);
        c.profitRead.push_back(read);
        c.day.push_back(dayColumn(time));
    }

    std::int32_t internOrder(TextRef ticket, bool shifted)
    {
        // Its test name may be any text: settled by the merge.
        return shifted ? kUnresolved : m_tickets.intern(ticket);
    }

    const ReportText &m_report;
    const QString &m_testName;
    const LotMultiplier *m_multiplier; // none for 1
    Chunk &m_chunk;
    TicketNumbers &m_tickets = threadTickets();
    const ByteTable *m_table = nullptr;
    ByteRanks m_ranks{};
    std::uint8_t m_lastCode = 0;
    bool m_lastPaired = false;
    bool m_lastShifted = false;
    TextRef m_lastTime;
    TextRef m_lastTicket;
    QString m_lastOwnTime;
    QString m_lastOwnTicket;
};

// Where a thread writes the texts of an MT5 report's deals, kept from report to report. The
// helpers' room goes with them; the calling thread's is let go of once every report is read.
std::vector<char16_t> &mt5TextRoom()
{
    thread_local std::vector<char16_t> room;
    return room;
}

// A MetaTrader 5 report's deals as records of their own texts; a multiplier other than 1
// scales the money and the shown volume (positions were matched on the report's volumes).
void readMt5Chunk(Chunk &c, const LotMultiplier &multiplier, Record *records)
{
    const Mt5Report &report = *c.mt5;
    c.sortTickets.resize(qsizetype(c.positions.deals.size()) * kSortTicketLength);
    char16_t *ticket = reinterpret_cast<char16_t *>(c.sortTickets.data());
    // A deal's texts take about 50 characters: time, order, volume, type, money. They are
    // written into the thread's room, and the report takes one copy of exactly what was
    // written: no text grows and is cut while other reports are read (memory handed back to
    // the system stalls every core).
    std::vector<char16_t> &room = mt5TextRoom();
    qsizetype used = 0;
    const auto roomFor = [&](qsizetype size) {
        if (std::size_t(size) > room.size())
            room.resize(std::max(room.size() * 2, std::size_t(size)));
    };
    roomFor(qsizetype(c.positions.deals.size()) * 56);
    const auto put = [&](QStringView t) {
        roomFor(used + t.size());
        std::copy_n(t.utf16(), t.size(), room.data() + used);
        used += t.size();
    };
    QString scaledText;
    c.marks.reserve(c.positions.deals.size());
    c.orderId.reserve(c.positions.deals.size());
    const bool one = multiplier.isOne();
    const std::size_t count = c.positions.deals.size();
    for (std::size_t k = 0; k < count; ++k) {
        const Mt5ReplayDeal &m = c.positions.deals[k];
        const Mt5Deal &d = report.deals[m.row];
        // The rows lie far apart in the report's text, long out of the cache: ask ahead.
        if (k + 8 < count) {
            const Mt5Deal &ahead = report.deals[c.positions.deals[k + 8].row];
            __builtin_prefetch(ahead.time.utf16());
            __builtin_prefetch(ahead.order.utf16());
        }
        Record &r = records[c.count++];
        r.test = c.slot;
        r.source = c.source + 1;
        r.line = std::uint64_t(used);
        DecimalBuffer volume;
        DecimalBuffer money;
        const QStringView texts[] = {d.time, d.order,
                                     {},     decimalText(m.volume.units, m.volume.decimals, volume),
                                     m.type, decimalText(m.money.units, m.money.decimals, money)};
        const auto scaled = [&](int f) { return !one && (f == Deal::Volume || f == Deal::Profit); };
        const qsizetype base = used;
        for (int f = 0; f < Deal::Day; ++f) {
            if (f == Deal::TestName) {
                r.fields[std::size_t(f)] = {0, DealRecords::kTestName};
                continue;
            }
            const qsizetype at = used;
            scaledText.resize(0);
            if (scaled(f) && multiplier.scaleInto(texts[f], scaledText))
                put(scaledText);
            else
                put(texts[f]);
            r.fields[std::size_t(f)] = {std::uint32_t(at - base), std::uint32_t(used - at)};
        }
        r.fields[Deal::Day] = {0, DealRecords::kDayOfTime};
        const qsizetype digits = std::min(d.deal.size(), kSortTicketLength);
        std::fill(ticket, ticket + (kSortTicketLength - digits), u'0');
        std::copy_n(d.deal.utf16() + (d.deal.size() - digits), digits, ticket + (kSortTicketLength - digits));
        ticket += kSortTicketLength;
        c.marks.push_back(std::uint8_t(m.kind));
        c.orderId.push_back(m.position);
    }
    c.own = QString(reinterpret_cast<const QChar *>(room.data()), used);
}

// stored: every report's records, as they lie in the storage.
void keyTexts(const Chunk &c, const DealRecords &stored, std::size_t i, KeyTexts &out)
{
    out.part[0] = stored.storedField(c.base + i, Deal::Time);
    out.part[1] = c.addSeconds && c.minuteTime[i] ? TextRef(kZeroSeconds) : TextRef();
    out.part[2] = c.mt5
        ? TextRef(QStringView(c.sortTickets).sliced(qsizetype(i) * kSortTicketLength, kSortTicketLength))
        : stored.storedField(c.base + i, Deal::Ticket);
    out.part[3] = stored.storedField(c.base + i, Deal::TestName);
}

// Everything of one report that needs no other report, once its records are stored: kinds,
// rollover pairs, sort keys, order within the report and its orders' numbers; its records'
// columns.
void finishChunk(const DealRecords &stored, Chunk &c, DealRecords::Columns &columns)
{
    if (c.mt5) {
        // Kinds and positions come from the report's positions; the sort keys from the records.
        const std::size_t n = c.count;
        c.keys.resize(n);
        c.order.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            c.order[i] = std::uint32_t(i);
            KeyTexts key;
            keyTexts(c, stored, i, key);
            bool reached = false;
            c.keys[i] = keyPrefix(key, reached);
            if (reached)
                c.marks[i] |= kReachedName;
        }
        c.profit.assign(n, 0);
        c.profitRead.assign(n, 0);
        c.day.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            c.profitRead[i] = readPlainDecimal(stored.storedField(c.base + i, Deal::Profit), c.profit[i]);
            c.day[i] = dayColumn(stored.storedField(c.base + i, Deal::Time));
        }
    }
    for (std::size_t i = 0; i < c.count; ++i) {
        const std::size_t at = c.base + i;
        columns.day[at] = c.day[i];
        // A plain decimal has at most 18 characters: as a single it is finite, and zero only
        // where it is.
        columns.profit[at] = c.profitRead[i] ? float(c.profit[i]) : std::numeric_limits<float>::quiet_NaN();
    }
    std::vector<std::uint16_t>().swap(c.day);
    // A report lists its deals in time order already, so sorting is usually a mere check.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (c.keys[a] != c.keys[b])
            return c.keys[a] < c.keys[b];
        if (c.marks[a] & c.marks[b] & kReachedName)
            return false; // one test name: equal keys
        KeyTexts ka, kb;
        keyTexts(c, stored, a, ka);
        keyTexts(c, stored, b, kb);
        return compareKeyTexts(ka, kb) < 0;
    };
    if (!std::is_sorted(c.order.begin(), c.order.end(), less))
        std::stable_sort(c.order.begin(), c.order.end(), less);
}

// "Тест № " and a plain number: the slot it names.
std::optional<int> slotNamed(TextRef name)
{
    static const QString prefix = testNameOf(0).chopped(1);
    if (name.size() <= prefix.size())
        return std::nullopt;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (name[i] != prefix[i].unicode())
            return std::nullopt;
    TextRef number = name;
    std::int64_t v = 0;
    const qsizetype digits = name.size() - prefix.size();
    if (digits > 9 || (digits > 1 && name[prefix.size()] == u'0'))
        return std::nullopt;
    for (qsizetype i = prefix.size(); i < number.size(); ++i) {
        const char16_t c = number[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v >= 1 ? std::optional<int>(int(v - 1)) : std::nullopt;
}

// Parts of some ten thousand deals: enough for every core, too few to cost much.
constexpr std::size_t kMergePartDeals = 1 << 16;
std::atomic<std::size_t> mergePartSetting{0};
std::size_t mergePartDeals()
{
    const std::size_t set = mergePartSetting;
    return set > 0 ? set : kMergePartDeals;
}

// A part of the merge: per report, the range of its order that falls into it, and where its
// first deal goes in the merged order.
struct MergePart {
    std::vector<std::size_t> begin;
    std::vector<std::size_t> end;
    std::size_t first = 0;
};

// Deals a range of a report's order places: each entry, and the "swap open" riding on it.
std::size_t placedIn(const Chunk &c, std::size_t from, std::size_t to)
{
    std::size_t n = to - from;
    for (std::size_t k = from; k < to; ++k)
        n += (c.marks[c.order[k]] & kRider) != 0;
    return n;
}

// The merge cut at deals of the largest report into parts of similar size: each other report
// is cut where its deals stop coming before the pivot.
template <class Compare>
std::vector<MergePart> mergeParts(const std::vector<Chunk> &chunks, const Compare &compare)
{
    std::size_t total = 0;
    std::size_t largest = 0;
    for (std::size_t r = 0; r < chunks.size(); ++r) {
        total += chunks[r].order.size();
        if (chunks[r].order.size() > chunks[largest].order.size())
            largest = r;
    }
    const std::size_t count = chunks.empty() ? 1 : std::clamp<std::size_t>(total / mergePartDeals(), 1, 64);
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
    return parts;
}

} // namespace

CollectedDeals collectDeals(const TestSet &tests)
{
    CollectedDeals collected;
    collected.dealRows.assign(std::size_t(tests.count()), 0);
    workPhase(WorkPhase::Sorting);

    std::vector<Chunk> chunks;
    auto sources = std::make_shared<std::vector<DealRecords::Source>>();
    bool anyMt5 = false;
    for (int k = 0; k < tests.count(); ++k) {
        if (!tests.ticked(k))
            continue;
        Chunk &c = chunks.emplace_back();
        c.slot = k;
        c.source = std::uint32_t(sources->size());
        c.mt5 = tests.report(k).mt5();
        anyMt5 = anyMt5 || c.mt5;
        const QString name = testNameOf(k + 1);
        sources->push_back({tests.report(k), QString(), name, false});
        sources->push_back({ReportText(), QString(), name, true});
    }
    for (Chunk &c : chunks)
        c.addSeconds = anyMt5 && !c.mt5;
    // The calling thread lets go of its rooms for the reading once every report is read, or
    // when the reading stops.
    struct ReadingRooms {
        static void release()
        {
            std::vector<char16_t>().swap(mt5TextRoom());
            threadTickets() = TicketNumbers();
        }
        ~ReadingRooms() { release(); }
    };
    const ReadingRooms rooms;
    parallelFor(chunks.size(), [&](std::size_t j) {
        Chunk &c = chunks[j];
        if (c.mt5)
            c.positions = matchMt5Positions(*c.mt5);
        else
            ChunkReader(tests.report(c.slot), (*sources)[c.source].testName, tests.multiplier(c.slot), c).run();
    });
    // One storage for every report's records, each report writing its own part.
    std::size_t total = 0;
    for (Chunk &c : chunks) {
        c.base = total;
        total += c.mt5 ? c.positions.deals.size() : c.count;
    }
    // Each report's records are copied in and let go of in turn: the storage is written once.
    auto storage = std::make_shared<DealRecords::Storage>(total);
    parallelFor(chunks.size(), [&](std::size_t j) {
        Chunk &c = chunks[j];
        if (c.mt5) {
            readMt5Chunk(c, tests.multiplier(c.slot), storage->data() + c.base);
        } else {
            std::copy(c.records.begin(), c.records.end(), storage->begin() + std::ptrdiff_t(c.base));
            DealRecords::Storage().swap(c.records);
        }
    });
    ReadingRooms::release();
    for (Chunk &c : chunks) {
        (*sources)[c.source + 1].text = std::move(c.own);
        collected.dealRows[std::size_t(c.slot)] = std::int32_t(c.count);
    }
    const std::shared_ptr<const std::vector<DealRecords::Source>> shared = sources;
    // The records where they lie: a report's deal i is record base + i.
    const DealRecords stored(storage, shared, {});
    // Written in full below, each report its own part.
    auto columns = std::make_shared<DealRecords::Columns>();
    columns->day.resize(total);
    columns->profit.resize(total);
    parallelFor(chunks.size(), [&](std::size_t j) { finishChunk(stored, chunks[j], *columns); });
    // The reports' days, now in the columns, go before the merge needs room.
    releaseFreedMemory();
    // The test names ranked as the keys compare them, each followed by "@".
    std::vector<std::size_t> byName(chunks.size());
    std::vector<QString> names(chunks.size());
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        byName[j] = j;
        names[j] = (*sources)[chunks[j].source].testName + u'@';
    }
    std::stable_sort(byName.begin(), byName.end(),
                     [&](std::size_t a, std::size_t b) { return compareSortedListText(names[a], names[b]) < 0; });
    for (std::size_t k = 1; k < byName.size(); ++k) {
        const bool same = compareSortedListText(names[byName[k - 1]], names[byName[k]]) == 0;
        chunks[byName[k]].nameRank = chunks[byName[k - 1]].nameRank + (same ? 0 : 1);
    }

    // Deals whose fields shifted may name any test: their orders are matched by the texts.
    std::vector<std::int32_t> slotChunk(std::size_t(tests.count()), -1);
    for (std::size_t j = 0; j < chunks.size(); ++j)
        slotChunk[std::size_t(chunks[j].slot)] = std::int32_t(j);
    struct Foreign {
        std::size_t chunk;
        std::size_t deal;
    };
    std::vector<Foreign> foreign;
    std::map<std::pair<QString, QString>, std::int32_t> foreignOrders;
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
    // The ticket tables again, of the reports named: from the numbers their deals were given.
    std::vector<std::unique_ptr<TicketNumbers>> tables(chunks.size());
    const auto ticketsOf = [&](std::size_t k) -> TicketNumbers & {
        if (!tables[k]) {
            tables[k] = std::make_unique<TicketNumbers>();
            tables[k]->reset(std::size_t(chunks[k].ticketCount));
            for (std::size_t i = 0; i < chunks[k].count; ++i) {
                if (chunks[k].orderId[i] >= 0)
                    tables[k]->note(stored.storedField(chunks[k].base + i, Deal::Ticket), chunks[k].orderId[i]);
            }
        }
        return *tables[k];
    };
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        Chunk &c = chunks[j];
        for (std::size_t i = 0; i < c.count; ++i) {
            if (c.orderId[i] != kUnresolved)
                continue;
            const TextRef name = stored.storedField(c.base + i, Deal::TestName);
            const TextRef ticket = stored.storedField(c.base + i, Deal::Ticket);
            if (name.isEmpty() && ticket.isEmpty()) {
                c.orderId[i] = CollectedDeals::kBlankOrder;
                continue;
            }
            const std::optional<int> slot = slotNamed(name);
            const int k = slot && *slot < tests.count() ? slotChunk[std::size_t(*slot)] : -1;
            if (k >= 0 && !chunks[std::size_t(k)].mt5) {
                named.push_back({j, i, std::size_t(k), ticketsOf(std::size_t(k)).intern(ticket)});
                continue;
            }
            foreign.push_back({j, i});
        }
    }
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        if (tables[k])
            chunks[k].ticketCount = tables[k]->count();
    }
    tables.clear();
    std::int32_t orders = 0;
    for (Chunk &c : chunks) {
        c.orderBase = orders;
        orders += c.mt5 ? c.positions.count : c.ticketCount;
    }
    for (const Named &n : named)
        chunks[n.chunk].orderId[n.deal] = foreignMark(chunks[n.named].orderBase + n.id);
    for (const Foreign &f : foreign) {
        const std::size_t at = chunks[f.chunk].base + f.deal;
        const auto key = std::make_pair(stored.storedField(at, Deal::TestName).toString(),
                                        stored.storedField(at, Deal::Ticket).toString());
        auto [it, added] = foreignOrders.try_emplace(key, orders);
        if (added)
            ++orders;
        chunks[f.chunk].orderId[f.deal] = foreignMark(it->second);
    }
    collected.orderCount = orders;

    // The reports' runs merged: the smallest key first, the earlier test on equal keys. That is
    // one order of every deal, so the merge is cut at pivots into parts merged side by side;
    // where the cuts fall changes nothing in the result.
    std::vector<std::uint32_t> index(total);
    // <0 when deal a of report r comes before deal b of report q (r != q).
    const auto compare = [&](std::size_t r, std::uint32_t a, std::size_t q, std::uint32_t b) {
        const KeyPrefix &ka = chunks[r].keys[a];
        const KeyPrefix &kb = chunks[q].keys[b];
        if (ka != kb)
            return ka < kb ? -1 : 1;
        if (chunks[r].marks[a] & chunks[q].marks[b] & kReachedName) {
            if (chunks[r].nameRank != chunks[q].nameRank)
                return chunks[r].nameRank < chunks[q].nameRank ? -1 : 1;
            return r < q ? -1 : 1;
        }
        KeyTexts ta, tb;
        keyTexts(chunks[r], stored, a, ta);
        keyTexts(chunks[q], stored, b, tb);
        const int c = compareKeyTexts(ta, tb);
        return c != 0 ? c : (r < q ? -1 : 1);
    };
    const std::vector<MergePart> parts = mergeParts(chunks, compare);
    // The deals' own columns are written by the merge as it places each deal.
    collected.test.resize(total);
    collected.kind.resize(total);
    collected.order.resize(total);
    collected.profit.resize(total);
    collected.profitRead.resize(total);
    if (anyMt5)
        collected.keepsOpen.resize(total);
    const auto globalOrder = [&](const Chunk &c, std::size_t i) {
        const std::int32_t id = c.orderId[i];
        return id >= 0 ? c.orderBase + id : id <= kForeignBase ? foreignMark(id) : id;
    };
    std::atomic<std::int64_t> merged{0};
    parallelFor(parts.size(), [&](std::size_t p) {
        const MergePart &part = parts[p];
        // A run's next deals with all the merge and the columns need of them, read a few at a
        // time: reading one deal from each of a thousand runs in turn misses the cache and the
        // address translation on every read.
        struct Next {
            KeyPrefix key;
            long double profit;
            std::int32_t order;
            std::uint32_t deal;
            DealKind kind;
            std::uint8_t profitRead;
            std::uint8_t keepsOpen;
            std::uint8_t rider;
            std::uint8_t reachedName;
        };
        constexpr std::size_t kAhead = 32;
        struct Run {
            std::size_t cursor = 0;
            std::size_t end = 0;
            std::uint32_t at = 0;
            std::uint32_t filled = 0;
            // The report's, beside the run: the report itself lies far.
            std::uint32_t base = 0;
            std::int32_t slot = 0;
            std::uint32_t nameRank = 0;
        };
        std::vector<Run> runs(chunks.size());
        std::vector<Next> ahead(chunks.size() * kAhead);
        const auto columnsOf = [&](const Chunk &c, std::uint32_t i) {
            return Next{c.keys[i],
                        c.profit[i],
                        globalOrder(c, i),
                        i,
                        kindOf(c.marks[i]),
                        c.profitRead[i],
                        std::uint8_t(anyMt5 && c.mt5 && c.positions.deals[i].keepsOpen),
                        std::uint8_t(c.marks[i] & kRider),
                        std::uint8_t(c.marks[i] & kReachedName)};
        };
        const auto refill = [&](std::size_t r) {
            Run &run = runs[r];
            const Chunk &c = chunks[r];
            const std::size_t n = std::min(kAhead, run.end - run.cursor);
            Next *next = ahead.data() + r * kAhead;
            for (std::size_t k = 0; k < n; ++k) {
                next[k] = columnsOf(c, c.order[run.cursor + k]);
            }
            run.cursor += n;
            run.at = 0;
            run.filled = std::uint32_t(n);
        };
        std::size_t out = part.first;
        const auto place = [&](const Run &run, const Next &n) {
            index[out] = run.base + n.deal;
            collected.test[out] = run.slot;
            collected.kind[out] = n.kind;
            collected.order[out] = n.order;
            collected.profit[out] = n.profit;
            collected.profitRead[out] = n.profitRead;
            if (anyMt5)
                collected.keepsOpen[out] = n.keepsOpen;
            ++out;
        };
        // Each run's head with what decides its place beside it (as compare decides it), so the
        // matches below compare without looking away. A run that is done has a key above every
        // deal's (no rank fills its five bits).
        struct Head {
            KeyPrefix key{~std::uint64_t(0), ~std::uint64_t(0)};
            std::uint32_t deal = 0;
            std::uint32_t reachedName = 1;
        };
        const std::size_t k = chunks.size();
        std::vector<Head> heads(k);
        const auto finished = [&](std::size_t r) { return heads[r].key == Head().key; };
        const auto setHead = [&](std::size_t r) {
            const Next &n = ahead[r * kAhead + runs[r].at];
            Head &h = heads[r];
            h.key = n.key;
            h.deal = n.deal;
            h.reachedName = n.reachedName;
        };
        // Run a's head comes before run b's.
        const auto before = [&](std::uint32_t a, std::uint32_t b) {
            const Head &x = heads[a];
            const Head &y = heads[b];
            if (x.key != y.key)
                return x.key < y.key;
            if (x.reachedName && y.reachedName) {
                const std::uint32_t ra = runs[a].nameRank;
                const std::uint32_t rb = runs[b].nameRank;
                return ra != rb ? ra < rb : a < b;
            }
            return compare(a, x.deal, b, y.deal) < 0;
        };
        // A tournament of the runs' heads: each node keeps the loser of the match played there,
        // so a run's next deal plays only the matches on its way up, one per level.
        for (std::size_t r = 0; r < k; ++r) {
            runs[r].cursor = part.begin[r];
            runs[r].end = part.end[r];
            runs[r].base = std::uint32_t(chunks[r].base);
            runs[r].slot = chunks[r].slot;
            runs[r].nameRank = chunks[r].nameRank;
            if (runs[r].cursor < runs[r].end) {
                refill(r);
                setHead(r);
            }
        }
        // tree[0] is the winner, tree[1 .. k - 1] the losers; run r is leaf k + r.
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
        for (std::size_t pops = 0; k > 0 && !finished(tree[0]); ++pops) {
            if (pops % kWorkStride == 0 && pops > 0)
                workProgress(merged += kWorkStride);
            const std::uint32_t r = tree[0];
            const Chunk &c = chunks[r];
            Run &run = runs[r];
            const Next &n = ahead[r * kAhead + run.at];
            place(run, n);
            // The "swap open" riding on it, rare enough to be read where it lies.
            if (n.rider) {
                for (std::uint32_t i = n.deal + 1;; ++i) {
                    place(run, columnsOf(c, i));
                    if (!(c.marks[i] & kRider))
                        break;
                }
            }
            if (++run.at < run.filled) {
                setHead(r);
            } else if (run.cursor < run.end) {
                refill(r);
                setHead(r);
            } else {
                heads[r] = Head();
            }
            std::uint32_t w = r;
            for (std::size_t node = (k + r) / 2; node >= 1; node /= 2) {
                if (before(tree[node], w))
                    std::swap(tree[node], w);
            }
            tree[0] = w;
        }
    });
    collected.deals = DealRecords(std::move(storage), shared, std::move(index));
    collected.deals.setColumns(std::move(columns));
    return collected;
}

void setMergePartDeals(std::size_t deals)
{
    mergePartSetting = deals;
}

QStringList collectDealLines(const TestSet &tests)
{
    QStringList lines;
    const CollectedDeals collected = collectDeals(tests);
    for (const Deal d : collected.deals)
        lines << joinDealLine(d.time(), d.ticket(), d.testName(), d.volume(), d.type(), d.profit());
    return lines;
}

} // namespace qv
