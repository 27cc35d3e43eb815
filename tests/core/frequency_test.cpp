/*
 * Checks how a list of deals is grouped into one bar per day or month, with the number of deals as
 * its height, the profit sum in its label and a colour chosen from the signs of the profits.
 * Helpers turn date and profit texts into a store and wrap it as a deal list, which
 * frequencyAnalysis turns into a table, bars and possibly an error. The larger inputs run under
 * several thread counts, since neither the bars nor the reported error may depend on how the
 * blocks are shared out.
 */
#include "analysis/frequency.h"

#include "parallelthreads.h"

#include <gtest/gtest.h>

#include <QDate>
#include <map>

using namespace qv;

namespace {

// Every deal of a store, in order.
SharedDeals all(std::shared_ptr<const DealStore> store)
{
    // The size has to be read here, before the store is moved into the list below. Entry i holds
    // i, so the list shows the store's rows unchanged.
    Column<std::uint32_t> index(store->size());
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = std::uint32_t(i);
    return std::make_shared<const DealList>(std::move(store), std::move(index));
}

SharedDeals deals(std::initializer_list<std::pair<const char *, const char *>> dateAndProfit)
{
    auto d = std::make_shared<DealStore>();
    int ticket = 0;
    for (const auto &[date, profit] : dateAndProfit) {
        const QString data = QString::fromLatin1(date);
        // Tickets count up from 1, and the last text is the day alone: "2019.01.02 10:00" is cut
        // at the blank to "2019.01.02".
        d->append({data, QString::number(++ticket), "Тест № 1", "0.10", "close", QString::fromLatin1(profit),
                   data.section(u' ', 0, 0)},
                  0);
    }
    return all(d);
}

} // namespace

// Profits alone give green, losses alone red, and zero deals do not change either. With both signs
// a positive sum is yellow and a negative one orange, but a sum of exactly zero keeps the colour
// the bar had before: 5 then -5 stays green, -5 then 5 stays red.
TEST(PeriodGrouping, ColoursSumsAndLabels)
{
    struct Case {
        const char *what;
        SharedDeals input;
        Period period;
        // The expected labels use a decimal comma and drop trailing zeros, so -4.50 reads "-4,5",
        // and 0.1 + 0.2 must read "0,3" without binary rounding digits. A month label starts with
        // a blank, a day label does not.
        std::vector<ChartPoint> bars;
    } cases[] = {
        {"one zero deal",
         deals({{"2019.01.02 10:00", "0.00"}}),
         Period::Day,
         {{1, "2019.01.02\r\nПрибыль 0 $", kBarBlack}}},
        {"profit then equal loss",
         deals({{"2019.01.02 10:00", "5.00"}, {"2019.01.02 11:00", "-5.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 0 $", kBarGreen}}},
        {"loss then equal profit",
         deals({{"2019.01.02 10:00", "-5.00"}, {"2019.01.02 11:00", "5.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 0 $", kBarRed}}},
        {"mixed, positive",
         deals({{"2019.01.02 10:00", "5.00"}, {"2019.01.02 11:00", "-3.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 2 $", kBarYellow}}},
        {"mixed, negative",
         deals({{"2019.01.02 10:00", "-5.00"}, {"2019.01.02 11:00", "3.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль -2 $", kBarOrange}}},
        {"zero then profit",
         deals({{"2019.01.02 10:00", "0.00"}, {"2019.01.02 11:00", "2.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 2 $", kBarGreen}}},
        {"zero then loss",
         deals({{"2019.01.02 10:00", "0.00"}, {"2019.01.02 11:00", "-2.00"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль -2 $", kBarRed}}},
        {"two days",
         deals({{"2019.01.02 10:00", "1.00"}, {"2019.01.02 11:00", "2.00"}, {"2019.01.03 09:00", "-4.50"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 3 $", kBarGreen}, {1, "2019.01.03\r\nПрибыль -4,5 $", kBarRed}}},
        {"one month",
         deals({{"2019.01.02 10:00", "1.00"}, {"2019.01.31 11:00", "2.00"}, {"2019.02.01 09:00", "7.25"}}),
         Period::Month,
         {{2, " 2019.01\r\nПрибыль 3 $", kBarGreen}, {1, " 2019.02\r\nПрибыль 7,25 $", kBarGreen}}},
        {"float sum",
         deals({{"2019.01.02 10:00", "0.1"}, {"2019.01.02 11:00", "0.2"}}),
         Period::Day,
         {{2, "2019.01.02\r\nПрибыль 0,3 $", kBarGreen}}},
        {"comma profit",
         deals({{"2019.01.02 10:00", "1,5"}}),
         Period::Day,
         {{1, "2019.01.02\r\nПрибыль 1,5 $", kBarGreen}}},
    };
    for (const Case &c : cases) {
        const FrequencyOutput out = frequencyAnalysis(c.input, c.period);
        ASSERT_FALSE(out.error) << c.what;
        EXPECT_TRUE(out.grouped) << c.what;
        EXPECT_EQ(out.bars, c.bars) << c.what;
        // The table has one row per deal, whatever the period, while the bars merge them.
        EXPECT_EQ(out.table.size(), c.input->size()) << c.what;
    }
}

TEST(PeriodGrouping, TableListsKeptDealsWithBlankZeroProfits)
{
    const SharedDeals input = deals({{"2019.01.02 10:00", "0.00"}, {"2019.01.02 11:00", "-2.00"}});
    const FrequencyOutput out = frequencyAnalysis(input, Period::Day);
    ASSERT_EQ(out.table.size(), 2u);
    // A zero profit is shown as a single blank, not as "0.00" or an empty text. The day stored as
    // the deal's last text is not a column of the row.
    EXPECT_EQ(out.table.rowTexts(0), (QStringList{"2019.01.02 10:00", "1", "Тест № 1", "0.10", "close", " "}));
    EXPECT_EQ(out.table.rowTexts(1).last(), "-2.00");
}

TEST(PeriodGrouping, NoKeptDealsGivesNoBars)
{
    // A null list and an empty one must behave alike: both count as a completed grouping that has
    // no bars.
    for (const SharedDeals &input : {SharedDeals(), all(std::make_shared<const DealStore>())}) {
        const FrequencyOutput out = frequencyAnalysis(input, Period::Month);
        EXPECT_TRUE(out.grouped);
        EXPECT_TRUE(out.bars.empty());
        EXPECT_EQ(out.table.size(), 0u);
    }
}

TEST(PeriodGrouping, BadProfitStopsWithRowsAndBarsSoFar)
{
    const FrequencyOutput listing = frequencyAnalysis(deals({{"2019.01.02 10:00", "1.00"}, {"2019.01.03 10:00", "x"}}),
                                                      Period::Day);
    ASSERT_TRUE(listing.error);
    EXPECT_EQ(*listing.error, "'x' is not a valid floating point value");
    EXPECT_EQ(listing.table.size(), 1u);
    // This flag tells a listing stopped by an error from an empty input, which also has no bars
    // but is reported as grouped.
    EXPECT_FALSE(listing.grouped);
}

namespace {

// n deals, seven a day, each with profit 1 except the given bad ones.
SharedDeals weekOfDeals(std::size_t n, std::map<std::size_t, QString> bad = {})
{
    auto d = std::make_shared<DealStore>();
    const QDate start(2019, 1, 1);
    for (std::size_t i = 0; i < n; ++i) {
        // Integer division puts deals 0 to 6 on 1 January and 7 to 13 on 2 January; addDays
        // carries over month ends.
        const QString day = start.addDays(qint64(i / 7)).toString(u"yyyy.MM.dd");
        // The keys of the map are zero-based deal positions, one less than the ticket written for
        // the same deal.
        const auto b = bad.find(i);
        d->append({day + QStringLiteral(" 10:00"), QString::number(i + 1), "Тест № 1", "0.10", "close",
                   b == bad.end() ? QStringLiteral("1.00") : b->second, day},
                  0);
    }
    return all(d);
}

} // namespace

// The deals are read in blocks on every core: days that straddle a block, and any thread
// count, give the bars of one reading in order.
TEST(PeriodGrouping, BlocksOnEveryCoreGiveTheBarsOfOneReading)
{
    // Day 1170 holds deals 8190 to 8196, so the block end at 8192 splits it into two and five; day
    // 2340 holds 16380 to 16386 and is split at 16384. A merge that failed to join the halves
    // would give an extra bar.
    const std::size_t n = 20000; // blocks of 8192 cut days 1170 and 2340
    const SharedDeals input = weekOfDeals(n);
    for (std::size_t threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        // Needs a name to last for the whole loop body; an unnamed temporary would be destroyed
        // before the analysis starts.
        const ParallelThreads setting(threads);
        const FrequencyOutput out = frequencyAnalysis(input, Period::Day);
        ASSERT_FALSE(out.error);
        // Rounded up: 20006 / 7 gives 2858 days, of which the last is incomplete.
        ASSERT_EQ(out.bars.size(), (n + 6) / 7);
        for (std::size_t b = 0; b < out.bars.size(); ++b) {
            // The last day gets what is left, 20000 - 7 * 2857 = 1 deal. As each profit is 1.00,
            // the same number is also the sum in the label.
            const int count = b + 1 < out.bars.size() ? 7 : int(n - 7 * b);
            ASSERT_EQ(out.bars[b].value, count) << b;
            ASSERT_EQ(out.bars[b].label,
                      QDate(2019, 1, 1).addDays(qint64(b)).toString(u"yyyy.MM.dd") + "\r\nПрибыль "
                          + QString::number(count) + " $");
        }
        EXPECT_EQ(out.table.size(), n);
        const FrequencyOutput months = frequencyAnalysis(input, Period::Month);
        ASSERT_FALSE(months.error);
        double total = 0;
        for (const ChartPoint &bar : months.bars)
            total += bar.value;
        // Adding up the months shows that no deal is lost or counted twice where blocks meet.
        EXPECT_EQ(total, double(n));
        // January has 31 days of seven deals, hence 217.
        EXPECT_EQ(months.bars.front().label, " 2019.01\r\nПрибыль 217 $");
    }
}

TEST(PeriodGrouping, TheEarliestBadProfitStopsTheListingWhateverBlockReadsFirst)
{
    // The last deal of one block and the first of the next, which another thread may read first.
    const SharedDeals input = weekOfDeals(20000, {{16384, "y"}, {16383, "x"}, {19999, "z"}});
    for (std::size_t threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        const ParallelThreads setting(threads);
        const FrequencyOutput out = frequencyAnalysis(input, Period::Day);
        ASSERT_TRUE(out.error);
        // The error must come from the lowest position, 16383, and not from whichever thread
        // failed first; "y" and "z" lie behind it.
        EXPECT_EQ(*out.error, "'x' is not a valid floating point value");
        // Rows 0 to 16382 precede the bad deal and stay listed, including those read in earlier
        // blocks.
        EXPECT_EQ(out.table.size(), 16383u);
        EXPECT_FALSE(out.grouped);
        EXPECT_TRUE(out.bars.empty());
    }
}
