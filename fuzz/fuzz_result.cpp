// The whole result computation and the frequency analysis on small arbitrary test sets.
// Input: parts separated by the byte 0x1E. With three parts or more the last two are the
// order limit and the virtual deposit (UTF-8); the others are reports (at most four), a
// leading "!" leaving one unticked. With fewer parts the edits are "5" and "1000,00".

#include "analysis/frequency.h"
#include "base/collation.h"
#include "base/errors.h"
#include "deals/deal.h"
#include "output/figurelabels.h"
#include "replay/resultcomputation.h"
#include "reporttexts.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "reports/textlines.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace qv;

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "\n%s\n  %s\n", what, detail.toUtf8().constData());
    std::abort();
}

void check(bool ok, const char *what, const QString &detail = QString())
{
    if (!ok)
        fail(what, detail);
}

// The "swap close" of a rollover pair closes too.
bool closing(const QString &t)
{
    return t == u"close" || t == u"t/p" || t == u"s/l" || t == u"close at stop" || t == u"swap close";
}

QStringView sortKey(QStringView line)
{
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k) {
        at = line.indexOf(u'@', at + 1);
        if (at < 0)
            return line;
    }
    return line.first(at + 1);
}

// The collected deals as deal lines, in replay order.
QStringList collectDealLines(const TestSet &tests)
{
    QStringList lines;
    const CollectedDeals d = collectDeals(tests);
    for (std::size_t i = 0; i < d.size(); ++i) {
        const Deal deal(d.deals.get(), std::uint32_t(i));
        lines << joinDealLine(deal.time(), deal.ticket(), deal.testName(), deal.volume(), deal.type(), deal.profit());
    }
    return lines;
}

// texts: each ticked report's decoded text, by slot.
void checkCollected(const TestSet &tests, const QStringList &texts, const QStringList &lines)
{
    qsizetype rows = 0;
    for (int k = 0; k < tests.count(); ++k) {
        if (!tests.ticked(k))
            continue;
        qsizetype own = 0;
        for (const QString &line : splitLines(upToFirstNul(texts[k])))
            own += extractVolume(line) != kNull;
        check(tests.report(k).dealRows == own, "the report counts its deal rows");
        rows += own;
    }
    check(lines.size() == rows, "one deal line per deal row of the ticked tests");
    const CollectedDeals collected = collectDeals(tests);
    check(qsizetype(collected.size()) == rows, "the collection and its lines differ in size");
    // The "swap open" of a rollover pair rides right after its "swap close", whatever its
    // ticket: it is not in the sorted order, and the next line follows the pair's close.
    qsizetype before = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const Deal d(collected.deals.get(), std::uint32_t(i));
        const Deal p(collected.deals.get(), std::uint32_t(i - 1));
        const bool rider = d.type() == u"swap open" && p.type() == u"swap close" && d.test() == p.test()
            && d.time() == p.time() && d.kind() == DealKind::Opening && p.kind() == DealKind::Closing;
        if (rider)
            continue;
        check(compareSortedListText(sortKey(lines[before]), sortKey(lines[i])) <= 0, "deal lines out of order",
              lines[before] + u'\n' + lines[i]);
        before = i;
    }
}

void checkResult(const TestSet &tests, const ResultOutput &out, const SharedDeals &previous, qsizetype lineCount)
{
    if (!out.anyTicked || lineCount == 0) {
        check(out.table.size() == 0 && out.points.empty() && labelWrites(out.summary).empty(),
              "an early end leaves no output");
        check(out.closedDeals == previous, "an early end keeps the kept deals");
        check(out.anyTicked == (lineCount == 0 && out.error.has_value()), "no deal row: the list-index error",
              out.error.value_or(QString()));
        if (out.error)
            check(*out.error == u"List index out of bounds (-1)", "list-index message", *out.error);
        return;
    }
    const DealTable &t = out.table;
    check(t.profitBlank.size() == t.index.size(), "one blank flag per row");
    check(t.size() <= std::size_t(lineCount), "more rows than deal lines");
    for (std::size_t r = 0; r < t.size(); ++r) {
        check(t.index[r] < t.records->size(), "row refers past the records");
        check(t.record(r).type() != u"modify", "a modify row is listed");
        if (r > 0)
            check(t.index[r] > t.index[r - 1], "rows out of replay order");
    }
    const int closed = out.closedCount();
    check(out.closedDeals != previous || closed == 0 || out.error.has_value(), "a finished replay keeps the old deals");
    if (out.closedDeals) {
        for (const Deal d : *out.closedDeals)
            check(closing(d.type()), "a kept deal that does not close", d.type());
    }
    // A drawdown fault stores the deal before its row is written.
    check(std::size_t(closed) <= t.size() + (out.error ? 1 : 0) || out.closedDeals == previous,
          "more kept deals than rows");
    check(out.points.size() <= t.size() + std::size_t(closed), "more points than deals");
    QSet<QString> written;
    for (const LabelWrite &w : labelWrites(out.summary)) {
        const QString key = QString::number(int(w.form)) + w.name;
        check(!written.contains(key), "a label written twice", w.name);
        written.insert(key);
    }
    Q_UNUSED(tests);
}

void checkFrequency(const SharedDeals &deals, Period period)
{
    const FrequencyOutput f = frequencyAnalysis(deals, period);
    const std::size_t n = deals ? deals->size() : 0;
    if (f.error)
        return;
    check(f.grouped, "no error but no grouping");
    check(f.table.size() == n, "one row per kept deal");
    check(f.bars.size() <= n, "more bars than deals");
    double total = 0;
    for (const ChartPoint &b : f.bars) {
        total += b.value;
        check(b.value >= 1, "an empty bar");
        check(b.colour == kBarGreen || b.colour == kBarRed || b.colour == kBarYellow || b.colour == kBarOrange
                  || b.colour == kBarBlack,
              "a bar of another colour", b.colour.rgbHex());
        check(b.label.contains(u"\r\nПрибыль ") && b.label.endsWith(u" $"), "bar label", b.label);
    }
    check(total == double(n), "bar heights do not add up to the kept deals");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return -1;
    setFallbackCodePage("windows-1251");
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\x1E');
    QString limitText = QStringLiteral("5");
    QString depositText = QStringLiteral("1000,00");
    qsizetype reports = parts.size();
    if (parts.size() >= 3) {
        limitText = QString::fromUtf8(parts[parts.size() - 2]);
        depositText = QString::fromUtf8(parts[parts.size() - 1]);
        reports -= 2;
    }
    TestSet tests;
    QStringList texts;
    for (qsizetype k = 0; k < std::min<qsizetype>(reports, 4); ++k) {
        QByteArray bytes = parts[k];
        const bool unticked = bytes.startsWith('!');
        if (unticked)
            bytes.remove(0, 1);
        const QString text = decodeReport(bytes);
        LoadedReport report;
        try {
            report = readReportText(text);
        } catch (const PlatformError &) {
            continue; // a damaged report is refused and stays out of the set, as in the window
        }
        texts << text;
        const int slot = tests.add(std::move(report), QStringLiteral("r.htm"));
        tests.setTicked(slot, !unticked);
    }

    const QStringList lines = collectDealLines(tests);
    bool anyMt5 = false;
    for (int k = 0; k < tests.count(); ++k)
        anyMt5 = anyMt5 || (tests.ticked(k) && tests.report(k).format == ReportFormat::Mt5Tester);
    if (!anyMt5)
        checkCollected(tests, texts, lines);

    // A sentinel for the deals an earlier run kept.
    const SharedDeals previous = std::make_shared<const DealList>(
        DealList{DealTexts{"2000.01.01 00:00", "1", "Тест № 1", "0.10", "close", "1.00", "2000.01.01"}});
    const ResultOutput out = computeResult(tests, limitText, depositText, previous);
    // The oracles read MetaTrader 4 rows; with a MetaTrader 5 report the replay still runs
    // under the sanitizers, and its deals are checked by the fuzz_mt5 target.
    if (anyMt5)
        return 0;
    checkResult(tests, out, previous, lines.size());
    checkFrequency(out.closedDeals, size % 2 ? Period::Day : Period::Month);
    return 0;
}
