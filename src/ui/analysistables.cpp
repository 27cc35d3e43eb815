/*
 * Turns computed figures into text tables, so that windows and report show the same captions and
 * numbers. analyseRun first gathers the analyses of one run into an AnalysisView; the builders
 * then only format. Most are driven by description tables (figure labels, statistics, per-test
 * columns, run figures) that set the order, caption and number kind of each row or column. The
 * Monte Carlo tables share plainTable and addPlainRow, which leave cells unstyled, while the
 * others set alignment and colour themselves.
 */
#include "analysistables.h"

#include "analysis/drawdowntables.h"
#include "output/figurelabels.h"
#include "output/numberformat.h"
#include "robustnesstab.h"

namespace qv {

namespace {

constexpr Qt::Alignment kNumber = Qt::AlignRight | Qt::AlignVCenter;

// A table of a caption column and plain value columns, as the robustness tab writes its own.
ReportTable plainTable(QStringList header)
{
    return ReportTable{std::move(header), {}, {}};
}

// Cells are matched to the header by position alone, so texts must follow the header's order and
// length.
void addPlainRow(ReportTable &table, const QStringList &texts)
{
    std::vector<ReportCell> &row = table.rows.emplace_back();
    for (const QString &text : texts)
        row.push_back({text});
}

// Takes a fraction: 0.25 is written as 25 per cent.
QString shareText(double share)
{
    return valueText(ValueKind::Percent, share * 100);
}

// A month without closes stays an empty cell, which tells it from a month whose closes add up to
// zero. Otherwise the money stands on the first line and the per cent on the second.
ReportCell monthCell(const MonthCell &month)
{
    ReportCell cell;
    cell.alignment = Qt::AlignCenter;
    if (month.closes == 0)
        return cell;
    cell.text = valueText(ValueKind::Money, month.net) + u'\n' + valueText(ValueKind::Percent, month.percent);
    // No colour leaves the background unset.
    if (const auto colour = monthColour(month)) {
        cell.background = QColor(colour->red(), colour->green(), colour->blue());
        cell.background.setAlpha(120); // the bars' colours, light enough to read the numbers on
    }
    return cell;
}

} // namespace

// run.result must be set. The ticked slots go to the portfolio analysis and the curves; drawdowns
// and months are computed from the result alone.
AnalysisView analyseRun(const AnalysisInput &run)
{
    AnalysisView view;
    view.analysis = analyzePortfolio(*run.result, run.tickedSlots);
    view.curves = equityCurves(*run.result, run.tickedSlots);
    view.drawdowns = analyzeDrawdowns(*run.result);
    view.months = monthlyReturns(*run.result);
    return view;
}

std::vector<StatisticRow> summaryRows(const ResultSummary &summary)
{
    std::vector<StatisticRow> rows;
    for (const FigureLabel &l : figureLabels()) {
        // figureLabels covers more than one form; the rest are skipped.
        if (l.form != FormId::Form2)
            continue;
        QString caption = QString::fromUtf8(l.caption);
        // The label's closing colon is dropped, as the caption stands in its own column here: "X:"
        // becomes "X".
        if (caption.endsWith(u':'))
            caption.chop(1);
        const std::optional<double> value = summary[l.figure].value;
        QString text;
        // The order of the tests picks the format: counts first, then the one per cent figure, and
        // all the rest as money. The drawdown goes through float and the label's own formatting to
        // match the window; when it has no value, valueText writes it like the other missing ones.
        if (isCount(l.figure))
            text = valueText(ValueKind::Count, value);
        else if (l.figure == Figure::MaxDrawdownPercent)
            text = value ? labelFigureText(float(*value)) + u'%' : valueText(ValueKind::Percent, value);
        else
            text = valueText(ValueKind::Money, value);
        rows.push_back({caption, text, QString::fromUtf8(figureDescription(l.figure))});
    }
    return rows;
}

// Rows follow statisticTable, so an entry added there shows up here without a change.
std::vector<StatisticRow> statisticRows(const PortfolioAnalysis &analysis)
{
    std::vector<StatisticRow> rows;
    for (const StatisticInfo &info : statisticTable())
        rows.push_back({QString::fromUtf8(info.caption), valueText(info.kind, analysis[info.statistic]),
                        QString::fromUtf8(info.description)});
    return rows;
}

ReportTable perTestReportTable(const PortfolioAnalysis &analysis, const QStringList &fileNames)
{
    const std::span<const PerTestColumn> columns = perTestColumns();
    ReportTable table;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        table.header << QString::fromUtf8(columns[c].caption);
        // The file name is slipped in after the first column, here and in the rows below alike.
        // Both places must change together, or the cells shift against the header.
        if (c == 0)
            table.header << QStringLiteral("Файл");
    }
    for (const TestAnalysis &t : analysis.tests) {
        std::vector<ReportCell> &row = table.rows.emplace_back();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // c counts the entries of perTestColumns and not the table's columns: entry 3, tested
            // below for refused openings, lands in table column 4 because of the file column.
            // Reordering perTestColumns means changing that 3.
            ReportCell cell{valueText(columns[c].kind, perTestCell(t, c)), kNumber};
            // The openings the order limit refused stand out.
            if (c == 3 && t.openingsRefused > 0) {
                cell.foreground = QColor(200, 0, 0);
                cell.background = QColor(255, 224, 224);
                cell.bold = true;
            }
            row.push_back(cell);
            // value() gives an empty name for a slot outside the list instead of failing.
            if (c == 0)
                row.push_back({fileNames.value(t.slot)});
        }
    }
    return table;
}

ReportTable drawdownReportTable(const DrawdownAnalysis &drawdowns)
{
    const std::vector<DrawdownPeriod> periods = drawdowns.worst();
    // The header is borrowed from the table of no periods, so the captions have one source. The
    // seven cells below must keep its order.
    ReportTable table{drawdownPeriodTable({}).header, {}, {}};
    // A length that is not known leaves a blank cell, still right-aligned.
    const auto days = [](const std::optional<std::int32_t> &d) {
        return ReportCell{d ? countText(*d) : QString(), kNumber};
    };
    for (const DrawdownPeriod &p : periods)
        table.rows.push_back({{p.start},
                              {p.lowest},
                              {p.recovery.value_or(notRecoveredText())},
                              {fixedText(p.depthMoney, 2, DecimalMark::Comma), kNumber},
                              {fixedText(double(p.depthPercent), 2, DecimalMark::Comma), kNumber},
                              days(p.lengthDays),
                              days(p.recoveryDays)});
    return table;
}

// The header has thirteen columns, twelve months and the year, so each year must bring twelve
// month cells before its total. rowHeaders and rows grow together, one entry per year.
ReportTable monthReportTable(const MonthlyReturns &months)
{
    ReportTable table;
    for (int m = 0; m < 12; ++m)
        table.header << monthCaption(m);
    table.header << QStringLiteral("Год");
    for (const YearRow &year : months.years) {
        table.rowHeaders << countText(year.year);
        std::vector<ReportCell> &row = table.rows.emplace_back();
        for (const MonthCell &month : year.months)
            row.push_back(monthCell(month));
        row.push_back(monthCell(year.total));
        row.back().bold = true;
    }
    return table;
}

// One row per run figure: the confidence levels, then mean, worst, best and the real run. The
// levels must be stored in the order of kConfidenceLevels, since header and values are matched by
// position.
ReportTable levelReportTable(const RobustnessView &view)
{
    QStringList header{QStringLiteral("Показатель")};
    for (int c : kConfidenceLevels)
        header << QStringLiteral("%1 %").arg(countText(c));
    header << QStringLiteral("Среднее") << QStringLiteral("Худшее") << QStringLiteral("Лучшее")
           << QStringLiteral("Реальный");
    ReportTable table = plainTable(header);
    for (const RunFigureInfo &info : runFigureTable()) {
        // The figure's enum value is its index in the summary's list.
        const FigureLevels &l = view.summary.figures[std::size_t(info.figure)];
        QStringList texts{QString::fromUtf8(info.caption)};
        for (const auto &v : l.levels)
            texts << valueText(info.kind, v);
        // The mean is formatted by its own kind, which need not be the figure's; the other values
        // share the figure's kind.
        texts << valueText(info.meanKind(), l.mean) << valueText(info.kind, l.worst) << valueText(info.kind, l.best)
              << valueText(info.kind, view.outcome.real[info.figure]);
        addPlainRow(table, texts);
    }
    return table;
}

// The ruin row is written in every case, with a dash when there were no runs to take a share of.
// The challenge rows follow only when the summary has odds.
ReportTable oddsReportTable(const RobustnessView &view)
{
    const MonteCarloSummary &s = view.summary;
    const MonteCarloRun &real = view.outcome.real;
    ReportTable table = plainTable({QStringLiteral("Показатель"), QStringLiteral("Значение")});
    addPlainRow(table,
                {QStringLiteral("Вероятность разорения"), s.runs ? shareText(s.ruinProbability) : QStringLiteral("—")});
    if (!s.challenge)
        return table;
    const ChallengeOdds &c = *s.challenge;
    addPlainRow(table, {QStringLiteral("Челлендж пройден"), shareText(c.passed)});
    addPlainRow(table, {QStringLiteral("Провален: общий убыток"), shareText(c.failedTotalLoss)});
    addPlainRow(table, {QStringLiteral("Провален: дневной убыток"), shareText(c.failedDailyLoss)});
    addPlainRow(table, {QStringLiteral("Провален: срок в днях"), shareText(c.failedDayLimit)});
    addPlainRow(table, {QStringLiteral("Цель не достигнута"), shareText(c.notReached)});
    addPlainRow(table,
                {QStringLiteral("Медиана дней до прохождения"), valueText(ValueKind::Ratio, c.medianDaysToPass)});
    // The real run's outcome is put together from up to three pieces: the outcome, a colon and the
    // rule if one applied, and the day if it is above 0. An error in the real run replaces the
    // whole text with a dash.
    QString outcome = QString::fromUtf8(challengeOutcomeText(real.challenge.outcome));
    if (real.challenge.rule != ChallengeRule::None)
        outcome += QStringLiteral(": ") + QString::fromUtf8(challengeRuleText(real.challenge.rule));
    if (real.challenge.day > 0)
        outcome += QStringLiteral(", день %1").arg(countText(real.challenge.day));
    addPlainRow(table, {QStringLiteral("Реальный результат"), real.error ? QStringLiteral("—") : outcome});
    return table;
}

// Without a split date, or when the split ended in an error, the table has a header and no rows,
// so a view filled from it still has its three columns.
ReportTable splitReportTable(const RobustnessView &view)
{
    if (!view.split)
        return plainTable({QStringLiteral("Показатель"), QStringLiteral("До даты"), QStringLiteral("С даты")});
    const QString date = dateText(*view.split);
    ReportTable table = plainTable(
        {QStringLiteral("Показатель"), QStringLiteral("До %1").arg(date), QStringLiteral("С %1").arg(date)});
    const OutOfSample &o = view.parts;
    if (o.error)
        return table;
    addPlainRow(table, {QStringLiteral("Принятых сделок"), countText(o.before.deals), countText(o.after.deals)});
    addPlainRow(table,
                {QStringLiteral("Закрытых сделок"), countText(o.before.figures.closes),
                 countText(o.after.figures.closes)});
    // The same run figures as in levelReportTable, in the same order, so the two tables can be
    // read side by side.
    for (const RunFigureInfo &info : runFigureTable())
        addPlainRow(table,
                    {QString::fromUtf8(info.caption), valueText(info.kind, o.before.figures[info.figure]),
                     valueText(info.kind, o.after.figures[info.figure])});
    addPlainRow(table,
                {QStringLiteral("Фактор прибыли"), valueText(ValueKind::Ratio, o.before.profitFactor),
                 valueText(ValueKind::Ratio, o.after.profitFactor)});
    return table;
}

} // namespace qv
