#pragma once

#include "analysis/drawdowns.h"
#include "analysis/monthlyreturns.h"
#include "analysis/portfolioanalysis.h"
#include "handoverreport.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

struct RobustnessView;

// What the analysis window shows of one run, computed off the user-interface thread.
struct AnalysisView {
    PortfolioAnalysis analysis;
    EquityCurves curves;
    DrawdownAnalysis drawdowns;
    MonthlyReturns months;
};

// The analysis of a run that ended without error; long, so for a worker.
AnalysisView analyseRun(const AnalysisInput &run);

// The analysis window's tables as data, every number written as the window writes it: the
// window fills its tables from the first ones, the report to hand over writes them all.

// A row of «Статистика»: caption, value and how it is computed.
struct StatisticRow {
    QString caption;
    QString value;
    QString description;
};
// The result computation's figures, named as the balance chart window names them.
std::vector<StatisticRow> summaryRows(const ResultSummary &summary);
// The analysis's statistics.
std::vector<StatisticRow> statisticRows(const PortfolioAnalysis &analysis);

// «По тестам» in the analysis's order of tests: the test number, its report's file (from
// fileNames by slot), the figures right-aligned, the openings the order limit refused standing
// out in red.
ReportTable perTestReportTable(const PortfolioAnalysis &analysis, const QStringList &fileNames);

// As «Просадки» and «По месяцам» show them: the deepest periods, and years × months in money
// and per cent, coloured as the frequency chart's bars, the year's total bold.
ReportTable drawdownReportTable(const DrawdownAnalysis &drawdowns);
ReportTable monthReportTable(const MonthlyReturns &months);

// As «Устойчивость» shows one Monte Carlo: the levels of every figure, the odds (the
// challenge's when it ran) and, with a split date, the two parts.
ReportTable levelReportTable(const RobustnessView &view);
ReportTable oddsReportTable(const RobustnessView &view);
ReportTable splitReportTable(const RobustnessView &view);

} // namespace qv
