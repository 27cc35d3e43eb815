/*
 * Checks how MetaTrader 5 tester reports are read, how their deals are matched to positions, and
 * what result is computed from them. Small builders write HTML rows and whole reports, in memory
 * or as temporary files, and saved fixtures supply full ones. The text goes through readMt5Report
 * to a list of deals, matchMt5Positions turns these into openings and closes with their money, and
 * computeResult replays a TestSet under an order limit and a deposit. The deals hold views of the
 * report text, so the text has to stay alive and unchanged while they are in use.
 */
#include "base/errors.h"
#include "deals/dealcollection.h"
#include "reports/mt5positions.h"
#include "base/platform/platform.h"
#include "replay/resultcomputation.h"
#include "reports/lotmultiplier.h"
#include "reports/mt5report.h"
#include "reporttexts.h"
#include "reports/reportreader.h"
#include "reports/testset.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <ostream>

using namespace qv;

// GoogleTest finds this by argument-dependent lookup, and QString lives in the global namespace,
// so the function has to stay there too. Moved into the unnamed namespace below it would no longer
// be found, and a failed comparison would not print the string as readable text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The length is found from the terminating zero and the characters are copied, so the result does
// not depend on the literal.
QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// QUORVANE_FIXTURES has to be a string literal, because it is joined with "/" at compile time.
QString fixture(const char *name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/") + QString::fromLatin1(name);
}

// A deals table row of 13 cells.
QString dealRow(const QStringList &cells)
{
    // The number of cells is not checked here, which lets DamagedFiles build a row of 6 cells with
    // the same helper.
    QString row = QStringLiteral("<tr bgcolor=\"#F7F7F7\" align=\"right\">");
    for (const QString &c : cells)
        row += S(u"<td>") + c + S(u"</td>");
    return row + S(u"</tr>");
}

// The price is fixed at 1.10000, so price moves tell nothing about which position a close belongs
// to; tradeAt is for the cases that need them. The deal number is written twice, as the second
// cell and again as the order in the eighth. The last two cells stay empty.
QString trade(const char *time, const char *deal, const char *symbol, const char *type, const char *direction,
              const char *volume, const char *commission, const char *swap, const char *profit)
{
    return dealRow({time, deal, symbol, type, direction, volume, "1.10000", deal, commission, swap, profit, "", ""});
}

// A report with its deals table only.
QString mt5Text(const QStringList &rows,
                const QString &tail = QStringLiteral("<tr><td colspan=\"8\"></td><td>0</td></tr></table>"))
{
    return QStringLiteral("<html><body><table>\r\n<tr><td colspan=\"13\"><b>Deals</b></td></tr>\r\n")
        + dealRow(
               {"2024.01.02 00:00:00", "1", "", "balance", "", "", "", "", "0.00", "0.00", "1 000.00", "1 000.00", ""})
        + S(u"\r\n") + rows.join(u"\r\n") + S(u"\r\n") + tail + S(u"\r\n</body></html>\r\n");
}

// Returns the path even when the file could not be opened; the failure is only recorded, since an
// ASSERT needs a function that returns void.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // WriteOnly truncates an existing file, so a short case written over a longer one leaves none
    // of the old bytes behind. The file is flushed and closed when f goes out of scope, before a
    // caller reads the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Puts the mark FF FE before the characters and copies these in the byte order of the host, which
// agrees with the mark on a little-endian machine. Each UTF-16 unit is two bytes, hence size() *
// 2.
QByteArray utf16le(const QString &text)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// A file's deals table as the reader sees it: its rows, and the text they are views of.
struct Mt5File {
    // Has to hold the very string that was parsed. Moving or copying the struct shares the QString
    // buffer, so the views in report stay valid, but changing text would leave them pointing at
    // old data.
    QString text;
    std::optional<Mt5Report> report;
    // Dereferences the optional without a check, so report must hold a value before -> or * is
    // used.
    const Mt5Report *operator->() const { return &*report; }
    const Mt5Report &operator*() const { return *report; }
};

Mt5File mt5File(const QString &path)
{
    const QByteArray bytes = readRegularFile(path);
    const ReportInput input{QByteArrayView(bytes)};
    Mt5File f;
    // A file without a byte order mark is taken as UTF-8, and one with a mark goes through text().
    // The result is stored in f before it is parsed: a report read from a temporary string would
    // be left with dangling views.
    f.text = (input.mark() == ByteOrderMark::None ? input.utf8Text() : input.text()).toString();
    f.report = readMt5Report(f.text);
    return f;
}

// Gives the message of a PlatformError, or a fixed text when loading succeeds, so both outcomes
// can be compared as strings. Another type of exception passes through and fails the test.
QString loadError(const QString &path)
{
    try {
        loadReport(path);
    } catch (const PlatformError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The value after a header label, as the results block writes it.
QString headerValue(const QString &text, const QStringList &labels)
{
    for (const QString &label : labels) {
        const QRegularExpression re(QRegularExpression::escape(label) + S(u"</td><td nowrap><b>([^<]*)</b>"));
        const QRegularExpressionMatch m = re.match(text);
        if (m.hasMatch())
            return m.captured(1).remove(u' ');
    }
    return QString();
}

} // namespace

// One report is saved in several byte forms and each has to give the same deals, deposit and
// currency. The fallback code page is set to windows-1251 meanwhile, to show that files without a
// mark are still not read with it.
TEST(Mt5Report, ReadsEveryEncodingTheSame)
{
    const QString text = mt5File(fixture("mt5_hedging_en.htm")).text;
    ASSERT_EQ(loadReport(fixture("mt5_hedging_en.htm")).format, ReportFormat::Mt5Tester);
    const QByteArray utf8 = text.toUtf8();
    QTemporaryDir dir;
    const QString paths[] = {
        fixture("mt5_hedging_en.htm"),
        writeFile(dir, "bom.htm", QByteArray("\xEF\xBB\xBF") + utf8),
        writeFile(dir, "plain.htm", utf8),
        // Without a mark, and a byte that is no UTF-8: still UTF-8, one broken character.
        writeFile(dir, "broken.htm", QByteArray(utf8).replace("<title>", "<title>\xFF")),
    };
    // The setting outlives this test, so the old value is kept and put back after the loop.
    const QByteArray saved = fallbackCodePage();
    setFallbackCodePage("windows-1251");
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const Mt5File mt5 = mt5File(path);
        ASSERT_TRUE(mt5.report);
        ASSERT_EQ(loadReport(path).format, ReportFormat::Mt5Tester);
        // Balance operations count as deals here. Of the 11 rows,
        // HedgingFixtureWithTheOpeningsCommission finds 9 that open or close a position.
        ASSERT_EQ(mt5->deals.size(), 11u);
        EXPECT_EQ(mt5->deposit, S(u"10000.00"));
        EXPECT_EQ(mt5->currency, S(u"USD"));
        EXPECT_FALSE(mt5->damage);
        // The list starts at deal 1, so index 5 is deal 6.
        const Mt5Deal &d = mt5->deals[5];
        EXPECT_EQ(d.time, S(u"2023.03.02 09:00:00"));
        EXPECT_EQ(d.deal, S(u"6"));
        EXPECT_EQ(d.symbol, S(u"GBPUSD"));
        EXPECT_EQ(d.type, S(u"buy"));
        EXPECT_EQ(d.direction, S(u"out"));
        // Numbers are held as whole units of 1e-8: 50000000 is a volume of 0.5, -175000000 is
        // -1.75, -210000000 is -2.10 and 25000000000 is 250.00.
        EXPECT_EQ(d.volume.units, 50000000);
        EXPECT_EQ(d.commission.units, -175000000);
        EXPECT_EQ(d.swap.units, -210000000);
        EXPECT_EQ(d.profit.units, 25000000000);
        EXPECT_EQ(mt5->deals[7].type, S(u"balance"));
        EXPECT_EQ(mt5->deals[7].profit.units, 50000000000);
    }
    setFallbackCodePage(saved);
    // Russian labels, cells on lines of their own, UTF-8 without a mark.
    const Mt5File ru = mt5File(fixture("mt5_netting_ru_utf8.htm"));
    ASSERT_TRUE(ru.report);
    EXPECT_EQ(ru->deals.size(), 8u);
    // The Russian report gives its directions in the same English words, so the code that matches
    // positions needs one set of names.
    EXPECT_EQ(ru->deals[3].direction, S(u"in out"));
    EXPECT_EQ(ru->deals[7].profit.units, 100000000000);
    EXPECT_EQ(ru->deals[6].symbol, QString());
}

// Reports of the other format, and a plain text, must load as MetaTrader 4. The row of the orders
// table below also begins with a time, a number, a symbol and a type, but it has 11 cells and a
// volume pair where a deal has its direction, so no report comes of it.
TEST(Mt5Report, OtherTextsAreNotMt5)
{
    for (const char *name :
         {"report_cp1251.htm", "report_utf16le.htm", "report_no_deposit.htm", "notes.txt", "mt4_french_cp1252.htm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadReport(fixture(name)).format, ReportFormat::Mt4Tester);
    }
    // Rows of the orders table look alike but have other cells.
    EXPECT_EQ(readMt5Report(u"<table><tr><td>2024.01.02 10:00:00</td><td>2</td><td>EURUSD</td><td>buy</td>"
                            u"<td>0.1 / 0.1</td><td>1.1</td><td></td><td></td><td>2024.01.02 10:00:00</td>"
                            u"<td>filled</td><td></td></tr></table>"),
              std::nullopt);
}

// Without a balance deal the amount comes from the labelled row above the deals. The space between
// thousands is dropped, so "2 500.50" becomes "2500.50", and initialDepositOf gives the same
// amount as a number.
TEST(Mt5Report, DepositFromTheSettingsRowWithoutABalanceDeal)
{
    const QString text = QStringLiteral(
                             "<table><tr><td colspan=\"3\">Начальный депозит:</td><td><b>2 500.50</b></td></tr>")
        + trade("2024.01.02 10:00:00", "2", "EURUSD", "buy", "in", "0.1", "0", "0", "0") + S(u"</table>");
    const auto mt5 = readMt5Report(text);
    ASSERT_TRUE(mt5);
    EXPECT_EQ(mt5->deposit, S(u"2500.50"));
    TestSet tests;
    tests.add(readReportText(text), "a.htm");
    EXPECT_EQ(initialDepositOf(tests, 0), 2500.5f);
}

// The currency is read in any language: the labelled row, else the code right above the
// deposit's amount. Ticked reports in different currencies get one note naming them.
TEST(Mt5Report, AccountCurrencyAndTheNoteOnDifferentOnes)
{
    // Puts one ordinary deal after the settings rows, so that the text has a deal to be read as a
    // report.
    const auto settings = [](const QString &rows) {
        return S(u"<table>") + rows + trade("2024.01.02 10:00:00", "2", "EURUSD", "buy", "in", "0.1", "0", "0", "0")
            + S(u"</table>");
    };
    // A label cell and its value in bold, the shape in which the settings are looked up.
    const auto row = [](const char16_t *label, const char16_t *value) {
        return S(u"<tr><td colspan=\"3\">") + S(label) + S(u"</td><td><b>") + S(value) + S(u"</b></td></tr>");
    };
    struct Case {
        QString text;
        QString currency;
    } cases[] = {
        {settings(row(u"Currency:", u"USD") + row(u"Initial Deposit:", u"10 000.00")), "USD"},
        {settings(row(u"Валюта:", u"EUR") + row(u"Начальный депозит:", u"10 000.00")), "EUR"},
        // Spanish, Japanese: no label is known; the code sits right above the amount.
        {settings(row(u"Símbolo:", u"GBP") + row(u"Divisa:", u"JPY") + row(u"Depósito inicial:", u"1 000 000")), "JPY"},
        {settings(row(u"通貨:", u"CHF") + row(u"初期証拠金:", u"5000.00") + row(u"レバレッジ:", u"1:100")), "CHF"},
        // A code not followed by an amount is no currency.
        {settings(row(u"Símbolo:", u"DAX") + row(u"Periodo:", u"H1")), ""},
    };
    // In the Spanish case GBP and JPY both look like currency codes. JPY is the one right above
    // the amount, so the symbol row is passed over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto mt5 = readMt5Report(c.text);
        ASSERT_TRUE(mt5);
        EXPECT_EQ(mt5->currency, c.currency);
    }

    // The four reports have USD, CHF, no currency and USD again. The note names each currency
    // once, in the order met, and the report without one adds nothing to it. Unticking index 1
    // takes out CHF, which leaves USD alone and so no note.
    TestSet tests;
    tests.add(readReportText(cases[0].text), "usd.htm");
    tests.add(readReportText(cases[3].text), "chf.htm");
    tests.add(readReportText(cases[4].text), "none.htm");
    tests.add(readReportText(cases[0].text), "usd2.htm");
    EXPECT_EQ(currencyNote(tests), S(u"Валюты счетов отчётов различаются (USD, CHF): суммы сложены без пересчёта."));
    tests.setTicked(1, false);
    EXPECT_EQ(currencyNote(tests), std::nullopt);
}

// Each case is written to disk and loaded. Damage that leaves every deal row whole still loads,
// while a deal row with missing cells or an unreadable number stops the load with an error naming
// its line, and no deals are returned in part.
TEST(Mt5Report, DamagedFiles)
{
    const QStringList good = {trade("2024.01.02 10:00:00", "2", "EURUSD", "buy", "in", "0.1", "-0.70", "0.00", "0.00"),
                              trade("2024.01.02 11:00:00", "3", "EURUSD", "sell", "out", "0.1", "-0.70", "0.00",
                                    "5.00")};
    struct Case {
        const char *name;
        QByteArray bytes;
        const char16_t *error; // empty: it loads
        std::size_t deals;     // read when it loads
    };
    // The cuts are made by searching for "sell", which occurs first in the second trade, in its
    // type cell. A cut right after it leaves time, deal, symbol and type, the 4 cells of the
    // message. Cutting after the next "</tr>" leaves the row complete, so all three deals are read
    // though the table is never closed.
    const QString whole = mt5Text(good);
    // The two odd-length cases work on these bytes. A single extra byte at the end is half a
    // character and is ignored. The other cut keeps "s" and half of "e", so the type cell is begun
    // and counts as the fourth. The pattern searched for there is given its length of 8, as it
    // contains zero bytes.
    const QByteArray full = utf16le(whole);
    const Case cases[] = {
        {"whole", full, u"", 3},
        {"cut short inside a row", utf16le(whole.left(whole.indexOf(u"sell") + 4)),
         u"строка 5: в строке сделки 4 ячеек вместо 13", 0},
        {"cut short after a row", utf16le(whole.left(whole.indexOf(u"</tr>", whole.indexOf(u"sell")) + 5)), u"", 3},
        {"a row with missing cells",
         utf16le(mt5Text({good[0], dealRow({"2024.01.02 11:00:00", "3", "EURUSD", "sell", "out", "0.1"})})),
         u"строка 5: в строке сделки 6 ячеек вместо 13", 0},
        {"an unreadable number",
         utf16le(mt5Text(
             {good[0], trade("2024.01.02 11:00:00", "3", "EURUSD", "sell", "out", "0.1", "-0.70", "x1", "5.00")})),
         u"строка 5: число «x1» не читается", 0},
        {"an unreadable volume",
         utf16le(
             mt5Text({good[0], trade("2024.01.02 11:00:00", "3", "EURUSD", "sell", "out", "0,1", "0", "0", "5.00")})),
         u"строка 5: объём «0,1» не читается", 0},
        {"an odd byte count", full + QByteArray("\x00", 1), u"", 3},
        {"an odd byte count inside a row", full.left(full.indexOf(QByteArray("s\0e\0l\0l\0", 8)) + 3),
         u"строка 5: в строке сделки 4 ячеек вместо 13", 0},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QStringLiteral("r.htm"), c.bytes);
        const QString error = loadError(path);
        // An empty expected error means the file has to load, and then the number of deals is
        // checked, the balance row included.
        if (QStringView(c.error).isEmpty()) {
            EXPECT_EQ(error, S(u"(no error)"));
            const Mt5File mt5 = mt5File(path);
            ASSERT_TRUE(mt5.report);
            EXPECT_EQ(mt5->deals.size(), c.deals);
        } else {
            EXPECT_EQ(error, S(u"Отчёт MetaTrader 5 \"") + path + S(u"\" повреждён, ") + S(c.error));
        }
    }
}

// Follows four positions through a whole fixture. Deal 6 shows how the money is made up: its
// profit of 250.00, commission of -1.75 and swap of -2.10 give 246.15, and the 244.40 expected
// here also contains the -1.75 charged when position 1 was opened.
TEST(Mt5Positions, HedgingFixtureWithTheOpeningsCommission)
{
    const Mt5File report = mt5File(fixture("mt5_hedging_en.htm"));
    const Mt5Positions p = matchMt5Positions(*report);
    struct Expected {
        const char16_t *deal;
        DealKind kind;
        // Positions are numbered from 0 in the order they are opened, over the whole report. A
        // close carries the number of the position it takes.
        std::int32_t position;
        // True for a close that leaves part of its position open, as deal 5 does by taking 0.4 of
        // 1. It is false for openings.
        bool keepsOpen;
        const char16_t *volume;
        const char16_t *money;
        const char16_t *type;
    };
    const Expected expected[] = {
        {u"2", DealKind::Opening, 0, false, u"1", u"0", u"buy in"},
        {u"3", DealKind::Opening, 1, false, u"0.5", u"0", u"sell in"},
        {u"4", DealKind::Opening, 2, false, u"0.3", u"0", u"sell in"},
        // Part of the buy: its own money and 0.4 of the opening's commission.
        {u"5", DealKind::Closing, 0, true, u"0.4", u"197.20", u"sell out"},
        {u"6", DealKind::Closing, 1, false, u"0.5", u"244.40", u"buy out"},
        {u"7", DealKind::Closing, 2, false, u"0.3", u"57.90", u"buy out"},
        // The rest of the buy with the rest of its commission.
        {u"9", DealKind::Closing, 0, false, u"0.6", u"-305.40", u"sell out"},
        {u"10", DealKind::Opening, 3, false, u"0.2", u"0", u"buy in"},
        {u"11", DealKind::Closing, 3, false, u"0.2", u"58.60", u"sell out"},
    };
    ASSERT_EQ(p.deals.size(), std::size(expected));
    EXPECT_EQ(p.count, 4);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Mt5ReplayDeal &d = p.deals[i];
        // row is an index into the deals of the report, balance rows included, so it differs from
        // i as soon as a row has no replay deal.
        EXPECT_EQ(report->deals[d.row].deal, S(expected[i].deal));
        EXPECT_EQ(d.kind, expected[i].kind);
        EXPECT_EQ(d.position, expected[i].position);
        EXPECT_EQ(d.keepsOpen, expected[i].keepsOpen);
        EXPECT_EQ(d.volumeText(), S(expected[i].volume));
        EXPECT_EQ(d.moneyText(), S(expected[i].money));
        EXPECT_EQ(d.type(), S(expected[i].type));
    }
}

// Each replay deal as "deal type #position[+ if it stays open] volume money", and a close of
// several positions with its pieces in brackets.
QStringList matched(const QString &text)
{
    // The parameter keeps the text alive for the views in mt5 until the lines are built.
    const auto mt5 = readMt5Report(text);
    EXPECT_TRUE(mt5);
    if (!mt5)
        return {};
    const Mt5Positions p = matchMt5Positions(*mt5);
    QStringList got;
    for (const Mt5ReplayDeal &d : p.deals) {
        // The calls to arg fill the lowest free places first: two strings take %1 and %2, the
        // number takes %3 and the last three strings take %4 to %6. Changing the order of the
        // calls would move values to other places.
        QString line = QStringLiteral("%1 %2 #%3%4 %5 %6")
                           .arg(mt5->deals[d.row].deal, d.type())
                           .arg(d.position)
                           .arg(d.keepsOpen ? QStringLiteral("+") : QString(), d.volumeText(), d.moneyText());
        // The pieces are filled in for a close that spreads over several positions; a close of one
        // position has none, and its line ends with the money.
        if (!d.pieces.empty()) {
            QStringList pieces;
            for (const Mt5Piece &piece : d.pieces)
                pieces << QStringLiteral("#%1%2 %3 %4")
                              .arg(piece.position)
                              .arg(piece.keepsOpen ? QStringLiteral("+") : QString(),
                                   decimalText(piece.volume.units, piece.volume.decimals),
                                   decimalText(piece.money.units, piece.money.decimals));
            line += QStringLiteral(" [") + pieces.join(QStringLiteral(", ")) + u']';
        }
        got << line;
    }
    return got;
}

// Like trade, but with a price of its own and the swap fixed at 0, for the cases where the price
// move decides which position is closed.
QString tradeAt(const char *time, const char *deal, const char *type, const char *direction, const char *volume,
                const char *price, const char *commission, const char *profit, const char *symbol = "EURUSD")
{
    return dealRow({time, deal, symbol, type, direction, volume, price, deal, commission, "0", profit, "", ""});
}

// A close takes ONE position: one of its volume, else one that holds more; only where none
// holds the volume (a netting account) does it take from the oldest in turn, still one close.
TEST(Mt5Positions, EachCloseTakesOnePositionAsTheTerminalKeepsThem)
{
    // How the price decides, in the second case: deal 4 can only close the buy of 0.3, and its
    // 30.00 over a move of 0.00100 gives 30 / (0.001 * 0.3) = 100,000 per unit of price. Deal 6
    // then closes 0.1 at 1.09000 with 50.00. The sell from 1.10000 would have made 100.00 and the
    // one from 1.09500 makes 50.00, so #2 is taken. In the third case no earlier close gives that
    // factor, and the oldest is taken.
    const struct {
        const char *name;
        // In the netting case deal 4 closes 0.25 while 0.10 and 0.20 are open, so it takes all of
        // #0 and 0.15 of #1. Its own 166.67 - 1.25 = 165.42 is split by volume into 66.17 and
        // 99.25. The openings' shares, -0.50 and three quarters of -1.00, bring these to 65.67 and
        // 98.50, together 164.17.
        QStringList rows;
        // Money is profit, swap and commission plus a share of the opening's commission. An
        // opening of 0.3 with -1.00 closed in thirds gives up -0.33, -0.34 and -0.33: the shares
        // are rounded to cents yet add up to exactly -1.00, so 10.00, 10.00 and 5.00 become 9.67,
        // 9.66 and 4.67.
        QStringList expected;
    } cases[] = {
        {"the position of the deal's volume, not the oldest",
         {tradeAt("2024.01.02 10:00:00", "2", "sell", "in", "0.1", "1.27000", "-0.35", "0"),
          tradeAt("2024.01.02 10:01:00", "3", "sell", "in", "0.2", "1.27100", "-0.70", "0"),
          tradeAt("2024.01.02 10:02:00", "4", "sell", "in", "0.4", "1.27200", "-1.40", "0"),
          tradeAt("2024.01.02 11:00:00", "5", "buy", "out", "0.4", "1.26550", "-1.40", "260.00"),
          tradeAt("2024.01.02 11:01:00", "6", "buy", "out", "0.2", "1.26600", "-0.70", "100.00"),
          tradeAt("2024.01.02 11:02:00", "7", "buy", "out", "0.1", "1.26700", "-0.35", "30.00")},
         {"2 sell in #0 0.1 0", "3 sell in #1 0.2 0", "4 sell in #2 0.4 0", "5 buy out #2 0.4 257.20",
          "6 buy out #1 0.2 98.60", "7 buy out #0 0.1 29.30"}},
        {"of two of the volume, the one whose price move explains the profit",
         {tradeAt("2024.01.02 10:00:00", "2", "buy", "in", "0.3", "1.10000", "0", "0"),
          tradeAt("2024.01.02 10:01:00", "3", "sell", "in", "0.1", "1.10000", "0", "0"),
          // One candidate: a unit of price is worth 100,000 of money.
          tradeAt("2024.01.02 10:02:00", "4", "sell", "out", "0.3", "1.10100", "0", "30.00"),
          tradeAt("2024.01.02 10:03:00", "5", "sell", "in", "0.1", "1.09500", "0", "0"),
          tradeAt("2024.01.02 10:04:00", "6", "buy", "out", "0.1", "1.09000", "0", "50.00"),
          tradeAt("2024.01.02 10:05:00", "7", "buy", "out", "0.1", "1.10300", "0", "-30.00")},
         {"2 buy in #0 0.3 0", "3 sell in #1 0.1 0", "4 sell out #0 0.3 30.00", "5 sell in #2 0.1 0",
          "6 buy out #2 0.1 50.00", "7 buy out #1 0.1 -30.00"}},
        {"of two of the volume with nothing to tell them apart, the oldest",
         {tradeAt("2024.01.02 10:00:00", "2", "sell", "in", "0.1", "1.10000", "0", "0"),
          tradeAt("2024.01.02 10:01:00", "3", "sell", "in", "0.1", "1.09500", "0", "0"),
          tradeAt("2024.01.02 10:04:00", "4", "buy", "out", "0.1", "1.09000", "0", "50.00")},
         {"2 sell in #0 0.1 0", "3 sell in #1 0.1 0", "4 buy out #0 0.1 50.00"}},
        {"a part of the one that holds more, the opening's commission in proportion",
         {tradeAt("2024.01.02 10:00:00", "2", "buy", "in", "0.3", "1.10300", "-1.00", "0"),
          tradeAt("2024.01.02 10:01:00", "3", "sell", "out", "0.1", "1.10400", "0", "10.00"),
          tradeAt("2024.01.02 10:02:00", "4", "sell", "out", "0.1", "1.10400", "0", "10.00"),
          tradeAt("2024.01.02 10:03:00", "5", "sell", "out", "0.1", "1.10350", "0", "5.00")},
         {"2 buy in #0 0.3 0", "3 sell out #0+ 0.1 9.67", "4 sell out #0+ 0.1 9.66", "5 sell out #0 0.1 4.67"}},
        {"a netting position added to, reduced and reversed",
         {tradeAt("2024.03.04 09:00:00", "2", "buy", "in", "0.10", "2030.00", "-0.50", "0", "XAUUSD"),
          tradeAt("2024.03.04 10:00:00", "3", "buy", "in", "0.20", "2035.00", "-1.00", "0", "XAUUSD"),
          tradeAt("2024.03.04 12:00:00", "4", "sell", "out", "0.25", "2040.00", "-1.25", "166.67", "XAUUSD"),
          tradeAt("2024.03.05 09:00:00", "5", "sell", "in out", "0.35", "2045.00", "-1.75", "58.33", "XAUUSD"),
          tradeAt("2024.03.05 15:00:00", "6", "buy", "out", "0.30", "2040.00", "-1.50", "150.00", "XAUUSD")},
         {"2 buy in #0 0.10 0", "3 buy in #1 0.20 0", "4 sell out #0+ 0.25 164.17 [#0 0.10 65.67, #1+ 0.15 98.50]",
          "5 sell in out #1 0.05 56.33", "5 sell in out #2 0.30 0", "6 buy out #2 0.30 148.50"}},
        {"a close by: two deals, each closing one position",
         {tradeAt("2024.02.06 09:00:00", "2", "buy", "in", "0.1", "0.88000", "-0.35", "0", "USDCHF"),
          tradeAt("2024.02.06 10:00:00", "3", "sell", "in", "0.1", "0.88400", "-0.35", "0", "USDCHF"),
          tradeAt("2024.02.06 12:00:00", "4", "sell", "out by", "0.1", "0.88400", "0", "45.25", "USDCHF"),
          tradeAt("2024.02.06 12:00:00", "5", "buy", "out by", "0.1", "0.88000", "0", "0", "USDCHF")},
         {"2 buy in #0 0.1 0", "3 sell in #1 0.1 0", "4 sell out by #0 0.1 44.90", "5 buy out by #1 0.1 -0.35"}},
        {"nothing of the other direction open: nothing to close",
         {tradeAt("2024.01.02 10:00:00", "2", "buy", "out", "0.1", "1.10000", "0", "9.00")},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matched(mt5Text(c.rows)), c.expected);
    }
}

// Runs the rules together on one report with two symbols. Deal 4 takes #1 and gives 30.00 - 0.50 -
// 0.10 - 1.00 = 28.40. Deal 5 reverses: 0.1 closes #0 with 10.00 - 2.00 - 1.00 = 7.00, and the
// other 0.3 opens #2.
TEST(Mt5Positions, SeveralPositionsReversalsAndThirds)
{
    const QString text = mt5Text({
        trade("2024.01.02 10:00:00", "2", "XAUUSD", "buy", "in", "0.1", "-1.00", "0", "0"),
        trade("2024.01.02 10:01:00", "3", "XAUUSD", "buy", "in", "0.2", "-1.00", "0", "0"),
        // The second holds the volume: all of it and its commission.
        trade("2024.01.02 10:02:00", "4", "XAUUSD", "sell", "out", "0.2", "-0.50", "-0.10", "30.00"),
        // The first, and a new sell of 0.3, which carries no money.
        trade("2024.01.02 10:03:00", "5", "XAUUSD", "sell", "in out", "0.4", "-2.00", "0", "10.00"),
        // A third of a position whose commission does not divide by 3.
        trade("2024.01.02 10:04:00", "6", "XAUUSD", "buy", "out", "0.1", "0", "0", "1.00"),
        trade("2024.01.02 10:05:00", "7", "XAUUSD", "buy", "out", "0.2", "0", "0", "2.00"),
        // Nothing of the other direction is open: nothing to close.
        trade("2024.01.02 10:06:00", "8", "XAUUSD", "buy", "out", "0.1", "0", "0", "9.00"),
        trade("2024.01.02 10:07:00", "9", "EURUSD", "buy", "in", "0.3", "-1.00", "0", "0"),
        trade("2024.01.02 10:08:00", "10", "EURUSD", "sell", "out", "0.1", "0", "0", "0"),
        trade("2024.01.02 10:09:00", "11", "EURUSD", "sell", "out", "0.1", "0", "0", "0"),
        trade("2024.01.02 10:10:00", "12", "EURUSD", "sell", "out", "0.1", "0", "0", "0"),
    });
    // Deal 5 appears twice, its closing part before its opening part, and deal 8 is absent because
    // it closes nothing. The whole commission of a reversal goes to its closing part, so deals 6
    // and 7 close #2 with their own 1.00 and 2.00 unchanged.
    const QStringList expected = {
        "2 buy in #0 0.1 0",         "3 buy in #1 0.2 0",         "4 sell out #1 0.2 28.40",
        "5 sell in out #0 0.1 7.00", "5 sell in out #2 0.3 0",    "6 buy out #2+ 0.1 1.00",
        "7 buy out #2 0.2 2.00",     "9 buy in #3 0.3 0",         "10 sell out #3+ 0.1 -0.33",
        "11 sell out #3+ 0.1 -0.34", "12 sell out #3 0.1 -0.33",
    };
    EXPECT_EQ(matched(text), expected);
}

// More symbols than are looked for in turn: each close still finds its own symbol's position,
// whether the symbol came before the lookup changed or after.
TEST(Mt5Positions, ManySymbolsKeepTheirOwnPositions)
{
    // Has to stay above the number of symbols that are searched one by one, or the other lookup is
    // not exercised.
    constexpr int kSymbols = 40;
    QStringList rows;
    QStringList expected;
    // Deal 1 is the balance row that mt5Text adds.
    int deal = 2;
    // Adds a row and returns its deal number, from which the caller builds the expected line. The
    // two byte arrays are named so that their characters live until trade has copied them.
    const auto add = [&](int symbol, const char *type, const char *direction, const char *volume) {
        const QByteArray number = QByteArray::number(deal++);
        const QByteArray name = "SYM" + QByteArray::number(symbol);
        rows << trade("2024.01.02 10:00:00", number.constData(), name.constData(), type, direction, volume, "0", "0",
                      "1.00");
        return QString::fromLatin1(number);
    };
    for (int k = 0; k < kSymbols; ++k)
        expected << add(k, "buy", "in", "0.1") + QStringLiteral(" buy in #%1 0.1").arg(k);
    // Closing in reverse order means that each close finds its position by symbol, not by being
    // next in line.
    for (int k = kSymbols - 1; k >= 0; --k)
        expected << add(k, "sell", "out", "0.1") + QStringLiteral(" sell out #%1 0.1").arg(k);
    // Symbols met early and late again, after every position is closed.
    for (const int k : {3, 35, 3})
        expected << add(k, "buy", "in", "0.2") + QStringLiteral(" buy in #%1 0.2").arg(expected.size() - kSymbols);
    // Symbol 35 was reopened as #41, between #40 and #42 of symbol 3. Closing it leaves the two
    // positions of symbol 3, 0.2 each, for the close of 0.3 that follows.
    expected << add(35, "sell", "out", "0.2") + S(u" sell out #41 0.2");
    // No position holds 0.3: the oldest ones in turn, in one close.
    expected << add(3, "sell", "out", "0.3") + S(u" sell out #40 0.3");
    // A symbol never opened: nothing to close.
    add(77, "sell", "out", "0.1");
    // The rows are views of the text: it outlives them.
    const QString text = mt5Text(rows);
    // The row for symbol 77 is read like the others but yields no replay deal, so it has no
    // expected line.
    const auto mt5 = readMt5Report(text);
    ASSERT_TRUE(mt5);
    const Mt5Positions p = matchMt5Positions(*mt5);
    QStringList got;
    for (const Mt5ReplayDeal &d : p.deals)
        got << QStringLiteral("%1 %2 #%3 %4").arg(mt5->deals[d.row].deal, d.type()).arg(d.position).arg(d.volumeText());
    EXPECT_EQ(got, expected);
    // Positions opened are counted, not those still open: the first 40 and the three reopened
    // ones.
    EXPECT_EQ(p.count, kSymbols + 3);
    // The last close takes all 0.2 of #40 and then 0.1 of #42. The deal itself carries the number
    // of the first position, and the second is found in its pieces.
    ASSERT_EQ(p.deals.back().pieces.size(), 2u);
    EXPECT_EQ(p.deals.back().pieces[1].position, 42);
}

namespace {

// The deal table's rows, their cells joined by "|".
QStringList tableRows(const ResultOutput &out)
{
    QStringList rows;
    // The cells are, in order, time, deal, test name, volume, type and money. A row without money
    // has a single space as its last cell, so its line ends in "| ".
    for (std::size_t r = 0; r < out.table.size(); ++r)
        rows << out.table.rowTexts(r).join(u'|');
    return rows;
}

} // namespace

// Each fixture alone, without a limit and with its own deposit, adds up to its header.
// Each fixture alone, without a limit and with its own deposit, adds up to its header: its net
// profit, its trades, and its profit and loss trades, but for the closes whose sign the
// opening's commission turns (the terminal classes a trade by its closing deal's own money).
TEST(Mt5Report, FixturesGiveTheirHeadersNetProfitAndTrades)
{
    const struct {
        const char *file;
        int signTurned; // closes the terminal counts as profit trades that are losses with the opening's commission
    } cases[] = {
        {"mt5_hedging_en.htm", 0},
        {"mt5_netting_ru_utf8.htm", 0},
        {"mt5_hedging_closes.htm", 1},
        {"mt5_netting_in_out.htm", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const LoadedReport report = loadReport(fixture(c.file));
        const QString text = mt5File(fixture(c.file)).text;
        const QString net = headerValue(text, {"Total Net Profit:", "Чистая прибыль:"});
        const QString trades = headerValue(text, {"Total Trades:", "Всего трейдов:"});
        ASSERT_FALSE(net.isEmpty());
        ASSERT_FALSE(trades.isEmpty());
        TestSet tests;
        tests.add(report, c.file);
        // The limit is far above what a fixture opens, so no opening is refused. The deposit is
        // typed with a decimal comma, as in the other calls, hence the replaced point; the
        // replacement is made on a copy and leaves the report as loaded.
        const ResultOutput out = computeResult(tests, "1000000", QString(report.deposit).replace(u'.', u','), nullptr);
        ASSERT_FALSE(out.error) << out.error->toStdString();
        // Half a cent of tolerance, as the header is rounded to cents.
        EXPECT_NEAR(*out.summary[Figure::NetProfit].value, net.toDouble(), 0.005);
        EXPECT_EQ(*out.summary[Figure::Deals].value, trades.toDouble());
        EXPECT_EQ(out.closedCount(), trades.toInt());
        // Every close is a row with its money; the openings show none.
        double closes = 0;
        for (std::size_t r = 0; r < out.table.size(); ++r) {
            const QStringList row = out.table.rowTexts(r);
            // The fifth cell is the type and the sixth the money. The opening part of a reversal
            // ends in " in out" and so goes to the other branch, where its blank money reads as 0
            // and leaves the sum unchanged.
            if (row[4].endsWith(u" in"))
                EXPECT_EQ(row[5], S(u" "));
            else
                closes += row[5].toDouble();
        }
        EXPECT_NEAR(closes, net.toDouble(), 1e-9);
        const QString won = headerValue(text, {"Profit Trades (% of total):"});
        const QString lost = headerValue(text, {"Loss Trades (% of total):"});
        // These labels are given in English alone, so a report in another language skips the
        // comparison.
        if (!won.isEmpty()) {
            // headerValue has removed the spaces, so a cell such as "5 (62.50%)" arrives as
            // "5(62.50%)" and the part before the bracket is the count. Each close whose sign
            // turns leaves the profitable trades and joins the losing ones, so the same number is
            // subtracted here and added below.
            EXPECT_EQ(*out.summary[Figure::Profitable].value, won.section(u'(', 0, 0).toInt() - c.signTurned);
            EXPECT_EQ(*out.summary[Figure::Losing].value, lost.section(u'(', 0, 0).toInt() + c.signTurned);
        }
    }
}

// Under an order limit a close follows the position it takes: one of equal volume that the
// limit refused leaves the newer one's close standing, and a close of several positions shows
// the part of it that was taken.
TEST(Mt5Report, ClosesFollowTheirPositionsUnderALimit)
{
    // In the netting case the limit of 1 refuses deal 3. Deal 4 would close #0 and part of #1, but
    // only #0 was taken, so its row shows 0.10 and 65.67, not 0.25 and 164.17. The closing part of
    // deal 5 belongs to the refused #1 and vanishes, while its opening part finds the place free.
    // The net is 65.67 + 148.50 = 214.17.
    const struct {
        const char *file;
        QStringList rows;
        const char16_t *net;
    } cases[] = {
        {"mt5_hedging_closes.htm",
         {"2024.02.01 09:00:00|2|Тест № 1|0.3|buy in| ",      "2024.02.01 11:00:00|4|Тест № 1|0.3|sell out|27.90",
          "2024.02.01 12:00:00|5|Тест № 1|0.1|sell in| ",      "2024.02.01 13:00:00|6|Тест № 1|0.1|buy out|49.30",
          "2024.02.02 09:00:00|8|Тест № 1|0.1|sell in| ",      "2024.02.02 17:00:00|13|Тест № 1|0.1|buy out|29.15",
          "2024.02.05 09:00:00|14|Тест № 1|0.5|buy in| ",      "2024.02.05 10:00:00|15|Тест № 1|0.2|sell out|18.60",
          "2024.02.05 11:00:00|16|Тест № 1|0.3|sell out|12.90", "2024.02.06 09:00:00|17|Тест № 1|0.1|buy in| ",
          "2024.02.06 12:00:00|19|Тест № 1|0.1|sell out by|44.90"},
         u"182,75$"},
        {"mt5_netting_in_out.htm",
         {"2024.03.04 09:00:00|2|Тест № 1|0.10|buy in| ", "2024.03.04 12:00:00|4|Тест № 1|0.10|sell out|65.67",
          "2024.03.05 09:00:00|5|Тест № 1|0.30|sell in out| ", "2024.03.05 15:00:00|6|Тест № 1|0.30|buy out|148.50"},
         u"214,17$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TestSet tests;
        tests.add(loadReport(fixture(c.file)), "a.htm");
        const ResultOutput out = computeResult(tests, "1", "1000,00", nullptr);
        ASSERT_FALSE(out.error);
        EXPECT_EQ(tableRows(out), c.rows);
        EXPECT_EQ(out.summary[Figure::NetProfit].text, S(c.net));
        // The kept closes show what the table shows.
        for (std::size_t i = 0; i < out.closedDeals->size(); ++i) {
            // The separator is part of the ending compared, so that "5.67" cannot pass as the end
            // of "65.67".
            const QString profit = (*out.closedDeals)[i].profit();
            EXPECT_TRUE(std::any_of(c.rows.begin(), c.rows.end(), [&](const QString &row) { return row.endsWith(u'|' + profit); }))
                << profit.toStdString();
        }
    }
}

// With one place, deal 2 holds it while deals 3 and 4 are refused. Deal 5 closes only a part and
// frees nothing; deal 9 closes the rest, so deal 10 fits in. Replaying these two in the other
// order would refuse deal 10 and lose its close, deal 11.
TEST(Mt5Report, DealTableAndTheOrderOfOneSecond)
{
    TestSet tests;
    tests.add(loadReport(fixture("mt5_hedging_en.htm")), "a.htm");
    // Limit 1: deal 9 closes the only position and deal 10 opens one in the same second.
    const ResultOutput out = computeResult(tests, "1", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    const QStringList rows = tableRows(out);
    const QStringList expected = {
        "2023.03.01 10:00:00|2|Тест № 1|1|buy in| ",           "2023.03.01 15:00:00|5|Тест № 1|0.4|sell out|197.20",
        "2023.03.03 10:00:00|9|Тест № 1|0.6|sell out|-305.40", "2023.03.03 10:00:00|10|Тест № 1|0.2|buy in| ",
        "2023.03.03 16:00:00|11|Тест № 1|0.2|sell out|58.60",
    };
    EXPECT_EQ(rows, expected);
    // 197.20 - 305.40 + 58.60 = -49.60, shown without the trailing zero.
    EXPECT_EQ(out.summary[Figure::NetProfit].text, S(u"-49,6$"));
    EXPECT_EQ(out.closedCount(), 3);
    EXPECT_EQ(out.openingsRefused[0], 2);
}

// A multiplier scales the money and the shown volume; positions still match on the report's
// own volumes, so the same deals are taken.
TEST(Mt5Report, LotMultiplierScalesMoneyAndVolumes)
{
    TestSet tests;
    tests.add(loadReport(fixture("mt5_hedging_en.htm")), "a.htm");
    // The multiplier is set on the test at index 0 and is read with a decimal comma.
    tests.setMultiplier(0, LotMultiplier::fromText(u"1,5"));
    const ResultOutput out = computeResult(tests, "1", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    const QStringList rows = tableRows(out);
    // Products keep the decimals of both factors: 0.4 * 1.5 is shown as 0.60 and 197.20 * 1.5 as
    // 295.800. The money adds up to 295.8 - 458.1 + 87.9 = -74.4.
    const QStringList expected = {
        "2023.03.01 10:00:00|2|Тест № 1|1.5|buy in| ",           "2023.03.01 15:00:00|5|Тест № 1|0.60|sell out|295.800",
        "2023.03.03 10:00:00|9|Тест № 1|0.90|sell out|-458.100", "2023.03.03 10:00:00|10|Тест № 1|0.30|buy in| ",
        "2023.03.03 16:00:00|11|Тест № 1|0.30|sell out|87.900",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(out.summary[Figure::NetProfit].text, S(u"-74,4$"));
    EXPECT_EQ(out.openingsRefused[0], 2);

    // Without a limit, the whole report: every figure of money is 1,5 times the plain one.
    TestSet plain;
    // The same report without a multiplier, as the measure for the scaled one. With a limit of 100
    // no opening is held back, so both runs take the same deals and their tables have equal
    // length.
    plain.add(loadReport(fixture("mt5_hedging_en.htm")), "a.htm");
    const ResultOutput a = computeResult(plain, "100", "1000,00", nullptr);
    const ResultOutput b = computeResult(tests, "100", "1000,00", nullptr);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    EXPECT_EQ(a.table.size(), b.table.size());
    for (Figure f : {Figure::NetProfit, Figure::TotalProfit, Figure::TotalLoss})
        EXPECT_NEAR(*b.summary[f].value, 1.5 * *a.summary[f].value, 1e-3) << int(f);
}

// Report times differ in precision: one has seconds, the other stops at the minute and counts as
// its first second. With a limit of 1 that decides which report gets in, whatever order they were
// added in.
TEST(Mt5Report, MergesWithMt4ByTheStartOfItsMinute)
{
    const QString mt4 = QStringLiteral(
        "<tr align=left><td>Initial deposit</td><td align=right>100.00</td><td></td></tr>\n"
        "<tr align=right><td>1</td><td class=msdate>2024.01.02 10:00</td><td>buy</td><td>1</td><td class=mspt>0.10</td>"
        "<td>1</td><td>1</td><td>1</td><td colspan=2></td></tr>\n"
        "<tr align=right><td>2</td><td class=msdate>2024.01.02 10:03</td><td>close</td><td>1</td><td "
        "class=mspt>0.10</td>"
        "<td>1</td><td>1</td><td>1</td><td class=mspt>4.00</td><td class=mspt>104.00</td></tr>\n");
    const QString mt5 = mt5Text({trade("2024.01.02 10:00:30", "2", "EURUSD", "buy", "in", "0.1", "0", "0", "0"),
                                 trade("2024.01.02 10:02:59", "3", "EURUSD", "sell", "out", "0.1", "0", "0", "7.00")});
    // The MetaTrader 5 report is added first, so it is "Тест № 1" and the other "Тест № 2".
    TestSet tests;
    tests.add(readReportText(mt5), "b.htm");
    tests.add(readReportText(mt4), "a.htm");
    const ResultOutput out = computeResult(tests, "1", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    const QStringList rows = tableRows(out);
    // 10:00 is before 10:00:30: the MetaTrader 4 order takes the only place.
    const QStringList expected = {"2024.01.02 10:00|1|Тест № 2|0.10|buy| ",
                                  "2024.01.02 10:03|1|Тест № 2|0.10|close|4.00"};
    EXPECT_EQ(rows, expected);
    // The chart starts at the first report's deposit, its opening balance deal.
    EXPECT_EQ(out.points.value(0), 1004.0);
    // Without the other report the place is free at 10:00:30, so both deals are shown and the net
    // is 7.00.
    tests.setTicked(1, false);
    const ResultOutput alone = computeResult(tests, "1", "1000,00", nullptr);
    EXPECT_EQ(alone.table.size(), 2u);
    EXPECT_EQ(alone.summary[Figure::NetProfit].text, S(u"7$"));
}

// Reads cells in unusual forms: a row inside an HTML comment is skipped, tags may be in capitals,
// a tag inside a word does not split it, outer spaces are trimmed and entities are decoded.
// "&#45;1.25" is -1.25 and "1&nbsp;234.50" is 1234.50.
TEST(Mt5Report, CellsWithTagsEntitiesAndLineBreaks)
{
    const QString text = QStringLiteral(
        "<table><!-- <tr><td>2024.01.02 09:00:00</td></tr> -->\r\n"
        "<TR><TD>2024.01.02 10:00:00</TD><td>2</td><td>EUR<span>USD</span></td><td>buy</td><td>in</td>"
        "<td> 0.10 </td><td>1.1</td><td>7</td><td>-0.70</td><td>0.00</td><td>0.00</td><td></td><td>a &amp; "
        "b</td></tr>\r\n"
        "<tr><td>2024.01.02\r\n11:00:00</td><td>3</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.10</td><td>1.2</td>"
        "<td>8</td><td>-0.70</td><td>&#45;1.25</td><td><b>1&nbsp;234.50</b></td><td></td><td></td></tr></table>");
    const auto mt5 = readMt5Report(text);
    ASSERT_TRUE(mt5);
    ASSERT_EQ(mt5->deals.size(), 1u); // a line break inside the time is no time
    const Mt5Deal &d = mt5->deals[0];
    EXPECT_EQ(d.symbol, S(u"EURUSD"));
    EXPECT_EQ(d.volume.units, 10000000);
    EXPECT_EQ(d.order, S(u"7"));
    // Works on a copy, because mt5 still holds views of text. The copy gets a name since the
    // second report needs its text to stay alive as well.
    const QString joined = QString(text).replace(S(u"2024.01.02\r\n11:00:00"), S(u"2024.01.02 11:00:00"));
    const auto closing = readMt5Report(joined);
    ASSERT_TRUE(closing);
    ASSERT_EQ(closing->deals.size(), 2u);
    EXPECT_EQ(closing->deals[1].swap.units, -125000000);
    EXPECT_EQ(closing->deals[1].profit.units, 123450000000);
    const Mt5Positions p = matchMt5Positions(*closing);
    ASSERT_EQ(p.deals.size(), 2u);
    // 1234.50 - 1.25 - 0.70 for the closing deal, less the 0.70 of the opening, is 1231.85.
    EXPECT_EQ(p.deals[1].moneyText(), S(u"1231.85"));
}

// Plain rows are read at once; every other form must come out as the general reading gives it.
TEST(Mt5Report, RowsReadAtOnceAreTheRowsReadTagByTag)
{
    // Each text is read with the flag off and on, and both must give the same rows. The cases fix
    // the rules: a missing "</td>" ends at the row's end or the text's end, "<th>" is a cell but
    // "<tdx>" is not, "<br>" becomes a space, a "<" before a space is plain text, cells ahead of
    // the first "<tr>" form a row, and a bare "<tr" gives one row without cells.
    const struct {
        const char16_t *text;
        std::vector<QStringList> rows;
    } cases[] = {
        {u"<tr><td>a</td><td> b </td></tr>", {{S(u"a"), S(u"b")}}},
        {u"<tr align=\"right\"><td nowrap>a</td>\r\n<td></td><td>  </td></tr>", {{S(u"a"), QString(), QString()}}},
        {u"<tr><td>a &amp; b</td></tr>", {{S(u"a & b")}}},
        {u"<tr><td>a<b>b</b></td></tr>", {{S(u"ab")}}},
        {u"<tr><td>a</td><!-- <td>x</td> --><td>c</td></tr>", {{S(u"a"), S(u"c")}}},
        {u"<TR><TD>a</TD></TR>", {{S(u"a")}}},
        {u"<tr><td>a</td><td>b</tr><tr><td>c</td></tr>", {{S(u"a"), S(u"b")}, {S(u"c")}}},
        {u"<tr><td>a < b</td><td>c > d</td></tr>", {{S(u"a < b"), S(u"c > d")}}},
        {u"<tr><td>a</td></tr ><tr\n><td>b</td></tr>", {{S(u"a")}, {S(u"b")}}},
        {u"<tr><td>a</td><tdx>b</tdx><th>c</th></tr>", {{S(u"a"), S(u"c")}}},
        {u"<tr><td>a</td><td>b", {{S(u"a"), S(u"b")}}},
        {u"<tr><td>a</td>", {{S(u"a")}}},
        {u"<tr", {{}}},
        {u"<td>a</td><tr><td>b</td></tr>", {{S(u"a")}, {S(u"b")}}},
        {u"<tr><td>a<br>b</td><td>&nbsp;c</td></tr>", {{S(u"a b"), S(u"c")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(mt5TableRows(c.text, false), c.rows);
        EXPECT_EQ(mt5TableRows(c.text, true), c.rows);
    }
}
