// The one door: a report reads as the same deals whatever form its bytes take, and each
// format's reader is the one that takes it.
#include "reports/codepage.h"
#include "base/platform/platform.h"
#include "reports/reportreader.h"
#include "reporttexts.h"

#include <gtest/gtest.h>

#include <map>

#include <QStringEncoder>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

QString fixture(const char *name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/") + QString::fromLatin1(name);
}

QByteArray encoded(const QString &text, const char *encoding, const QByteArray &mark)
{
    QStringEncoder encoder(encoding);
    return mark + QByteArray(encoder.encode(text));
}

// The text in the bytes of the fallback code page, through the program's own table: Qt's
// encoders know the single-byte code pages only where Qt was built with ICU (not on Windows).
QByteArray inFallbackCodePage(const QString &text)
{
    const std::shared_ptr<const ByteTable> table = fallbackByteTable();
    if (!table)
        return {};
    std::map<char16_t, char> byteOf;
    for (int b = 255; b >= 0; --b)
        byteOf[(*table)[std::size_t(b)]] = char(b);
    QByteArray bytes;
    for (const QChar c : text) {
        const auto found = byteOf.find(c.unicode());
        bytes.append(found == byteOf.end() ? '?' : found->second);
    }
    return bytes;
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return bytes;
}

// Everything a reader gives of a report, as text.
QStringList described(const LoadedReport &r)
{
    QStringList d{QStringLiteral("format %1 rows %2 deposit %3 currency %4 orders %5")
                      .arg(int(r.format))
                      .arg(r.dealRows)
                      .arg(r.deposit, r.currency)
                      .arg(r.orderCount)};
    for (std::size_t i = 0; i < r.deals.size(); ++i) {
        const DealTexts t = r.deals.texts(i);
        d << QStringList{t.time, t.ticket, t.volume, t.type, t.profit, t.day}.join(u'|')
                 + QStringLiteral(" kind %1 flags %2 order %3 number %4")
                       .arg(int(r.deals[i].kind))
                       .arg(r.deals[i].flags)
                       .arg(r.order[i])
                       .arg(r.dealNumbers.empty() ? 0 : r.dealNumbers[i]);
    }
    for (std::size_t i = 0; i < r.symbolOf.size(); ++i)
        d << QStringLiteral("symbol %1 price %2").arg(r.symbols[r.symbolOf[i]], amount::text(r.prices[i]));
    for (const DealPiece &p : r.deals.pieces)
        d << QStringLiteral("piece of %1: #%2 %3 %4")
                 .arg(p.deal)
                 .arg(p.order)
                 .arg(amount::text(p.volumeAmount()), amount::text(p.moneyAmount()));
    return d;
}

} // namespace

// Each format's report written in every form a terminal or an editor saves it in gives the same
// deals, orders, deposit and currency as the form the terminal writes.
TEST(ReportReaders, EveryFormOfAReportGivesTheSameDeals)
{
    const QByteArray saved = fallbackCodePage();
    setFallbackCodePage("windows-1251");
    const struct {
        const char *file;
        ReportFormat format;
        std::size_t deals;
    } cases[] = {
        {"report_cp1251.htm", ReportFormat::Mt4Tester, 7},
        {"report_rollover.htm", ReportFormat::Mt4Tester, 10},
        {"mt5_hedging_en.htm", ReportFormat::Mt5Tester, 9},
        {"mt5_hedging_closes.htm", ReportFormat::Mt5Tester, 19},
        {"mt5_netting_in_out.htm", ReportFormat::Mt5Tester, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray original = readRegularFile(fixture(c.file));
        const LoadedReport read = readReport(original, fixture(c.file));
        ASSERT_EQ(read.format, c.format);
        ASSERT_EQ(read.deals.size(), c.deals);
        const QStringList expected = described(read);
        const QString text = ReportInput(QByteArrayView(original)).text().toString();
        const std::pair<const char *, QByteArray> forms[] = {
            {"UTF-8 with a mark", encoded(text, "UTF-8", "\xEF\xBB\xBF")},
            {"UTF-16 LE", utf16(text, false)},
            {"UTF-16 BE", utf16(text, true)},
            {c.format == ReportFormat::Mt5Tester ? "UTF-8 without a mark" : "windows-1251",
             c.format == ReportFormat::Mt5Tester ? text.toUtf8() : inFallbackCodePage(text)},
        };
        for (const auto &[form, bytes] : forms) {
            SCOPED_TRACE(form);
            EXPECT_EQ(described(readReport(bytes)), expected);
        }
        EXPECT_EQ(described(readReportText(text)), expected);
    }
    setFallbackCodePage(saved);
}

// Only the last reader takes any file: one that is no report holds no deals, and a report of
// one format never passes for the other's.
TEST(ReportReaders, EachFileGoesToItsOwnReader)
{
    const auto &readers = reportReaders();
    ASSERT_FALSE(readers.empty());
    EXPECT_EQ(readers.back()->format(), ReportFormat::Mt4Tester);
    for (const char *name : {"notes.txt", "report_utf8_bom.htm", "mt4_french_cp1252.htm", "mt4_japanese_cp932.htm"}) {
        SCOPED_TRACE(name);
        const LoadedReport r = loadReport(fixture(name));
        EXPECT_EQ(r.format, ReportFormat::Mt4Tester);
        EXPECT_TRUE(r.dealNumbers.empty());
    }
    for (const char *name : {"mt5_netting_ru_utf8.htm", "mt5_hedging_en.htm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadReport(fixture(name)).format, ReportFormat::Mt5Tester);
    }
    EXPECT_EQ(readReport(QByteArray()).dealRows, 0);
}
