#include "batchrun.h"

#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "base/errors.h"
#include "reports/reportfile.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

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

namespace {

struct Loaded {
    ReportText report;
    std::optional<QString> error;
};

// Reading and decoding is most of the work of a large run and each file stands alone, so
// the files are loaded side by side; they join the test set in the order given.
std::vector<Loaded> loadReports(const QStringList &paths)
{
    const std::size_t n = std::size_t(paths.size());
    std::vector<Loaded> loaded(n);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{n};
    const auto work = [&] {
        for (std::size_t k = next++; k < n && k < firstFailure; k = next++) {
            try {
                // The run ends before the files could change: mapped, not copied.
                loaded[k].report = loadMappedReportFile(paths[qsizetype(k)]);
            } catch (const PlatformError &e) {
                loaded[k].error = e.message();
                std::size_t seen = firstFailure;
                while (k < seen && !firstFailure.compare_exchange_weak(seen, k)) {
                }
            }
        }
    };
    const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()) - 1,
                                                      n > 0 ? n - 1 : 0);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    threads.clear();
    return loaded;
}

} // namespace

Outcome runBatch(const Options &options)
{
    Outcome out;
    out.labels = shownLabels({});
    std::vector<Loaded> loaded = loadReports(options.reports);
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

    // A fresh start: no earlier computation has kept any deal.
    out.result = computeResult(out.tests, options.limit, options.deposit, nullptr);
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
