#pragma once

#include "analysis/drawdowns.h"
#include "analysis/frequency.h"
#include "analysis/monthlyreturns.h"
#include "analysis/outofsample.h"
#include "options.h"
#include "output/figurelabels.h"
#include "replay/resultcomputation.h"
#include "reports/testset.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace qv::batch {

// What a value label shows: "0" in the default colour until a run writes it.
struct ShownLabel {
    const FigureLabel *label;
    QString text = QStringLiteral("0");
    std::optional<Colour> colour;
};

struct Outcome {
    TestSet tests;
    // The first report that could not be loaded stops everything before the computation.
    std::optional<QString> loadError;
    ResultOutput result;
    FrequencyOutput frequency;
    std::vector<ShownLabel> labels; // as figureLabels() lists them
    // With --tear-sheet, of a run that finished.
    bool tearSheet = false;
    std::optional<DrawdownAnalysis> drawdowns;
    std::optional<MonthlyReturns> months;
    // Of a run that finished: ticked reports in different account currencies.
    std::optional<QString> note;
    // With --split, of a run that finished: the date and the two parts.
    QString split;
    std::optional<OutOfSample> outOfSample;

    // The message that ended the run, if one did.
    std::optional<QString> error() const;
};

// Loads the reports as "Добавить тест" does, applies the unticks, runs the result
// computation once and groups its kept closing deals as the frequency command does.
Outcome runBatch(const Options &options);

// The labels of freshly opened windows after the writes, applied in order; a write
// without a colour keeps the colour the label had.
std::vector<ShownLabel> shownLabels(const std::vector<LabelWrite> &writes);

} // namespace qv::batch
