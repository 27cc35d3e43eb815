// The MetaTrader 5 reader on arbitrary text (the bytes as UTF-8, or as UTF-16 when the first
// byte says so): it never fails; plain rows read at once read as they read tag by tag; what
// it reads has the deals table's shape; the positions matched from it never close more than
// they opened, and a close that leaves its position open is followed by a further close of
// it; every money text reads exactly; the result computation over it and a MetaTrader 4
// report ends with figures or an error.

#include "base/decimal.h"
#include "base/errors.h"
#include "reports/mt5positions.h"
#include "replay/resultcomputation.h"
#include "reports/mt5report.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "reporttexts.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace qv;

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "\n%s\n  input: %s\n", what, text.toUtf8().toPercentEncoding().left(4000).constData());
    std::abort();
}

const QString kMt4 = QStringLiteral(
    "<tr align=left><td>Initial deposit</td><td align=right>100.00</td><td></td></tr>\n"
    "<tr><td>1</td><td class=msdate>2024.01.02 10:00</td><td>buy</td><td>1</td><td class=mspt>0.10</td>"
    "<td>1</td><td>1</td><td>1</td><td colspan=2></td></tr>\n"
    "<tr><td>2</td><td class=msdate>2024.01.02 10:03</td><td>close</td><td>1</td><td class=mspt>0.10</td>"
    "<td>1</td><td>1</td><td>1</td><td class=mspt>4.00</td><td class=mspt>104.00</td></tr>\n");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 1 << 17)
        return -1;
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    const QString text = data[0] & 1 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes), n / 2)
                                     : QString::fromUtf8(bytes, n);
    if (mt5TableRows(text, true) != mt5TableRows(text, false))
        fail("rows read at once differ from the rows read tag by tag", text);
    const std::optional<Mt5Report> report = readMt5Report(text);
    if (!report)
        return 0;
    for (const Mt5Deal &d : report->deals) {
        if (d.time.size() != 19 || d.type.isEmpty())
            fail("a deal without a time or a type", text);
        if (d.trades() && d.volume.units <= 0)
            fail("a trade without volume", text);
    }
    if (!report->deposit.isEmpty() && !readDecimal(report->deposit))
        fail("a deposit that does not read", text);

    const Mt5Positions positions = matchMt5Positions(*report);
    std::map<std::int32_t, std::int64_t> open;
    std::map<std::int32_t, bool> keptOpen;
    for (const Mt5ReplayDeal &d : positions.deals) {
        const std::optional<Decimal> volume = readDecimal(d.volumeText());
        const std::optional<Decimal> money = readDecimal(d.moneyText());
        if (!volume || volume->units <= 0 || !money)
            fail("a volume or a money text that does not read", text);
        if (d.position < 0 || d.position >= positions.count)
            fail("a position out of range", text);
        if (d.kind == DealKind::Opening) {
            if (open.count(d.position) || money->units != 0)
                fail("a position opened twice, or with money", text);
            open[d.position] = volume->units;
            continue;
        }
        if (!open.count(d.position) || (keptOpen.count(d.position) && !keptOpen[d.position]))
            fail("a close of a position not open", text);
        open[d.position] -= volume->units;
        if (open[d.position] < 0 || (open[d.position] == 0) == d.keepsOpen)
            fail("a close of more than is open, or keepsOpen wrong", text);
        keptOpen[d.position] = d.keepsOpen;
    }

    TestSet tests;
    try {
        tests.add(readReportText(text), QStringLiteral("a.htm"));
    } catch (const PlatformError &) {
        return 0; // a damaged report: its message is the reader's
    }
    tests.add(readReportText(kMt4), QStringLiteral("b.htm"));
    const QString limit = QString::number(size % 4);
    computeResult(tests, limit, QStringLiteral("1000,00"), nullptr);
    tests.setTicked(1, false);
    computeResult(tests, limit, QStringLiteral("1000,00"), nullptr);
    return 0;
}
