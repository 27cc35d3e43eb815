#pragma once

// A deal as the readers give it and the rest of the program keeps it: numbers, not report text.
// Each field that the report wrote in the form the numbers write back (a time
// "YYYY.MM.DD HH:MM[:SS]", a ticket of plain digits, an amount "-123.45", a known type word) is
// held as a number; a deal with any other field keeps all its texts as written (OddDeal).

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace qv {

// How the replay treats a deal, by its type word.
enum class DealKind : std::uint8_t { Opening, Closing, Modify, Other };
DealKind dealKind(QStringView type);

// The seven texts of a deal: what the deal table, the CSV and the JSON show of it.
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

// "Тест № " and the test number, as the deals name their test.
QString testNameOf(int testNumber);

// A date-time "YYYY.MM.DD HH:MM" or "YYYY.MM.DD HH:MM:SS" packed so that numbers compare as
// the texts do in the deals' order: year, month, day, hour, minute and second in fields of
// their own, a time written without seconds above every second of its minute (a key goes on
// with "@" after the minute, which sorts after the ":" of the seconds).
namespace dealtime {
inline constexpr std::uint64_t kNoSeconds = 127;
inline constexpr std::size_t kMaxLength = 19;

template <typename Char>
std::optional<std::uint64_t> parse(const Char *p, std::size_t n)
{
    if (n != 16 && n != 19)
        return std::nullopt;
    constexpr char kPattern[] = "0000.00.00 00:00:00";
    unsigned digits[14];
    int d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(p[i]));
        if (kPattern[i] == '0') {
            if (c - '0' > 9u)
                return std::nullopt;
            digits[d++] = c - '0';
        } else if (c != std::uint32_t(kPattern[i])) {
            return std::nullopt;
        }
    }
    const std::uint64_t year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const auto two = [&](int k) { return std::uint64_t(digits[k] * 10 + digits[k + 1]); };
    const std::uint64_t seconds = n == 19 ? two(12) : kNoSeconds;
    return year << 35 | two(4) << 28 | two(6) << 21 | two(8) << 14 | two(10) << 7 | seconds;
}
inline unsigned year(std::uint64_t t)
{
    return unsigned(t >> 35);
}
inline unsigned month(std::uint64_t t)
{
    return unsigned(t >> 28) & 0x7F;
}
inline unsigned dayOfMonth(std::uint64_t t)
{
    return unsigned(t >> 21) & 0x7F;
}
inline bool hasSeconds(std::uint64_t t)
{
    return (t & 0x7F) != kNoSeconds;
}
// The date part alone: equal exactly where the "YYYY.MM.DD" texts are.
inline std::uint64_t date(std::uint64_t t)
{
    return t >> 21;
}
// Year and month: equal exactly where the texts up to the second point are.
inline std::uint64_t yearMonth(std::uint64_t t)
{
    return t >> 28;
}
// Writes the text, 16 or 19 characters; returns the length.
template <typename Char>
int render(std::uint64_t t, Char *out)
{
    const auto two = [&](unsigned v, Char *at) {
        at[0] = Char('0' + v / 10);
        at[1] = Char('0' + v % 10);
    };
    const unsigned y = year(t);
    out[0] = Char('0' + y / 1000);
    out[1] = Char('0' + y / 100 % 10);
    out[2] = Char('0' + y / 10 % 10);
    out[3] = Char('0' + y % 10);
    out[4] = Char('.');
    two(month(t), out + 5);
    out[7] = Char('.');
    two(dayOfMonth(t), out + 8);
    out[10] = Char(' ');
    two(unsigned(t >> 14) & 0x7F, out + 11);
    out[13] = Char(':');
    two(unsigned(t >> 7) & 0x7F, out + 14);
    if (!hasSeconds(t))
        return 16;
    out[16] = Char(':');
    two(unsigned(t) & 0x7F, out + 17);
    return 19;
}
QString text(std::uint64_t t);
} // namespace dealtime

// An amount as reports write it: an optional minus, digits without a leading zero (unless
// the one digit is 0), and an optional point with decimals; held as its digits and how many
// of them are decimals, so it writes back exactly.
struct Amount {
    std::int64_t mantissa = 0; // the digits, signed
    std::uint8_t decimals = 0; // at most kMaxDecimals
    bool negativeZero = false; // "-0.00"
    static constexpr int kMaxDigits = 18;
    static constexpr int kMaxDecimals = 15;
    static constexpr std::size_t kMaxLength = kMaxDigits + 3;

    friend bool operator==(const Amount &, const Amount &) = default;
};

namespace amount {
template <typename Char>
std::optional<Amount> parse(const Char *p, std::size_t n)
{
    std::size_t i = 0;
    const bool negative = n > 0 && p[0] == Char('-');
    i += negative;
    const std::size_t first = i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = -1;
    for (; i < n; ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(p[i]));
        if (c - '0' <= 9u) {
            if (++digits > Amount::kMaxDigits)
                return std::nullopt;
            mantissa = mantissa * 10 + (c - '0');
            decimals += decimals >= 0;
        } else if (c == '.' && decimals < 0 && i > first) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t wholeDigits = std::size_t(digits - (decimals > 0 ? decimals : 0));
    // A leading zero only as the one whole digit; a point only with decimals after it.
    if (digits == 0 || decimals == 0 || decimals > Amount::kMaxDecimals
        || (wholeDigits > 1 && p[first] == Char('0')))
        return std::nullopt;
    Amount a;
    a.mantissa = negative ? -std::int64_t(mantissa) : std::int64_t(mantissa);
    a.decimals = std::uint8_t(decimals < 0 ? 0 : decimals);
    a.negativeZero = negative && mantissa == 0;
    return a;
}
// Writes the text; returns its length (at most Amount::kMaxLength).
template <typename Char>
int render(const Amount &a, Char *out)
{
    Char buffer[Amount::kMaxLength];
    Char *end = buffer + Amount::kMaxLength;
    Char *p = end;
    std::uint64_t m = a.mantissa < 0 ? std::uint64_t(0) - std::uint64_t(a.mantissa) : std::uint64_t(a.mantissa);
    for (int d = 0; d < a.decimals; ++d) {
        *--p = Char('0' + m % 10);
        m /= 10;
    }
    if (a.decimals > 0)
        *--p = Char('.');
    do {
        *--p = Char('0' + m % 10);
        m /= 10;
    } while (m);
    if (a.mantissa < 0 || a.negativeZero)
        *--p = Char('-');
    const int n = int(end - p);
    for (int k = 0; k < n; ++k)
        out[k] = p[k];
    return n;
}
QString text(const Amount &a);
// The value as the replay reads the text: the digits divided by a power of ten, rounded once.
long double value(const Amount &a);
} // namespace amount

// A ticket of plain decimal digits without a leading zero (or the one digit 0), below 2^48.
namespace ticket {
inline constexpr std::uint64_t kLimit = std::uint64_t(1) << 48;
template <typename Char>
std::optional<std::uint64_t> parse(const Char *p, std::size_t n)
{
    if (n == 0 || n > 15 || (n > 1 && p[0] == Char('0')))
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(p[i]));
        if (c - '0' > 9u)
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v >= kLimit)
        return std::nullopt;
    return v;
}
int digits(std::uint64_t v);
template <typename Char>
int render(std::uint64_t v, Char *out)
{
    const int n = digits(v);
    for (int k = n - 1; k >= 0; --k) {
        out[k] = Char('0' + v % 10);
        v /= 10;
    }
    return n;
}
} // namespace ticket

// The type words the reports write, by code; the words of a report beyond them get codes of
// their own from kFirstOwnWord on (DealStore::words).
namespace typeword {
enum Code : std::uint8_t {
    Empty,
    Buy,
    Sell,
    Close,
    TakeProfit, // "t/p"
    StopLoss,   // "s/l"
    CloseAtStop,
    Modify,
    Delete,
    BuyLimit,
    SellLimit,
    BuyStop,
    SellStop,
    SwapClose,
    SwapOpen,
    Balance,
    Null, // "NULL": the row has no type cell
    BuyIn,
    BuyOut,
    BuyInOut,
    BuyOutBy,
    SellIn,
    SellOut,
    SellInOut,
    SellOutBy,
    BuiltIn
};
inline constexpr std::uint8_t kFirstOwnWord = BuiltIn;
inline constexpr int kOwnWords = 256 - kFirstOwnWord;
// The built-in word of a code below BuiltIn.
QStringView text(std::uint8_t code);
// The code of a built-in word, or nothing (char: ASCII bytes).
template <typename Char>
std::optional<std::uint8_t> find(const Char *p, std::size_t n);
extern template std::optional<std::uint8_t> find(const char *, std::size_t);
extern template std::optional<std::uint8_t> find(const char16_t *, std::size_t);
DealKind kindOf(std::uint8_t code);
} // namespace typeword

// One deal, 32 bytes: a million of them are kept for a run, and as many again by the reports.
struct StoredDeal {
    enum Flag : std::uint8_t {
        Odd = 1,          // its texts are kept apart: time holds the index of its OddDeal
        NegativeZero = 2, // the money is written "-0…"
        Rider = 4,        // the next deal of its report rides on it (a rollover's "swap open")
        KeepsOpen = 8,    // a close of part of a position: the order stays open
        Pieces = 16,      // a close of several positions at once (DealStore::pieces)
        NoResult = 32,    // a row without a result cell: its money is the rules' "0", unscaled
    };
    std::uint64_t time;       // dealtime, or the OddDeal's index
    std::uint64_t ticketSlot; // ticket << 16 | test slot
    std::int64_t money;       // the amount's mantissa
    std::int32_t volume;      // the amount's mantissa
    std::uint8_t type;        // typeword code
    std::uint8_t decimals;    // of the volume << 4 | of the money
    std::uint8_t flags;
    DealKind kind;

    std::uint64_t ticket() const { return ticketSlot >> 16; }
    int slot() const { return int(ticketSlot & 0xFFFF); }
    bool odd() const { return flags & Odd; }
    Amount moneyAmount() const
    {
        return Amount{money, std::uint8_t(decimals & 0xF), bool(flags & NegativeZero)};
    }
    Amount volumeAmount() const { return Amount{volume, std::uint8_t(decimals >> 4), false}; }
};
static_assert(sizeof(StoredDeal) == 32);

// A deal with a field the numbers cannot write back: every text as the report wrote it.
struct OddDeal {
    DealTexts texts;
    // The ticket its place in the order is decided by, when not the shown one (a MetaTrader 5
    // deal's number padded to 20 digits).
    QString sortTicket;
    // The test name is the deal's own (a row whose fields shifted), not its slot's.
    bool ownName = false;
    // A row whose fields hold "@": texts holds the row's five fields as they stand (time,
    // ticket, volume, type, profit; the test name empty). Joined with the test's name and
    // split again at every "@", as the deal line was, they shift: see shiftedTexts().
    bool shifted = false;
};

// The texts of a shifted row once its test is known.
DealTexts shiftedTexts(const DealTexts &fields, const QString &testName);

// Whether a text is a whole "YYYY.MM.DD HH:MM" (MetaTrader 4 writes no seconds).
bool isMinuteTime(QStringView t);

// The text before the first blank; empty without one or with one at the start.
QString datePart(const QString &dateTime);

// The day of a packed time as a number below 65535 where its year is from 1900 to 2075, its
// month from 1 to 12 and its day from 1 to 31, else kNoDay. Two such numbers are equal exactly
// where the dates are, and their quotients by kDaysOfMonthNumber exactly where the months are.
inline constexpr std::int32_t kNoDay = -1;
inline constexpr std::int32_t kDaysOfMonthNumber = 31;
std::int32_t dayNumberOf(std::uint64_t time);

// Pieces of text between delimiters; at most limit pieces when limit > 0 (the remainder
// after the limit-th delimiter is dropped); empty for an empty text or a negative limit.
QStringList splitText(QStringView delimiter, QStringView text, int limit);
// The six fields joined by "@": date-time, ticket, test name, volume, type, profit.
QString joinDealLine(const QString &time, const QString &ticket, const QString &testName, const QString &volume,
                     const QString &type, const QString &profit);
// Splits a deal line back into its texts; day is the date part of time.
DealTexts dealFromLine(QStringView dealLine);

} // namespace qv
