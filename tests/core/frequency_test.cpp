#include "analysis/frequency.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

SharedDeals deals(std::initializer_list<std::pair<const char *, const char *>> dateAndProfit)
{
    auto d = std::make_shared<DealRecords>();
    int ticket = 0;
    for (const auto &[date, profit] : dateAndProfit) {
        const QString data = QString::fromLatin1(date);
        d->push_back({data, QString::number(++ticket), "Тест № 1", "0.10", "close", QString::fromLatin1(profit),
                      data.section(u' ', 0, 0)});
    }
    return d;
}

} // namespace

TEST(PeriodGrouping, ColoursSumsAndLabels)
{
    struct Case {
        const char *what;
        SharedDeals input;
        Period period;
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
        EXPECT_EQ(out.table.size(), c.input->size()) << c.what;
    }
}

TEST(PeriodGrouping, TableListsKeptDealsWithBlankZeroProfits)
{
    const SharedDeals input = deals({{"2019.01.02 10:00", "0.00"}, {"2019.01.02 11:00", "-2.00"}});
    const FrequencyOutput out = frequencyAnalysis(input, Period::Day);
    ASSERT_EQ(out.table.size(), 2u);
    EXPECT_EQ(out.table.rowTexts(0), (QStringList{"2019.01.02 10:00", "1", "Тест № 1", "0.10", "close", " "}));
    EXPECT_EQ(out.table.rowTexts(1).last(), "-2.00");
}

TEST(PeriodGrouping, NoKeptDealsGivesNoBars)
{
    for (const SharedDeals &input : {SharedDeals(), std::make_shared<const DealRecords>()}) {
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
    EXPECT_FALSE(listing.grouped);
}
