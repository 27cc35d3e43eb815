#include "analysis/portfolioanalysis.h"
#include "deals/dealcollection.h"
#include "parallelthreads.h"
#include "replay/replaykernel.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reports/testset.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using namespace testreports;

namespace {

// One report's rows, each at a minute of its own: orders that overlap, closed with a profit.
QStringList reportRows(std::mt19937 &rng, int orders)
{
    struct Event {
        int order;
        bool close;
    };
    std::vector<Event> events;
    std::vector<int> open;
    for (int o = 0; o < orders || !open.empty();) {
        if (o < orders && (open.empty() || rng() % 2)) {
            events.push_back({o, false});
            open.push_back(o++);
        } else {
            const std::size_t k = rng() % open.size();
            events.push_back({open[k], true});
            open.erase(open.begin() + std::ptrdiff_t(k));
        }
    }
    QStringList rows;
    for (std::size_t m = 0; m < events.size(); ++m) {
        const QString time = QStringLiteral("2019.01.02 %1:%2").arg(10 + m / 60).arg(m % 60, 2, 10, QChar(u'0'));
        const QString ticket = QString::number(events[m].order + 1);
        if (events[m].close)
            rows << closeRow(time, "close", ticket, QString::number(int(rng() % 4001) - 1500, 'f', 2));
        else
            rows << openRow(time, rng() % 2 ? "buy" : "sell", ticket);
    }
    return rows;
}

ReplayEnd replayWith(const TestSet &tests, const PreparedDeals &prepared, const QString &limit,
                     const std::vector<std::uint64_t> &mask, FigureObserver &figures)
{
    ReplayKernel kernel(prepared);
    return kernel.run(replayTerms(tests, limit, "1000,00"), DealMask{mask, 0}, figures);
}

} // namespace

// A selection that leaves out an opening deal replays as the report without that row: what
// a Monte Carlo of skipped trades needs of the kernel.
TEST(ReplayKernel, SkippingAnOpeningThroughTheMaskEqualsTheReportWithoutIt)
{
    std::mt19937 rng(11);
    int compared = 0;
    for (int round = 0; round < 6; ++round) {
        const QStringList rows = reportRows(rng, 12);
        TestSet tests;
        tests.add(report("10000.00", rows), "r.htm");
        const PreparedDeals prepared = prepareDeals(collectDeals(tests));
        ASSERT_EQ(prepared.size(), std::size_t(rows.size()));
        const std::vector<std::uint64_t> all((prepared.size() + 63) / 64, ~std::uint64_t(0));
        for (const char *limit : {"2", "100"}) {
            for (std::uint32_t skip = 0; skip < prepared.size(); ++skip) {
                if (prepared.kind[skip] != DealKind::Opening)
                    continue;
                std::vector<std::uint64_t> mask(all.size(), 0);
                for (std::uint32_t i = 0; i < prepared.size(); ++i)
                    if (i != skip)
                        mask[i / 64] |= std::uint64_t(1) << (i % 64);
                FigureObserver figures;
                const ReplayEnd end = replayWith(tests, prepared, limit, mask, figures);

                QStringList without = rows;
                without.removeAt(qsizetype(skip));
                TestSet reduced;
                reduced.add(report("10000.00", without), "r.htm");
                const ResultOutput plain = computeResult(reduced, limit, "1000,00", nullptr);
                ASSERT_FALSE(plain.error);
                ASSERT_TRUE(end.finished);
                const ResultSummary &s = plain.summary;
                EXPECT_EQ(*s[Figure::Profitable].value, end.profitable);
                EXPECT_EQ(*s[Figure::Losing].value, end.losing);
                EXPECT_EQ(*s[Figure::MaxDrawdownPercent].value, double(end.maxDrawdown));
                EXPECT_EQ(*s[Figure::NetProfit].value, double(end.netProfit));
                EXPECT_EQ(*s[Figure::FinalBalance].value, double(end.figures.balance));
                EXPECT_EQ(plain.openingsRefused[0], figures.refused);
                const PortfolioAnalysis a = analyzePortfolio(plain, std::vector<std::int32_t>{0});
                EXPECT_EQ(*a[Statistic::MaxDrawdownMoney], figures.closes.maxDrawdownMoney());
                EXPECT_EQ(a[Statistic::ProfitFactor], figures.closes.profitFactor());
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
}

// Every deal through the mask is the result computation itself.
TEST(ReplayKernel, FullMaskAndAllDealsGiveTheResultComputationsFigures)
{
    std::mt19937 rng(5);
    TestSet tests;
    for (int k = 0; k < 3; ++k)
        tests.add(report("10000.00", reportRows(rng, 30)), QStringLiteral("r%1.htm").arg(k + 1));
    const PreparedDeals prepared = prepareDeals(collectDeals(tests));
    const std::vector<std::uint64_t> all((prepared.size() + 63) / 64, ~std::uint64_t(0));
    std::vector<std::uint64_t> mask = all;
    if (prepared.size() % 64)
        mask.back() = (std::uint64_t(1) << (prepared.size() % 64)) - 1;
    for (const char *limit : {"1", "3", "1000"}) {
        const ResultOutput plain = computeResult(tests, limit, "1000,00", nullptr);
        const ReplayTerms terms = replayTerms(tests, limit, "1000,00");
        ReplayKernel kernel(prepared);
        FigureObserver viaMask;
        FigureObserver viaAll;
        const ReplayEnd a = kernel.run(terms, DealMask{mask, 0}, viaMask);
        const ReplayEnd b = kernel.run(terms, AllDeals{prepared.size()}, viaAll);
        for (const ReplayEnd *end : {&a, &b}) {
            ASSERT_TRUE(end->finished);
            EXPECT_EQ(*plain.summary[Figure::Deals].value, end->profitable + end->losing) << limit;
            EXPECT_EQ(*plain.summary[Figure::TotalLoss].value, double(end->figures.totalLoss)) << limit;
            EXPECT_EQ(*plain.summary[Figure::TotalProfit].value, double(end->figures.totalProfit)) << limit;
            EXPECT_EQ(*plain.summary[Figure::MaxDrawdownPercent].value, double(end->maxDrawdown)) << limit;
        }
        std::int32_t refused = 0;
        for (std::int32_t n : plain.openingsRefused)
            refused += n;
        EXPECT_EQ(viaMask.refused, refused) << limit;
        EXPECT_EQ(viaAll.refused, refused) << limit;
        EXPECT_EQ(viaMask.closes.recoveryFactor(), viaAll.closes.recoveryFactor()) << limit;
        // The kernel leaves its order table empty: a second run gives the same.
        FigureObserver again;
        EXPECT_EQ(kernel.run(terms, AllDeals{prepared.size()}, again).netProfit, b.netProfit) << limit;
        EXPECT_EQ(again.refused, viaAll.refused) << limit;
    }
}

// Alone and without a limit: every opening is taken, a close only of an order it opened, a
// deal that neither opens nor closes as the last one that did; and the most orders held.
TEST(ReplayKernel, UnlimitedReplayOfOneReportCountsTheOrdersItHolds)
{
    const auto t = [](int minute) { return QStringLiteral("2019.01.02 10:%1").arg(minute, 2, 10, QChar(u'0')); };
    TestSet tests;
    tests.add(report(QStringLiteral("10000.00"),
                     {closeRow(t(0), "balance", "", "500.00"), // before any order
                      openRow(t(1), "buy", "1"), openRow(t(2), "sell", "2"), closeRow(t(3), "close", "1", "10.00"),
                      openRow(t(4), "buy", "3"), openRow(t(5), "buy", "4"),
                      closeRow(t(6), "close", "9", "7.00"), // never opened
                      closeRow(t(7), "balance", "", "-3.00"), closeRow(t(8), "t/p", "2", "-4.00"),
                      closeRow(t(9), "s/l", "3", "0.00"), closeRow(t(10), "close", "4", "2.50")}),
              QStringLiteral("a.htm"));
    const PreparedDeals prepared = prepareDeals(collectDeals(tests));
    ASSERT_EQ(prepared.size(), 11u);
    const std::vector<std::uint64_t> all{(std::uint64_t(1) << 11) - 1};
    ReplayKernel kernel(prepared);
    const UnlimitedReplay alone = kernel.unlimited(DealMask{all, 0});
    EXPECT_EQ(alone.mostOpen, 3);
    // The refused close takes the balance row after it along: neither was accepted.
    EXPECT_EQ(alone.accepted, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 8, 9, 10}));
    EXPECT_EQ(alone.moving, (std::vector<std::uint32_t>{3, 8, 9, 10}));
    // The kernel's table is left empty: the same replay again gives the same.
    const UnlimitedReplay again = kernel.unlimited(DealMask{all, 0});
    EXPECT_EQ(again.accepted, alone.accepted);
    EXPECT_EQ(again.mostOpen, 3);
}

// One kernel replays selection after selection: whatever a replay leaves open, the next one
// finds no order of it held. The close of order 2 on its own is refused by a fresh kernel, so
// it must be after any of these, whether they end with orders open or with none.
TEST(ReplayKernel, NoReplayLeavesAnOrderHeldForTheNext)
{
    const auto t = [](int minute) { return QStringLiteral("2019.01.02 10:%1").arg(minute, 2, 10, QChar(u'0')); };
    TestSet tests;
    tests.add(report(QStringLiteral("10000.00"),
                     {openRow(t(1), "buy", "1"), closeRow(t(2), "close", "1", "10.00"), openRow(t(3), "buy", "2"),
                      closeRow(t(4), "close", "3", "5.00"), closeRow(t(5), "close", "2", "-7.00")}),
              QStringLiteral("a.htm"));
    const PreparedDeals prepared = prepareDeals(collectDeals(tests));
    ASSERT_EQ(prepared.size(), 5u);
    const ReplayTerms terms = replayTerms(tests, "5", "1000,00");
    const std::vector<std::uint64_t> lastClose{std::uint64_t(1) << 4};

    ReplayKernel fresh(prepared);
    FigureObserver alone;
    const ReplayEnd expected = fresh.run(terms, DealMask{lastClose, 0}, alone);
    ASSERT_TRUE(expected.finished);
    ASSERT_EQ(expected.profitable + expected.losing, 0);

    for (const std::uint64_t before : {0b1111u, 0b0100u, 0b0011u, 0b0111u, 0b10111u}) {
        ReplayKernel kernel(prepared);
        FigureObserver first;
        const std::vector<std::uint64_t> selection{before};
        ASSERT_TRUE(kernel.run(terms, DealMask{selection, 0}, first).finished);
        FigureObserver next;
        const ReplayEnd end = kernel.run(terms, DealMask{lastClose, 0}, next);
        EXPECT_EQ(end.profitable + end.losing, 0) << before;
        EXPECT_EQ(end.figures.balance, expected.figures.balance) << before;
        EXPECT_EQ(next.closes.totalLoss(), 0.0) << before;
    }
}

// So it is where the count ends at 0 with an order still held: a close of the blank order is
// taken once any close emptied a slot, and brings the count below what the orders hold. The
// blank order cannot be written in a report of the tests' builder, so the deals are laid out
// as the collection would prepare them.
TEST(ReplayKernel, CountAtZeroWithTheBlankOrderStillClearsTheTable)
{
    using P = PreparedDeals;
    constexpr std::uint32_t kOrder = 0, kBlank = 1;
    struct Row {
        DealKind kind;
        std::uint32_t roles;
        long double profit;
    };
    const Row rows[] = {
        {DealKind::Opening, kBlank << P::kSlotShift | P::Opens | P::BlankOrder, 0},
        {DealKind::Closing, kBlank << P::kSlotShift | P::Closes | P::Moves | P::BlankOrder, 4},
        {DealKind::Closing, kBlank << P::kSlotShift | P::Closes | P::Moves | P::BlankOrder, 3},
        {DealKind::Opening, kOrder << P::kSlotShift | P::Opens, 0},
        {DealKind::Closing, kOrder << P::kSlotShift | P::Closes | P::Moves, -7},
    };
    PreparedDeals prepared;
    for (const Row &r : rows) {
        prepared.profit.push_back(r.profit);
        prepared.kind.push_back(r.kind);
        prepared.flags.push_back(0);
        prepared.roles.push_back(r.roles);
        prepared.test.push_back(0);
        prepared.source.push_back(std::uint32_t(prepared.source.size()));
        prepared.magnitude += std::fabs(r.profit);
    }
    prepared.orderSlots = 3;
    prepared.blankOrders = true;
    ReplayTerms terms;
    terms.limit = 5;
    terms.deposit = 1000;

    const std::vector<std::uint64_t> lastClose{std::uint64_t(1) << 4};
    const std::vector<std::uint64_t> before{0b1111};
    ReplayKernel kernel(prepared);
    FigureObserver first;
    const ReplayEnd start = kernel.run(terms, DealMask{before, 0}, first);
    ASSERT_TRUE(start.finished);
    // Both closes of the blank order were taken: the count went to 0 with order 0 held.
    ASSERT_EQ(start.profitable, 2);
    FigureObserver next;
    const ReplayEnd end = kernel.run(terms, DealMask{lastClose, 0}, next);
    EXPECT_EQ(end.profitable + end.losing, 0);
    EXPECT_EQ(end.figures.balance, 1000.0f);
}

// Deals are prepared in blocks on every core: modifications left out, money held as a number
// or as text, unreadable money and the blank order in later blocks, whatever the thread count.
TEST(ReplayKernel, DealsPreparedInBlocksLineUpAsTheCollectionLists)
{
    const std::size_t n = 40000;
    CollectedDeals c;
    c.orderCount = 7;
    std::vector<std::size_t> kept;
    std::vector<long double> money;
    std::vector<std::size_t> unreadable;
    for (std::size_t i = 0; i < n; ++i) {
        const DealKind kind = i % 11 == 3 ? DealKind::Modify : i % 2 == 0 ? DealKind::Opening : DealKind::Closing;
        const bool bad = i == 20003 || i == 35003; // in two blocks, neither a modification
        const QString profit = bad ? QStringLiteral("x") : QString::number(double(i % 50) - 20, 'f', 2);
        // Every other deal's money is held as a number; the rest is read from its text.
        const QString volume = i % 2 == 0 ? QStringLiteral("0.10") : QStringLiteral("0,10");
        c.deals->append({"2019.01.02 10:00", "1", testNameOf(int(i % 3) + 1), volume, "close", profit, "2019.01.02"},
                        int(i % 3), kind);
        c.order.push_back(i == 30001 ? CollectedDeals::kBlankOrder : std::int32_t(i % 7));
        if (kind == DealKind::Modify)
            continue;
        if (bad)
            unreadable.push_back(kept.size());
        kept.push_back(i);
        money.push_back(bad ? 0 : (long double)(double(i % 50) - 20));
    }
    for (std::size_t threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        const ParallelThreads setting(threads);
        const PreparedDeals p = prepareDeals(c);
        ASSERT_EQ(p.size(), kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const std::size_t i = kept[k];
            ASSERT_EQ(p.source[k], i) << k;
            ASSERT_EQ(p.kind[k], (*c.deals)[i].kind) << k;
            ASSERT_EQ(p.test[k], int(i % 3)) << k;
            ASSERT_EQ((*c.deals)[i].odd(), i == 20003 || i == 35003 || i % 2 == 1) << k;
            ASSERT_EQ(p.profit[k], money[k]) << k;
            const std::uint32_t slot = i == 30001 ? 7 : std::uint32_t(i % 7);
            ASSERT_EQ(p.roles[k] >> PreparedDeals::kSlotShift, slot) << k;
            ASSERT_EQ((p.flags[k] & PreparedDeals::Troubled) != 0,
                      std::find(unreadable.begin(), unreadable.end(), k) != unreadable.end())
                << k;
        }
        ASSERT_EQ(p.problems.size(), unreadable.size());
        for (std::size_t j = 0; j < unreadable.size(); ++j)
            EXPECT_EQ(p.problems[j].deal, unreadable[j]);
        EXPECT_EQ(*p.problems[0].value, "'x' is not a valid floating point value");
        EXPECT_TRUE(p.blankOrders);
    }
}
