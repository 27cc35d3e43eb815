#include "analysis/montecarlo.h"
#include "analysis/outofsample.h"
#include "analysis/positions.h"

#include "base/errors.h"
#include "base/numconv.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "deals/dealcollection.h"
#include "replay/portfoliofigures.h"
#include "replay/replaykernel.h"
#include "reports/testset.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

namespace qv {

namespace {

const RunFigureInfo kRunFigures[kRunFigureCount] = {
    {RunFigure::NetProfit, false, ValueKind::Money, "netProfit", "Чистая прибыль",
     "Сумма прибылей принятых закрывающих сделок прогона (32-битные суммы, как в результате)."},
    {RunFigure::MaxDrawdownPercent, true, ValueKind::Percent, "maxDrawdownPercent", "Макс. просадка, %",
     "Наибольшее падение баланса ниже его максимума в процентах от максимума, по правилу расчёта "
     "результата; максимум начинается с виртуального депозита."},
    {RunFigure::MaxDrawdownMoney, true, ValueKind::Money, "maxDrawdownMoney", "Макс. просадка, деньги",
     "Наибольшее падение баланса ниже его максимума в деньгах; максимум начинается с виртуального депозита."},
    {RunFigure::RecoveryFactor, false, ValueKind::Ratio, "recoveryFactor", "Фактор восстановления",
     "Чистая прибыль / макс. просадка в деньгах; прогон без просадки не имеет значения и стоит после всех."},
    {RunFigure::FinalBalance, false, ValueKind::Money, "finalBalance", "Итоговый баланс",
     "Баланс после последней закрывающей сделки прогона."},
    {RunFigure::LongestLosingRun, true, ValueKind::Count, "longestLosingRun", "Макс. серия убыточных",
     "Наибольшее число убыточных закрытий подряд; закрытие с нулевой прибылью прерывает серию."},
    {RunFigure::OpeningsAccepted, false, ValueKind::Count, "openingsAccepted", "Принято открытий",
     "Открывающие сделки, принятые лимитом ордеров в прогоне."},
};

std::uint64_t splitMix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the accepted closes in replay order, with their money.
struct CloseObserver {
    static constexpr bool kEveryDeal = false;
    static constexpr bool kChart = false;
    std::vector<std::uint32_t> *closes;
    std::vector<long double> *money;
    std::int32_t refused = 0;

    void kept(std::uint32_t i, float) { closes->push_back(i); }
    void point(std::uint32_t, float, Colour) {}
    void row(std::uint32_t, bool) {}
    void accepted(std::uint32_t, DealKind kind, long double p)
    {
        if (kind == DealKind::Closing)
            money->push_back(p);
    }
    void refusals(std::span<const std::uint32_t> deals) { refused = std::int32_t(deals.size()); }
};

} // namespace

std::span<const RunFigureInfo> runFigureTable()
{
    return kRunFigures;
}

std::uint64_t runSeed(std::uint64_t seed, std::uint64_t index)
{
    std::uint64_t state = seed;
    const std::uint64_t a = splitMix(state);
    state = a ^ index;
    splitMix(state);
    return splitMix(state);
}

class MonteCarlo::Data : public DealPositions {
public:
    PreparedDeals deals;
    ReplayTerms terms;
    std::optional<QString> error; // what stops every replay before its first deal
    std::size_t rows = 0;         // deal rows collected
    std::vector<std::uint64_t> fullMask;
};

namespace {

void prepare(const TestSet &tests, MonteCarlo::Data &d)
{
    const CollectedDeals collected = collectDeals(tests);
    d.deals = prepareDeals(collected);
    d.rows = collected.size();
    static_cast<DealPositions &>(d) = dealPositions(collected, d.deals);
    const std::size_t m = d.deals.size();
    d.fullMask.assign((m + 63) / 64, ~std::uint64_t(0));
    if (m % 64)
        d.fullMask.back() = (std::uint64_t(1) << (m % 64)) - 1;
}

// The per-thread working space of the runs.
struct Lane {
    explicit Lane(const MonteCarlo::Data &d) : kernel(d.deals) {}
    ReplayKernel kernel;
    std::vector<std::uint64_t> mask;
    std::vector<std::uint32_t> closes;
    std::vector<long double> profits;
    std::vector<float> balances;
    std::vector<std::int32_t> days;
};

// The account's figures over closes in this order: the 32-bit ones by the replay's own rules
// (a PlatformError where the replay would stop), the rest in double.
void accountFigures(float deposit, std::span<const long double> profits, double ruinLevel, std::vector<float> &balances,
                    MonteCarloRun &run)
{
    const std::size_t c = profits.size();
    balances.resize(c);
    float balance = deposit;
    float peak = balance;
    float maxDrawdown = 0;
    float totalProfit = 0;
    float totalLoss = 0;
    CloseFigures figures;
    std::int32_t losingRun = 0, longestLosing = 0;
    for (std::size_t k = 0; k < c; ++k) {
        const long double p = profits[k];
        balance = storeSingle((long double)balance + p);
        peak = std::max(peak, balance);
        maxDrawdown = std::max(maxDrawdown, storeSingle(100.0L - floatDivide(balance, peak) * 100.0L));
        totalLoss = storeSingle((long double)totalLoss + (p < 0 ? p : 0.0L));
        totalProfit = storeSingle((long double)totalProfit + (p > 0 ? p : 0.0L));
        balances[k] = balance;
        figures.add(double(p));
        losingRun = p < 0 ? losingRun + 1 : 0;
        longestLosing = std::max(longestLosing, losingRun);
        run.ruined |= double(balance) <= ruinLevel;
    }
    const float net = storeSingle((long double)totalProfit + totalLoss);
    const auto set = [&](RunFigure f, std::optional<double> v) { run.figures[std::size_t(f)] = v; };
    set(RunFigure::NetProfit, net);
    set(RunFigure::MaxDrawdownPercent, maxDrawdown);
    set(RunFigure::MaxDrawdownMoney, figures.maxDrawdownMoney());
    set(RunFigure::RecoveryFactor, figures.recoveryFactor());
    set(RunFigure::FinalBalance, balance);
    set(RunFigure::LongestLosingRun, longestLosing);
    run.closes = std::int32_t(c);
}

enum class Draw { None, Random };

// One run: its own stream, the replay of the deals it keeps, then its money as drawn.
MonteCarloRun runOne(const MonteCarlo::Data &d, const MonteCarloSettings &s, std::int32_t index, Draw draw,
                     std::int32_t points, Lane &lane)
{
    MonteCarloRun run;
    run.index = index;
    if (d.error) {
        run.error = d.error;
        return run;
    }
    std::mt19937_64 rng(runSeed(s.seed, std::uint64_t(index)));
    lane.mask = d.fullMask;
    std::int32_t openings = d.openings;
    if (draw == Draw::Random && s.skipProbability > 0) {
        const std::size_t positions = d.positionOpenings.size();
        for (std::size_t p = 0; p < positions; ++p) {
            if (!(unitInterval(rng()) < s.skipProbability))
                continue;
            openings -= d.positionOpenings[p];
            for (std::uint32_t j = d.positionStart[p]; j < d.positionStart[p + 1]; ++j) {
                const std::uint32_t k = d.positionDeals[j];
                lane.mask[k / 64] &= ~(std::uint64_t(1) << (k % 64));
            }
        }
    }
    lane.closes.clear();
    lane.profits.clear();
    CloseObserver observer{&lane.closes, &lane.profits};
    const ReplayEnd end = lane.kernel.run(d.terms, DealMask{lane.mask, 0}, observer);
    if (!end.finished) {
        run.error = end.error;
        return run;
    }
    const std::size_t c = lane.closes.size();
    lane.days.resize(c);
    for (std::size_t k = 0; k < c; ++k)
        lane.days[k] = d.day[lane.closes[k]];
    if (draw == Draw::Random && c > 0) {
        if (s.resample) {
            std::vector<long double> drawn(c);
            for (std::size_t k = 0; k < c; ++k)
                drawn[k] = lane.profits[boundedIndex(rng(), c)];
            lane.profits.swap(drawn);
        } else if (s.reorder) {
            for (std::size_t k = c - 1; k > 0; --k)
                std::swap(lane.profits[k], lane.profits[boundedIndex(rng(), k + 1)]);
        }
    }

    try {
        accountFigures(d.terms.deposit, lane.profits, s.ruinLevel, lane.balances, run);
    } catch (const PlatformError &e) {
        run.error = e.message();
        run.ruined = false;
        return run;
    }
    run.figures[std::size_t(RunFigure::OpeningsAccepted)] = openings - observer.refused;
    run.path.resize(std::size_t(points) + 1);
    for (std::int32_t k = 0; k <= points; ++k) {
        const std::size_t applied = std::size_t(std::int64_t(k) * std::int64_t(c) / points);
        run.path[std::size_t(k)] = applied == 0 ? d.terms.deposit : lane.balances[applied - 1];
    }
    if (s.challenge)
        run.challenge = evaluateChallenge(*s.challenge, d.terms.deposit, lane.balances, lane.days);
    return run;
}

} // namespace

MonteCarlo::MonteCarlo(const TestSet &tests, const QString &limitText, const QString &depositText)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    bool any = false;
    for (int k = 0; k < tests.count(); ++k)
        any |= tests.ticked(k);
    if (any)
        prepare(tests, d);
    d.terms = replayTerms(tests, limitText, depositText);
    if (d.rows == 0)
        d.error = ListIndexError(-1).message();
    else if (d.terms.depositError)
        d.error = d.terms.depositError;
    else if (d.terms.chartStartError)
        d.error = d.terms.chartStartError;
}

MonteCarlo::~MonteCarlo() = default;

std::size_t MonteCarlo::positions() const
{
    return m_data->positionOpenings.size();
}

double MonteCarlo::deposit() const
{
    return m_data->terms.deposit;
}

MonteCarloOutcome MonteCarlo::run(const MonteCarloSettings &settings) const
{
    const Data &d = *m_data;
    MonteCarloOutcome out;
    const std::int32_t first = std::clamp(settings.firstRun, 0, settings.runs);
    const std::int32_t last = settings.lastRun < 0 ? settings.runs : std::clamp(settings.lastRun, first, settings.runs);
    workPhase(WorkPhase::Analysing, last - first);
    {
        Lane lane(d);
        out.real = runOne(d, settings, -1, Draw::None, std::max(1, settings.pathPoints), lane);
        // Positions along the closes, fixed for every run by the real replay's count.
        out.pathPoints = std::max(1, std::min(settings.pathPoints, out.real.closes));
        if (out.pathPoints != std::max(1, settings.pathPoints))
            out.real = runOne(d, settings, -1, Draw::None, out.pathPoints, lane);
    }
    out.runs.resize(std::size_t(last - first));
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t lanes = std::min<std::size_t>(settings.threads > 0 ? std::size_t(settings.threads) : cores,
                                                    std::max<std::size_t>(1, out.runs.size()));
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int64_t> done{0};
    parallelFor(lanes, [&](std::size_t) {
        Lane lane(d);
        for (std::int32_t r = next++; r < last - first; r = next++) {
            out.runs[std::size_t(r)] = runOne(d, settings, first + r, Draw::Random, out.pathPoints, lane);
            workProgress(++done);
        }
    });
    return out;
}

namespace {

// Every accepted deal, in replay order.
struct AcceptedObserver {
    static constexpr bool kEveryDeal = true;
    static constexpr bool kChart = false;
    std::vector<std::uint32_t> deals;

    void kept(std::uint32_t, float) {}
    void point(std::uint32_t, float, Colour) {}
    void row(std::uint32_t, bool) {}
    void accepted(std::uint32_t i, DealKind, long double) { deals.push_back(i); }
    // The other pieces taken of a close of several positions: the close is the first.
    void pieces(std::span<const std::uint32_t> taken, const Amount &, const Amount &)
    {
        deals.insert(deals.end(), taken.begin() + 1, taken.end());
    }
    void refusals(std::span<const std::uint32_t>) {}
};

} // namespace

std::optional<QDate> splitDate(const QString &text)
{
    const QDate date = QDate::fromString(text, u"yyyy.MM.dd");
    if (!date.isValid() || text.size() != 10)
        return std::nullopt;
    return date;
}

SamplePart samplePart(float deposit, std::span<const long double> closeProfits, std::int32_t deals,
                      std::int32_t openings)
{
    SamplePart s;
    s.deals = deals;
    s.openings = openings;
    std::vector<float> balances;
    accountFigures(deposit, closeProfits, -std::numeric_limits<double>::infinity(), balances, s.figures);
    s.figures.figures[std::size_t(RunFigure::OpeningsAccepted)] = openings;
    double gain = 0, loss = 0;
    for (const long double p : closeProfits) {
        if (p > 0)
            gain += double(p);
        else if (p < 0)
            loss += double(p);
    }
    s.profitFactor = qv::profitFactor(gain, loss);
    return s;
}

OutOfSample splitAccepted(const PreparedDeals &deals, std::span<const std::uint32_t> accepted,
                          std::span<const std::uint8_t> after, float deposit)
{
    OutOfSample out;
    std::vector<long double> profits[2];
    std::int32_t count[2] = {0, 0}, openings[2] = {0, 0};
    forEachAccepted(
        deals, accepted, [&](std::uint32_t i) { return after[i]; },
        [&](std::uint32_t i, long double p) {
            ++count[after[i]];
            profits[after[i]].push_back(p);
        },
        [&](std::uint32_t i) {
            ++count[after[i]];
            openings[after[i]] += deals.kind[i] == DealKind::Opening;
        });
    try {
        out.before = samplePart(deposit, profits[0], count[0], openings[0]);
        out.after = samplePart(deposit, profits[1], count[1], openings[1]);
    } catch (const PlatformError &e) {
        out = OutOfSample{};
        out.error = e.message();
    }
    return out;
}

OutOfSample MonteCarlo::outOfSample(const QDate &date) const
{
    const Data &d = *m_data;
    OutOfSample out;
    if (d.error) {
        out.error = d.error;
        return out;
    }
    ReplayKernel kernel(d.deals);
    AcceptedObserver observer;
    const ReplayEnd end = kernel.run(d.terms, DealMask{d.fullMask, 0}, observer);
    if (!end.finished) {
        out.error = end.error;
        return out;
    }
    return splitAccepted(d.deals, observer.deals, d.afterSplit(date), d.terms.deposit);
}

namespace {

// The value at the per cent c of n sorted values: the ⌈c·n/100⌉-th, counted from 1.
std::size_t levelIndex(int c, std::size_t n)
{
    const std::size_t k = (std::size_t(c) * n + 99) / 100;
    return std::max<std::size_t>(k, 1) - 1;
}

} // namespace

MonteCarloSummary summarizeMonteCarlo(std::span<const MonteCarloRun> runs, const MonteCarloSettings &settings)
{
    MonteCarloSummary s;
    std::vector<const MonteCarloRun *> ended;
    for (const MonteCarloRun &r : runs) {
        if (r.error)
            ++s.aborted;
        else
            ended.push_back(&r);
    }
    s.runs = std::int32_t(ended.size());
    const std::size_t n = ended.size();
    if (n == 0)
        return s;
    for (const RunFigureInfo &info : runFigureTable()) {
        std::vector<std::optional<double>> values;
        values.reserve(n);
        for (const MonteCarloRun *r : ended)
            values.push_back((*r)[info.figure]);
        // Best first; a run without a value after every one with a value.
        std::stable_sort(values.begin(), values.end(), [&](const auto &a, const auto &b) {
            if (a.has_value() != b.has_value())
                return a.has_value();
            if (!a)
                return false;
            return info.lowerIsBetter ? *a < *b : *a > *b;
        });
        FigureLevels &l = s.figures[std::size_t(info.figure)];
        for (std::size_t c = 0; c < kConfidenceLevels.size(); ++c)
            l.levels[c] = values[levelIndex(kConfidenceLevels[c], n)];
        double sum = 0;
        std::size_t count = 0;
        for (const auto &v : values)
            if (v) {
                sum += *v;
                ++count;
                l.worst = *v;
            }
        if (count > 0) {
            l.best = values.front();
            l.mean = sum / double(count);
        }
    }
    std::size_t ruined = 0;
    for (const MonteCarloRun *r : ended)
        ruined += r->ruined;
    s.ruinProbability = double(ruined) / double(n);
    if (settings.challenge) {
        std::vector<ChallengeResult> results;
        for (const MonteCarloRun *r : ended)
            results.push_back(r->challenge);
        s.challenge = challengeOdds(results);
    }
    const std::size_t points = ended.front()->path.size();
    std::vector<double> column(n);
    for (auto &band : s.fan)
        band.resize(points);
    for (std::size_t k = 0; k < points; ++k) {
        for (std::size_t r = 0; r < n; ++r)
            column[r] = k < ended[r]->path.size() ? ended[r]->path[k] : 0.0;
        std::sort(column.begin(), column.end());
        for (std::size_t b = 0; b < kFanPercents.size(); ++b)
            s.fan[b][k] = column[levelIndex(kFanPercents[b], n)];
    }
    return s;
}

} // namespace qv
