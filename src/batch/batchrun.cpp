#include "batchrun.h"

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "base/errors.h"
#include "reports/reportreader.h"

#include <QFileInfo>

namespace qv::batch {

std::optional<QString> Outcome::error() const
{
    if (loadError)
        return loadError;
    if (result.error)
        return result.error;
    return frequency.error;
}

std::vector<ShownLabel> shownLabels(const std::vector<LabelWrite> &writes)
{
    std::vector<ShownLabel> shown;
    shown.reserve(figureLabels().size());
    for (const FigureLabel &l : figureLabels())
        shown.push_back({&l, QStringLiteral("0"), std::nullopt});
    for (const LabelWrite &w : writes) {
        for (ShownLabel &s : shown) {
            if (s.label->form == w.form && w.name == QLatin1String(s.label->name)) {
                s.text = w.text;
                if (w.colour)
                    s.colour = w.colour;
                break;
            }
        }
    }
    return shown;
}

Outcome runBatch(const Options &options)
{
    Outcome out;
    out.labels = shownLabels({});
    std::vector<LoadOutcome> loaded = loadReports(options.reports);
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        if (loaded[k].error) {
            out.loadError = loaded[k].error;
            return out;
        }
        out.tests.add(std::move(loaded[k].report), QFileInfo(options.reports[qsizetype(k)]).fileName());
    }
    // The ticks are the user's choice once every report is in the check list.
    for (int number : options.untick)
        out.tests.setTicked(number - 1, false);
    for (const auto &[number, multiplier] : options.weights)
        out.tests.setMultiplier(number - 1, multiplier);
    out.tearSheet = options.tearSheet;

    // A fresh start: no earlier computation has kept any deal. Only the split reads the reports'
    // deals again.
    out.result = options.split.isEmpty()
        ? computeResultReleasing(out.tests, options.limit, options.deposit, nullptr)
        : computeResult(out.tests, options.limit, options.deposit, nullptr);
    out.labels = shownLabels(labelWrites(out.result.summary));
    if (out.result.error)
        return out;
    out.frequency = frequencyAnalysis(out.result.closedDeals, options.period);
    out.note = currencyNote(out.tests);
    if (!options.split.isEmpty()) {
        out.split = options.split;
        out.outOfSample = MonteCarlo(out.tests, options.limit, options.deposit).outOfSample(*splitDate(options.split));
    }
    if (options.tearSheet || (options.format == Format::Csv && options.csvTable != CsvTableKind::Deals)) {
        out.drawdowns = analyzeDrawdowns(out.result);
        out.months = monthlyReturns(out.result);
    }
    return out;
}

} // namespace qv::batch
