// Google Benchmark cases for the result computation on generated reports.
// The reports are made once by quorvane-reportgen under $TMPDIR/quorvane-bench.
#include "analysis/frequency.h"
#include "analysis/portfolioanalysis.h"
#include "base/parallel.h"
#include "replay/replaykernel.h"
#include "replay/resultcomputation.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "search/portfoliosearch.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// Deal rows: 10^4 as one report, 10^5 as 10 and 10^6 as 100 reports of 10^4 rows.
const qv::TestSet &workload(int rows)
{
    static std::map<int, qv::TestSet> sets;
    auto it = sets.find(rows);
    if (it != sets.end())
        return it->second;
    const int reports = std::max(1, rows / 10000);
    const QString dir = QDir::tempPath() + QStringLiteral("/quorvane-bench/%1").arg(rows);
    if (!QDir(dir).exists(QStringLiteral("report_%1.htm").arg(reports, 4, 10, QLatin1Char('0')))) {
        QDir().mkpath(dir);
        const int status = QProcess::execute(QStringLiteral(QUORVANE_REPORTGEN),
                                             {"--out", dir, "--reports", QString::number(reports), "--deals",
                                              QString::number(rows / reports), "--seed", "7"});
        if (status != 0)
            std::fprintf(stderr, "quorvane-reportgen failed\n");
    }
    qv::TestSet &set = sets[rows];
    for (int k = 1; k <= reports; ++k)
        set.add(qv::loadReport(dir + QStringLiteral("/report_%1.htm").arg(k, 4, 10, QLatin1Char('0'))),
                QStringLiteral("r"));
    return set;
}

void rowsArgs(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void BM_CollectAndSort(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::collectDeals(tests));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectAndSort)->Apply(rowsArgs);

void BM_Replay(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    const qv::CollectedDeals deals = qv::collectDeals(tests);
    for (auto _ : state) {
        state.PauseTiming();
        qv::CollectedDeals copy = deals;
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv::replayDeals(tests, std::move(copy), "1000000", "1000,00", nullptr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Replay)->Apply(rowsArgs);

void BM_WholeComputation(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    for (auto _ : state) {
        const qv::ResultOutput out = qv::computeResult(tests, "1000000", "1000,00", nullptr);
        benchmark::DoNotOptimize(qv::frequencyAnalysis(out.closedDeals, qv::Period::Day));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WholeComputation)->Apply(rowsArgs);

void BM_LoadReports(benchmark::State &state)
{
    const int rows = int(state.range(0));
    workload(rows);
    const int reports = std::max(1, rows / 10000);
    const QString dir = QDir::tempPath() + QStringLiteral("/quorvane-bench/%1").arg(rows);
    for (auto _ : state) {
        qv::TestSet set;
        for (int k = 1; k <= reports; ++k)
            set.add(qv::loadReport(dir + QStringLiteral("/report_%1.htm").arg(k, 4, 10, QLatin1Char('0'))),
                    QStringLiteral("r"));
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_LoadReports)->Apply(rowsArgs);

} // namespace

namespace {

// The portfolio analysis against the result computation it follows (rows as above; the
// analysis should cost well under half of BM_WholeComputation at the same size).
void BM_PortfolioAnalysis(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    const qv::ResultOutput out = qv::computeResult(tests, "1000000", "1000,00", nullptr);
    std::vector<std::int32_t> ticked;
    for (int k = 0; k < tests.count(); ++k)
        ticked.push_back(k);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::analyzePortfolio(out, ticked));
        benchmark::DoNotOptimize(qv::equityCurves(out, ticked));
    }
    state.counters["days"] = double(qv::analyzePortfolio(out, ticked).days.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PortfolioAnalysis)->Apply(rowsArgs);

} // namespace

namespace {

// The replay kernel alone over prepared deals, keeping only the figures (as the search
// does): all of them accepted (limit 10^6), or most openings refused (limit 5).
void BM_ReplayKernel(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    const qv::PreparedDeals prepared = qv::prepareDeals(qv::collectDeals(tests));
    const qv::ReplayTerms terms = qv::replayTerms(tests, QString::number(state.range(1)), "1000,00");
    qv::ReplayKernel kernel(prepared);
    std::int64_t closes = 0;
    for (auto _ : state) {
        qv::FigureObserver figures;
        const qv::ReplayEnd end = kernel.run(terms, qv::AllDeals{prepared.size()}, figures);
        benchmark::DoNotOptimize(end);
        closes = end.profitable + end.losing;
    }
    state.counters["deals"] = double(prepared.size());
    state.counters["accepted_moves"] = double(closes);
    state.SetItemsProcessed(state.iterations() * std::int64_t(prepared.size()));
}
BENCHMARK(BM_ReplayKernel)->Args({1000000, 1000000})->Args({1000000, 5})->Unit(benchmark::kMillisecond);

// Preparing the deals once from the collection.
void BM_PrepareDeals(benchmark::State &state)
{
    const qv::TestSet &tests = workload(int(state.range(0)));
    const qv::CollectedDeals collected = qv::collectDeals(tests);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::prepareDeals(collected));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrepareDeals)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The search's inner loop on one thread: a slice of every combination of 5 out of 50
// generated reports of 1,000 deal rows each (or of the first few), under an order limit.
void BM_SearchCombinations(benchmark::State &state)
{
    static qv::TestSet tests;
    if (tests.count() == 0) {
        const QString dir = QDir::tempPath() + QStringLiteral("/quorvane-bench/search50");
        if (!QDir(dir).exists(QStringLiteral("report_0050.htm"))) {
            QDir().mkpath(dir);
            if (QProcess::execute(QStringLiteral(QUORVANE_REPORTGEN),
                                  {"--out", dir, "--reports", "50", "--deals", "1000", "--seed", "50"})
                != 0)
                std::fprintf(stderr, "quorvane-reportgen failed\n");
        }
        for (int k = 1; k <= 50; ++k)
            tests.add(qv::loadReport(dir + QStringLiteral("/report_%1.htm").arg(k, 4, 10, QLatin1Char('0'))),
                      QStringLiteral("r"));
    }
    // Fewer ticked reports: the same work per combination over a smaller working set.
    for (int k = 0; k < tests.count(); ++k)
        tests.setTicked(k, k < state.range(1));
    const qv::PortfolioSearch search(tests, QString::number(state.range(2)), "1000,00");
    qv::SearchRequest request;
    request.minSize = request.maxSize = 5;
    request.budget = 3'000'000;
    request.shardCount = int(state.range(0));
    request.top = 20;
    qv::setParallelThreads(1);
    std::uint64_t evaluated = 0;
    for (auto _ : state) {
        const qv::SearchOutcome out = search.run(request);
        evaluated = out.evaluated;
        benchmark::DoNotOptimize(out.ranked.data());
    }
    qv::setParallelThreads(0);
    state.counters["combinations"] = double(evaluated);
    state.SetItemsProcessed(state.iterations() * std::int64_t(evaluated));
}
// Limit 5 refuses openings; 40 is high enough for combinations replayed from their tests'
// own accepted deals.
BENCHMARK(BM_SearchCombinations)
    ->Args({200, 50, 5})
    ->Args({200, 50, 40})
    ->Args({1, 10, 5})
    ->Unit(benchmark::kMillisecond);

} // namespace
