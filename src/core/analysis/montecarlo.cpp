/*
 * Replays one prepared set of deals many times with random positions left out, optionally redraws
 * or shuffles the money of the accepted closes, and measures each run. The undisturbed replay goes
 * first, because its number of closes fixes the length of every balance path. The random runs are
 * then shared among threads, each with its own working space, and each result is stored by run
 * number. Ranking the finished runs into confidence levels and fan bands is a separate step, so
 * the runs of several shards can be put together before it.
 */
#include "analysis/montecarlo.h"
#include "analysis/preparedreplay.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "replay/portfoliofigures.h"
#include "replay/replaykernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>

namespace qv {

namespace {

// The summary sorts by lowerIsBetter, so this flag decides which end of the runs is best and which
// values the confidence levels pick.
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

// Moves the state on by a fixed step and returns a scrambled copy of it, so repeated calls on one
// state give a sequence. The unsigned arithmetic is meant to wrap.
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

    // runOne takes the size of closes as the length of money too, so the two lists must grow in
    // step.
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

// The seed is scrambled before the index is mixed in, and the second output is the one used. Every
// step can be undone, so under one seed two different indexes never share a starting value.
// Changing any step changes the result of every saved seed.
std::uint64_t runSeed(std::uint64_t seed, std::uint64_t index)
{
    std::uint64_t state = seed;
    const std::uint64_t a = splitMix(state);
    state = a ^ index;
    splitMix(state);
    return splitMix(state);
}

namespace {

// The per-thread working space of the runs.
struct Lane {
    // The buffers keep their capacity between runs; runOne refills each before reading it. Two
    // threads must not use one lane at the same time.
    explicit Lane(const PreparedReplay &d) : kernel(d.deals) {}
    ReplayKernel kernel;
    std::vector<std::uint64_t> mask;
    std::vector<std::uint32_t> closes;
    std::vector<long double> profits;
    std::vector<float> balances;
    std::vector<std::int32_t> days;
};

} // namespace

void accountFigures(float deposit, std::span<const long double> profits, double ruinLevel, std::vector<float> &balances,
                    MonteCarloRun &run)
{
    const std::size_t c = profits.size();
    balances.resize(c);
    ReplayFigures f;
    f.balance = deposit;
    f.peak = deposit;
    // Takes no deposit: a fall in money below the peak is the same from any starting balance.
    CloseFigures figures;
    std::int32_t losingRun = 0, longestLosing = 0;
    for (std::size_t k = 0; k < c; ++k) {
        const long double p = profits[k];
        addClose<true>(f, p, [&](float balance) { balances[k] = balance; });
        figures.add(double(p));
        // Losses of -5 and -3, a zero close, then -2 give a longest run of 2.
        losingRun = p < 0 ? losingRun + 1 : 0;
        longestLosing = std::max(longestLosing, losingRun);
        // Once set it stays set, even if the balance recovers. Only balances after a close are
        // tested, so a run without closes is not ruined; the caller passes in a fresh run.
        run.ruined |= double(f.balance) <= ruinLevel;
    }
    const float net = accountNetProfit(f);
    const auto set = [&](RunFigure figure, std::optional<double> v) { run.figures[std::size_t(figure)] = v; };
    set(RunFigure::NetProfit, net);
    set(RunFigure::MaxDrawdownPercent, f.maxDrawdown);
    set(RunFigure::MaxDrawdownMoney, figures.maxDrawdownMoney());
    set(RunFigure::RecoveryFactor, figures.recoveryFactor());
    set(RunFigure::FinalBalance, f.balance);
    set(RunFigure::LongestLosingRun, longestLosing);
    run.closes = std::int32_t(c);
}

namespace {

// None replays the deals as they are, whatever the settings say about skipping, reordering or
// resampling.
enum class Draw { None, Random };

// One run: its own stream, the replay of the deals it keeps, then its money as drawn.
MonteCarloRun runOne(const PreparedReplay &d, const MonteCarloSettings &s, std::int32_t index, Draw draw,
                     std::int32_t points, Lane &lane)
{
    MonteCarloRun run;
    run.index = index;
    // A failed preparation gives every run the same error and no figures.
    if (d.error) {
        run.error = d.error;
        return run;
    }
    std::mt19937_64 rng(runSeed(s.seed, std::uint64_t(index)));
    // Copied anew for each run, because the bits of skipped positions are cleared below.
    lane.mask = d.fullMask;
    std::int32_t openings = d.openings;
    if (draw == Draw::Random && s.skipProbability > 0) {
        const std::size_t positions = d.positionOpenings.size();
        for (std::size_t p = 0; p < positions; ++p) {
            // One number is drawn for every position, skipped or not, so position p always gets
            // the same draw in a given run. The draw is below 1, so a probability of 1 skips them
            // all.
            if (!(unitInterval(rng()) < s.skipProbability))
                continue;
            openings -= d.positionOpenings[p];
            // The deals of position p lie between two neighbouring starts, so positionStart needs
            // one entry more than there are positions.
            for (std::uint32_t j = d.positionStart[p]; j < d.positionStart[p + 1]; ++j) {
                const std::uint32_t k = d.positionDeals[j];
                // Deal 130 is bit 2 of word 2.
                lane.mask[k / 64] &= ~(std::uint64_t(1) << (k % 64));
            }
        }
    }
    // The observer only appends, so closes left from the lane's last run would be counted again.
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
    // Taken before the money is redrawn: the days stay in replay order while the amounts move
    // between them.
    for (std::size_t k = 0; k < c; ++k)
        lane.days[k] = d.day[lane.closes[k]];
    if (draw == Draw::Random && c > 0) {
        if (s.resample) {
            // A second vector is needed, since a value already drawn may be drawn again. With both
            // options set, resampling wins and no shuffle follows.
            std::vector<long double> drawn(c);
            for (std::size_t k = 0; k < c; ++k)
                drawn[k] = lane.profits[boundedIndex(rng(), c)];
            lane.profits.swap(drawn);
        } else if (s.reorder) {
            // Shuffles from the end, swapping k with one of 0..k; k itself is included, so a value
            // may stay in place. The test for c > 0 above keeps c - 1 from wrapping.
            for (std::size_t k = c - 1; k > 0; --k)
                std::swap(lane.profits[k], lane.profits[boundedIndex(rng(), k + 1)]);
        }
    }

    // Redrawn money can stop the 32-bit arithmetic even though the replay itself finished. The
    // ruin flag may already be set by then, so it is cleared for the failed run.
    try {
        accountFigures(d.terms.deposit, lane.profits, s.ruinLevel, lane.balances, run);
    } catch (const PlatformError &e) {
        run.error = e.message();
        run.ruined = false;
        return run;
    }
    // With 100 openings, 10 of them in skipped positions and 5 refused by the replay, this gives
    // 85.
    run.figures[std::size_t(RunFigure::OpeningsAccepted)] = openings - observer.refused;
    run.path.resize(std::size_t(points) + 1);
    for (std::int32_t k = 0; k <= points; ++k) {
        // Spreads the positions evenly over this run's own closes: 10 closes over 4 points read
        // the balance after 0, 2, 5, 7 and 10. The product is taken in 64 bits so that it cannot
        // overflow, and points must be at least 1.
        const std::size_t applied = std::size_t(std::int64_t(k) * std::int64_t(c) / points);
        run.path[std::size_t(k)] = applied == 0 ? d.terms.deposit : lane.balances[applied - 1];
    }
    if (s.challenge)
        run.challenge = evaluateChallenge(*s.challenge, d.terms.deposit, lane.balances, lane.days);
    return run;
}

} // namespace

MonteCarlo::MonteCarlo(const TestSet &tests, const QString &limitText, const QString &depositText)
    : m_replay(std::make_unique<const PreparedReplay>(prepareReplay(tests, limitText, depositText)))
{
}

MonteCarlo::~MonteCarlo() = default;

std::size_t MonteCarlo::positions() const
{
    return m_replay->positionOpenings.size();
}

double MonteCarlo::deposit() const
{
    return m_replay->terms.deposit;
}

MonteCarloOutcome MonteCarlo::run(const MonteCarloSettings &settings) const
{
    const PreparedReplay &d = *m_replay;
    MonteCarloOutcome out;
    // The limits are clamped so that last is never below first: of 1000 runs, 500 to 200 becomes
    // an empty range.
    const std::int32_t first = std::clamp(settings.firstRun, 0, settings.runs);
    const std::int32_t last = settings.lastRun < 0 ? settings.runs : std::clamp(settings.lastRun, first, settings.runs);
    workPhase(WorkPhase::Analysing, last - first);
    {
        Lane lane(d);
        out.real = runOne(d, settings, -1, Draw::None, std::max(1, settings.pathPoints), lane);
        // Positions along the closes, fixed for every run by the real replay's count.
        out.pathPoints = std::max(1, std::min(settings.pathPoints, out.real.closes));
        // Replayed again so that its path lines up with the others: with 1000 points asked for and
        // 300 closes, every path gets 301 values.
        if (out.pathPoints != std::max(1, settings.pathPoints))
            out.real = runOne(d, settings, -1, Draw::None, out.pathPoints, lane);
    }
    const std::size_t n = std::size_t(last - first);
    out.runs.resize(n);
    // Each thread's working space, made by the thread on its first run.
    std::vector<std::optional<Lane>> lanes(parallelWorkers(n));
    std::atomic<std::int64_t> done{0};
    parallelForWorkers(n, [&](std::size_t worker, std::size_t r) {
        std::optional<Lane> &lane = lanes[worker];
        if (!lane)
            lane.emplace(d);
        // The index counts from the start of the whole set, so run 500 draws the same numbers in a
        // shard as in a full calculation.
        out.runs[r] = runOne(d, settings, first + std::int32_t(r), Draw::Random, out.pathPoints, *lane);
        workProgress(++done);
    });
    return out;
}

namespace {

// The value at the per cent c of n sorted values: the ⌈c·n/100⌉-th, counted from 1.
std::size_t levelIndex(int c, std::size_t n)
{
    // Adding 99 rounds the division up: level 95 of 30 values is the 29th, index 28. n must not be
    // 0.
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
    // The shares and the path length below need at least one finished run; the aborted count is
    // already in the result.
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
            // Two missing values must compare as equal, or the sort would have no valid order.
            if (!a)
                return false;
            return info.lowerIsBetter ? *a < *b : *a > *b;
        });
        FigureLevels &l = s.figures[std::size_t(info.figure)];
        // A level can be empty: with 2 of 10 runs lacking a value, level 75 takes the 8th and has
        // one, level 90 takes the 9th and has none.
        for (std::size_t c = 0; c < kConfidenceLevels.size(); ++c)
            l.levels[c] = values[levelIndex(kConfidenceLevels[c], n)];
        double sum = 0;
        std::size_t count = 0;
        // The values run from best to worst, so the last one present is the worst. The mean covers
        // only the runs that have a value.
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
    // Runs stopped by an error count neither as ruined nor in the total.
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
    // Each position is sorted by itself, so a band joins balances of different runs and is not the
    // path of any one run.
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
