// The deal store: order of the deals, matching of closes to their orders, kept deals that
// outlive the test set.
#include "analysis/frequency.h"
#include "analysis/portfolioanalysis.h"
#include "base/collation.h"
#include "base/parallel.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reporttexts.h"
#include "reports/reportreader.h"

#include <gtest/gtest.h>

#include <QHash>
#include <algorithm>
#include <random>

using namespace qv;
using namespace testreports;

namespace {

const QString D = QStringLiteral("10000.00");

// A text as bytes of the code page reports without a mark are read in, found through the
// reader itself: a Qt without ICU has no encoder for it.
QByteArray inFallbackCodePage(const QString &text)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString decoded = decodeReport(all);
    QHash<char16_t, char> byteOf;
    for (int b = int(decoded.size()) - 1; b >= 0; --b)
        byteOf[decoded[b].unicode()] = char(b);
    QByteArray bytes;
    for (const QChar c : text)
        bytes += byteOf.value(c.unicode(), '?');
    return bytes;
}

QStringList tableRows(const ResultOutput &out)
{
    QStringList r;
    for (std::size_t i = 0; i < out.table.size(); ++i) {
        const QStringList t = out.table.rowTexts(i);
        r << t[4] + u' ' + t[1] + u' ' + t[2].mid(7);
    }
    return r;
}

// The text of a deal line up to its third "@", as the sorted list compares them.
QString sortKey(const QString &line)
{
    qsizetype at = -1;
    for (int k = 0; k < 3; ++k)
        at = line.indexOf(u'@', at + 1);
    return line.left(at + 1);
}

} // namespace

// The kept closing deals refer to the reports' text, which they keep alive themselves: after
// "Очистить все" empties the test set, the frequency command still lists and groups them.
TEST(DealStore, KeptDealsOutliveTheTestSet)
{
    SharedDeals kept;
    FrequencyOutput before;
    {
        TestSet tests;
        tests.add(loadReport(QStringLiteral(QUORVANE_FIXTURES "/report_cp1251.htm")), "a.htm");
        tests.add(loadReport(QStringLiteral(QUORVANE_FIXTURES "/report_utf16le.htm")), "b.htm");
        const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
        ASSERT_FALSE(out.error.has_value());
        kept = out.closedDeals;
        before = frequencyAnalysis(kept, Period::Day);
        tests.clear();
    }
    ASSERT_EQ(kept->size(), 5u);
    const FrequencyOutput after = frequencyAnalysis(kept, Period::Day);
    ASSERT_EQ(after.table.size(), 5u);
    for (std::size_t i = 0; i < after.table.size(); ++i)
        EXPECT_EQ(after.table.rowTexts(i), before.table.rowTexts(i)) << i;
    EXPECT_EQ(after.bars, before.bars);
    EXPECT_EQ((*kept)[0].texts(),
              (DealTexts{"2018.01.03 00:03", "1", "Тест № 1", "0.10", "s/l", "-2.91", "2018.01.03"}));
    EXPECT_EQ((*kept)[4].texts(),
              (DealTexts{"2020.03.11 09:30", "2", "Тест № 2", "0.05", "close at stop", "2.95", "2020.03.11"}));
}

// Tickets and test names compare as texts: "10" before "9", "Тест № 10" before "Тест № 9".
TEST(DealStore, OrderComparesTextsNotNumbers)
{
    TestSet tests;
    for (int k = 1; k <= 10; ++k)
        tests.add(report(D, {openRow("2019.01.02 10:00", "buy", "7")}), "r");
    tests.add(report(D,
                     {openRow("2019.01.02 09:00", "buy", "9"), openRow("2019.01.02 09:00", "buy", "10"),
                      openRow("2019.01.02 09:00", "buy", "100")}),
              "r");
    const QStringList lines = collectDealLines(tests);
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], "2019.01.02 09:00@10@Тест № 11@0.10@buy@0");
    EXPECT_EQ(lines[1], "2019.01.02 09:00@100@Тест № 11@0.10@buy@0");
    EXPECT_EQ(lines[2], "2019.01.02 09:00@9@Тест № 11@0.10@buy@0");
    QStringList names;
    for (qsizetype i = 3; i < lines.size(); ++i)
        names << lines[i].section(u'@', 2, 2).mid(7);
    EXPECT_EQ(names, (QStringList{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

// Order numbers that differ only in case sort as equal (the report order decides) but are
// different orders: a close matches only its own text.
TEST(DealStore, TicketsDifferingInCaseAreDifferentOrders)
{
    TestSet tests;
    tests.add(report(D,
                     {openRow("2019.01.02 10:00", "buy", "A7"), closeRow("2019.01.02 10:30", "close", "a7", "5.00"),
                      closeRow("2019.01.02 10:40", "close", "A7", "2.00"), openRow("2019.01.02 11:00", "sell", "b1"),
                      openRow("2019.01.02 11:00", "sell", "B1")}),
              "r");
    const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
    ASSERT_FALSE(out.error.has_value());
    EXPECT_EQ(tableRows(out), (QStringList{"buy A7 1", "close A7 1", "sell b1 1", "sell B1 1"}));
    EXPECT_EQ(out.closedCount(), 1);
    EXPECT_EQ((*out.closedDeals)[0].profit(), "2.00");
}

// Mixed-up rows from several reports, in every encoding: the order is the sorted list's, by the
// whole key text, then by test and report line, whatever prefix of the key decides quickly.
TEST(DealStore, OrderMatchesTheSortedListOnMixedKeys)
{
    std::mt19937 rng(11);
    const QStringList times{"2019.01.02 10:00",
                            "2019.01.02 10:0",
                            "2019.01.02 9:00",
                            "2019.1.02 10:00",
                            "2019.01.02 10:00:00",
                            "2019.01.02",
                            "2019.01.02 10-00",
                            "2019.01.02 10:00a",
                            "2019.01.02 10:00A",
                            "2019.01.02 ЯНВ",
                            "",
                            "2019.01.02  10:00"};
    const QStringList tickets{"1",    "10", "9", "", "a1", "A1", "1a", "01", "1.5", "-3", "123456789012345678901234",
                              "NULL", "Ж",  "ж"};
    QList<QStringList> rows(4);
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 60; ++i)
            rows[k] << openRow(times[rng() % times.size()], "buy", tickets[rng() % tickets.size()]);
    }
    // Windows-1251 bytes, read as bytes, and the same rows as UTF-16 text.
    TestSet bytes;
    TestSet utf16;
    for (int k = 0; k < 4; ++k) {
        QStringList lines{QStringLiteral("<html><body><table>"), depositLine(D)};
        lines << rows[k] << QStringLiteral("</table></body></html>");
        const QString text = textOfLines(lines);
        utf16.add(readReportText(text), "r");
        bytes.add(readReport(inFallbackCodePage(text)), "r");
        ASSERT_EQ(bytes.report(k).dealRows, rows[k].size());
        ASSERT_EQ(utf16.report(k).dealRows, rows[k].size());
    }

    struct Line {
        QString text;
        int test;
        int row;
    };
    std::vector<Line> expected;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < rows[k].size(); ++i)
            expected.push_back({makeDealLine(rows[k][i], k + 1), k, i});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Line &a, const Line &b) {
        return compareSortedListText(sortKey(a.text), sortKey(b.text)) < 0;
    });
    QStringList want;
    for (const Line &l : expected)
        want << l.text;
    EXPECT_EQ(collectDealLines(bytes), want);
    EXPECT_EQ(collectDealLines(utf16), want);
}

// Deals put together without their kinds and order numbers replay as if collected: the
// numbers follow from the test names and tickets.
TEST(DealStore, HandMadeDealListsReplayLikeCollectedOnes)
{
    TestSet tests;
    tests.add(report(D,
                     {openRow("2019.01.02 10:00", "buy", "1"), closeRow("2019.01.02 10:30", "close", "1", "10.00"),
                      openRow("2019.01.02 10:40", "sell", "2")}),
              "a");
    tests.add(report(D,
                     {openRow("2019.01.02 10:10", "buy", "1"), closeRow("2019.01.02 10:50", "t/p", "1", "-4.00"),
                      closeRow("2019.01.02 11:00", "close", "2", "3.00")}),
              "b");
    const ResultOutput collected = replayDeals(tests, collectDeals(tests), "5", "1000,00", nullptr);
    CollectedDeals bare;
    bare.deals = collectDeals(tests).deals;
    const ResultOutput handMade = replayDeals(tests, bare, "5", "1000,00", nullptr);
    EXPECT_TRUE(bare.order.empty());
    ASSERT_FALSE(collected.error.has_value());
    ASSERT_FALSE(handMade.error.has_value());
    EXPECT_EQ(tableRows(collected), (QStringList{"buy 1 1", "buy 1 2", "close 1 1", "sell 2 1", "t/p 1 2"}));
    EXPECT_EQ(tableRows(handMade), tableRows(collected));
    EXPECT_EQ(handMade.points, collected.points);
    EXPECT_EQ(handMade.closedCount(), 2);
}

namespace {

// Sets how the merge is cut and how many threads do the work, and puts both back.
class MergeSetting {
public:
    MergeSetting(std::size_t partDeals, std::size_t threads)
    {
        setMergePartDeals(partDeals);
        setParallelThreads(threads);
    }
    ~MergeSetting()
    {
        setMergePartDeals(0);
        setParallelThreads(0);
    }
    MergeSetting(const MergeSetting &) = delete;
    MergeSetting &operator=(const MergeSetting &) = delete;
};

struct Collected {
    QStringList lines;
    std::vector<std::int32_t> test;
    std::vector<DealKind> kind;
    std::vector<std::int32_t> order;
    QStringList rows;
    QString figures;
    int closed = 0;
};

Collected collectAndReplay(const TestSet &tests)
{
    Collected c;
    const CollectedDeals d = collectDeals(tests);
    for (std::size_t i = 0; i < d.size(); ++i) {
        const Deal deal(d.deals.get(), std::uint32_t(i));
        c.lines << lineOf(deal);
        c.test.push_back(deal.test());
        c.kind.push_back(deal.kind());
    }
    c.order.assign(d.order.begin(), d.order.end());
    const ResultOutput out = computeResult(tests, "50", "1000,00", nullptr);
    c.rows = tableRows(out);
    for (const FigureResult &f : out.summary.figures)
        c.figures += f.text + u'|';
    c.closed = out.closedCount();
    return c;
}

} // namespace

// The merge is cut into parts merged side by side; wherever the cuts fall and however many
// threads merge them, the order is the sorted list's and the result the same.
TEST(DealStore, MergeInPartsGivesOneOrderWhateverTheThreads)
{
    std::mt19937 rng(5);
    const QStringList types{"buy", "sell", "close", "t/p", "s/l", "modify", "swap close", "swap open", "delete"};
    const QStringList tickets{"1", "2", "3", "10", "01", "a", "A", ""};
    TestSet tests;
    QList<QStringList> rows(5);
    for (int k = 0; k < 5; ++k) {
        // Times step forwards in every report and often meet the other reports' times.
        int minute = 0;
        for (int i = 0; i < 700; ++i) {
            minute += int(rng() % 3);
            const QString time = QStringLiteral("2019.01.%1 %2:%3")
                                     .arg(2 + minute / 1440, 2, 10, QChar(u'0'))
                                     .arg(minute / 60 % 24, 2, 10, QChar(u'0'))
                                     .arg(minute % 60, 2, 10, QChar(u'0'));
            const QString type = types[rng() % types.size()];
            const QString ticket = tickets[rng() % tickets.size()];
            if (type == u"swap close") {
                rows[k] << closeRow(time, type, ticket, "-1.50") << openRow(time, "swap open", ticket + u'7');
                continue;
            }
            rows[k] << (type == u"close" || type == u"t/p"
                            ? closeRow(time, type, ticket, QString::number(int(rng() % 200) - 100) + ".25")
                            : openRow(time, type, ticket));
        }
        QStringList lines{QStringLiteral("<html><body><table>"), depositLine(D)};
        lines << rows[k] << QStringLiteral("</table></body></html>");
        tests.add(readReport(inFallbackCodePage(textOfLines(lines))), "r");
    }
    qsizetype rowCount = 0;
    for (const QStringList &r : rows)
        rowCount += r.size();

    Collected whole;
    {
        const MergeSetting one(std::size_t(1) << 30, 1);
        whole = collectAndReplay(tests);
    }
    ASSERT_EQ(whole.lines.size(), rowCount);
    ASSERT_GT(whole.closed, 10);
    for (const auto &[partDeals, threads] :
         {std::pair<std::size_t, std::size_t>{7, 1}, {7, 2}, {7, 3}, {250, 2}, {1000, 4}}) {
        SCOPED_TRACE(testing::Message() << partDeals << " deals a part, " << threads << " threads");
        const MergeSetting setting(partDeals, threads);
        const Collected cut = collectAndReplay(tests);
        EXPECT_EQ(cut.lines, whole.lines);
        EXPECT_EQ(cut.test, whole.test);
        EXPECT_EQ(cut.kind, whole.kind);
        EXPECT_EQ(cut.order, whole.order);
        EXPECT_EQ(cut.rows, whole.rows);
        EXPECT_EQ(cut.figures, whole.figures);
        EXPECT_EQ(cut.closed, whole.closed);
    }
}

// A field holding "@" shifts the fields after it, and the deal may then name another test:
// it joins that test's orders, known ones (numbers or other tickets) and new ones alike, and a
// new one takes no number of the reports after it; a test outside the set or no test at all
// gives orders of their own, one per name and ticket.
TEST(DealStore, ShiftedDealsJoinTheOrdersOfTheTestTheyName)
{
    TestSet tests;
    tests.add(report(D,
                     {openRow("2019.01.02 10:00", "buy", "1"),
                      openRow("2019.01.02 10:05", "buy", "7@Тест № 2@0.10@sell@0"),
                      openRow("2019.01.02 10:06", "buy", "9@Тест № 2@0.10@buy@0"),
                      openRow("2019.01.02 10:07", "buy", "4@Тест № 3@0.10@buy@0"),
                      openRow("2019.01.02 10:08", "buy", "4@Чужой@0.10@buy@0"),
                      closeRow("2019.01.02 10:09", "close", "4@Чужой@0.10@close@2.00", "2.00"),
                      openRow("2019.01.02 10:10", "buy", "11@Тест № 2@0.10@buy@0"),
                      closeRow("2019.01.02 10:11", "close", "11@Тест № 2@0.10@close@1.00", "1.00"),
                      openRow("2019.01.02 10:12", "buy", "x7@Тест № 2@0.10@sell@0"),
                      closeRow("2019.01.02 10:30", "close", "1", "10.00")}),
              "a");
    tests.add(report(D,
                     {openRow("2019.01.02 09:00", "buy", "5"), openRow("2019.01.02 09:30", "sell", "7"),
                      openRow("2019.01.02 09:40", "sell", "x7"),
                      openRow("2019.01.02 09:50", "buy", "1@Тест № 1@0.10@buy@0"),
                      closeRow("2019.01.02 11:00", "close", "7", "3.00"),
                      closeRow("2019.01.02 11:10", "close", "9", "-4.00")}),
              "b");
    tests.add(report(D, {openRow("2019.01.02 09:15", "buy", "4")}), "c");
    tests.add(report(D, {openRow("2019.01.02 09:05", "buy", "1")}), "d");
    tests.setTicked(2, false);

    const CollectedDeals d = collectDeals(tests);
    ASSERT_EQ(d.size(), 17u);
    const auto orderOf = [&](const QString &time) {
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (d.deals->time(i) == time)
                return d.order[i];
        }
        ADD_FAILURE() << "no deal at " << time.toStdString();
        return std::int32_t(-1);
    };
    EXPECT_EQ(orderOf("2019.01.02 10:05"), orderOf("2019.01.02 09:30"));
    EXPECT_EQ(orderOf("2019.01.02 10:06"), orderOf("2019.01.02 11:10"));
    EXPECT_EQ(orderOf("2019.01.02 10:08"), orderOf("2019.01.02 10:09"));
    EXPECT_EQ(orderOf("2019.01.02 10:10"), orderOf("2019.01.02 10:11"));
    EXPECT_EQ(orderOf("2019.01.02 10:12"), orderOf("2019.01.02 09:40"));
    EXPECT_EQ(orderOf("2019.01.02 09:50"), orderOf("2019.01.02 10:00"));
    const std::vector<std::int32_t> distinct{orderOf("2019.01.02 10:00"), orderOf("2019.01.02 09:00"),
                                             orderOf("2019.01.02 10:05"), orderOf("2019.01.02 10:06"),
                                             orderOf("2019.01.02 10:07"), orderOf("2019.01.02 10:08"),
                                             orderOf("2019.01.02 10:10"), orderOf("2019.01.02 09:40"),
                                             orderOf("2019.01.02 09:05")};
    for (std::size_t a = 0; a < distinct.size(); ++a) {
        EXPECT_GE(distinct[a], 0) << a;
        for (std::size_t b = a + 1; b < distinct.size(); ++b)
            EXPECT_NE(distinct[a], distinct[b]) << a << ' ' << b;
    }
    EXPECT_EQ(d.orderCount, 9);

    // The replay from the texts alone matches the closes the same way.
    const ResultOutput collected = replayDeals(tests, d, "50", "1000,00", nullptr);
    CollectedDeals bare;
    bare.deals = std::make_shared<DealStore>(*d.deals);
    const ResultOutput handMade = replayDeals(tests, bare, "50", "1000,00", nullptr);
    ASSERT_FALSE(collected.error.has_value());
    EXPECT_EQ(tableRows(handMade), tableRows(collected));
    EXPECT_EQ(collected.closedCount(), handMade.closedCount());
    EXPECT_EQ(collected.closedCount(), 5);
}

namespace {

// The same deals with nothing but their texts: none held as numbers.
std::shared_ptr<const DealStore> textsOnly(const DealStore &deals)
{
    auto copy = std::make_shared<DealStore>();
    for (std::size_t i = 0; i < deals.size(); ++i) {
        StoredDeal d = deals[i];
        d.flags = StoredDeal::Odd;
        d.time = copy->odd.size();
        d.ticketSlot &= 0xFFFF;
        copy->odd.push_back({deals.texts(i), QString(), false, false});
        copy->deals.push_back(d);
    }
    return copy;
}

} // namespace

// Days and money the reading kept as numbers group the closes as their texts do: days and
// months on both sides of a boundary, days that are no number (odd forms, out of range, no
// blank) beside ones that are, money that is no plain decimal.
TEST(DealStore, DaysAndMoneyKeptAsNumbersGroupAsTheirTexts)
{
    TestSet tests;
    QStringList rows;
    const QStringList times{"2019.01.30 10:00", "2019.01.31 23:59", "2019.01.31 23:59", "2019.02.01 00:00",
                            "2019.2.01 10:00",  "2019.02.01 11:00", "2019.02.01",       "2019.02.01 12:00",
                            "1899.12.31 10:00", "2019.13.01 10:00", "2019.02.01 13:00", "2076.01.01 10:00",
                            "2076.01.01 11:00", "2019.03.01 10:00"};
    const QStringList profits{"10.00", "-4.50", "0.00", "1.50000000000000001",
                              "7",     "-0",    "2.25", "+3",
                              "1e2",   "-1.00", "5.55", "3.00",
                              "-2.00", "0.01"};
    for (qsizetype k = 0; k < times.size(); ++k) {
        const QString ticket = QString::number(k + 1);
        rows << openRow(times[k], "buy", ticket) << closeRow(times[k], "close", ticket, profits[k]);
    }
    tests.add(report(D, rows), "a");
    const ResultOutput result = computeResult(tests, "1000", "1000,00", nullptr);
    ASSERT_FALSE(result.error.has_value()) << result.error->toStdString();
    ASSERT_EQ(result.closedCount(), int(times.size()));
    int typed = 0;
    for (std::size_t i = 0; i < result.closedDeals->size(); ++i)
        typed += !result.closedDeals->stored(i).odd();
    ASSERT_GT(typed, 3);
    ASSERT_LT(typed, int(times.size()));

    const SharedDeals plain = std::make_shared<const DealList>(textsOnly(result.closedDeals->store()),
                                                               result.closedDeals->positions());
    for (const Period period : {Period::Day, Period::Month}) {
        const FrequencyOutput kept = frequencyAnalysis(result.closedDeals, period);
        const FrequencyOutput read = frequencyAnalysis(plain, period);
        ASSERT_FALSE(kept.error.has_value());
        ASSERT_FALSE(read.error.has_value());
        EXPECT_EQ(kept.bars, read.bars);
        EXPECT_EQ(kept.table.profitBlank, read.table.profitBlank);
        EXPECT_GT(kept.bars.size(), 5u);
    }

    ResultOutput fromTexts = result;
    fromTexts.table.records = textsOnly(*result.table.records);
    const std::vector<std::int32_t> ticked{0};
    const PortfolioAnalysis kept = analyzePortfolio(result, ticked);
    const PortfolioAnalysis read = analyzePortfolio(fromTexts, ticked);
    EXPECT_EQ(kept.days, read.days);
    EXPECT_EQ(kept.dailyResults, read.dailyResults);
    EXPECT_EQ(kept.days.size(), 9);
}

// With nothing to merge the collection is empty, whatever the threads.
TEST(DealStore, NothingTickedCollectsNothing)
{
    TestSet tests;
    EXPECT_TRUE(collectDeals(tests).deals->empty());
    tests.add(report(D, {openRow("2019.01.02 10:00", "buy", "1")}), "a");
    tests.setTicked(0, false);
    // Ticked reports without a deal row: runs that are done before the merge starts.
    tests.add(report(D, {}), "b");
    tests.add(report(D, {}), "c");
    for (std::size_t threads : {1u, 2u}) {
        const MergeSetting setting(7, threads);
        const CollectedDeals d = collectDeals(tests);
        EXPECT_TRUE(d.deals->empty());
        EXPECT_EQ(d.orderCount, 0);
    }
}
