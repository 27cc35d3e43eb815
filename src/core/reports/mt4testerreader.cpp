// The MetaTrader 4 tester's report. Each deal row is found and cut into its fields in one pass
// over the bytes (rowscan.h), and turned into numbers right then: its kind, its order's
// number within the report and its money are decided as it is read.
#include "reports/mt4testerreader.h"

#include "base/decimal.h"
#include "base/workcontrol.h"
#include "reports/reportfields.h"
#include "reports/rowfields.h"
#include "reports/rowscan.h"
#include "reports/textlines.h"

#include <limits>
#include <string_view>

namespace qv {

namespace {

using rowfields::Field;

// A line of the report: bytes of a one-byte code page with its table, or UTF-16.
struct ByteLine {
    std::string_view line;
    const ByteTable *table;

    const char *at(qsizetype i) const { return line.data() + i; }
    QString text(qsizetype start, qsizetype length) const
    {
        return decodeBytes(line.substr(std::size_t(start), std::size_t(length)), *table);
    }
    QString all() const { return decodeBytes(line, *table); }
    char16_t operator[](qsizetype i) const { return (*table)[static_cast<unsigned char>(line[std::size_t(i)])]; }
};
struct WideLine {
    QStringView line;

    const char16_t *at(qsizetype i) const { return line.utf16() + i; }
    QString text(qsizetype start, qsizetype length) const { return line.sliced(start, length).toString(); }
    QString all() const { return line.toString(); }
    char16_t operator[](qsizetype i) const { return line[i].unicode(); }
};

template <typename Line>
QString fieldText(const Line &l, Field f)
{
    switch (f.kind) {
    case Field::Null:
        return kNull.toString();
    case Field::Zero:
        return QStringLiteral("0");
    case Field::Span:
        break;
    }
    return l.text(f.start, f.length);
}

template <typename Line>
bool holdsAt(const Line &l, Field f)
{
    if (f.kind != Field::Span)
        return false;
    for (qsizetype i = f.start; i < f.start + f.length; ++i)
        if (l[i] == u'@')
            return true;
    return false;
}

// The type words a rollover pair is made of, beside the kinds.
enum class Roll : std::uint8_t { None, SwapClose, SwapOpen };

// The test name a shifted row's kind and time are found with: neither depends on the name,
// which holds no "@" and is no type word.
const QString &provisionalName()
{
    static const QString name = testNameOf(1);
    return name;
}

// The balance cell of a deal row: the value after its third profit marker.
QString balanceCell(QStringView line)
{
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k) {
        at = line.indexOf(kProfitMarker, at < 0 ? 0 : at + kProfitMarker.size());
        if (at < 0)
            return QString();
    }
    const qsizetype s = at + kProfitMarker.size();
    const qsizetype lt = line.indexOf(u'<', s);
    return line.sliced(s, (lt < 0 ? line.size() : lt) - s).toString();
}

// The value after the first deposit marker, Russian or English, of a line; nothing without.
std::optional<QString> depositValue(QStringView line)
{
    const qsizetype russian = line.indexOf(kDepositMarker);
    const qsizetype english = line.indexOf(kEnglishDepositMarker);
    if (russian < 0 && english < 0)
        return std::nullopt;
    // Both on one line: the one that comes first.
    const bool takeEnglish = english >= 0 && (russian < 0 || english < russian);
    const qsizetype s = takeEnglish ? english + kEnglishDepositMarker.size() : russian + kDepositMarker.size();
    const qsizetype lt = line.indexOf(u'<', s);
    return line.sliced(s, (lt < 0 ? line.size() : lt) - s).toString();
}

constexpr QStringView kSpacerRow = u"<tr height=8>";
constexpr QStringView kSummaryRowStart = u"<tr align=left><td>";
constexpr QStringView kAmountCell = u"</td><td align=right>";
constexpr QStringView kEmptyCells = u"</td><td></td><td align=right></td>";

// The amount of the summary's deposit row in any language: the row after the first spacer
// row, on one line, «<tr align=left><td>LABEL</td><td align=right>AMOUNT</td><td></td><td
// align=right></td>…». decode(start, length) gives a piece of the text as text.
template <typename Char, typename Decode>
std::optional<QString> summaryDepositAmount(const Char *p, qsizetype n, Decode &&decode)
{
    std::optional<QString> amount;
    bool rowNext = false;
    const auto check = [&](QStringView row) {
        if (!row.startsWith(kSummaryRowStart))
            return;
        const qsizetype labelEnd = row.indexOf(u'<', kSummaryRowStart.size());
        if (labelEnd < 0 || !row.sliced(labelEnd).startsWith(kAmountCell))
            return;
        const qsizetype at = labelEnd + kAmountCell.size();
        const qsizetype end = row.indexOf(u'<', at);
        if (end < 0 || !row.sliced(end).startsWith(kEmptyCells))
            return;
        amount = row.sliced(at, end - at).toString();
    };
    walkLines(p, n, [&](qsizetype start, qsizetype length) {
        if (rowNext) {
            check(decode(start, length));
            return true;
        }
        // Only a line with the spacer row's text is decoded.
        bool maybe = false;
        for (qsizetype i = start; i + 13 <= start + length && !maybe; ++i)
            maybe = p[i] == Char('<') && p[i + 1] == Char('t') && p[i + 4] == Char('h');
        if (!maybe)
            return false;
        const QString line = decode(start, length);
        const qsizetype spacer = line.indexOf(kSpacerRow);
        if (spacer < 0)
            return false;
        const qsizetype next = line.indexOf(u"<tr", spacer + kSpacerRow.size());
        if (next >= 0) {
            check(QStringView(line).sliced(next));
            return true;
        }
        rowNext = true;
        return false;
    });
    return amount;
}

// Reads the deal rows of one report into the scratch, then the report.
class Reading {
public:
    Reading(ReadScratch &scratch, LoadedReport &out) : m_s(scratch), m_out(out), m_deals(out.deals.deals), m_order(out.order) {}

    // Room for the deals a report of its size is likely to hold: it is written once, where it
    // stays, and room not written is never touched.
    void reserve(std::size_t guess)
    {
        m_deals.reserve(guess);
        m_order.reserve(guess);
        m_s.tickets.reset(guess / 2 + 1);
    }

    // A line that is no deal row, which may hold the deposit.
    template <typename Line>
    void otherLine(const Line &l)
    {
        if (m_deposit)
            return;
        const QString text = l.all();
        m_deposit = depositValue(text);
    }

    template <typename Line>
    void deal(const Line &l, const rowscan::RowFields &f)
    {
        ++m_out.dealRows;
        const std::size_t i = m_deals.size();
        StoredDeal &d = m_deals.emplace_back();
        d = StoredDeal{};
        const bool shifted = holdsAt(l, f.time) || holdsAt(l, f.ticket) || holdsAt(l, f.volume)
            || holdsAt(l, f.type) || holdsAt(l, f.profit);
        DealKind kind = DealKind::Other;
        Roll roll = Roll::None;
        if (shifted) {
            // A field holding "@" shifts the fields after it once the line is split again.
            const DealTexts raw{fieldText(l, f.time),   fieldText(l, f.ticket), QString(),
                                fieldText(l, f.volume), fieldText(l, f.type),   fieldText(l, f.profit),
                                QString()};
            const DealTexts t = shiftedTexts(raw, provisionalName());
            d.flags = StoredDeal::Odd;
            d.time = m_out.deals.odd.size();
            m_out.deals.odd.push_back({raw, QString(), false, true});
            roll = rollOf(t.type);
            kind = roll == Roll::None ? dealKind(t.type) : DealKind::Other;
            m_time = Time{false, 0, t.time};
        } else if (!typed(l, f, d)) {
            DealTexts t{fieldText(l, f.time),   fieldText(l, f.ticket), QString(), fieldText(l, f.volume),
                        fieldText(l, f.type),   fieldText(l, f.profit), QString()};
            t.day = datePart(t.time);
            d = StoredDeal{};
            d.flags = std::uint8_t(StoredDeal::Odd | (f.profit.kind == Field::Zero ? StoredDeal::NoResult : 0));
            d.time = m_out.deals.odd.size();
            roll = rollOf(t.type);
            kind = roll == Roll::None ? dealKind(t.type) : DealKind::Other;
            m_time = Time{false, 0, t.time};
            m_out.deals.odd.push_back({std::move(t), QString(), false, false});
        } else {
            roll = d.type == typeword::SwapClose ? Roll::SwapClose
                : d.type == typeword::SwapOpen   ? Roll::SwapOpen
                                                 : Roll::None;
            kind = roll == Roll::None ? typeword::kindOf(d.type) : DealKind::Other;
            m_time = Time{true, d.time, QString()};
        }
        m_order.push_back(LoadedReport::kNoOrder);
        // A "swap close" directly followed by a "swap open" of the same date-time: a position
        // rolled over to a new order.
        if (roll == Roll::SwapOpen && m_lastRoll == Roll::SwapClose && !m_lastPaired && sameTime(m_time, m_lastTime)) {
            StoredDeal &leader = m_deals[i - 1];
            leader.kind = DealKind::Closing;
            leader.flags |= StoredDeal::Rider;
            m_order[i - 1] = orderOf(i - 1);
            kind = DealKind::Opening;
            m_lastPaired = true;
            if (!m_firstClose)
                m_firstClose = m_pendingClose;
        } else {
            m_lastPaired = false;
        }
        m_deals[i].kind = kind;
        if (kind == DealKind::Opening || kind == DealKind::Closing)
            m_order[i] = orderOf(i);
        if (kind == DealKind::Closing && !m_firstClose)
            m_firstClose = closeMoney(l, f);
        if (roll == Roll::SwapClose)
            m_pendingClose = closeMoney(l, f);
        m_lastRoll = roll;
        m_lastTime = std::move(m_time);
    }

    // What is left once every line is read: the deals as the report's, and the deposit.
    template <typename Char, typename Decode>
    void finish(const Char *all, qsizetype n, Decode &&decode)
    {
        m_out.orderCount = m_s.tickets.count();
        if (m_deposit)
            m_out.deposit = *m_deposit;
        else if (std::optional<QString> amount = summaryDepositAmount(all, n, decode))
            m_out.deposit = *amount;
        else if (m_firstClose)
            m_out.deposit = balanceBefore(*m_firstClose);
    }

private:
    struct Time {
        bool typed = false;
        std::uint64_t packed = 0;
        QString text;
    };
    // Where a closing deal's balance started: its balance cell and its profit, as written.
    struct CloseMoney {
        QString balance;
        QString profit;
    };

    static Roll rollOf(const QString &type)
    {
        if (type == u"swap close")
            return Roll::SwapClose;
        if (type == u"swap open")
            return Roll::SwapOpen;
        return Roll::None;
    }

    static bool sameTime(const Time &a, const Time &b)
    {
        if (a.typed && b.typed)
            return a.packed == b.packed;
        return (a.typed ? dealtime::text(a.packed) : a.text) == (b.typed ? dealtime::text(b.packed) : b.text);
    }

    // The deal as numbers, where every field is written as the numbers write it back.
    template <typename Line>
    bool typed(const Line &l, const rowscan::RowFields &f, StoredDeal &d)
    {
        if (f.time.kind != Field::Span || f.ticket.kind != Field::Span || f.volume.kind != Field::Span)
            return false;
        const auto time = dealtime::parse(l.at(f.time.start), std::size_t(f.time.length));
        const auto number = ticket::parse(l.at(f.ticket.start), std::size_t(f.ticket.length));
        const auto volume = amount::parse(l.at(f.volume.start), std::size_t(f.volume.length));
        if (!time || !number || !volume || volume->negativeZero || volume->mantissa < std::numeric_limits<std::int32_t>::min()
            || volume->mantissa > std::numeric_limits<std::int32_t>::max())
            return false;
        Amount money;
        if (f.profit.kind == Field::Span) {
            const auto m = amount::parse(l.at(f.profit.start), std::size_t(f.profit.length));
            if (!m)
                return false;
            money = *m;
        } else if (f.profit.kind != Field::Zero) {
            return false;
        }
        std::optional<std::uint8_t> code;
        if (f.type.kind == Field::Null)
            code = typeword::Null;
        else if (!(code = typeword::find(l.at(f.type.start), std::size_t(f.type.length))))
            code = m_out.deals.wordCode(l.text(f.type.start, f.type.length));
        if (!code)
            return false;
        d.time = *time;
        d.ticketSlot = *number << 16;
        d.money = money.mantissa;
        d.volume = std::int32_t(volume->mantissa);
        d.type = *code;
        d.decimals = std::uint8_t(volume->decimals << 4 | money.decimals);
        d.flags = std::uint8_t((money.negativeZero ? StoredDeal::NegativeZero : 0)
                               | (f.profit.kind == Field::Zero ? StoredDeal::NoResult : 0));
        return true;
    }

    // The order of deal i within the report.
    std::int32_t orderOf(std::size_t i)
    {
        const StoredDeal &d = m_deals[i];
        if (!d.odd())
            return m_s.tickets.intern(d.ticket());
        const OddDeal &o = m_out.deals.odd[std::size_t(d.time)];
        // Its test name may be any text: settled by the collection.
        return o.shifted ? LoadedReport::kUnresolved : m_s.tickets.intern(o.texts.ticket);
    }

    template <typename Line>
    CloseMoney closeMoney(const Line &l, const rowscan::RowFields &f)
    {
        const QString line = l.all();
        return {balanceCell(line), fieldText(l, f.profit)};
    }

    static QString balanceBefore(const CloseMoney &c)
    {
        const std::optional<Decimal> profit = readDecimal(c.profit);
        const std::optional<Decimal> balance = readDecimal(c.balance);
        if (!profit || !balance)
            return QString();
        return decimalText(balance->units - profit->units, std::max(profit->decimals, balance->decimals));
    }

    ReadScratch &m_s;
    LoadedReport &m_out;
    DealStore::Deals &m_deals;
    std::vector<std::int32_t> &m_order;
    std::optional<QString> m_deposit;
    std::optional<CloseMoney> m_firstClose;
    std::optional<CloseMoney> m_pendingClose;
    Roll m_lastRoll = Roll::None;
    bool m_lastPaired = false;
    Time m_time;
    Time m_lastTime;
};

class Mt4TesterReader final : public ReportReader {
public:
    ReportFormat format() const override { return ReportFormat::Mt4Tester; }
    bool mayRead(const ReportInput &) const override { return true; }

    std::optional<LoadedReport> read(const ReportInput &input, const QString &, ReadScratch &scratch) const override
    {
        LoadedReport out;
        out.format = ReportFormat::Mt4Tester;
        Reading reading(scratch, out);
        if (const ByteTable *table = input.byteTable()) {
            const std::string_view bytes = input.tableBytes();
            // Nearly every line of a report is a deal row of a few hundred bytes.
            reading.reserve(bytes.size() / 256 + 16);
            rowscan::scanLines(bytes.data(), qsizetype(bytes.size()),
                               [&](qsizetype i, std::string_view line, const rowscan::LineMarks &marks) {
                                   if (i % kWorkStride == 0)
                                       checkWork();
                                   const ByteLine l{line, table};
                                   if (marks.volume < 0) {
                                       if (marks.alignRight >= 0)
                                           reading.otherLine(l);
                                       return;
                                   }
                                   rowscan::RowFields f;
                                   if (!rowscan::fieldsOf(line, marks, f))
                                       f = rowscan::fieldsByRules(line);
                                   if (marks.alignRight >= 0)
                                       reading.otherLine(l);
                                   reading.deal(l, f);
                               });
            reading.finish(bytes.data(), qsizetype(bytes.size()), [&](qsizetype start, qsizetype length) {
                return decodeBytes(bytes.substr(std::size_t(start), std::size_t(length)), *table);
            });
            return out;
        }
        const QStringView text = input.text();
        reading.reserve(std::size_t(text.size()) / 256 + 16);
        qsizetype index = 0;
        walkLines(text.utf16(), text.size(), [&](qsizetype start, qsizetype length) {
            if (index++ % kWorkStride == 0)
                checkWork();
            const QStringView line = text.sliced(start, length);
            const WideLine l{line};
            if (line.contains(kAmountCell))
                reading.otherLine(l);
            if (rowfields::volume(line).kind == Field::Null)
                return false;
            reading.deal(l, rowscan::RowFields{rowfields::dealTime(line), rowfields::orderNumber(line),
                                               rowfields::volume(line), rowfields::dealType(line),
                                               rowfields::profit(line)});
            return false;
        });
        reading.finish(text.utf16(), text.size(), [&](qsizetype start, qsizetype length) {
            return text.sliced(start, length).toString();
        });
        return out;
    }
};

} // namespace

const ReportReader &mt4TesterReader()
{
    static const Mt4TesterReader reader;
    return reader;
}

} // namespace qv
