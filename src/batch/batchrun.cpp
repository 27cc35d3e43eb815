/*
 * Carries out one batch run from options to a finished Outcome. runBatch() loads the reports,
 * computes the result, then adds the frequency grouping, the currency note and the optional split
 * and tear-sheet parts. A load or computation error returns early with the later parts left empty,
 * and Outcome::error() finds the message afterwards.
 */
#include "batchrun.h"

#include "analysis/outofsample.h"
#include "base/errors.h"
#include "inputoptions.h"


namespace qv::batch {

std::optional<QString> Outcome::error() const
{
    // Checked in the order in which the run goes through the stages, so the earliest failure is
    // the one told.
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
            // A label is identified by its form and name together. A later write to the same label
            // replaces the text, and a write that matches no label is dropped.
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
    // Filled before anything can fail, so that an early return still leaves every label with its
    // "0".
    out.labels = shownLabels({});
    RunLoad load = loadInput(options.portfolio);
    out.tests = std::move(load.run.tests);
    if (!load.missing.empty()) {
        out.loadError = load.missing.front().error;
        return out;
    }
    const QString &limit = options.portfolio.limitText;
    const QString &deposit = options.portfolio.depositText;
    out.tearSheet = options.tearSheet;

    // A fresh start: no earlier computation has kept any deal. Only the split reads the reports'
    // deals again.
    out.result = options.split.isEmpty()
        ? computeResultReleasing(out.tests, limit, deposit, nullptr)
        : computeResult(out.tests, limit, deposit, nullptr);
    out.labels = shownLabels(labelWrites(out.result.summary));
    if (out.result.error)
        return out;
    out.frequency = frequencyAnalysis(out.result.closedDeals, options.portfolio.period);
    out.note = currencyNote(out.tests);
    if (!options.split.isEmpty()) {
        out.split = options.split;
        // The dereference relies on options.split naming a date that splitDate() can read.
        out.outOfSample = outOfSample(out.tests, limit, deposit, *splitDate(options.split));
    }
    // CSV output of the deals needs neither analysis, so both are computed just for a tear sheet
    // or for the other CSV tables.
    if (options.tearSheet || (options.format == Format::Csv && options.csvTable != CsvTableKind::Deals)) {
        out.drawdowns = analyzeDrawdowns(out.result);
        out.months = monthlyReturns(out.result);
    }
    return out;
}

} // namespace qv::batch
