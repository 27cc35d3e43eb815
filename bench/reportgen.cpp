// Writes synthetic strategy-tester reports in the terminal's Russian layout, for examples,
// fixtures and benchmarks. Deterministic for a seed: integer arithmetic only.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ------------------------------------------------------------------------- options

enum class Encoding { Cp1251, Utf8Bom, Utf16Le };

// One way of trading: how often orders come, how long they stay open and how far their stops and
// targets lie. Distances count in the last decimal of the symbol's price, so 25 points at four
// digits are 0.0025.
struct Style {
    const char *name;
    int meanGap;      // minutes between order placements
    int meanDuration; // minutes an order stays open
    int slMin, slMax; // stop distance in points
    int tpMin, tpMax;
    // Chance that an opened order gets one to three "modify" rows.
    int modifyPercent;
    // Chance that the close falls in the same minute as the opening, or as the last modify if
    // there was one.
    int sameMinutePercent;
};

// Options takes entry 1, "trend", as its default, so a change of the order here changes the
// default style.
const Style styles[] = {
    {"scalper", 45, 20, 10, 30, 5, 25, 5, 20},
    {"trend", 240, 600, 25, 80, 40, 160, 25, 5},
    {"swing", 1440, 4000, 60, 200, 100, 400, 35, 3},
};

// The settings for all reports of one call. The values here stand when an option is not given;
// outDir, reports and deals have no usable default, and parseOptions() insists on them.
struct Options {
    QString outDir;
    int reports = 0;
    int deals = 0;
    std::uint64_t seed = 1;
    int startYear = 2018, startMonth = 1, startDay = 2;
    // 10000.00 in cents. Money is kept in whole cents throughout, so the same seed gives the same
    // bytes on any machine.
    std::int64_t depositCents = 1000000;
    std::int64_t maxVolume = 5000; // hundredths of a lot
    Encoding encoding = Encoding::Cp1251;
    // Points into the constant table above, which lives as long as the program, so copies of
    // Options may share it.
    const Style *style = &styles[1];
    QString symbol; // empty: one per report from the seed
    QString expert; // empty: one per report from the seed
    QString prefix = QStringLiteral("report_");
    QString name; // the file name when a single report is written
    // A MetaTrader 5 report: UTF-16 LE unless --encoding says utf8bom, or cp1251 for UTF-8
    // without a mark (as re-saved by hand).
    bool mt5 = false;
    // Tells a chosen cp1251 from the default one. Mt5Writer needs the difference, since without a
    // choice it writes UTF-16.
    bool encodingGiven = false;
};

void usage(std::FILE *to)
{
    std::fputs("usage: quorvane-reportgen --out DIR --reports N --deals M [--seed S]\n"
               "         [--start YYYY.MM.DD] [--deposit 10000.00] [--encoding cp1251|utf8bom|utf16le]\n"
               "         [--style scalper|trend|swing] [--max-volume 50.00] [--symbol EURUSD]\n"
               "         [--expert NAME] [--prefix report_] [--name FILE.htm] [--format mt4|mt5]\n"
               "Writes N reports DIR/<prefix>0001.htm ... of about M deal rows each;\n"
               "--name names the file when N is 1.\n",
               to);
}

// Does not return, so the option checks can call it without an else branch. The exit code 2 marks
// a wrong call; 1 is used when writing fails.
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "quorvane-reportgen: %s\n", message.c_str());
    usage(stderr);
    std::exit(2);
}

// "10000.00", "250", "0.5" -> hundredths
bool parseHundredths(const std::string &text, std::int64_t &out)
{
    std::int64_t whole = 0;
    std::size_t i = 0;
    if (text.empty())
        return false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Keeps whole small enough that the next digit and the final factor of 100 stay far inside
        // 64 bits.
        if (whole > 1'000'000'000'000)
            return false;
    }
    int frac = 0, fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        // Stops after two decimals. A third digit is left unread, and the check for the end of the
        // text then refuses "1.234".
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && fracDigits < 2; ++i, ++fracDigits)
            frac = frac * 10 + (text[i] - '0');
    }
    if (i != text.size() || (i == 0))
        return false;
    // A single decimal means tenths: "0.5" has read 5 and needs 50.
    if (fracDigits == 1)
        frac *= 10;
    // Written only on success, so a refused text leaves the caller's value as it was.
    out = whole * 100 + frac;
    return true;
}

bool parseInt(const std::string &text, long long lo, long long hi, long long &out)
{
    char *end = nullptr;
    // strtoll() sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must have been read: "12x" stops at the x and is refused. Both limits belong
    // to the allowed range.
    if (text.empty() || *end || errno || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Reads the arguments as pairs of option and value; only the help option stands alone. A repeated
// option takes its last value, and any mistake ends the program through fail(), so a returned
// Options has passed the checks.
Options parseOptions(int argc, char **argv)
{
    Options o;
    bool haveOut = false, haveReports = false, haveDeals = false;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "-h" || key == "--help") {
            usage(stdout);
            std::exit(0);
        }
        // Checked before the index moves on, so an option at the very end is reported and nothing
        // is read past the arguments.
        if (i + 1 >= argc)
            fail("missing value after " + key);
        const std::string value = argv[++i];
        long long n = 0;
        if (key == "--out") {
            o.outDir = QString::fromLocal8Bit(value);
            haveOut = !value.empty();
        } else if (key == "--reports") {
            if (!parseInt(value, 1, 1'000'000, n))
                fail("--reports wants a count from 1");
            o.reports = int(n);
            haveReports = true;
        } else if (key == "--deals") {
            if (!parseInt(value, 1, 100'000'000, n))
                fail("--deals wants a count from 1");
            o.deals = int(n);
            haveDeals = true;
        } else if (key == "--seed") {
            char *end = nullptr;
            o.seed = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end)
                fail("--seed wants an unsigned number");
        } else if (key == "--start") {
            int y = 0, m = 0, d = 0;
            char tail = 0;
            // The %c catches anything after the day: "2018.01.02x" converts four items instead of
            // three and is refused. The day is checked against 31 only; daysFromCivil() carries
            // 2018.02.31 over to 2018.03.03.
            if (std::sscanf(value.c_str(), "%4d.%2d.%2d%c", &y, &m, &d, &tail) != 3 || y < 1971 || y > 9999 || m < 1
                || m > 12 || d < 1 || d > 31)
                fail("--start wants YYYY.MM.DD");
            o.startYear = y;
            o.startMonth = m;
            o.startDay = d;
        } else if (key == "--deposit") {
            if (!parseHundredths(value, o.depositCents) || o.depositCents <= 0)
                fail("--deposit wants an amount such as 10000.00");
        } else if (key == "--max-volume") {
            // The upper end is 50.00 lots, the largest size that ReportWriter's volume() draws.
            if (!parseHundredths(value, o.maxVolume) || o.maxVolume < 1 || o.maxVolume > 5000)
                fail("--max-volume wants 0.01 to 50.00");
        } else if (key == "--encoding") {
            o.encodingGiven = true;
            if (value == "cp1251")
                o.encoding = Encoding::Cp1251;
            else if (value == "utf8bom")
                o.encoding = Encoding::Utf8Bom;
            else if (value == "utf16le")
                o.encoding = Encoding::Utf16Le;
            else
                fail("--encoding wants cp1251, utf8bom or utf16le");
        } else if (key == "--style") {
            const Style *found = nullptr;
            for (const Style &s : styles)
                if (value == s.name)
                    found = &s;
            if (!found)
                fail("--style wants scalper, trend or swing");
            o.style = found;
        } else if (key == "--format") {
            if (value == "mt4")
                o.mt5 = false;
            else if (value == "mt5")
                o.mt5 = true;
            else
                fail("--format wants mt4 or mt5");
        } else if (key == "--symbol") {
            // The symbol table is in capitals, so "eurusd" finds its entry as well.
            o.symbol = QString::fromLocal8Bit(value).toUpper();
        } else if (key == "--expert") {
            o.expert = QString::fromLocal8Bit(value);
        } else if (key == "--prefix") {
            o.prefix = QString::fromLocal8Bit(value);
        } else if (key == "--name") {
            o.name = QString::fromLocal8Bit(value);
            // The file belongs directly in the --out folder, so a slash is refused.
            if (o.name.isEmpty() || o.name.contains(u'/'))
                fail("--name wants a file name without folder");
        } else {
            fail("unknown option " + key);
        }
    }
    if (!haveOut || !haveReports || !haveDeals)
        fail("--out, --reports and --deals are required");
    // Several reports under one name would overwrite each other.
    if (!o.name.isEmpty() && o.reports != 1)
        fail("--name needs --reports 1");
    return o;
}

// ------------------------------------------------------------------------- randomness

struct Rng {
    // The whole state of the generator, a SplitMix64. Each draw moves it one step, so a report
    // depends on the number and order of the draws: one more draw anywhere changes everything
    // after it for the same seed.
    std::uint64_t state;
    std::uint64_t next()
    {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::int64_t below(std::int64_t n) { return n <= 1 ? 0 : std::int64_t(next() % std::uint64_t(n)); }
    // Both ends can come up: between(-200, 200) draws one of 401 values. With hi at or below lo it
    // gives lo without using a draw.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
    // A chance of p in 100: p = 3 holds for the draws 0, 1 and 2, and p = 0 for none.
    bool percent(int p) { return below(100) < p; }
    bool permille(int p) { return below(1000) < p; }
};

// ------------------------------------------------------------------------- calendar

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last, where it shifts no other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March as 0. For 2 January the month index is 10: (153 * 10 +
    // 2) / 5 + 2 - 1 = 307.
    const unsigned doy = (153 * unsigned(m > 2 ? m - 3 : m + 9) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the origin from 1 March of year 0 to
    // 1970-01-01. For 2018.01.02 this is 5 * 146097 + 6516 - 719468 = 17533.
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The reverse of daysFromCivil(), through the same March-based year. Day 17533 gives day 6516 of
// its 400-year era, year 17 of the era and day 307 of that year, which is 2018.01.02 again.
void civilFromDays(std::int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The three corrections take out the leap days, so that the last day of a leap year does not
    // slip into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // Month index 0 is March and 9 is December; 10 and 11 are January and February, which belong
    // to the next calendar year, hence the 1 added to y below.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}

// 0 = Sunday .. 6 = Saturday
int weekday(std::int64_t days)
{
    // Day 0 was a Thursday: 11 % 7 = 4. Adding 11 rather than 4 keeps the sum positive for days
    // before 1970. Day 17533 gives (5 + 11) % 7 = 2, a Tuesday.
    return int(((days % 7) + 11) % 7);
}

// Moves a minute stamp off the weekend to Monday, keeping its time of day.
std::int64_t weekdayMinute(std::int64_t minute)
{
    const std::int64_t day = minute / 1440;
    const int wd = weekday(day);
    // Saturday moves two days and Sunday one. The result is never earlier than the argument, so a
    // time built step by step from the last one does not run backwards.
    if (wd == 6)
        return minute + 2 * 1440;
    if (wd == 0)
        return minute + 1440;
    return minute;
}

// ------------------------------------------------------------------------- text building

void putUInt(std::string &s, std::uint64_t v)
{
    // A 64-bit number has at most 20 digits, so the buffer is large enough.
    char buf[24];
    int n = 0;
    // The digits come out lowest first and are then copied in reverse. The do loop runs at least
    // once, so 0 is written as "0".
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        s.push_back(buf[--n]);
}

// value / 10^decimals with exactly that many decimals
void putFixed(std::string &s, std::int64_t value, int decimals)
{
    // The sign is written first, because value / scale is 0 for small amounts and would lose it:
    // -5 with two decimals becomes "-0.05".
    if (value < 0) {
        s.push_back('-');
        value = -value;
    }
    std::int64_t scale = 1;
    for (int k = 0; k < decimals; ++k)
        scale *= 10;
    putUInt(s, std::uint64_t(value / scale));
    if (decimals > 0) {
        s.push_back('.');
        std::int64_t frac = value % scale;
        // Goes from the highest decimal down, so inner zeros are kept: 1205 with two decimals has
        // 5 left over and writes 0, then 5, giving "12.05".
        for (std::int64_t div = scale / 10; div > 0; div /= 10) {
            s.push_back(char('0' + frac / div));
            frac %= div;
        }
    }
}

// For 0 to 99 only; a larger number would give a character that is no digit.
void put2(std::string &s, int v)
{
    s.push_back(char('0' + v / 10));
    s.push_back(char('0' + v % 10));
}

// Writes "2018.01.02 10:05" for minutes since 1970. The text of the last day is kept, since
// neighbouring rows mostly share it and the calendar arithmetic is then needed once per day rather
// than once per row.
class DateWriter {
public:
    void put(std::string &s, std::int64_t minute)
    {
        const std::int64_t day = minute / 1440;
        if (day != m_day) {
            int y, mo, d;
            civilFromDays(day, y, mo, d);
            m_text.clear();
            putUInt(m_text, std::uint64_t(y));
            m_text.push_back('.');
            put2(m_text, mo);
            m_text.push_back('.');
            put2(m_text, d);
            m_text.push_back(' ');
            m_day = day;
        }
        s += m_text;
        const int inDay = int(minute % 1440);
        put2(s, inDay / 60);
        s.push_back(':');
        put2(s, inDay % 60);
    }

private:
    // No real day here: the start year is 1971 or later, so the first call always builds the text.
    std::int64_t m_day = -1;
    std::string m_text;
};

// ------------------------------------------------------------------------- one report

struct Symbol {
    // A tradable symbol with its price scale. Prices are whole points, and digits tells where the
    // decimal point goes: 13546 with 4 digits is 1.3546, and 11264 with 2 digits is 112.64.
    const char *name;
    const char *description;
    int digits;
    std::int64_t startPoints;
};

const Symbol symbols[] = {
    {"EURUSD", "Euro vs US Dollar", 4, 13546},         {"GBPUSD", "Great Britain Pound vs US Dollar", 4, 13512},
    {"USDCHF", "US Dollar vs Swiss Franc", 4, 9734},   {"AUDUSD", "Australian Dollar vs US Dollar", 4, 7802},
    {"USDJPY", "US Dollar vs Japanese Yen", 2, 11264}, {"EURJPY", "Euro vs Japanese Yen", 2, 13511},
};

const char *const expertNames[] = {"MovingAverage", "TrendRider", "NightScalper", "BreakoutPro",
                                   "RSI_Reversal",  "GridHedger", "MACD_Sample",  "Channel"};

// Place and Delete occur with pending orders only. A market order begins with Open.
enum EventKind : std::uint8_t { Place, Open, Modify, Swap, Close, Delete };
// How a close finds its price: at the target, at the stop, at the opening price for Flat, or moved
// by closeMovePoints for ByHand.
enum CloseKind : std::uint8_t { ByHand, TakeProfit, StopLoss, Flat };

// An order as planned, changed later while its rows are written. It stands in m_orders at index
// ticket - 1, and events name it by that index.
struct Order {
    std::int64_t ticket;
    std::int64_t volume; // hundredths
    // A stop or target of 0 means there is none, and the report shows it as a zero price.
    std::int64_t openPoints, slPoints, tpPoints;
    std::int64_t closeMovePoints; // for ByHand: result in points, signed
    int buy;
    int pendingWord; // -1: market order
    CloseKind closeKind;
    // Set once the order is deleted or closed; events still queued for it are then skipped.
    bool dead = false;
};

struct Event {
    std::int64_t minute;
    // The order of planning. It settles equal minutes, so an order closed in the minute of its
    // opening still has its opening row first.
    std::uint64_t seq;
    std::uint32_t order;
    EventKind kind;
    // Needed by std::greater, which turns the priority queue into one that hands out the earliest
    // event first.
    bool operator>(const Event &o) const { return minute != o.minute ? minute > o.minute : seq > o.seq; }
};

// Even entries buy and odd entries sell. generateRows() takes the side of a pending order from
// this, so the order of the words matters.
const char *const pendingWords[] = {"buy stop", "sell stop", "buy limit", "sell limit"};

constexpr std::string_view priceCell = "<td style=\"mso-number-format:0\\.00000;\">";
constexpr std::string_view priceCellRight = "<td style=\"mso-number-format:0\\.00000;\" align=right>";

// Totals gathered by count() while the rows are written and read by header() afterwards. Money is
// in cents, and the loss figures are negative or 0.
struct Stats {
    int trades = 0, wins = 0, losses = 0, shorts = 0, shortWins = 0, longs = 0, longWins = 0;
    std::int64_t grossProfit = 0, grossLoss = 0, largestWin = 0, largestLoss = 0;
    std::int64_t peak = 0, maxDd = 0, minBalance = 0;
    int maxDdPermyriad = 0; // percent * 100 of the largest drawdown in money
    // Kept apart from maxDd because the two can come from different falls. From 10000 to 9000 is
    // 10 percent, and a later fall from 20000 to 18500 is larger in money but only 7.5 percent.
    int maxDdPctPermyriad = 0;
    std::int64_t maxDdPctMoney = 0;
    // A run is a series of consecutive wins (or losses): its length and its sum.
    struct Runs {
        int length = 0;
        std::int64_t sum = 0;
        int longest = 0;
        std::int64_t longestSum = 0;
        std::int64_t extremeSum = 0;
        int extremeLength = 0;
        int count = 0, total = 0;
        void close()
        {
            // An empty run is ignored, so close() may be called after every trade of the other
            // kind and once more at the end.
            if (!length)
                return;
            // Of equally long runs the first is kept.
            if (length > longest) {
                longest = length;
                longestSum = sum;
            }
            // One test serves both kinds: for wins a larger sum is more extreme, for losses a
            // smaller one. extremeSum starts at 0, so the first closed run replaces it.
            if (sum > 0 ? sum > extremeSum : sum < extremeSum) {
                extremeSum = sum;
                extremeLength = length;
            }
            ++count;
            total += length;
            length = 0;
            sum = 0;
        }
        void add(std::int64_t profit)
        {
            ++length;
            sum += profit;
        }
        // Rounded to the nearest whole trade: 7 trades in 2 runs give (7 + 1) / 2 = 4.
        int average() const { return count ? (total + count / 2) / count : 0; }
    };
    // A win closes the losing run and a loss the winning one, so at most one of the two is open.
    Runs winRuns, lossRuns;
    std::int64_t firstMinute = 0, lastMinute = 0;
};

// Makes one MetaTrader 4 report. generateRows() first plans the orders as events, then writes them
// in time order into m_rows while m_stats gathers the totals; header() turns those totals into the
// summary. An object serves for one build() and refers to the caller's Options, which must outlive
// it.
class ReportWriter {
public:
    // Seed and index both enter the state, so each report of a call differs, yet report 3 is the
    // same whether 3 or 100 are written.
    ReportWriter(const Options &o, int index)
        : m_o(o), m_rng{o.seed * 0x100000001B3ull + std::uint64_t(index) * 0x9E3779B97F4A7C15ull + 17}
    {
        m_rng.next();
        if (o.symbol.isEmpty()) {
            m_symbol = symbols[m_rng.below(std::size(symbols))];
        } else {
            // For a symbol that is not in the table: four digits, a start near 1.0000 and no
            // description. A match in the loop below replaces all of it.
            m_symbol = {nullptr, nullptr, 4, 10000};
            for (const Symbol &s : symbols)
                if (o.symbol == QLatin1String(s.name))
                    m_symbol = s;
            m_symbolName = o.symbol.toStdString();
        }
        // Only an entry from the table has a name; an unknown symbol keeps the text of the option.
        if (m_symbol.name)
            m_symbolName = m_symbol.name;
        m_expert = o.expert.isEmpty() ? QString::fromLatin1(expertNames[m_rng.below(std::size(expertNames))])
                                      : o.expert;
    }

    QByteArray build()
    {
        // An estimate of the bytes per row that saves repeated growth. It sets no limit.
        m_rows.reserve(std::size_t(m_o.deals) * 340 + 4096);
        // Must come before header(), which prints the totals that writing the rows collects.
        generateRows();
        const QString head = header();
        QByteArray out;
        switch (m_o.encoding) {
        case Encoding::Cp1251: {
            // Only the header holds Cyrillic text and needs the encoder. The rows and the footer
            // are plain ASCII and are appended as they are.
            QStringEncoder enc("windows-1251");
            if (enc.isValid())
                out = enc(head);
            // Qt may be built without this code page, and a character of the header, for instance
            // from --expert, may have no place in it. Either ends the program with code 1 rather
            // than writing a damaged report.
            if (!enc.isValid() || enc.hasError()) {
                std::fputs("quorvane-reportgen: no windows-1251 encoder\n", stderr);
                std::exit(1);
            }
            out.reserve(out.size() + qsizetype(m_rows.size() + 64));
            out.append(m_rows.data(), qsizetype(m_rows.size()));
            out.append(footer());
            break;
        }
        case Encoding::Utf8Bom:
            out = QByteArray("\xEF\xBB\xBF") + head.toUtf8();
            out.reserve(out.size() + qsizetype(m_rows.size() + 64));
            out.append(m_rows.data(), qsizetype(m_rows.size()));
            out.append(footer());
            break;
        case Encoding::Utf16Le: {
            QStringEncoder enc(QStringConverter::Utf16LE);
            // The encoder adds no byte order mark here, so it is written by hand.
            out = QByteArray("\xFF\xFE", 2) + QByteArray(enc(head));
            const std::string tail = m_rows + footer();
            const qsizetype at = out.size();
            // ASCII becomes UTF-16 LE by putting a zero byte after each character, so the long
            // tail needs two bytes per character and no encoder.
            out.resize(at + qsizetype(tail.size()) * 2);
            char *p = out.data() + at;
            for (char c : tail) {
                *p++ = c;
                *p++ = 0;
            }
            break;
        }
        }
        return out;
    }

private:
    // ---- deal rows

    void generateRows()
    {
        // Works in two phases. The loop plans whole orders and queues their events; afterwards the
        // queue is emptied in time order, so the rows of orders open at the same time interleave
        // as in a real test.
        const Style &st = *m_o.style;
        m_balance = m_o.depositCents;
        m_stats.peak = m_balance;
        m_stats.minBalance = m_balance;
        std::int64_t price = m_symbol.startPoints + m_rng.between(-200, 200);
        std::int64_t minute = weekdayMinute(daysFromCivil(m_o.startYear, m_o.startMonth, m_o.startDay) * 1440
                                            + m_rng.between(0, 600));
        m_stats.firstMinute = minute;
        // Counts rows as they are planned. An order is planned whole, so the report may run a few
        // rows over the wanted number, or under it when events past the end are dropped.
        std::int64_t plannedRows = 0;
        std::int64_t lastPlacement = minute;

        while (plannedRows < m_o.deals) {
            Order ord{};
            ord.ticket = std::int64_t(m_orders.size()) + 1;
            ord.buy = int(m_rng.below(2));
            ord.volume = volume();
            const std::int64_t drift = st.slMax / 2;
            // A random walk from order to order, by up to half the largest stop distance either
            // way, and held at 100 points or more.
            price = std::max<std::int64_t>(price + m_rng.between(-drift, drift), 100);
            ord.openPoints = price;
            const std::int64_t sl = m_rng.between(st.slMin, st.slMax);
            const std::int64_t tp = m_rng.between(st.tpMin, st.tpMax);
            const int dir = ord.buy ? 1 : -1;
            // With dir 1, a price of 13546 and distances of 30 and 50, the stop is 13516 and the
            // target 13596; with dir -1 they are 13576 and 13496. In 8 of 100 cases each is left
            // out.
            ord.slPoints = m_rng.percent(8) ? 0 : ord.openPoints - dir * sl;
            ord.tpPoints = m_rng.percent(8) ? 0 : ord.openPoints + dir * tp;
            ord.pendingWord = m_rng.percent(3) ? int(m_rng.below(4)) : -1;
            if (ord.pendingWord >= 0)
                ord.buy = (ord.pendingWord % 2) == 0;
            // Chosen after the stop and the target are set, since closeKind() does not pick one
            // that is missing.
            ord.closeKind = closeKind(ord);
            // A close by hand lies between the loss at the stop and the gain at the target.
            ord.closeMovePoints = m_rng.between(-sl, tp);
            // Events hold the index and no pointer, because m_orders moves its elements as it
            // grows.
            const std::uint32_t id = std::uint32_t(m_orders.size());
            m_orders.push_back(ord);

            // The clock of this order alone; minute stays at the placement, from which the next
            // order is timed.
            std::int64_t t = minute;
            bool opens = true;
            if (ord.pendingWord >= 0) {
                push(t, id, Place);
                // A pending order waits for up to meanDuration minutes. Then 60 in 100 open and
                // the others are deleted.
                t = weekdayMinute(t + m_rng.between(1, st.meanDuration));
                opens = !m_rng.percent(40);
                if (!opens)
                    push(t, id, Delete);
                // The placement is one row and a deletion a second. The rows of an opened order
                // are added by planMarketOrder().
                plannedRows += opens ? 1 : 2;
            }
            if (opens)
                planMarketOrder(t, id, plannedRows);
            lastPlacement = minute;
            minute = weekdayMinute(minute + gap());
        }

        // The test ends a little after the last placement: what is still open closes there.
        const std::int64_t end = weekdayMinute(lastPlacement + m_rng.between(1, st.meanGap));
        // Shared by all orders still open at the end, so their closes lie within a few points of
        // each other.
        m_endPrice = price + m_rng.between(-40, 40);
        // Writing draws random numbers too, for stop moves and swaps, so the order in which events
        // leave the queue is part of what the seed fixes.
        while (!m_queue.empty()) {
            const Event e = m_queue.top();
            m_queue.pop();
            writeEvent(e, end);
        }
        m_stats.lastMinute = m_lastMinute;
    }

    // Opening, maybe a few stop moves, then the close; a rare swap row just before it.
    void planMarketOrder(std::int64_t t, std::uint32_t id, std::int64_t &plannedRows)
    {
        const Style &st = *m_o.style;
        push(t, id, Open);
        // The opening and the close. Stop moves and a swap are added where they are drawn.
        plannedRows += 2;
        if (m_rng.percent(st.modifyPercent)) {
            const int modifies = int(m_rng.between(1, 3));
            for (int k = 0; k < modifies; ++k) {
                // Each move starts from the one before, so the moves and the close stay in order.
                // A step of 0 is allowed, and the event numbers then keep the sequence.
                t = weekdayMinute(t + m_rng.between(0, st.meanDuration / 2));
                push(t, id, Modify);
            }
            plannedRows += modifies;
        }
        if (!m_rng.percent(st.sameMinutePercent))
            t = weekdayMinute(t + duration());
        // Two in a thousand. The swap is queued before the close of the same minute, so its row
        // comes first.
        if (m_rng.permille(2)) {
            push(t, id, Swap);
            ++plannedRows;
        }
        push(t, id, Close);
    }

    // Hundredths of a lot: mostly the usual small sizes, rarely large ones.
    std::int64_t volume()
    {
        // In hundredths of a lot. The repeated 10 makes 0.10 lots the commonest size.
        static const std::int64_t usual[] = {1, 2, 5, 10, 10, 10, 10, 15, 20, 30, 50};
        // Of 100 orders about 60 take a usual size, 28 lie up to 1.00 lot, 10 between 1.00 and
        // 5.00 and 2 between 5.00 and 50.00.
        const int r = int(m_rng.below(100));
        std::int64_t v;
        if (r < 60)
            v = usual[m_rng.below(std::size(usual))];
        else if (r < 88)
            v = m_rng.between(1, 100);
        else if (r < 98)
            v = m_rng.between(100, 500);
        else
            v = m_rng.between(500, 5000);
        // Larger draws are cut to the limit, not drawn again: with --max-volume 0.05 the usual
        // 0.10 becomes 0.05.
        return std::min(v, m_o.maxVolume);
    }

    // With both stop and target set, the shares are 3 flat, 35 at the target, 34 at the stop and
    // 28 by hand. Without a target its share goes to the stop, and without either to closes by
    // hand.
    CloseKind closeKind(const Order &o)
    {
        const int r = int(m_rng.below(100));
        if (r < 3)
            return Flat;
        if (r < 38 && o.tpPoints)
            return TakeProfit;
        if (r < 72 && o.slPoints)
            return StopLoss;
        return ByHand;
    }

    std::int64_t gap()
    {
        // For g = 240 the three ranges average about 120, 360 and 720, which weighted 6, 3 and 1
        // make 252. The 5 in 100 gaps of 0 bring that back to about 240.
        const int g = m_o.style->meanGap;
        if (m_rng.percent(5))
            return 0; // another order in the same minute
        // Mostly short gaps with a long tail: the mean stays near meanGap.
        const int r = int(m_rng.below(10));
        if (r < 6)
            return m_rng.between(1, g);
        if (r < 9)
            return m_rng.between(g, 2 * g);
        return m_rng.between(2 * g, 4 * g);
    }

    // Minutes from opening to close, mostly short with a long tail. For a meanDuration of 600 half
    // the draws are 1 to 300, three in ten 300 to 900 and two in ten 600 to 1800, about 495 on
    // average.
    std::int64_t duration()
    {
        const int d = m_o.style->meanDuration;
        const int r = int(m_rng.below(10));
        if (r < 5)
            return m_rng.between(1, d / 2);
        if (r < 8)
            return m_rng.between(d / 2, d * 3 / 2);
        return m_rng.between(d, 3 * d);
    }

    // The number grows with every event and is never reused, so no two events compare as equal and
    // the output does not depend on how the queue treats ties.
    void push(std::int64_t minute, std::uint32_t order, EventKind kind)
    {
        m_queue.push(Event{minute, m_seq++, order, kind});
    }

    // Writes the row of one event. What was planned past the end of the test is bent to fit: stop
    // moves and swaps are dropped, a pending order that would have opened is deleted, and a close
    // becomes "close at stop", all at the minute of the end.
    void writeEvent(const Event &e, std::int64_t end)
    {
        Order &o = m_orders[e.order];
        // Needed after such a deletion at the end, because the planned close of that order is
        // still in the queue.
        if (o.dead)
            return;
        std::int64_t minute = e.minute;
        bool atStop = false;
        if (minute > end) {
            // Late events all get the same minute, so the times in the report still do not run
            // backwards.
            minute = end;
            switch (e.kind) {
            case Modify:
            case Swap:
                return;
            case Open:
                if (o.pendingWord >= 0) {
                    rowStart(minute, "delete", o);
                    rowPrices(o, o.openPoints);
                    rowNoResult();
                    o.dead = true;
                    return;
                }
                break;
            case Close:
                atStop = true;
                break;
            default:
                break;
            }
        }
        // Events arrive in time order, so this only grows. header() takes the end of the test
        // period from it.
        m_lastMinute = minute;
        switch (e.kind) {
        case Place:
            rowStart(minute, pendingWords[o.pendingWord], o);
            rowPrices(o, o.openPoints);
            rowNoResult();
            break;
        case Open:
            rowStart(minute, o.buy ? "buy" : "sell", o);
            rowPrices(o, o.openPoints);
            rowNoResult();
            break;
        case Delete:
            rowStart(minute, "delete", o);
            rowPrices(o, o.openPoints);
            rowNoResult();
            o.dead = true;
            break;
        case Modify: {
            // Trail the stop towards the open price.
            const int dir = o.buy ? 1 : -1;
            // At least 5 points as the upper bound, also for a style with tight stops; for "trend"
            // it is 25 / 2 = 12.
            const std::int64_t step = m_rng.between(1, std::max<std::int64_t>(5, m_o.style->slMin / 2));
            // An order without a stop gets one at the style's largest distance. A later close at
            // the stop reads the moved value, so the moves must be written before it.
            if (o.slPoints == 0)
                o.slPoints = o.openPoints - dir * m_o.style->slMax;
            else
                o.slPoints += dir * step;
            rowStart(minute, "modify", o);
            rowPrices(o, o.openPoints);
            rowNoResult();
            break;
        }
        case Swap: {
            // A charge in cents that grows with the size: at 0.10 lots it is 1 to 5 cents. It
            // moves the balance but is no trade, so count() does not see it.
            const std::int64_t swap = -m_rng.between(1, 3 + o.volume / 4);
            rowStart(minute, "swap close", o);
            rowPrices(o, o.openPoints);
            rowResult(swap);
            break;
        }
        case Close: {
            const int dir = o.buy ? 1 : -1;
            std::int64_t closePrice;
            const char *word;
            // The end of the test overrides the close that was planned, at the common end price
            // give or take 5 points.
            if (atStop) {
                word = "close at stop";
                closePrice = std::max<std::int64_t>(m_endPrice + m_rng.between(-5, 5), 1);
            } else {
                switch (o.closeKind) {
                case TakeProfit:
                    word = "t/p";
                    closePrice = o.tpPoints;
                    break;
                case StopLoss:
                    word = "s/l";
                    closePrice = o.slPoints;
                    break;
                case Flat:
                    word = "close";
                    closePrice = o.openPoints;
                    break;
                default:
                    word = "close";
                    // Prices stay at 1 point or more.
                    closePrice = std::max<std::int64_t>(o.openPoints + dir * o.closeMovePoints, 1);
                    break;
                }
            }
            // Points times hundredths of a lot times 10 cents. A buy of 0.10 lots from 13546 to
            // 13596 earns 50 * 10 * 10 = 5000 cents, which is 50.00; for a sell dir turns the
            // sign.
            const std::int64_t profit = (closePrice - o.openPoints) * dir * o.volume * m_pointCentsPerHundredth;
            rowStart(minute, word, o);
            rowPrices(o, closePrice);
            rowResult(profit);
            // After rowResult(), because the drawdown is worked out from the balance that already
            // holds this profit.
            count(o, profit);
            o.dead = true;
            break;
        }
        }
    }

    // Writes the cells from the row number to the volume. rowPrices() must follow and then either
    // rowNoResult() or rowResult(), which ends the row.
    void rowStart(std::int64_t minute, const char *word, const Order &o)
    {
        std::string &s = m_rows;
        ++m_rowNumber;
        // Odd rows are shaded, beginning with row 1.
        s += (m_rowNumber & 1) ? "<tr bgcolor=\"#E0E0E0\" align=right><td>" : "<tr align=right><td>";
        putUInt(s, std::uint64_t(m_rowNumber));
        s += "</td><td class=msdate>";
        m_dates.put(s, minute);
        s += "</td><td>";
        s += word;
        s += "</td><td>";
        putUInt(s, std::uint64_t(o.ticket));
        s += "</td><td class=mspt>";
        putFixed(s, o.volume, 2);
        s += "</td>";
    }

    // The price of the event, then the stop and the target as they stand at this moment, so a
    // modify row shows the new stop.
    void rowPrices(const Order &o, std::int64_t price)
    {
        std::string &s = m_rows;
        s += priceCell;
        putFixed(s, price, m_symbol.digits);
        s += "</td>";
        s += priceCellRight;
        putFixed(s, o.slPoints, m_symbol.digits);
        s += "</td>";
        s += priceCellRight;
        putFixed(s, o.tpPoints, m_symbol.digits);
        s += "</td>";
    }

    // One empty cell as wide as the profit and balance columns together.
    void rowNoResult() { m_rows += "<td colspan=2></td></tr>\r\n"; }

    void rowResult(std::int64_t profit)
    {
        std::string &s = m_rows;
        // Booked before printing: the last column is the balance after this row.
        m_balance += profit;
        s += "<td class=mspt>";
        putFixed(s, profit, 2);
        s += "</td><td class=mspt>";
        putFixed(s, m_balance, 2);
        s += "</td></tr>\r\n";
    }

    void count(const Order &o, std::int64_t profit)
    {
        Stats &st = m_stats;
        ++st.trades;
        (o.buy ? st.longs : st.shorts)++;
        // A trade with a profit of exactly 0 counts as a trade of its side, but as neither win nor
        // loss, and it leaves a running series open.
        if (profit > 0) {
            ++st.wins;
            (o.buy ? st.longWins : st.shortWins)++;
            st.grossProfit += profit;
            st.largestWin = std::max(st.largestWin, profit);
            st.lossRuns.close();
            st.winRuns.add(profit);
        } else if (profit < 0) {
            ++st.losses;
            st.grossLoss += profit;
            st.largestLoss = std::min(st.largestLoss, profit);
            st.winRuns.close();
            st.lossRuns.add(profit);
        }
        // The peak is raised first, so the drawdown below is never negative.
        st.peak = std::max(st.peak, m_balance);
        st.minBalance = std::min(st.minBalance, m_balance);
        const std::int64_t dd = st.peak - m_balance;
        // Hundredths of a percent: a fall of 50000 cents from a peak of 1000000 gives 500, which
        // money() prints as 5.00.
        const int pct = st.peak > 0 ? int(dd * 10000 / st.peak) : 0;
        if (dd > st.maxDd) {
            st.maxDd = dd;
            st.maxDdPermyriad = pct;
        }
        if (pct > st.maxDdPctPermyriad) {
            st.maxDdPctPermyriad = pct;
            st.maxDdPctMoney = dd;
        }
    }

    // ---- header and footer

    static QString money(std::int64_t cents)
    {
        std::string s;
        putFixed(s, cents, 2);
        return QString::fromLatin1(s);
    }

    static QString ratio(std::int64_t num, std::int64_t den) // num/den with two decimals
    {
        // Covers a report without trades, wins or losses, where there is nothing to divide by.
        if (den == 0)
            return QStringLiteral("0.00");
        // The signs are taken off so that negative results round like positive ones: 2 / 3 gives
        // (200 + 1) / 3 = 67, so 0.67, and -2 / 3 gives -0.67.
        const bool negative = (num < 0) != (den < 0);
        num = num < 0 ? -num : num;
        den = den < 0 ? -den : den;
        const std::int64_t hundredths = (num * 100 + den / 2) / den;
        return money(negative ? -hundredths : hundredths);
    }

    QString dateText(std::int64_t minute)
    {
        std::string s;
        // A writer of its own, so the day remembered for the rows is left alone.
        DateWriter w;
        w.put(s, minute);
        return QString::fromLatin1(s);
    }

    QString header()
    {
        // The series still running at the last trade has not been counted yet; without these two
        // calls it would be missing from the longest and average figures.
        m_stats.winRuns.close();
        m_stats.lossRuns.close();
        const Stats &st = m_stats;
        // grossLoss is negative, so adding it is right.
        const std::int64_t net = st.grossProfit + st.grossLoss;
        const QString tr = QStringLiteral("<tr align=left>");
        const QString sep = QStringLiteral("<tr height=8><td colspan=6></td></tr>\r\n");
        const QString pct = QStringLiteral("%1%");
        // Percent with two decimals: 3 of 8 give 300 / 8, printed as 37.50.
        auto pctOf = [](int part, int whole) {
            return whole ? ratio(std::int64_t(part) * 100, whole) : QStringLiteral("0.00");
        };
        auto cell = [](const QString &caption, const QString &value) {
            return QStringLiteral("<td>%1</td><td align=right>%2</td>").arg(caption, value);
        };
        const QString symbolLine = m_symbol.description
            ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(m_symbolName), QLatin1String(m_symbol.description))
            : QString::fromLatin1(m_symbolName);
        // One bar an hour of the tested period, at least one, and 100 more before it.
        const std::int64_t bars = std::max<std::int64_t>((st.lastMinute - st.firstMinute) / 60, 1) + 100;
        // Whole days, printed without the time. The range in brackets runs to the day after the
        // last event.
        const int dayFrom = int(st.firstMinute / 1440), dayTo = int(st.lastMinute / 1440);

        QString h;
        h.reserve(8000);
        h += QStringLiteral(
                 "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
                 "<html>\r\n"
                 "  <head>\r\n"
                 "    <title>Strategy Tester: %1</title>\r\n"
                 "    <meta name=\"generator\" content=\"MetaQuotes Software Corp.\">\r\n"
                 "    <link rel=\"help\" href=\"http://www.metaquotes.net\">\r\n"
                 "    <style type=\"text/css\" media=\"screen\">\r\n"
                 "    <!--\r\n"
                 "    td { font: 8pt Tahoma,Arial; }\r\n"
                 "    //-->\r\n"
                 "    </style>\r\n"
                 "    <style type=\"text/css\" media=\"print\">\r\n"
                 "    <!--\r\n"
                 "    td { font: 7pt Tahoma,Arial; }\r\n"
                 "    //-->\r\n"
                 "    </style>\r\n"
                 "    <style type=\"text/css\">\r\n"
                 "    <!--\r\n"
                 "    .msdate { mso-number-format:\"General Date\"; }\r\n"
                 "    .mspt   { mso-number-format:\\#\\,\\#\\#0\\.00;  }\r\n"
                 "    //-->\r\n"
                 "    </style>\r\n"
                 "  </head>\r\n"
                 "<body topmargin=1 marginheight=1>\r\n"
                 "<div align=center>\r\n"
                 "<div style=\"font: 20pt Times New Roman\"><b>Отчет тестера стратегий</b></div>\r\n"
                 "<div style=\"font: 16pt Times New Roman\"><b>%1</b></div>\r\n"
                 "<div style=\"font: 10pt Times New Roman\"><b>Quorvane Test Brokerage Ltd.</b></div><br>\r\n"
                 "<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n")
                 .arg(m_expert);
        h += tr + QStringLiteral("<td colspan=2>Символ</td><td colspan=4>%1</td></tr>\r\n").arg(symbolLine);
        h += tr
            + QStringLiteral("<td colspan=2>Период</td><td colspan=4>1 Час (H1) %1 - %2 (%3 - %4)</td></tr>\r\n")
                  .arg(dateText(st.firstMinute), dateText(st.lastMinute), dateText(dayFrom * 1440LL).left(10),
                       dateText((dayTo + 1) * 1440LL).left(10));
        h += tr
            + QStringLiteral("<td colspan=2>Модель</td><td colspan=4>Все тики (наиболее точный метод на основе "
                             "всех наименьших доступных таймфреймов)</td></tr>\r\n");
        // The parameters cell runs over several physical lines, as the terminal writes long ones.
        h += tr
            + QStringLiteral("<td colspan=2>Параметры</td><td colspan=4>Lots=%1; StopLoss=%2; TakeProfit=%3; "
                             "MaxOrders=5;\r\nTrailingStop=%4; Slippage=3; MagicNumber=%5;\r\n"
                             "Comment=\"%6 %7\"; UseTimeFilter=true; StartHour=0; EndHour=23; </td></tr>\r\n")
                  .arg(money(10))
                  .arg(m_o.style->slMax)
                  .arg(m_o.style->tpMax)
                  .arg(m_o.style->slMin)
                  .arg(20000 + m_rng.below(70000))
                  .arg(m_expert, QString::fromLatin1(m_o.style->name));
        h += sep;
        // The tick count is made up from the bars and a draw. The draws in this method come after
        // all rows are written, so they cannot change a row.
        h += tr + cell(QStringLiteral("Баров в истории"), QString::number(bars))
            + cell(QStringLiteral("Смоделировано тиков"), QString::number(bars * 97 + m_rng.below(1000)))
            + cell(QStringLiteral("Качество моделирования"), QStringLiteral("90.00%")) + QStringLiteral("</tr>\r\n");
        h += tr + cell(QStringLiteral("Ошибки рассогласования графиков"), QStringLiteral("0"))
            + QStringLiteral("<td></td><td align=right></td><td></td><td align=right></td></tr>\r\n");
        h += sep;
        h += tr + cell(QStringLiteral("Начальный депозит"), money(m_o.depositCents))
            + QStringLiteral("<td></td><td align=right></td>")
            + cell(QStringLiteral("Спред"), QStringLiteral("Текущий (2)")) + QStringLiteral("</tr>\r\n");
        h += tr + cell(QStringLiteral("Чистая прибыль"), money(net))
            + cell(QStringLiteral("Общая прибыль"), money(st.grossProfit))
            + cell(QStringLiteral("Общий убыток"), money(st.grossLoss)) + QStringLiteral("</tr>\r\n");
        // The payoff divides cents by trades * 100 to get currency units: 1234 cents over 4 trades
        // give 1234 / 400, printed as 3.09. The loss is negated to keep the profit factor
        // positive.
        h += tr + cell(QStringLiteral("Прибыльность"), ratio(st.grossProfit, -st.grossLoss))
            + cell(QStringLiteral("Матожидание выигрыша"), ratio(net, std::int64_t(st.trades) * 100))
            + QStringLiteral("<td></td><td align=right></td></tr>\r\n");
        // The percentages are kept in hundredths, so money() serves to print them. The maximal
        // drawdown leads with the money and the relative one with the percentage, each from its
        // own fall.
        h += tr
            + cell(QStringLiteral("Абсолютная просадка"),
                   money(std::max<std::int64_t>(m_o.depositCents - st.minBalance, 0)))
            + cell(QStringLiteral("Максимальная просадка"),
                   QStringLiteral("%1 (%2)").arg(money(st.maxDd), pct.arg(money(st.maxDdPermyriad))))
            + cell(QStringLiteral("Относительная просадка"),
                   QStringLiteral("%1 (%2)").arg(pct.arg(money(st.maxDdPctPermyriad)), money(st.maxDdPctMoney)))
            + QStringLiteral("</tr>\r\n");
        h += sep;
        h += tr + cell(QStringLiteral("Всего сделок"), QString::number(st.trades))
            + cell(QStringLiteral("Короткие позиции (% выигравших)"),
                   QStringLiteral("%1 (%2)").arg(st.shorts).arg(pct.arg(pctOf(st.shortWins, st.shorts))))
            + cell(QStringLiteral("Длинные позиции (% выигравших)"),
                   QStringLiteral("%1 (%2)").arg(st.longs).arg(pct.arg(pctOf(st.longWins, st.longs))))
            + QStringLiteral("</tr>\r\n");
        const QString lead = QStringLiteral("<td colspan=2 align=right>%1</td>");
        h += tr + lead.arg(QString())
            + cell(QStringLiteral("Прибыльные сделки (% от всех)"),
                   QStringLiteral("%1 (%2)").arg(st.wins).arg(pct.arg(pctOf(st.wins, st.trades))))
            + cell(QStringLiteral("Убыточные сделки (% от всех)"),
                   QStringLiteral("%1 (%2)").arg(st.losses).arg(pct.arg(pctOf(st.losses, st.trades))))
            + QStringLiteral("</tr>\r\n");
        h += tr + lead.arg(QStringLiteral("Самая большая"))
            + cell(QStringLiteral("прибыльная сделка"), money(st.largestWin))
            + cell(QStringLiteral("убыточная сделка"), money(st.largestLoss)) + QStringLiteral("</tr>\r\n");
        h += tr + lead.arg(QStringLiteral("Средняя"))
            + cell(QStringLiteral("прибыльная сделка"), ratio(st.grossProfit, std::int64_t(st.wins) * 100))
            + cell(QStringLiteral("убыточная сделка"), ratio(st.grossLoss, std::int64_t(st.losses) * 100))
            + QStringLiteral("</tr>\r\n");
        // The longest series and the sum it made.
        h += tr + lead.arg(QStringLiteral("Максимальное количество"))
            + cell(QStringLiteral("непрерывных выигрышей (прибыль)"),
                   QStringLiteral("%1 (%2)").arg(st.winRuns.longest).arg(money(st.winRuns.longestSum)))
            + cell(QStringLiteral("непрерывных проигрышей (убыток)"),
                   QStringLiteral("%1 (%2)").arg(st.lossRuns.longest).arg(money(st.lossRuns.longestSum)))
            + QStringLiteral("</tr>\r\n");
        // The series with the largest sum and its length, which need not be the longest: two wins
        // of 100.00 beat five of 10.00 here.
        h += tr + lead.arg(QStringLiteral("Максимальная"))
            + cell(QStringLiteral("непрерывная прибыль (число выигрышей)"),
                   QStringLiteral("%1 (%2)").arg(money(st.winRuns.extremeSum)).arg(st.winRuns.extremeLength))
            + cell(QStringLiteral("непрерывный убыток (число проигрышей)"),
                   QStringLiteral("%1 (%2)").arg(money(st.lossRuns.extremeSum)).arg(st.lossRuns.extremeLength))
            + QStringLiteral("</tr>\r\n");
        h += tr + lead.arg(QStringLiteral("Средний"))
            + cell(QStringLiteral("непрерывный выигрыш"), QString::number(st.winRuns.average()))
            + cell(QStringLiteral("непрерывный проигрыш"), QString::number(st.lossRuns.average()))
            + QStringLiteral("</tr>\r\n");
        // Closes the summary table and opens the one for the deals. Its ten columns must match the
        // cells of rowStart(), rowPrices() and the result cells; footer() closes it.
        h += QStringLiteral(
            "</table>\r\n"
            "<br>\r\n"
            "<img src=\"StrategyTester.gif\" width=820 height=200 border=0 alt=\"Graph\">\r\n"
            "<br>\r\n"
            "<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n"
            "<tr bgcolor=\"#C0C0C0\" align=right><td>#</td><td>Время</td><td>Тип</td><td>Ордер</td>"
            "<td>Объём</td><td>Цена</td><td>S / L</td><td>T / P</td><td>Прибыль</td><td>Баланс</td></tr>\r\n");
        return h;
    }

    static std::string footer() { return "</table>\r\n</div></body></html>\r\n"; }

    const Options &m_o;
    Rng m_rng;
    Symbol m_symbol{};
    std::string m_symbolName;
    QString m_expert;
    // Cents per point for 0.01 lots. The same value is used for every symbol, whatever its digits.
    std::int64_t m_pointCentsPerHundredth = 10;
    std::vector<Order> m_orders;
    // The earliest event is on top.
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_queue;
    std::uint64_t m_seq = 0;
    std::string m_rows;
    DateWriter m_dates;
    // Numbers the rows from 1 and decides their shading. It counts rows written, not rows planned.
    std::int64_t m_rowNumber = 0;
    std::int64_t m_balance = 0;
    // Set after planning and before the first event is written, which is when the closes at the
    // end need it.
    std::int64_t m_endPrice = 0;
    std::int64_t m_lastMinute = 0;
    Stats m_stats;
};

// ------------------------------------------------------------------------- MetaTrader 5

// A MetaTrader 5 tester report of a hedging account: positions opened by "in" deals and
// closed oldest first by "out" deals, whole or in part, now and then reversed by an "in out",
// on two symbols, with commission on every trade, swap on some closes and a rare balance
// operation. Each close takes part of one position only, so the header's trade count is the
// closes' count. As the terminal writes it, a close's profit is exactly its position's price
// move times its volume (a lot is 100,000 units of a five-digit price), and a close of part of
// a position takes a volume no other open position of its side holds: the report names no
// positions, and a reader tells which one a close took by its volume and price move alone.
class Mt5Writer {
public:
    // The last constant differs from the one in ReportWriter, so the same seed and index start
    // from another state in each format.
    Mt5Writer(const Options &o, int index)
        : m_o(o), m_rng{o.seed * 0x100000001B3ull + std::uint64_t(index) * 0x9E3779B97F4A7C15ull + 29}
    {
        m_rng.next();
        // Drawn even when --symbol is given, so the option does not shift the later draws.
        const std::size_t first = std::size_t(m_rng.below(std::size(symbols)));
        m_symbols[0] = o.symbol.isEmpty() ? symbols[first].name : o.symbol.toStdString();
        // The entry after the first in the table, starting again from the top after the last one.
        m_symbols[1] = symbols[(first + 1) % std::size(symbols)].name;
        m_expert = o.expert.isEmpty() ? QString::fromLatin1(expertNames[m_rng.below(std::size(expertNames))])
                                      : o.expert;
    }

    QByteArray build()
    {
        m_deals.reserve(std::size_t(m_o.deals) * 300 + 1024);
        m_orders.reserve(std::size_t(m_o.deals) * 260 + 1024);
        generate();
        // deal() fills both tables side by side, but the orders table stands first in the report.
        // The header needs the totals and is therefore built after generate().
        const std::string body = header() + m_orders + dealsHeading() + m_deals + footer();
        QByteArray out;
        // UTF-16 is the default for this format: without --encoding the cp1251 value in Options is
        // only its initial one.
        if (m_o.encoding == Encoding::Utf16Le || !m_o.encodingGiven) {
            out = QByteArray("\xFF\xFE", 2);
            out.resize(2 + qsizetype(body.size()) * 2);
            char *p = out.data() + 2;
            for (char c : body) {
                *p++ = c;
                *p++ = 0;
            }
        } else {
            out = m_o.encoding == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            out.append(body.data(), qsizetype(body.size()));
        }
        return out;
    }

private:
    // What is still open of one position. A partial close lowers the volume and the commission
    // together and leaves the price.
    struct Position {
        std::int64_t volume;     // hundredths of a lot
        std::int64_t commission; // cents, not yet carried by a close
        std::int64_t price;      // points
    };

    // Cents with a space between thousands: 1234567 gives "12 345.67". The sign goes first, as in
    // putFixed(), so that amounts under 1.00 keep it.
    static void putGrouped(std::string &s, std::int64_t cents)
    {
        if (cents < 0) {
            s.push_back('-');
            cents = -cents;
        }
        std::string whole;
        putUInt(whole, std::uint64_t(cents / 100));
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // A space goes where the number of digits still to come is a multiple of three, but
            // not before the first digit.
            if (i > 0 && (whole.size() - i) % 3 == 0)
                s.push_back(' ');
            s.push_back(whole[i]);
        }
        s.push_back('.');
        put2(s, int(cents % 100));
    }

    // Like DateWriter but with seconds, and without remembering the day.
    void putTime(std::string &s, std::int64_t second)
    {
        int y, mo, d;
        civilFromDays(second / 86400, y, mo, d);
        putUInt(s, std::uint64_t(y));
        s.push_back('.');
        put2(s, mo);
        s.push_back('.');
        put2(s, d);
        s.push_back(' ');
        const int inDay = int(second % 86400);
        put2(s, inDay / 3600);
        s.push_back(':');
        put2(s, inDay / 60 % 60);
        s.push_back(':');
        put2(s, inDay % 60);
    }

    void cell(std::string &s, std::string_view text)
    {
        s += "<td>";
        s += text;
        s += "</td>";
    }

    // One row of the deals table; money in cents, volume in hundredths.
    void deal(const std::string &symbol, const char *type, const char *direction, std::int64_t volume,
              std::int64_t price, std::int64_t commission, std::int64_t swap, std::int64_t profit)
    {
        const std::int64_t number = ++m_dealNumber;
        // The balance takes all three amounts before it is printed, so the last figure of each row
        // is the sum of everything up to that row.
        m_balance += commission + swap + profit;
        std::string &s = m_deals;
        s += "<tr bgcolor=\"";
        s += number % 2 ? "#FFFFFF" : "#F7F7F7";
        s += "\" align=\"right\"><td>";
        putTime(s, m_second);
        s += "</td><td>";
        putUInt(s, std::uint64_t(number));
        s += "</td>";
        cell(s, symbol);
        cell(s, type);
        cell(s, direction);
        s += "<td>";
        // A volume of 0 marks a balance operation: its volume, price and order cells stay empty,
        // and it gets no row in the orders table.
        if (volume > 0)
            putFixed(s, volume, 2);
        s += "</td><td>";
        if (volume > 0)
            putFixed(s, price, 5);
        s += "</td><td>";
        // The same sum numbers the row in the orders table below, which ties the two tables
        // together.
        if (volume > 0)
            putUInt(s, std::uint64_t(number + m_orderOffset));
        s += "</td><td>";
        putGrouped(s, commission);
        s += "</td><td>";
        putGrouped(s, swap);
        s += "</td><td>";
        putGrouped(s, profit);
        s += "</td><td>";
        putGrouped(s, m_balance);
        s += "</td><td></td></tr>\r\n";
        if (volume > 0) {
            std::string &o = m_orders;
            o += "<tr bgcolor=\"#FFFFFF\" align=\"right\"><td>";
            putTime(o, m_second);
            o += "</td><td>";
            putUInt(o, std::uint64_t(number + m_orderOffset));
            o += "</td>";
            cell(o, symbol);
            cell(o, type);
            o += "<td>";
            putFixed(o, volume, 2);
            o += " / ";
            putFixed(o, volume, 2);
            o += "</td><td>";
            putFixed(o, price, 5);
            o += "</td><td></td><td></td><td>";
            putTime(o, m_second);
            o += "</td><td>filled</td><td></td></tr>\r\n";
        }
    }

    // In cents, negative, and rounded up to a whole cent: 1.00 lot gives (700 + 1) / 2 = 350, and
    // 0.01 lots give 8 / 2 = 4.
    std::int64_t commissionOf(std::int64_t volume) { return -(volume * 7 + 1) / 2; } // 3.50 a lot

    // Closes take of the oldest position of a side and, with extra above 0, opens a new one of
    // that size on the other side in the same deal. The side must have an open position of at
    // least take.
    void closePart(int sym, int side, std::int64_t take, const char *direction, std::int64_t extra)
    {
        std::deque<Position> &queue = m_open[sym][side];
        Position &p = queue.front();
        // The opening's commission in proportion, rounded half away from zero to the cent.
        const std::int64_t part = p.commission * take;
        // A full close takes whatever commission is left, so no cent is lost to rounding. For 3 of
        // 10 with -35 open, part is -105 and the share -((210 + 10) / 20) = -11; -24 stays with
        // the other 7.
        const std::int64_t share = take == p.volume ? p.commission
            : part >= 0                             ? (2 * part + p.volume) / (2 * p.volume)
                                                    : -((-2 * part + p.volume) / (2 * p.volume));
        p.commission -= share;
        p.volume -= take;
        m_price[sym] = std::max<std::int64_t>(1000, m_price[sym] + m_rng.between(-300, 300));
        // A buy gains when the price has risen, a sell when it has fallen.
        const std::int64_t move = side == 0 ? m_price[sym] - p.price : p.price - m_price[sym];
        // Points times hundredths of a lot: cents.
        const std::int64_t profit = move * take;
        const std::int64_t swap = m_rng.percent(20) ? -m_rng.between(1, 400) : 0;
        // Charged on the whole deal, including the part that opens the new position.
        const std::int64_t commission = commissionOf(take + extra);
        deal(m_symbols[std::size_t(sym)], side == 0 ? "sell" : "buy", direction, take + extra, m_price[sym], commission,
             swap, profit);
        // The result of the trade with its share of the opening's commission. That share was
        // booked to the balance at the opening, so deal() does not get it again.
        const std::int64_t money = profit + swap + commission + share;
        ++m_trades;
        (money >= 0 ? m_grossProfit : m_grossLoss) += money;
        // After pop_front() the reference p is no longer valid and must not be used.
        if (p.volume == 0) {
            queue.pop_front();
            --m_openCount;
        }
        if (extra > 0) {
            // Starts without commission, because this deal has already charged for it and counted
            // it in the trade just closed.
            m_open[sym][1 - side].push_back({extra, 0, m_price[sym]});
            ++m_openCount;
        }
    }

    void generate()
    {
        // One o'clock at night on the start day, in seconds; this format shows times to the
        // second.
        m_second = (daysFromCivil(m_o.startYear, m_o.startMonth, m_o.startDay) * 1440 + 60) * 60;
        m_orderOffset = m_rng.between(0, 5);
        m_price[0] = 13000 + m_rng.between(-500, 500);
        m_price[1] = 12000 + m_rng.between(-500, 500);
        m_balance = 0;
        // The deposit is the first deal. It is not counted in m_rows, so the table has one row
        // more than asked for.
        deal("", "balance", "", 0, 0, 0, 0, m_o.depositCents);
        while (m_rows < m_o.deals) {
            // One deal in ten falls in the same second as the one before; the others follow within
            // three hours.
            m_second += m_rng.percent(10) ? 0 : m_rng.between(1, 3 * 3600);
            // Once the rows still wanted are just enough to close what is open, only closes
            // follow. With 10 rows wanted, 6 written and 4 positions open, the last four rows
            // close them. An opening one row before this point can leave a single position open.
            const bool finishing = m_rows + m_openCount >= m_o.deals;
            const bool closing = m_openCount > 0 && (finishing || m_rng.percent(50));
            if (!closing) {
                if (m_rng.permille(5)) {
                    // From -500.00 to 1000.00. It takes a row but is no trade.
                    const std::int64_t amount = m_rng.between(-50000, 100000);
                    deal("", "balance", "", 0, 0, 0, 0, amount);
                    ++m_rows;
                    continue;
                }
                const int sym = int(m_rng.below(2));
                const int side = int(m_rng.below(2));
                // A twenty-fifth of the limit, so 0.01 to 2.00 lots by default. A small limit
                // would give 0, hence the lower bound of 1.
                const std::int64_t volume = m_rng.between(1, std::max<std::int64_t>(1, m_o.maxVolume / 25));
                m_price[sym] = std::max<std::int64_t>(1000, m_price[sym] + m_rng.between(-200, 200));
                const std::int64_t commission = commissionOf(volume);
                // The commission is booked now and also kept with the position, so that its closes
                // can count their share.
                deal(m_symbols[std::size_t(sym)], side == 0 ? "buy" : "sell", "in", volume, m_price[sym], commission, 0,
                     0);
                m_open[sym][side].push_back({volume, commission, m_price[sym]});
                ++m_openCount;
                ++m_rows;
                continue;
            }
            int sym = int(m_rng.below(2)), side = int(m_rng.below(2));
            // Tries the other side, then the other symbol, and so reaches all four queues. It ends
            // because a close is chosen only while m_openCount is above 0.
            while (m_open[sym][side].empty()) {
                side = 1 - side;
                if (m_open[sym][side].empty())
                    sym = 1 - sym;
            }
            const std::deque<Position> &queue = m_open[sym][side];
            const Position &p = queue.front();
            std::int64_t take = p.volume;
            // Not when finishing, since a partial close leaves a rest that needs one more row.
            if (p.volume > 1 && !finishing && m_rng.percent(20)) {
                take = m_rng.between(1, p.volume - 1);
                // Looks past the front position, the one being closed. If another position of this
                // side holds exactly the drawn volume, the whole front is closed instead: with 10
                // in front, another of 4 and a draw of 4, take becomes 10.
                const auto held = [&](std::int64_t v) {
                    return std::any_of(queue.begin() + 1, queue.end(), [v](const Position &o) { return o.volume == v; });
                };
                if (held(take))
                    take = p.volume;
            }
            // A reversal must close the whole side, so it needs a full close of the only position
            // there. It opens another position, and the last condition makes sure there is still a
            // row to close that one.
            const bool reverse = take == p.volume && m_open[sym][side].size() == 1 && m_rng.percent(5)
                && m_rows + m_openCount + 1 < m_o.deals;
            closePart(sym, side, take, reverse ? "in out" : "out", reverse ? m_rng.between(1, 100) : 0);
            ++m_rows;
        }
    }

    std::string header() const
    {
        std::string deposit, net, gross, loss;
        putGrouped(deposit, m_o.depositCents);
        // The sum of the trades alone. Balance operations change the balance but not this figure.
        putGrouped(net, m_grossProfit + m_grossLoss);
        putGrouped(gross, m_grossProfit);
        putGrouped(loss, m_grossLoss);
        std::string s = "<html>\r\n<head>\r\n<title>Strategy Tester Report</title>\r\n"
                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">\r\n</head>\r\n"
                        "<body topmargin=\"1\" marginheight=\"1\">\r\n<div align=\"center\">\r\n"
                        "<table cellspacing=\"1\" cellpadding=\"3\" border=\"0\" width=\"1200\">\r\n"
                        "<tr align=\"left\"><td colspan=\"13\"><div style=\"font: 10pt "
                        "Tahoma\"><b>Settings</b></div></td></tr>\r\n";
        const auto row = [&](const char *label, const std::string &value) {
            s += "<tr align=\"left\"><td nowrap colspan=\"3\">";
            s += label;
            s += "</td><td colspan=\"10\"><b>";
            s += value;
            s += "</b></td></tr>\r\n";
        };
        row("Expert:", m_expert.toStdString());
        row("Symbol:", m_symbols[0]);
        row("Currency:", "USD");
        row("Initial Deposit:", deposit);
        s +=
            "<tr align=\"left\"><td colspan=\"13\"><div style=\"font: 10pt Tahoma\"><b>Results</b></div></td></tr>\r\n";
        const auto result = [&](const char *label, const std::string &value) {
            s += "<td nowrap colspan=\"3\">";
            s += label;
            s += "</td><td nowrap><b>";
            s += value;
            s += "</b></td>";
        };
        s += "<tr align=\"right\">";
        result("Total Net Profit:", net);
        result("Gross Profit:", gross);
        result("Gross Loss:", loss);
        s += "</tr>\r\n<tr align=\"right\">";
        std::string trades;
        // Counts closes, reversals included, and no openings.
        putUInt(trades, std::uint64_t(m_trades));
        result("Total Trades:", trades);
        // Ends with the headings of the orders table, so the rows in m_orders can follow directly.
        s += "</tr>\r\n<tr align=\"center\"><td colspan=\"13\"><div style=\"font: 10pt "
             "Tahoma\"><b>Orders</b></div></td></tr>\r\n";
        s += "<tr align=\"center\" bgcolor=\"#E5F0FC\"><td nowrap><b>Open Time</b></td><td nowrap><b>Order</b></td>"
             "<td nowrap><b>Symbol</b></td><td nowrap><b>Type</b></td><td nowrap><b>Volume</b></td><td "
             "nowrap><b>Price</b></td>"
             "<td nowrap><b>S / L</b></td><td nowrap><b>T / P</b></td><td nowrap><b>Time</b></td><td "
             "nowrap><b>State</b></td>"
             "<td nowrap><b>Comment</b></td></tr>\r\n";
        return s;
    }

    static std::string dealsHeading()
    {
        return "<tr align=\"center\"><td colspan=\"13\"><div style=\"font: 10pt "
               "Tahoma\"><b>Deals</b></div></td></tr>\r\n"
               "<tr align=\"center\" bgcolor=\"#E5F0FC\"><td nowrap><b>Time</b></td><td nowrap><b>Deal</b></td>"
               "<td nowrap><b>Symbol</b></td><td nowrap><b>Type</b></td><td nowrap><b>Direction</b></td>"
               "<td nowrap><b>Volume</b></td><td nowrap><b>Price</b></td><td nowrap><b>Order</b></td>"
               "<td nowrap><b>Commission</b></td><td nowrap><b>Swap</b></td><td nowrap><b>Profit</b></td>"
               "<td nowrap><b>Balance</b></td><td nowrap><b>Comment</b></td></tr>\r\n";
    }

    std::string footer() const
    {
        std::string s = "<tr align=\"right\"><td nowrap colspan=\"8\"></td><td nowrap><b>";
        // The balance after the last deal, placed under the balance column.
        putGrouped(s, m_balance);
        s += "</b></td><td></td><td></td><td></td><td></td></tr>\r\n</table>\r\n</div></body></html>\r\n";
        return s;
    }

    const Options &m_o;
    Rng m_rng;
    std::string m_symbols[2];
    QString m_expert;
    std::deque<Position> m_open[2][2]; // symbol, side (0 buy, 1 sell)
    std::int64_t m_price[2] = {};
    std::int64_t m_second = 0;
    // Distance between the order and deal numbers, fixed for the whole report.
    std::int64_t m_orderOffset = 0;
    std::int64_t m_dealNumber = 0;
    std::int64_t m_balance = 0;
    // Deals written after the deposit, compared with the wanted number.
    std::int64_t m_rows = 0;
    // Positions in all four queues of m_open together. It must change with every push and pop,
    // because the end of the report is planned from it.
    std::int64_t m_openCount = 0;
    std::int64_t m_trades = 0;
    std::int64_t m_grossProfit = 0;
    std::int64_t m_grossLoss = 0;
    std::string m_deals;
    std::string m_orders;
};

} // namespace

// Builds each report whole in memory and then writes it. The exit code is 0 when all files are
// written, 1 when the folder or a file cannot be made, and 2, from fail(), for wrong options.
int main(int argc, char **argv)
{
    const Options o = parseOptions(argc, argv);
    QDir dir(o.outDir);
    // Creates the folder with its parents and also succeeds if it exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "quorvane-reportgen: cannot create %s\n", qPrintable(o.outDir));
        return 1;
    }
    // At least four digits, more when the count needs them, so the names sort by number: 12000
    // reports start with 00001.
    const int width = std::max(4, int(QString::number(o.reports).size()));
    for (int i = 0; i < o.reports; ++i) {
        // A new writer for each report, so nothing carries over from one to the next.
        const QByteArray bytes = o.mt5 ? Mt5Writer(o, i).build() : ReportWriter(o, i).build();
        const QString name = !o.name.isEmpty()
            ? o.name
            : o.prefix + QStringLiteral("%1.htm").arg(i + 1, width, 10, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        std::FILE *f = std::fopen(path.constData(), "wb");
        // The result of fclose() is checked as well, because buffered data may reach the disk only
        // then, and a full disk shows itself there.
        if (!f || std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f) != std::size_t(bytes.size())
            || std::fclose(f) != 0) {
            std::fprintf(stderr, "quorvane-reportgen: cannot write %s\n", path.constData());
            // Stops at the first failure. The reports written before it stay.
            return 1;
        }
    }
    return 0;
}
