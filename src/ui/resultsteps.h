#pragma once

#include "analysis/frequency.h"
#include "analysis/portfolioanalysis.h"
#include "chart.h"
#include "portfolio/run.h"
#include "replay/resultcomputation.h"

#include <QString>
#include <memory>
#include <optional>

namespace qv {

// What a result command works out off the UI thread for the windows to show: the result
// computation, what the analysis reads of it, the grouping of the frequency command, both
// charts prepared, the title the pictures carry and the currency note.
struct ResultSteps {
    std::shared_ptr<ResultOutput> out;
    std::shared_ptr<const AnalysisInput> analysis;
    std::shared_ptr<FrequencyOutput> frequency; // with grouping, of a computation that ended
    std::shared_ptr<Chart::Prepared> points;
    std::shared_ptr<Chart::Prepared> bars; // of a grouping that made bars
    QString title;
    std::optional<QString> note;
};

// The steps for the run as it stood when the command started; previous: the closing deals
// the windows keep from the last computation. Checks for a cancel between the steps.
ResultSteps computeResultSteps(const Run &run, bool grouping, const SharedDeals &previous);

} // namespace qv
