#pragma once

#include "replay/summary.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// The two windows that show the figures.
enum class FormId { Form1, Form2 };

// A value label of a window: the figure it shows and the caption that stands beside it.
struct FigureLabel {
    Figure figure;
    FormId form;
    const char *name;    // the label's objectName
    const char *caption; // UTF-8
};

// Every value label, the main window's then the balance chart window's, each in the order
// they stand on their window. The one place where figures meet widget names.
std::span<const FigureLabel> figureLabels();

// A label text, and its font colour when the write sets one.
struct LabelWrite {
    FormId form;
    QString name;
    QString text;
    std::optional<Colour> colour;

    friend bool operator==(const LabelWrite &, const LabelWrite &) = default;
};

// The label writes of the figures a run shows: the counts and the drawdown, then the amounts.
std::vector<LabelWrite> labelWrites(const ResultSummary &summary);
// The write of one label, if the run shows its figure.
std::optional<LabelWrite> findLabelWrite(const ResultSummary &summary, FormId form, QStringView name);

} // namespace qv
