#pragma once

#include "base/indexiterator.h"
#include "reports/reporttext.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qv {

// How the replay treats a deal, by its type word.
enum class DealKind : std::uint8_t { Opening, Closing, Modify, Other };
DealKind dealKind(QStringView type);
DealKind dealKind(TextRef type);

// The seven texts of a deal, owned: what a deal line splits into.
struct DealTexts {
    QString time;
    QString ticket;
    QString testName;
    QString volume;
    QString type;
    QString profit;
    QString day;

    friend bool operator==(const DealTexts &, const DealTexts &) = default;
};

class DealRecords;

// One deal of a DealRecords: its fields are read from the report text it came from, and a
// text is made only when asked for.
class Deal {
public:
    enum Field : std::uint8_t { Time, Ticket, TestName, Volume, Type, Profit, Day, FieldCount };

    Deal(const DealRecords *records, std::size_t index) : m_records(records), m_index(index) {}

    TextRef field(Field f) const;
    QString time() const { return field(Time).toString(); }
    QString ticket() const { return field(Ticket).toString(); }
    QString testName() const { return field(TestName).toString(); }
    QString volume() const { return field(Volume).toString(); }
    QString type() const { return field(Type).toString(); }
    QString profit() const { return field(Profit).toString(); }
    QString day() const { return field(Day).toString(); }
    DealTexts texts() const;
    // Slot of the report the deal came from.
    std::int32_t test() const;

    friend bool operator==(const Deal &a, const Deal &b) { return a.texts() == b.texts(); }

private:
    const DealRecords *m_records;
    std::size_t m_index;
};

// Deals as references into the report texts they came from. The texts are shared, so the
// deals stay valid whatever becomes of the test set. Copies share the records.
class DealRecords {
public:
    // A field: characters from an offset of the deal's line, or a text of its own.
    struct FieldRef {
        std::uint32_t start;
        std::uint32_t length;
    };
    static constexpr std::uint32_t kNullField = 0xFFFFFFFFu; // "NULL"
    static constexpr std::uint32_t kZeroField = 0xFFFFFFFEu; // "0"
    static constexpr std::uint32_t kTestName = 0xFFFFFFFDu;  // the test name of the source
    static constexpr std::uint32_t kDayOfTime = 0xFFFFFFFCu; // the time's text before a blank
    static constexpr std::uint32_t kLongestField = 0xFFFFFFF0u;

    // Trivial on purpose: a million of them are made without being cleared first.
    struct Record {
        std::uint64_t line;   // where the deal's line starts in its source
        std::uint32_t source; // index of the source
        std::int32_t test;    // slot of the report
        std::array<FieldRef, Deal::FieldCount> fields;
    };
    struct Source {
        ReportText report; // a report's text, or when owned
        QString text;      // a text of deals whose fields are not spans of a line
        QString testName;
        bool owned = false;
        TextRef slice(qsizetype start, qsizetype length) const
        {
            return owned ? TextRef(QStringView(text).sliced(start, length)) : report.slice(start, length);
        }
    };

    // Where records live: a new storage is not written before its records are, so a phase that
    // fills it touches each page once. Small pages on purpose: a large page the system has not
    // backed yet costs far more to hand out than the faults it saves.
    template <class T>
    struct UninitialisedAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = UninitialisedAllocator<U>;
        };
        UninitialisedAllocator() = default;
        template <class U>
        UninitialisedAllocator(const UninitialisedAllocator<U> &)
        {
        }
        template <class U>
        void construct(U *p)
        {
            ::new (static_cast<void *>(p)) U;
        }
        template <class U, class... Args>
        void construct(U *p, Args &&...args)
        {
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
        }
    };
    using Storage = std::vector<Record, UninitialisedAllocator<Record>>;

    DealRecords() = default;
    // n deals with every text empty.
    explicit DealRecords(std::size_t n);
    DealRecords(std::initializer_list<DealTexts> deals);
    DealRecords(std::shared_ptr<Storage> storage, std::shared_ptr<const std::vector<Source>> sources,
                std::vector<std::uint32_t> index);

    // What the reading found of each stored record, where it could, so that the steps after
    // the replay read no text for it: its day as a number (dayNumber(), kNoDayColumn for
    // none), and its money where it reads as a plain decimal, as a single (what those steps
    // keep of it; NaN for none).
    struct Columns {
        std::vector<std::uint16_t> day;
        std::vector<float> profit;
    };
    static constexpr std::int32_t kNoDay = -1;
    static constexpr std::uint16_t kNoDayColumn = 0xFFFF;
    // Shared by every subset made later.
    void setColumns(std::shared_ptr<const Columns> columns) { m_columns = std::move(columns); }
    bool hasColumns() const { return m_columns != nullptr; }
    // Deal i's day as a number, kNoDay where none was found (the text tells then).
    std::int32_t dayNumber(std::size_t i) const
    {
        if (!m_columns)
            return kNoDay;
        const std::uint16_t day = m_columns->day[m_index[i]];
        return day == kNoDayColumn ? kNoDay : day;
    }
    // Whether deals a and b fall in one period of `days` day numbers (1 for a day,
    // kDaysOfMonthNumber for a month) by their numbers; nothing where either has none.
    std::optional<bool> samePeriodByNumber(std::size_t a, std::size_t b, std::int32_t days) const
    {
        const std::int32_t x = dayNumber(a);
        const std::int32_t y = dayNumber(b);
        if (x == kNoDay || y == kNoDay)
            return std::nullopt;
        return x / days == y / days;
    }
    // Deal i's money as a single where it read as a plain decimal; false where it did not.
    bool readProfit(std::size_t i, float &value) const
    {
        if (!m_columns)
            return false;
        value = m_columns->profit[m_index[i]];
        return !std::isnan(value);
    }

    std::size_t size() const { return m_index.size(); }
    bool empty() const { return m_index.empty(); }
    Deal operator[](std::size_t i) const { return Deal(this, i); }
    Deal at(std::size_t i) const { return Deal(this, i); }
    const Record &record(std::size_t i) const { return (*m_storage)[m_index[i]]; }
    TextRef field(std::size_t i, Deal::Field f) const { return storedField(m_index[i], f); }
    // A field of the record stored at that place, whatever the deals are.
    TextRef storedField(std::size_t record, Deal::Field f) const;
    // Several fields of deal i, its record looked up once: out[k] is field which[k].
    void fields(std::size_t i, std::span<const Deal::Field> which, TextRef *out) const;
    // What a loop reads of each deal: its time and money, its whole row as shown, or what a
    // balance point's label shows.
    enum class Reads { TimeAndMoney, Row, Label };
    // For loops that read deals one after another out of their storage's order: asks for the
    // record of the deal a few places ahead, and for the texts of a nearer one.
    void prefetchAhead(std::size_t i, Reads reads = Reads::TimeAndMoney) const;
    // The same for a loop whose row r reads deal positions[r].
    void prefetchAhead(std::size_t row, std::span<const std::uint32_t> positions,
                       Reads reads = Reads::TimeAndMoney) const;

    // Appends a deal of its own texts.
    void push_back(const DealTexts &deal);
    // The same records as deals in the given positions of this one, in that order.
    DealRecords subset(std::vector<std::uint32_t> positions) const;

    using const_iterator = IndexIterator<DealRecords, Deal, std::random_access_iterator_tag>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const DealRecords &a, const DealRecords &b);

    static constexpr std::uint32_t kOwnSource = 0xFFFFFFFFu; // the texts pushed back here

private:
    Storage &ownStorage();
    // Where a record's line starts: its bytes and their code page, or its UTF-16.
    struct LineStart {
        const char *bytes = nullptr;
        const ByteTable *table = nullptr;
        const char16_t *wide = nullptr;
    };
    LineStart lineOf(const Record &r) const;
    // Asks the memory for a record: deals read out of their storage's order lie far apart.
    static void prefetchRecordLines(const Record &r);
    // The texts a loop reads of deal i; its record should be at hand by then.
    void prefetchTexts(std::size_t i, Reads reads) const;

    // Never changed while shared.
    std::shared_ptr<Storage> m_storage;
    std::shared_ptr<const std::vector<Source>> m_sources;
    std::shared_ptr<const Columns> m_columns;
    std::vector<std::uint32_t> m_index; // position -> record
    QString m_own;
};

// Pieces of text between delimiters; at most limit pieces when limit > 0 (the remainder
// after the limit-th delimiter is dropped); empty for an empty text or a negative limit.
QStringList splitText(QStringView delimiter, QStringView text, int limit);

// "Тест № " and the test number, as deal lines carry it.
QString testNameOf(int testNumber);

// The six fields joined by "@": date-time, ticket, test name, volume, type, profit.
QString joinDealLine(const QString &time, const QString &ticket, const QString &testName, const QString &volume,
                     const QString &type, const QString &profit);
// The deal line of a report line, built from its row fields.
QString makeDealLine(QStringView reportLine, int testNumber);

// Splits a deal line back into its record; day is the date part of time.
DealTexts dealFromLine(QStringView dealLine);

// The text before the first blank; empty without one.
QString datePart(const QString &dateTime);
// The same as a length: 0 without a blank or with one at the start.
qsizetype datePartLength(TextRef dateTime);
// The date part as a number below 65535 where it is written "YYYY.MM.DD" with a year from
// 1900 to 2075, a month from 1 to 12 and a day from 1 to 31, else DealRecords::kNoDay. Two such
// numbers are equal exactly where the date parts are, and their quotients by 31 exactly where
// the parts up to the second point are.
std::int32_t dayNumber(TextRef dateTime);
inline constexpr std::int32_t kDaysOfMonthNumber = 31;

// " " and the date up to its second point.
QString monthKey(QStringView date);

using SharedDeals = std::shared_ptr<const DealRecords>;

} // namespace qv
