// The deal collection: every deal row of the ticked reports as a record that points into its
// report, in replay order. Each report is read by its own task; the tasks share nothing but
// the storage they write disjoint parts of, so the result does not depend on the threads.
#include "deals/dealcollection.h"

#include "base/collation.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "deals/mt5positions.h"
#include "reports/mt5report.h"
#include "reports/reportfields.h"
#include "reports/rowfields.h"
#include "reports/testset.h"

#include <algorithm>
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
KeyPrefix keyPrefix(const KeyTexts &key, bool &reachedName)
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
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (pos == 24)
                return k;
            const char16_t c = part[i];
            const Rank r = c < 128 ? ascii[c] : rankOf(c);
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

// The tickets of one test, each turned into a number of its own.
class TicketNumbers {
public:
    void reserve(std::size_t n)
    {
        std::size_t cap = 16;
        while (cap < 2 * n)
            cap *= 2;
        m_keys.assign(cap, 0);
        m_ids.assign(cap, 0);
    }
    std::int32_t intern(TextRef ticket)
    {
        if (const auto n = plainNumber(ticket))
            return internNumber(*n);
        auto [it, added] = m_texts.try_emplace(ticket.toString(), m_count);
        if (added)
            ++m_count;
        return it->second;
    }
    std::int32_t count() const { return m_count; }

private:
    std::int32_t internNumber(std::uint64_t key)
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
        m_ids[h] = m_count;
        ++m_used;
        return m_count++;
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

constexpr std::uint32_t kNoFollower = ~0u;
constexpr std::int32_t kUnresolved = -3;
// Orders named by a test that is not in the set are stored as kForeignBase - id: below every
// other mark, so the merge below tells them from a report's own.
constexpr std::int32_t kForeignBase = -4;
constexpr std::int32_t foreignMark(std::int32_t id)
{
    return kForeignBase - id;
}

// One ticked report's deals, in the order the report lists them.
struct Chunk {
    int slot = 0;
    std::uint32_t source = 0; // its report; source + 1 holds its texts of its own
    std::size_t base = 0;     // its first record in the storage
    std::size_t count = 0;
    QString own;                       // fields of deals that hold "@", or are scaled
    std::vector<std::uint8_t> shifted; // per deal: its fields were split again from a line holding "@"
    std::vector<KeyPrefix> keys;
    std::vector<std::uint8_t> reachedName; // per deal: keys[i] holds «date-time@ticket@» whole
    std::uint32_t nameRank = 0;            // of its test name among the reports' names
    std::vector<DealKind> kinds;
    std::vector<std::uint32_t> follower; // the "swap open" riding on a "swap close"
    std::vector<std::uint32_t> order;    // replay order within the report, riders left out
    std::vector<std::int32_t> orderId;   // per deal, numbered within the report
    TicketNumbers tickets;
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

class ChunkReader {
public:
    ChunkReader(const ReportText &report, const QString &testName, const LotMultiplier &multiplier, Chunk &chunk,
                Record *records)
        : m_report(report), m_testName(testName), m_multiplier(multiplier.isOne() ? nullptr : &multiplier),
          m_chunk(chunk), m_records(records)
    {
    }

    void run()
    {
        m_chunk.shifted.reserve(std::size_t(m_report.lineCount()));
        m_report.forEachLine([this](qsizetype i, auto line) {
            if (i % kWorkStride == 0)
                checkWork();
            add(line);
        });
    }

private:
    template <typename View>
    void add(View line)
    {
        const rowfields::Field volume = rowfields::volume(line);
        if (volume.kind == rowfields::Field::Null)
            return;
        const rowfields::Field time = rowfields::dealTime(line);
        const rowfields::Field ticket = rowfields::orderNumber(line);
        const rowfields::Field type = rowfields::dealType(line);
        const rowfields::Field profit = rowfields::profit(line);
        Record &r = m_records[m_chunk.count++];
        r.test = m_chunk.slot;
        const bool shifted = qsizetype(line.size()) >= qsizetype(DealRecords::kLongestField) || holdsAt(line, time)
            || holdsAt(line, ticket) || holdsAt(line, volume) || holdsAt(line, type) || holdsAt(line, profit);
        m_chunk.shifted.push_back(shifted);
        if (shifted) {
            // A field holding "@" shifts the fields after it once the line is split again.
            DealTexts t = dealFromLine(joinDealLine(fieldText(line, time, m_report), fieldText(line, ticket, m_report),
                                                    m_testName, fieldText(line, volume, m_report),
                                                    fieldText(line, type, m_report),
                                                    fieldText(line, profit, m_report)));
            if (m_multiplier) {
                // Texts that are no number stay as they are, and so does the error they cause.
                if (auto v = m_multiplier->scale(t.volume))
                    t.volume = std::move(*v);
                if (auto p = m_multiplier->scale(t.profit))
                    t.profit = std::move(*p);
            }
            r.source = m_chunk.source + 1;
            r.line = std::uint64_t(m_chunk.own.size());
            const QString *texts[] = {&t.time, &t.ticket, &t.testName, &t.volume, &t.type, &t.profit, &t.day};
            std::uint32_t at = 0;
            for (int f = 0; f < Deal::FieldCount; ++f) {
                r.fields[std::size_t(f)] = {at, std::uint32_t(texts[f]->size())};
                m_chunk.own += *texts[f];
                at += std::uint32_t(texts[f]->size());
            }
            return;
        }
        if (m_multiplier) {
            // The fields in the report's own text of the test, money and volume as products.
            r.source = m_chunk.source + 1;
            const qsizetype base = m_chunk.own.size();
            r.line = std::uint64_t(base);
            const auto put = [&](rowfields::Field f, bool scaled) -> FieldRef {
                if (f.kind != rowfields::Field::Span)
                    return refOf(f);
                const qsizetype at = m_chunk.own.size();
                const QString text = textOf(line, f, m_report);
                if (!scaled || !m_multiplier->scaleInto(text, m_chunk.own))
                    m_chunk.own += text;
                return {std::uint32_t(at - base), std::uint32_t(m_chunk.own.size() - at)};
            };
            r.fields[Deal::Time] = put(time, false);
            r.fields[Deal::Ticket] = put(ticket, false);
            r.fields[Deal::TestName] = {0, DealRecords::kTestName};
            r.fields[Deal::Volume] = put(volume, true);
            r.fields[Deal::Type] = put(type, false);
            r.fields[Deal::Profit] = put(profit, true);
            r.fields[Deal::Day] = {0, DealRecords::kDayOfTime};
            return;
        }
        r.source = m_chunk.source;
        r.line = std::uint64_t(m_report.offsetOf(line));
        r.fields[Deal::Time] = refOf(time);
        r.fields[Deal::Ticket] = refOf(ticket);
        r.fields[Deal::TestName] = {0, DealRecords::kTestName};
        r.fields[Deal::Volume] = refOf(volume);
        r.fields[Deal::Type] = refOf(type);
        r.fields[Deal::Profit] = refOf(profit);
        r.fields[Deal::Day] = {0, DealRecords::kDayOfTime};
    }

    const ReportText &m_report;
    const QString &m_testName;
    const LotMultiplier *m_multiplier; // none for 1
    Chunk &m_chunk;
    Record *m_records;
};

// A MetaTrader 5 report's deals as records of their own texts; a multiplier other than 1
// scales the money and the shown volume (positions were matched on the report's volumes).
void readMt5Chunk(Chunk &c, const LotMultiplier &multiplier, Record *records)
{
    const Mt5Report &report = *c.mt5;
    c.sortTickets.reserve(qsizetype(c.positions.deals.size()) * kSortTicketLength);
    c.kinds.reserve(c.positions.deals.size());
    c.orderId.reserve(c.positions.deals.size());
    const bool one = multiplier.isOne();
    for (const Mt5ReplayDeal &m : c.positions.deals) {
        const Mt5Deal &d = report.deals[m.row];
        Record &r = records[c.count++];
        r.test = c.slot;
        r.source = c.source + 1;
        r.line = std::uint64_t(c.own.size());
        const QString *texts[] = {&d.time, &d.order, nullptr, &m.volume, &m.type, &m.money};
        const auto scaled = [&](int f) { return !one && (f == Deal::Volume || f == Deal::Profit); };
        const qsizetype base = c.own.size();
        for (int f = 0; f < Deal::Day; ++f) {
            if (!texts[f]) {
                r.fields[std::size_t(f)] = {0, DealRecords::kTestName};
                continue;
            }
            const qsizetype at = c.own.size();
            // An opening's empty money is no number and stays empty.
            if (!scaled(f) || !multiplier.scaleInto(*texts[f], c.own))
                c.own += *texts[f];
            r.fields[std::size_t(f)] = {std::uint32_t(at - base), std::uint32_t(c.own.size() - at)};
        }
        r.fields[Deal::Day] = {0, DealRecords::kDayOfTime};
        c.sortTickets += QString(std::max<qsizetype>(0, kSortTicketLength - d.deal.size()), u'0')
            + d.deal.right(kSortTicketLength);
        c.kinds.push_back(m.kind);
        c.orderId.push_back(m.position);
    }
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

// A "swap close" directly followed in its report by a "swap open" of the same date-time:
// a position rolled over to a new order.
bool isRolloverPair(const DealRecords &d, std::size_t close, std::size_t open)
{
    return d.field(close, Deal::Type) == QStringView(u"swap close")
        && d.field(open, Deal::Type) == QStringView(u"swap open")
        && d.field(close, Deal::Time) == d.field(open, Deal::Time);
}

void keyTexts(const Chunk &c, const DealRecords &d, std::size_t i, KeyTexts &out)
{
    out.part[0] = d.field(i, Deal::Time);
    out.part[1] = c.addSeconds && c.minuteTime[i] ? TextRef(kZeroSeconds) : TextRef();
    out.part[2] = c.mt5
        ? TextRef(QStringView(c.sortTickets).sliced(qsizetype(i) * kSortTicketLength, kSortTicketLength))
        : d.field(i, Deal::Ticket);
    out.part[3] = d.field(i, Deal::TestName);
}

// Everything of one report that needs no other report, once its records are read: kinds,
// rollover pairs, sort keys, order within the report and its orders' numbers.
void finishChunk(const DealRecords &view, Chunk &c)
{
    const std::size_t n = c.count;
    c.follower.assign(n, kNoFollower);
    c.keys.resize(n);
    c.reachedName.assign(n, 0);
    c.order.reserve(n);
    if (c.addSeconds) {
        c.minuteTime.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            c.minuteTime[i] = isMinuteTime(view.field(i, Deal::Time));
    }
    if (!c.mt5) {
        c.kinds.resize(n);
        c.orderId.assign(n, CollectedDeals::kNoOrder);
        for (std::size_t i = 0; i < n; ++i)
            c.kinds[i] = dealKind(view.field(i, Deal::Type));
    }
    for (std::size_t i = 0; i < n; ++i) {
        c.order.push_back(std::uint32_t(i));
        if (!c.mt5 && i + 1 < n && isRolloverPair(view, i, i + 1)) {
            c.kinds[i] = DealKind::Closing;
            c.kinds[i + 1] = DealKind::Opening;
            c.follower[i] = std::uint32_t(i + 1);
            ++i; // the "swap open" takes no place of its own in the order
        }
    }
    c.tickets.reserve(n / 2 + 1);
    for (std::size_t i = 0; i < n; ++i) {
        KeyTexts key;
        keyTexts(c, view, i, key);
        bool reached = false;
        c.keys[i] = keyPrefix(key, reached);
        c.reachedName[i] = reached && (c.mt5 || !c.shifted[i]);
        if (c.mt5 || (c.kinds[i] != DealKind::Opening && c.kinds[i] != DealKind::Closing))
            continue;
        if (c.shifted[i])
            c.orderId[i] = kUnresolved; // its test name may be any text: settled by the merge
        else
            c.orderId[i] = c.tickets.intern(key.part[2]);
    }
    // A report lists its deals in time order already, so sorting is usually a mere check.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (c.keys[a] != c.keys[b])
            return c.keys[a] < c.keys[b];
        if (c.reachedName[a] && c.reachedName[b])
            return false; // one test name: equal keys
        KeyTexts ka, kb;
        keyTexts(c, view, a, ka);
        keyTexts(c, view, b, kb);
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
    parallelFor(chunks.size(), [&](std::size_t j) {
        if (chunks[j].mt5)
            chunks[j].positions = matchMt5Positions(*chunks[j].mt5);
    });
    // At most one deal per line of a MetaTrader 4 report: each report writes its own part of
    // one storage.
    std::size_t lines = 0;
    for (Chunk &c : chunks) {
        c.base = lines;
        c.addSeconds = anyMt5 && !c.mt5;
        lines += c.mt5 ? c.positions.deals.size() : std::size_t(tests.report(c.slot).lineCount());
    }
    auto storage = std::make_shared<std::vector<Record>>(lines);
    parallelFor(chunks.size(), [&](std::size_t j) {
        Chunk &c = chunks[j];
        if (c.mt5)
            readMt5Chunk(c, tests.multiplier(c.slot), storage->data() + c.base);
        else
            ChunkReader(tests.report(c.slot), (*sources)[c.source].testName, tests.multiplier(c.slot), c,
                        storage->data() + c.base)
                .run();
    });
    for (Chunk &c : chunks) {
        (*sources)[c.source + 1].text = std::move(c.own);
        collected.dealRows[std::size_t(c.slot)] = std::int32_t(c.count);
    }
    const std::shared_ptr<const std::vector<DealRecords::Source>> shared = sources;
    // Per report, the records in report order.
    std::vector<DealRecords> views;
    views.reserve(chunks.size());
    for (const Chunk &c : chunks) {
        std::vector<std::uint32_t> index(c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            index[i] = std::uint32_t(c.base + i);
        views.emplace_back(storage, shared, std::move(index));
    }
    parallelFor(chunks.size(), [&](std::size_t j) { finishChunk(views[j], chunks[j]); });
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
    for (std::size_t j = 0; j < chunks.size(); ++j) {
        Chunk &c = chunks[j];
        for (std::size_t i = 0; i < c.count; ++i) {
            if (c.orderId[i] != kUnresolved)
                continue;
            const TextRef name = views[j].field(i, Deal::TestName);
            const TextRef ticket = views[j].field(i, Deal::Ticket);
            if (name.isEmpty() && ticket.isEmpty()) {
                c.orderId[i] = CollectedDeals::kBlankOrder;
                continue;
            }
            const std::optional<int> slot = slotNamed(name);
            if (slot && *slot < tests.count() && slotChunk[std::size_t(*slot)] >= 0) {
                c.orderId[i] = chunks[std::size_t(slotChunk[std::size_t(*slot)])].tickets.intern(ticket);
                continue;
            }
            foreign.push_back({j, i});
        }
    }
    std::int32_t orders = 0;
    for (Chunk &c : chunks) {
        c.orderBase = orders;
        orders += c.mt5 ? c.positions.count : c.tickets.count();
    }
    for (const Foreign &f : foreign) {
        const auto key = std::make_pair(views[f.chunk].field(f.deal, Deal::TestName).toString(),
                                        views[f.chunk].field(f.deal, Deal::Ticket).toString());
        auto [it, added] = foreignOrders.try_emplace(key, orders);
        if (added)
            ++orders;
        chunks[f.chunk].orderId[f.deal] = foreignMark(it->second);
    }
    collected.orderCount = orders;

    // The reports' runs merged: the smallest key first, the earlier test on equal keys.
    std::size_t total = 0;
    for (const Chunk &c : chunks)
        total += c.count;
    std::vector<std::uint32_t> index;
    index.reserve(total);
    collected.test.reserve(total);
    collected.kind.reserve(total);
    collected.order.reserve(total);
    std::vector<std::size_t> cursor(chunks.size(), 0);
    const auto later = [&](std::size_t r, std::size_t q) {
        const std::uint32_t a = chunks[r].order[cursor[r]];
        const std::uint32_t b = chunks[q].order[cursor[q]];
        const KeyPrefix &ka = chunks[r].keys[a];
        const KeyPrefix &kb = chunks[q].keys[b];
        if (ka != kb)
            return ka > kb;
        if (chunks[r].reachedName[a] && chunks[q].reachedName[b]) {
            if (chunks[r].nameRank != chunks[q].nameRank)
                return chunks[r].nameRank > chunks[q].nameRank;
            return r > q;
        }
        KeyTexts ta, tb;
        keyTexts(chunks[r], views[r], a, ta);
        keyTexts(chunks[q], views[q], b, tb);
        const int c = compareKeyTexts(ta, tb);
        return c != 0 ? c > 0 : r > q;
    };
    std::vector<std::size_t> heap;
    for (std::size_t r = 0; r < chunks.size(); ++r) {
        if (!chunks[r].order.empty())
            heap.push_back(r);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    const auto place = [&](const Chunk &c, std::uint32_t i) {
        index.push_back(std::uint32_t(c.base + i));
        collected.test.push_back(c.slot);
        collected.kind.push_back(c.kinds[i]);
        const std::int32_t id = c.orderId[i];
        collected.order.push_back(id >= 0 ? c.orderBase + id : id <= kForeignBase ? foreignMark(id) : id);
        if (anyMt5)
            collected.keepsOpen.push_back(c.mt5 && c.positions.deals[i].keepsOpen);
    };
    WorkStride stride;
    while (!heap.empty()) {
        stride(std::int64_t(index.size()));
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t r = heap.back();
        const Chunk &c = chunks[r];
        for (std::uint32_t i = c.order[cursor[r]]; i != kNoFollower; i = c.follower[i])
            place(c, i);
        if (++cursor[r] < c.order.size())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    collected.deals = DealRecords(std::move(storage), shared, std::move(index));
    return collected;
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
