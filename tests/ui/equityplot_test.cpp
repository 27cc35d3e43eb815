#include "equityplot.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// The portfolio between -5 and 10, test 1 up to 100, test 3 down to -20, over four deals.
EquityCurves sampleCurves()
{
    EquityCurves c;
    c.times = {"2020.01.01 10:00", "2020.01.02 10:00", "2020.01.03 10:00", "2020.01.04 10:00"};
    c.lines = {{-1, {0, 1, 3}, {0, 10, -5}}, {0, {0, 1}, {0, 100}}, {2, {0, 2, 3}, {0, -20, -10}}};
    return c;
}

void expectRange(const QCPRange &range, double lower, double upper)
{
    EXPECT_DOUBLE_EQ(range.lower, lower);
    EXPECT_DOUBLE_EQ(range.upper, upper);
}

// Clicks the legend entry of a line.
void clickEntry(EquityPlot &plot, int line)
{
    plot.replot();
    QCPAbstractLegendItem *entry = plot.legend->itemWithPlottable(plot.graph(line));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(&plot, Qt::LeftButton, {}, entry->outerRect().center());
}

} // namespace

TEST(EquityPlot, ShowsEveryLineFromZeroAndFitsTheValueAxisToTheLinesShown)
{
    EquityPlot plot;
    plot.resize(700, 400);
    plot.show();
    plot.setCurves(sampleCurves());
    ASSERT_EQ(plot.graphCount(), 3);
    EXPECT_EQ(plot.graph(0)->name(), "Портфель");
    EXPECT_EQ(plot.graph(1)->name(), "Тест №1");
    EXPECT_EQ(plot.graph(2)->name(), "Тест №3");
    EXPECT_GT(plot.graph(0)->pen().widthF(), plot.graph(1)->pen().widthF());
    EXPECT_EQ(plot.graph(2)->dataCount(), 3);
    // One x per deal; the values from -20 to 100 with 5 % of room on each side.
    expectRange(plot.xAxis->range(), -0.5, 3.5);
    expectRange(plot.yAxis->range(), -26, 106);

    // Test 1 hidden: the axis fits the others; shown again, all of them.
    clickEntry(plot, 1);
    EXPECT_FALSE(plot.graph(1)->visible());
    expectRange(plot.yAxis->range(), -21.5, 11.5);
    clickEntry(plot, 1);
    EXPECT_TRUE(plot.graph(1)->visible());
    expectRange(plot.yAxis->range(), -26, 106);
}

TEST(EquityPlot, ZoomMovesBothEndsInwardAndShowAllBringsTheWholeRangeBack)
{
    EquityPlot plot;
    plot.setCurves(sampleCurves());
    plot.zoom(105);
    expectRange(plot.xAxis->range(), -0.3, 3.3);
    expectRange(plot.yAxis->range(), -19.4, 99.4);
    plot.zoom(95);
    EXPECT_GT(plot.xAxis->range().size(), 3.6);
    plot.showAll();
    expectRange(plot.xAxis->range(), -0.5, 3.5);
    expectRange(plot.yAxis->range(), -26, 106);

    // A new analysis replaces the lines; none leaves the axes around 0.
    plot.setCurves({});
    EXPECT_EQ(plot.graphCount(), 0);
    expectRange(plot.xAxis->range(), -0.5, 0.5);
    expectRange(plot.yAxis->range(), -1, 1);
}
