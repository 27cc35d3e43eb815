#include "deals/deal.h"

#include "reports/reportfields.h"

namespace qv {

DealKind dealKind(QStringView type)
{
    if (type == u"sell" || type == u"buy")
        return DealKind::Opening;
    if (type == u"close" || type == u"t/p" || type == u"s/l" || type == u"close at stop")
        return DealKind::Closing;
    if (type == u"modify")
        return DealKind::Modify;
    return DealKind::Other;
}

DealKind dealKind(TextRef type)
{
    // Every type word that means something is short ASCII.
    if (type.size() > 13)
        return DealKind::Other;
    return type.withView([](QStringView t) { return dealKind(t); });
}

TextRef Deal::field(Field f) const
{
    return m_records->field(m_index, f);
}

DealTexts Deal::texts() const
{
    return {time(), ticket(), testName(), volume(), type(), profit(), day()};
}

std::int32_t Deal::test() const
{
    return m_records->record(m_index).test;
}

DealRecords::DealRecords(std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        push_back(DealTexts{});
}

DealRecords::DealRecords(std::initializer_list<DealTexts> deals)
{
    for (const DealTexts &d : deals)
        push_back(d);
}

DealRecords::DealRecords(std::shared_ptr<Storage> storage, std::shared_ptr<const std::vector<Source>> sources,
                         std::vector<std::uint32_t> index)
    : m_storage(std::move(storage)), m_sources(std::move(sources)), m_index(std::move(index))
{
}

TextRef DealRecords::storedField(std::size_t record, Deal::Field f) const
{
    static constexpr QStringView null = kNull;
    static constexpr QStringView zero = u"0";
    const Record &r = (*m_storage)[record];
    const FieldRef ref = r.fields[f];
    const bool own = r.source == kOwnSource;
    switch (ref.length) {
    case kNullField:
        return TextRef(null);
    case kZeroField:
        return TextRef(zero);
    case kTestName:
        return TextRef(QStringView((*m_sources)[r.source].testName));
    case kDayOfTime: {
        const TextRef time = storedField(record, Deal::Time);
        return time.first(datePartLength(time));
    }
    default:
        break;
    }
    const qsizetype start = qsizetype(r.line) + ref.start;
    if (own)
        return TextRef(QStringView(m_own).sliced(start, ref.length));
    return (*m_sources)[r.source].slice(start, ref.length);
}

void DealRecords::fields(std::size_t i, std::span<const Deal::Field> which, TextRef *out) const
{
    const std::size_t stored = m_index[i];
    const Record &r = (*m_storage)[stored];
    // The line's characters, found once for every field.
    const LineStart line = lineOf(r);
    for (std::size_t k = 0; k < which.size(); ++k) {
        const FieldRef ref = r.fields[which[k]];
        if (ref.length > kLongestField)
            out[k] = storedField(stored, which[k]);
        else if (line.table)
            out[k] = TextRef(std::string_view(line.bytes + ref.start, ref.length), line.table);
        else
            out[k] = TextRef(QStringView(line.wide + ref.start, qsizetype(ref.length)));
    }
}

DealRecords::LineStart DealRecords::lineOf(const Record &r) const
{
    if (r.source == kOwnSource)
        return {nullptr, nullptr, QStringView(m_own).utf16() + r.line};
    const TextRef line = (*m_sources)[r.source].slice(qsizetype(r.line), 0);
    if (line.isBytes())
        return {line.bytes().data(), line.byteTable(), nullptr};
    return {nullptr, nullptr, line.utf16().utf16()};
}

namespace {

// How far ahead a loop over deals asks for records, and for their texts once the records are in.
constexpr std::size_t kRecordsAhead = 16;
constexpr std::size_t kTextsAhead = 8;

// A prefetch the compiler keeps: GCC 12 left the __builtin_prefetch calls of prefetchTexts
// out of its output, the function's body an empty return. The address goes in a register,
// nothing is read through it.
inline void prefetch(const char *at)
{
#if defined(__GNUC__) && defined(__SSE__)
    asm volatile("prefetcht0 (%0)" : : "r"(at));
#else
    __builtin_prefetch(at);
#endif
}

} // namespace

// A record is longer than a cache line, so it lies on two.
void DealRecords::prefetchRecordLines(const Record &r)
{
    const char *at = reinterpret_cast<const char *>(&r);
    prefetch(at);
    prefetch(at + sizeof(Record) - 1);
}

void DealRecords::prefetchTexts(std::size_t i, Reads reads) const
{
    const Record &r = record(i);
    // Where the line starts, and how many bytes its characters take as a shift.
    const LineStart start = lineOf(r);
    const char *line = start.table ? start.bytes : reinterpret_cast<const char *>(start.wide);
    const unsigned shift = start.table ? 0 : 1;
    const auto ask = [&](Deal::Field f) {
        const FieldRef ref = r.fields[f];
        if (ref.length <= kLongestField) // else no text of the deal's own
            prefetch(line + (std::size_t(ref.start) << shift));
    };
    ask(Deal::Time);
    // A label's ticket lies just after its time; a row's other shown texts lie between its
    // time and its money, too far from both on a long line.
    if (reads == Reads::Label) {
        ask(Deal::Ticket);
        return;
    }
    if (reads == Reads::Row)
        ask(Deal::Volume);
    ask(Deal::Profit);
}

void DealRecords::prefetchAhead(std::size_t i, Reads reads) const
{
    if (i + kRecordsAhead < size())
        prefetchRecordLines(record(i + kRecordsAhead));
    if (i + kTextsAhead < size())
        prefetchTexts(i + kTextsAhead, reads);
}

void DealRecords::prefetchAhead(std::size_t row, std::span<const std::uint32_t> positions, Reads reads) const
{
    if (row + kRecordsAhead < positions.size())
        prefetchRecordLines(record(positions[row + kRecordsAhead]));
    if (row + kTextsAhead < positions.size())
        prefetchTexts(positions[row + kTextsAhead], reads);
}

DealRecords::Storage &DealRecords::ownStorage()
{
    if (!m_storage)
        m_storage = std::make_shared<Storage>();
    else if (m_storage.use_count() > 1)
        m_storage = std::make_shared<Storage>(*m_storage);
    return *m_storage;
}

void DealRecords::push_back(const DealTexts &deal)
{
    Storage &storage = ownStorage();
    // The columns know only the records read: the texts tell from now on.
    m_columns.reset();
    Record r{};
    r.line = std::uint64_t(m_own.size());
    r.source = kOwnSource;
    r.test = 0;
    const QString *texts[] = {&deal.time, &deal.ticket, &deal.testName, &deal.volume,
                              &deal.type, &deal.profit, &deal.day};
    std::uint32_t at = 0;
    for (int f = 0; f < Deal::FieldCount; ++f) {
        r.fields[std::size_t(f)] = {at, std::uint32_t(texts[f]->size())};
        m_own += *texts[f];
        at += std::uint32_t(texts[f]->size());
    }
    m_index.push_back(std::uint32_t(storage.size()));
    storage.push_back(r);
}

DealRecords DealRecords::subset(std::vector<std::uint32_t> positions) const
{
    DealRecords out;
    out.m_storage = m_storage;
    out.m_sources = m_sources;
    out.m_columns = m_columns;
    out.m_own = m_own;
    for (std::uint32_t &p : positions)
        p = m_index[p];
    out.m_index = std::move(positions);
    return out;
}

bool operator==(const DealRecords &a, const DealRecords &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int f = 0; f < Deal::FieldCount; ++f)
            if (!(a.field(i, Deal::Field(f)) == b.field(i, Deal::Field(f))))
                return false;
    return true;
}

QStringList splitText(QStringView delimiter, QStringView text, int limit)
{
    QStringList pieces;
    if (text.isEmpty() || limit < 0)
        return pieces;
    if (delimiter.isEmpty()) {
        pieces.append(text.toString());
        return pieces;
    }
    const qsizetype d = delimiter.size();
    qsizetype start = 0;
    qsizetype i = text.indexOf(delimiter, start);
    while (i >= 0) {
        pieces.append(text.sliced(start, i - start).toString());
        if (pieces.size() == limit)
            return pieces;
        start = i + d;
        i = text.indexOf(delimiter, start);
    }
    pieces.append(text.sliced(start).toString());
    return pieces;
}

QString testNameOf(int testNumber)
{
    return QStringLiteral("Тест № ") + QString::number(testNumber);
}

QString joinDealLine(const QString &time, const QString &ticket, const QString &testName, const QString &volume,
                     const QString &type, const QString &profit)
{
    const QChar at(u'@');
    return time + at + ticket + at + testName + at + volume + at + type + at + profit;
}

QString makeDealLine(QStringView reportLine, int testNumber)
{
    return joinDealLine(extractDealTime(reportLine), extractOrderNumber(reportLine), testNameOf(testNumber),
                        extractVolume(reportLine), extractDealType(reportLine), extractProfit(reportLine));
}

QString datePart(const QString &dateTime)
{
    const qsizetype blank = dateTime.indexOf(u' ');
    return blank <= 0 ? QString() : dateTime.left(blank);
}

qsizetype datePartLength(TextRef dateTime)
{
    const qsizetype blank = dateTime.indexOf(u' ');
    return blank <= 0 ? 0 : blank;
}

std::int32_t dayNumber(TextRef dateTime)
{
    static constexpr QStringView pattern = u"0000.00.00 ";
    if (dateTime.size() < pattern.size())
        return DealRecords::kNoDay;
    std::int32_t digits[8];
    int d = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = dateTime[i];
        if (pattern[i] != u'0') {
            if (c != pattern[i].unicode())
                return DealRecords::kNoDay;
        } else if (c >= u'0' && c <= u'9') {
            digits[d++] = c - u'0';
        } else {
            return DealRecords::kNoDay;
        }
    }
    const std::int32_t year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const std::int32_t month = digits[4] * 10 + digits[5];
    const std::int32_t day = digits[6] * 10 + digits[7];
    if (year < 1900 || year > 2075 || month < 1 || month > 12 || day < 1 || day > kDaysOfMonthNumber)
        return DealRecords::kNoDay;
    return ((year - 1900) * 12 + month - 1) * kDaysOfMonthNumber + day - 1;
}

DealTexts dealFromLine(QStringView dealLine)
{
    const QStringList f = splitText(u"@", dealLine, 0);
    const auto piece = [&](qsizetype k) { return k < f.size() ? f[k] : QString(); };
    DealTexts r{piece(0), piece(1), piece(2), piece(3), piece(4), piece(5), QString()};
    r.day = datePart(r.time);
    return r;
}

QString monthKey(QStringView date)
{
    QString key(1, u' ');
    int points = 0;
    for (const QChar c : date) {
        if (c == u'.' && ++points == 2)
            break;
        key += c;
    }
    return key;
}

} // namespace qv
