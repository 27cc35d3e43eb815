/*
 * Builds the portfolio report from results computed beforehand, appending sections to one
 * HandoverReport in reading order. analysisReport drives it: the inputs, the figures and tables,
 * then the robustness part when one is given. Tables come ready from the table builders, the
 * balance and drawdown pictures are drawn here on temporary plots, and the other charts come from
 * the callbacks in AnalysisCharts. What is added goes under the section opened last, so the order
 * of the calls decides where each table and picture lands.
 */
#include "analysisreport.h"

#include "analysis/drawdowntables.h"
#include "output/numberformat.h"
#include "pointlabelticker.h"
#include "reports/testset.h"
#include "robustnesstab.h"

#include <algorithm>
#include <qcustomplot.h>

namespace qv {

namespace {

// The width of the pictures across the page.
constexpr int kPageWidth = 680;

// The portfolio's balance after each accepted close and its drawdown under it, on one time
// axis, drawn for the report alone.
std::pair<QImage, QImage> balancePictures(const EquityCurves &curves, const DrawdownAnalysis &drawdowns, double deposit)
{
    constexpr int width = kPageWidth;
    QCustomPlot balance, underwater;
    // One ticker serves both plots, so their time ticks agree. The times are captured by value,
    // which frees the ticker from the lifetime of curves; each label is the first ten characters
    // of the time.
    const auto ticker = QSharedPointer<PointLabelTicker>::create(
        balance.xAxis, [times = curves.times] { return int(times.size()); },
        [times = curves.times](int i) { return QString(times[i]).left(10); }, [] { return double(width - 90); });
    for (QCustomPlot *plot : {&balance, &underwater}) {
        plot->setLocale(displayLocale());
        plot->setBackground(Qt::white);
        plot->xAxis->setTicker(ticker);
        plot->xAxis->setSubTicks(false);
        plot->yAxis->setNumberFormat(QStringLiteral("g"));
        plot->yAxis->setNumberPrecision(10);
        // The left margin is taken out of the automatic ones and fixed at 80, because the two
        // plots have value labels of different widths and their time axes would otherwise start at
        // different places.
        plot->axisRect()->setAutoMargins(QCP::msRight | QCP::msTop | QCP::msBottom);
        plot->axisRect()->setMargins(QMargins(80, 0, 0, 0));
        // Points sit at whole indexes, so half a step is left on either side: three times give
        // -0.5 to 2.5. With no times the maximum keeps the range at -0.5 to 0.5 instead of empty.
        plot->xAxis->setRange(-0.5, std::max<double>(double(curves.times.size()), 1) - 0.5);
    }
    balance.yAxis->setLabel(QStringLiteral("Баланс, $"));
    QCPGraph *line = balance.addGraph();
    line->setLineStyle(QCPGraph::lsStepLeft);
    line->setPen(QPen(QColor(0, 60, 160), 1.5));
    // Lines with a slot of zero or more are passed over; the portfolio's own has a negative one.
    // Its values are gains, so the deposit is added to get the balance.
    for (const EquityLine &l : curves.lines) {
        if (l.slot >= 0)
            continue;
        for (std::size_t i = 0; i < l.x.size(); ++i)
            line->addData(l.x[i], deposit + l.value[i]);
    }
    balance.yAxis->rescale();
    const QCPRange y = balance.yAxis->range();
    // Five per cent of the range is added at each end: 1000 to 1200 becomes 990 to 1210. A range
    // without size gets 1 instead.
    const double pad = y.size() > 0 ? y.size() * 0.05 : 1;
    balance.yAxis->setRange(y.lower - pad, y.upper + pad);

    underwater.yAxis->setLabel(QStringLiteral("Просадка, %"));
    underwater.xAxis->setTickLabels(false);
    QCPGraph *water = underwater.addGraph();
    water->setLineStyle(QCPGraph::lsStepLeft);
    water->setPen(QPen(QColor(170, 20, 20), 1));
    water->setBrush(QColor(220, 40, 40, 90));
    // Depths are stored as positive per cents and negated here, so the curve hangs below zero.
    // deepest therefore starts at 0 and falls with each new low. The loop ends with the shorter of
    // the two lists.
    double deepest = 0;
    water->addData(0, 0);
    for (std::size_t i = 0; i < drawdowns.underwater.size() && i < drawdowns.underwaterX.size(); ++i) {
        deepest = std::min(deepest, -double(drawdowns.underwater[i]));
        water->addData(drawdowns.underwaterX[i], -double(drawdowns.underwater[i]));
    }
    // Leaves room beyond the curve at both ends: a deepest point of -10 gives -10.8 to 0.4.
    // Without a drawdown the fixed range -1 to 0.05 keeps the axis from collapsing.
    underwater.yAxis->setRange(deepest < 0 ? deepest * 1.08 : -1, deepest < 0 ? -deepest * 0.04 : 0.05);
    return {chartPicture(balance, width, 300), chartPicture(underwater, width, 140)};
}

// An empty callback drops the picture together with its caption. The width is given again to the
// report because the image itself has twice as many pixels.
void addChart(HandoverReport &r, const ChartPicture &chart, int width, int height, const QString &caption)
{
    if (chart)
        r.image(chart(width, height), caption, width);
}

// The rows' descriptions are not written; the report takes the caption and the value.
void addStatistics(HandoverReport &r, const QString &id, const QString &heading, const std::vector<StatisticRow> &rows)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const StatisticRow &row : rows)
        pairs.emplace_back(row.caption, row.value);
    r.section(id, heading);
    r.pairs(pairs);
}

void addInputs(HandoverReport &r, const AnalysisInput &run)
{
    r.section(QStringLiteral("inputs"), QStringLiteral("Исходные данные"));
    r.pairs({{QStringLiteral("Макс. Ордеров"), run.limitText},
             {QStringLiteral("Вирт. депозит"), run.depositText},
             {QStringLiteral("Отмечено тестов"),
              QStringLiteral("%1 из %2")
                  .arg(countText(double(run.tickedSlots.size())), countText(double(run.fileNames.size())))}});
    std::vector<QStringList> tests;
    // Every file gets a row, ticked or not. Slots count from 0 and the shown test number from 1,
    // so slot 0 is test 1.
    for (qsizetype k = 0; k < run.fileNames.size(); ++k) {
        const bool ticked = std::find(run.tickedSlots.begin(), run.tickedSlots.end(), k) != run.tickedSlots.end();
        // A slot without an entry in the test set, or a run without a test set, is shown with the
        // multiplier 1.
        const QString multiplier = run.tests && k < run.tests->count() ? run.tests->multiplier(int(k)).text()
                                                                       : QStringLiteral("1");
        tests.push_back({countText(double(k + 1)), run.fileNames[k],
                         ticked ? QStringLiteral("да") : QStringLiteral("нет"), multiplier});
    }
    r.table({QStringLiteral("Тест №"), QStringLiteral("Файл отчёта"), QStringLiteral("Отмечен"),
             QStringLiteral("Множитель лота")},
            tests);
}

// Writes the settings first, then the levels table and the charts, then the odds, and last the two
// parts around the split date if there is one.
void addRobustness(HandoverReport &r, const RobustnessView &robust, const AnalysisCharts &charts)
{
    const MonteCarloSettings &s = robust.settings;
    QStringList methods;
    // The probability is a fraction, so 0.05 is written as 5 per cent. A method that was off is
    // not named, and an empty list is written as «нет».
    if (s.skipProbability > 0)
        methods << QStringLiteral("пропуск позиций %1 %").arg(percentText(s.skipProbability * 100, DecimalMark::Comma));
    if (s.reorder)
        methods << QStringLiteral("перемешать порядок");
    if (s.resample)
        methods << QStringLiteral("выборка с возвращением");
    r.section(QStringLiteral("montecarlo"), QStringLiteral("Монте-Карло"));
    // The seed is a name of the random streams, written whole.
    r.paragraph(QStringLiteral("Прогонов: %1 (прервано: %2), зерно %3, методы: %4; уровень разорения %5.")
                    .arg(countText(robust.summary.runs), countText(robust.summary.aborted), QString::number(s.seed),
                         methods.isEmpty() ? QStringLiteral("нет") : methods.join(QStringLiteral(", ")),
                         valueText(ValueKind::Money, s.ruinLevel)));
    r.table(levelReportTable(robust));
    addChart(r, charts.fan, kPageWidth, 320,
             QStringLiteral("Веер балансов: полосы 5–95 % и 25–75 % прогонов, медиана и реальный баланс."));
    addChart(r, charts.drawdownHistogram, kPageWidth, 220,
             QStringLiteral("Макс. просадка прогонов, %; красная линия — реальный результат."));
    addChart(r, charts.profitHistogram, kPageWidth, 220,
             QStringLiteral("Чистая прибыль прогонов; красная линия — реальный результат."));
    // The rules come from the settings and the odds from the summary, so the section needs both. A
    // day limit of 0 or less is written as no limit.
    if (robust.summary.challenge && s.challenge) {
        r.section(QStringLiteral("challenge"), QStringLiteral("Челлендж"));
        const ChallengeRules &c = *s.challenge;
        r.paragraph(QStringLiteral("Цель прибыли %1 %, макс. общий убыток %2 %, макс. дневной убыток %3 %, мин. "
                                   "торговых дней %4, срок %5.")
                        .arg(percentText(c.targetPercent, DecimalMark::Comma),
                             percentText(c.totalLossPercent, DecimalMark::Comma),
                             percentText(c.dailyLossPercent, DecimalMark::Comma), countText(c.minTradingDays),
                             c.dayLimit > 0 ? QStringLiteral("%1 дн.").arg(countText(c.dayLimit))
                                            : QStringLiteral("без срока")));
    }
    // Stands outside the condition because the ruin probability is reported without a challenge
    // too; the table then stays under the Monte Carlo heading.
    r.table(oddsReportTable(robust));
    if (robust.split) {
        r.section(QStringLiteral("out-of-sample"), QStringLiteral("Вне выборки"));
        r.table(splitReportTable(robust));
    }
}

} // namespace

// The factor 2.0 scales the pixels and not the layout: 680 × 300 gives an image of 1360 × 600 with
// fonts and lines in proportion.
QImage chartPicture(QCustomPlot &plot, int width, int height)
{
    return plot.toPixmap(width, height, 2.0).toImage();
}

// run.result must be set, as it is read without a check. The view has to come from the same run,
// since file names are looked up by the slots in its analysis.
HandoverReport analysisReport(const AnalysisInput &run, const AnalysisView &view, const RobustnessView *robustness,
                              const AnalysisCharts &charts, const QDateTime &made)
{
    HandoverReport r(QStringLiteral("Отчёт по портфелю"));
    r.paragraph(QStringLiteral("Составлен %1 программой Quorvane %2 по результату кнопки «Сформировать результат».")
                    .arg(dateTimeText(made), QStringLiteral(QUORVANE_VERSION)));
    addInputs(r, run);
    addStatistics(r, QStringLiteral("summary"), QStringLiteral("Итоговые показатели"),
                  summaryRows(run.result->summary));
    addStatistics(r, QStringLiteral("statistics"), QStringLiteral("Статистика"), statisticRows(view.analysis));

    r.section(QStringLiteral("per-test"), QStringLiteral("По тестам"));
    r.table(perTestReportTable(view.analysis, run.fileNames));

    r.section(QStringLiteral("correlation"), QStringLiteral("Корреляция"));
    // Cells large enough for their values, the colour scale beside them.
    const int n = int(view.analysis.correlation.testSlots.size());
    // Each test adds 40 to the side, within 320 and the page width: 2 tests give 240, raised to
    // 320; 10 give 560; from 13 on it stays at 680. The picture is 110 wider than high.
    const int side = std::clamp(160 + 40 * n, 320, kPageWidth);
    addChart(r, charts.correlation, side + 110, side,
             QStringLiteral("Корреляция дневных результатов тестов: от −1 (синий) через 0 (белый) до +1 (красный); "
                            "серый — нет значения."));

    r.section(QStringLiteral("balance"), QStringLiteral("Баланс и просадка"));
    // The deposit comes from the result, as the curves hold gains and not balances.
    const auto [balance, underwater] = balancePictures(view.curves, view.drawdowns, run.result->deposit);
    r.image(balance, QStringLiteral("Баланс счёта после каждой принятой закрывающей сделки."), kPageWidth);
    r.image(underwater, QStringLiteral("Просадка от пика баланса, %, на той же оси времени."), kPageWidth);

    r.section(QStringLiteral("drawdowns"), QStringLiteral("Просадки"));
    for (const QString &line : drawdownSummaryLines(view.drawdowns))
        r.paragraph(line);
    r.table(drawdownReportTable(view.drawdowns));

    r.section(QStringLiteral("months"), QStringLiteral("По месяцам"));
    r.paragraph(QStringLiteral("Результат закрытых сделок месяца и его доля от баланса на начало месяца (на начало "
                               "года для итога)."));
    r.table(monthReportTable(view.months));

    // The fan and the histograms are asked for inside addRobustness alone, so without a Monte
    // Carlo their callbacks are not called even when given.
    if (robustness)
        addRobustness(r, *robustness, charts);
    else
        r.paragraph(QStringLiteral("Монте-Карло и челлендж для этого результата не запускались."));
    return r;
}

} // namespace qv
