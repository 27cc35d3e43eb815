// The lot multiplier of the check list's menu, and the drawdowns, the months and the
// underwater chart of the analysis window.
#include "lotmultiplierdialog.h"
#include "portfolioanalysiswindow.h"
#include "windowfixture.h"

#include <QAction>
#include <QTabWidget>
#include <QTableWidget>
#include <qcustomplot.h>

using namespace qv;

namespace {

class TearSheetTest : public WindowsTest {
protected:
    void TearDown() override
    {
        setLotMultiplierHook(nullptr);
        WindowsTest::TearDown();
    }
    QListWidget *list() { return child<QListWidget>(mainWindow(), "ListBox2"); }
    // «Множитель лота…» on the selected rows, answered with `typed` (none cancels).
    void setMultiplier(std::vector<int> rows, std::optional<QString> typed)
    {
        list()->clearSelection();
        for (int r : rows)
            list()->item(r)->setSelected(true);
        setLotMultiplierHook([typed] { return typed; });
        for (QAction *a : list()->actions())
            if (a->objectName() == QLatin1String("ActionLotMultiplier"))
                a->trigger();
    }
    double figure(Figure f) { return *mainWindow().lastRun()->result->summary[f].value; }
};

} // namespace

TEST_F(TearSheetTest, MultiplierFromTheMenuIsShownAfterTheNameAndScalesTheResult)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    click(mainWindow(), "Button3");
    const double net = figure(Figure::NetProfit);
    const double drawdown = figure(Figure::MaxDrawdownPercent);

    setMultiplier({1}, QStringLiteral("1,5"));
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_cp1251.htm", "Тест №2- overlap.htm ×1,5"}));
    EXPECT_EQ(mainWindow().testSet().multiplier(1).text(), "1,5");
    EXPECT_TRUE(mainWindow().testSet().multiplier(0).isOne());

    // Text that does not read, and a cancel, change nothing.
    setMultiplier({1}, QStringLiteral("abc"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "'abc' is not a valid floating point value.");
    setMultiplier({1}, std::nullopt);
    setMultiplier({0, 1}, QStringLiteral("0"));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(mainWindow().testSet().multiplier(1).text(), "1,5");

    // Both doubled with the deposit doubled: twice the net, the same drawdown.
    setMultiplier({0, 1}, QStringLiteral("2"));
    EXPECT_EQ(checkListCaptions(), (QStringList{"Тест №1- report_cp1251.htm ×2", "Тест №2- overlap.htm ×2"}));
    child<QLineEdit>(mainWindow(), "Edit2")->setText(QStringLiteral("2000,00"));
    click(mainWindow(), "Button3");
    EXPECT_EQ(figure(Figure::NetProfit), 2 * net);
    EXPECT_EQ(figure(Figure::MaxDrawdownPercent), drawdown);

    // Back to 1: the caption loses its mark. Clearing forgets the multipliers with the tests.
    setMultiplier({0}, QStringLiteral("1"));
    EXPECT_EQ(checkListCaptions()[0], "Тест №1- report_cp1251.htm");
    click(mainWindow(), "Button1");
    addFixture("report_cp1251.htm");
    EXPECT_TRUE(mainWindow().testSet().multiplier(0).isOne());
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(TearSheetTest, AnalysisShowsDrawdownsMonthsAndTheUnderwaterChart)
{
    addFixture("report_cp1251.htm");
    addFixture("batch/overlap.htm");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty());
    click(mainWindow(), "ButtonAnalysis");
    PortfolioAnalysisWindow &w = *mainWindow().analysisWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isAnalysing(); }, 10000));
    ASSERT_NE(w.view(), nullptr);
    const DrawdownAnalysis &d = w.view()->drawdowns;

    auto *periods = child<QTableWidget>(w, "TableDrawdowns");
    ASSERT_GE(periods->rowCount(), 1);
    EXPECT_LE(periods->rowCount(), 10);
    EXPECT_EQ(periods->horizontalHeaderItem(2)->text(), "Восстановление");
    // The deepest period is the balance chart's «Просадка %».
    EXPECT_EQ(d.worst()[0].depthPercent, float(figure(Figure::MaxDrawdownPercent)));
    EXPECT_EQ(periods->item(0, 4)->text(),
              QString::number(double(d.worst()[0].depthPercent), 'f', 2).replace(u'.', u','));
    EXPECT_TRUE(text(w, "LabelDrawdownSummary").contains("Самый долгий застой"))
        << text(w, "LabelDrawdownSummary").toStdString();

    auto *months = child<QTableWidget>(w, "TableMonths");
    ASSERT_EQ(months->rowCount(), int(w.view()->months.years.size()));
    ASSERT_GE(months->rowCount(), 1);
    EXPECT_EQ(months->columnCount(), 13);
    EXPECT_EQ(months->horizontalHeaderItem(0)->text(), "Янв");
    EXPECT_EQ(months->verticalHeaderItem(0)->text(), QString::number(w.view()->months.years[0].year));
    // Every month with a close is coloured, the empty ones are not.
    for (int m = 0; m < 12; ++m) {
        const MonthCell &cell = w.view()->months.years[0].months[std::size_t(m)];
        EXPECT_EQ(months->item(0, m)->text().isEmpty(), cell.closes == 0) << m;
        EXPECT_EQ(months->item(0, m)->background().style() != Qt::NoBrush, monthColour(cell).has_value()) << m;
    }

    // The underwater chart: one point per close, below 0, on the balance chart's x axis.
    auto *underwater = child<QCustomPlot>(w, "PlotUnderwater");
    auto *equity = child<QCustomPlot>(w, "PlotEquity");
    ASSERT_EQ(underwater->graphCount(), 1);
    EXPECT_GE(underwater->graph(0)->dataCount(), int(d.underwater.size()));
    bool found = false;
    const QCPRange values = underwater->graph(0)->getValueRange(found);
    EXPECT_TRUE(found);
    EXPECT_LT(values.lower, 0);
    w.zoomIn();
    EXPECT_EQ(underwater->xAxis->range(), equity->xAxis->range());
    w.showAll();
    EXPECT_EQ(underwater->xAxis->range(), equity->xAxis->range());
}
