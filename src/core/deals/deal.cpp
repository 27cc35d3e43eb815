/*
 * Turns deal fields from packed numbers back into text, classifies type words, and joins and
 * splits deal lines. The text functions wrap the header's render templates, which write into a
 * fixed buffer. The type words sit in one table indexed by typeword code, so looking up a word and
 * writing it back rely on the same order. A deal line is built by joinDealLine() and taken apart
 * by dealFromLine() through splitText(); shiftedTexts() runs a row through both.
 */
#include "deals/deal.h"

#include "base/numconv.h"

#include <QStringList>
#include <string_view>

namespace qv {

// Compares whole words, case included, so "buy limit" and "buy in" end up as Other.
// typeword::kindOf() makes the same choice from codes; the two must stay in step.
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

// The number must stay last: the deal collection gets the prefix by chopping the single digit off
// testNameOf(0).
QString testNameOf(int testNumber)
{
    return QStringLiteral("Тест № ") + QString::number(testNumber);
}

QString dealtime::text(std::uint64_t t)
{
    char16_t buffer[kMaxLength];
    const int n = render(t, buffer);
    // render() writes no terminator, so the length has to be passed along.
    return QString(reinterpret_cast<const QChar *>(buffer), n);
}

QString amount::text(const Amount &a)
{
    char16_t buffer[Amount::kMaxLength];
    const int n = render(a, buffer);
    return QString(reinterpret_cast<const QChar *>(buffer), n);
}

long double amount::value(const Amount &a)
{
    // As the reading of a plain decimal divides its digits: one rounding.
    long double v = (long double)a.mantissa;
    // For "-123.45" the mantissa -12345 is divided by 100.
    if (a.decimals > 0)
        v /= exactPowerOfTen(a.decimals);
    // An integer mantissa cannot hold a minus on zero, so the flag brings it back.
    return a.negativeZero ? -0.0L : v;
}

int ticket::digits(std::uint64_t v)
{
    static constexpr std::uint64_t kPowers[] = {1,
                                                10,
                                                100,
                                                1000,
                                                10000,
                                                100000,
                                                1000000,
                                                10000000,
                                                100000000,
                                                1000000000,
                                                10000000000,
                                                100000000000,
                                                1000000000000,
                                                10000000000000,
                                                100000000000000,
                                                1000000000000000,
                                                10000000000000000,
                                                100000000000000000,
                                                1000000000000000000,
                                                10000000000000000000u};
    // The bits give the digits to within one: log10(2) is about 1233 / 4096.
    const int bits = 64 - __builtin_clzll(v | 1);
    // For 999 and 1000 alike, 10 bits give 12330 >> 12 = 3; comparing with kPowers[3] = 1000 then
    // settles on 3 and 4 digits. The v | 1 keeps zero away from __builtin_clzll, where it is
    // undefined, and makes it one digit. 64 bits give 19, the last index.
    const int guess = (bits * 1233) >> 12;
    return guess + ((v | 1) >= kPowers[guess] ? 1 : 0);
}

namespace {

// Must follow the order of typeword::Code; the assertion below compares only the counts.
constexpr std::u16string_view kWords[] = {
    u"",          u"buy",        u"sell",       u"close",       u"t/p",         u"s/l",     u"close at stop",
    u"modify",    u"delete",     u"buy limit",  u"sell limit",  u"buy stop",    u"sell stop", u"swap close",
    u"swap open", u"balance",    u"NULL",       u"buy in",      u"buy out",     u"buy in out", u"buy out by",
    u"sell in",   u"sell out",   u"sell in out", u"sell out by",
};
static_assert(std::size(kWords) == typeword::BuiltIn);

} // namespace

// The view points into the static table, so it stays valid. Codes from kFirstOwnWord on lie past
// the table's end.
QStringView typeword::text(std::uint8_t code)
{
    const std::u16string_view w = kWords[code];
    return QStringView(w.data(), qsizetype(w.size()));
}

// An empty input matches the first entry and gives Empty, not nothing.
template <typename Char>
std::optional<std::uint8_t> typeword::find(const Char *p, std::size_t n)
{
    // Every built-in word is short ASCII; the first letter narrows the search.
    if (n > 13)
        return std::nullopt;
    for (std::uint8_t code = 0; code < BuiltIn; ++code) {
        const std::u16string_view w = kWords[code];
        if (w.size() != n)
            continue;
        std::size_t i = 0;
        while (i < n && char16_t(static_cast<std::make_unsigned_t<Char>>(p[i])) == w[i])
            ++i;
        if (i == n)
            return code;
    }
    return std::nullopt;
}
// The header declares these two extern, so the definitions have to be instantiated here.
template std::optional<std::uint8_t> typeword::find(const char *, std::size_t);
template std::optional<std::uint8_t> typeword::find(const char16_t *, std::size_t);

DealKind typeword::kindOf(std::uint8_t code)
{
    switch (code) {
    case Buy:
    case Sell:
        return DealKind::Opening;
    case Close:
    case TakeProfit:
    case StopLoss:
    case CloseAtStop:
        return DealKind::Closing;
    case Modify:
        return DealKind::Modify;
    default:
        return DealKind::Other;
    }
}

// Checks the shape only: "2024.99.99 99:99" passes, while a time with seconds fails by its length.
bool isMinuteTime(QStringView t)
{
    static constexpr QStringView pattern = u"0000.00.00 00:00";
    if (t.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (pattern[i] == u'0' ? (c < u'0' || c > u'9') : c != pattern[i].unicode())
            return false;
    }
    return true;
}

QString datePart(const QString &dateTime)
{
    const qsizetype blank = dateTime.indexOf(u' ');
    return blank <= 0 ? QString() : dateTime.left(blank);
}

// With ticket "7@8" the ticket becomes "7", the test name "8" and the volume the real test name;
// the profit falls off the end.
DealTexts shiftedTexts(const DealTexts &f, const QString &testName)
{
    return dealFromLine(joinDealLine(f.time, f.ticket, testName, f.volume, f.type, f.profit));
}

namespace {

std::int32_t dayNumberOf(unsigned year, unsigned month, unsigned day)
{
    if (year < 1900 || year > 2075 || month < 1 || month > 12 || day < 1 || day > unsigned(kDaysOfMonthNumber))
        return kNoDay;
    // Each month takes 31 numbers whatever its length, so dividing by 31 gives the month. The
    // last, 2075.12.31, is 2111 * 31 + 30 = 65471.
    return std::int32_t(((year - 1900) * 12 + month - 1) * unsigned(kDaysOfMonthNumber) + day - 1);
}

} // namespace

std::int32_t dayNumberOf(std::uint64_t time)
{
    return dayNumberOf(dealtime::year(time), dealtime::month(time), dealtime::dayOfMonth(time));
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
        // Limit 0 never matches here, as a piece was just added, so it means no limit.
        if (pieces.size() == limit)
            return pieces;
        start = i + d;
        i = text.indexOf(delimiter, start);
    }
    // A text ending in the delimiter yields a last empty piece.
    pieces.append(text.sliced(start).toString());
    return pieces;
}

QString joinDealLine(const QString &time, const QString &ticket, const QString &testName, const QString &volume,
                     const QString &type, const QString &profit)
{
    const QChar at(u'@');
    return time + at + ticket + at + testName + at + volume + at + type + at + profit;
}

// Missing pieces become empty texts and those after the sixth are ignored.
DealTexts dealFromLine(QStringView dealLine)
{
    const QStringList f = splitText(u"@", dealLine, 0);
    const auto piece = [&](qsizetype k) { return k < f.size() ? f[k] : QString(); };
    DealTexts r{piece(0), piece(1), piece(2), piece(3), piece(4), piece(5), QString()};
    r.day = datePart(r.time);
    return r;
}

} // namespace qv
