#pragma once

#include "analysistables.h"
#include "handoverreport.h"

#include <QDateTime>
#include <QImage>
#include <functional>

class QCustomPlot;

namespace qv {

// A chart of the windows drawn for the report, width × height as shown, with twice the pixels
// so print stays sharp.
using ChartPicture = std::function<QImage(int width, int height)>;
// The plot so drawn.
QImage chartPicture(QCustomPlot &plot, int width, int height);

// The pictures the windows' own charts draw; one not given is left out.
struct AnalysisCharts {
    ChartPicture correlation;
    ChartPicture fan;
    ChartPicture drawdownHistogram;
    ChartPicture profitHistogram;
};

// The report to hand over of one analysed result, from its data: the inputs, the figures, the
// tables, the balance and underwater pictures, the charts' pictures, and the Monte Carlo, the
// challenge and the out-of-sample parts of robustness when it was run on this very result
// (nullptr: a line says it was not). made: the time its first line names. On the
// user-interface thread, as the pictures are drawn there.
HandoverReport analysisReport(const AnalysisInput &run, const AnalysisView &view, const RobustnessView *robustness,
                              const AnalysisCharts &charts, const QDateTime &made);

} // namespace qv
