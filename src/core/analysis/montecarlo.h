#pragma once

#include "analysis/challenge.h"
#include "output/numberformat.h"

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

struct PreparedReplay;
class TestSet;

struct MonteCarloSettings {
    std::int32_t runs = 1000;
    std::uint64_t seed = 1;
    double skipProbability = 0.10; // each position left out with it; 0: none
    bool reorder = false;          // the accepted closes' money in a random order
    bool resample = false;         // the accepted closes' money drawn with replacement
    double ruinLevel = 0;          // a run is ruined once its balance falls to it or below
    std::optional<ChallengeRules> challenge;
    std::int32_t pathPoints = 1000; // at most this many positions along the closes, plus the start
    // The runs [firstRun, lastRun) of the whole set of `runs`: a shard's part.
    std::int32_t firstRun = 0;
    std::int32_t lastRun = -1; // -1: up to runs
};

// The figures of one run; the replay's 32-bit values as they are, the rest in double.
enum class RunFigure {
    NetProfit,
    MaxDrawdownPercent,
    MaxDrawdownMoney,
    RecoveryFactor,
    FinalBalance,
    LongestLosingRun,
    OpeningsAccepted,
};
inline constexpr int kRunFigureCount = 7;

struct RunFigureInfo {
    RunFigure figure;
    bool lowerIsBetter;
    ValueKind kind;          // how the windows and the texts write it
    const char *key;         // the batch's JSON key
    const char *caption;     // UTF-8
    const char *description; // UTF-8: how it is computed

    // The mean of counts is no count: it keeps its decimals.
    ValueKind meanKind() const { return kind == ValueKind::Count ? ValueKind::Ratio : kind; }
};
std::span<const RunFigureInfo> runFigureTable();

struct MonteCarloRun {
    std::int32_t index = 0;
    std::optional<QString> error; // the replay stopped: left out of the figures
    std::array<std::optional<double>, kRunFigureCount> figures{};
    bool ruined = false;
    ChallengeResult challenge;
    std::vector<float> path; // the balance at the start and at each fixed position
    std::int32_t closes = 0;

    std::optional<double> operator[](RunFigure f) const { return figures[std::size_t(f)]; }
    friend bool operator==(const MonteCarloRun &, const MonteCarloRun &) = default;
};

// The confidence levels, in per cent: level c is the value of the run at ⌈c·N/100⌉ with the
// runs sorted best first.
inline constexpr std::array<int, 5> kConfidenceLevels{50, 75, 90, 95, 99};
// The fan chart's bands: the balance at these per cents of the runs sorted lowest first.
inline constexpr std::array<int, 5> kFanPercents{5, 25, 50, 75, 95};

struct FigureLevels {
    std::array<std::optional<double>, kConfidenceLevels.size()> levels{};
    std::optional<double> mean, worst, best;
};

struct MonteCarloSummary {
    std::int32_t runs = 0;    // that ended
    std::int32_t aborted = 0; // stopped with a replay error
    std::array<FigureLevels, kRunFigureCount> figures{};
    double ruinProbability = 0;
    std::optional<ChallengeOdds> challenge;
    // Per fan percent, the balance at each position of the paths.
    std::array<std::vector<double>, kFanPercents.size()> fan;
};

struct MonteCarloOutcome {
    MonteCarloRun real;              // the replay as it is, through the same figures
    std::vector<MonteCarloRun> runs; // by index, firstRun .. lastRun
    std::int32_t pathPoints = 0;     // positions after the start
};

// The deals of the ticked tests prepared once; each run replays them through the one replay
// kernel with its own random stream, derived from the seed and the run's index only, so the
// output does not depend on the number of threads.
class MonteCarlo {
public:
    MonteCarlo(const TestSet &tests, const QString &limitText, const QString &depositText);
    ~MonteCarlo();
    MonteCarlo(const MonteCarlo &) = delete;
    MonteCarlo &operator=(const MonteCarlo &) = delete;

    std::size_t positions() const;
    double deposit() const;
    // What the runs replay; the out-of-sample split of the same result can share it.
    const PreparedReplay &replay() const { return *m_replay; }

    // Throws WorkCancelled at a check point once the work's cancel was asked for.
    MonteCarloOutcome run(const MonteCarloSettings &settings) const;

private:
    std::unique_ptr<const PreparedReplay> m_replay;
};

// A run's account figures over the money of its closes in this order, from the deposit: the
// 32-bit ones by the replay's own arithmetic (a PlatformError where the replay would stop),
// the rest in double; `balances` gets the balance after each close. Sets neither the
// openings accepted nor a path.
void accountFigures(float deposit, std::span<const long double> profits, double ruinLevel, std::vector<float> &balances,
                    MonteCarloRun &run);

// The figures over every run that ended (the runs of all shards together).
MonteCarloSummary summarizeMonteCarlo(std::span<const MonteCarloRun> runs, const MonteCarloSettings &settings);

// The first 64-bit seed of run `index`'s stream (SplitMix64 of the two).
std::uint64_t runSeed(std::uint64_t seed, std::uint64_t index);
// A double in [0, 1) from the top 53 bits of a raw output.
inline double unitInterval(std::uint64_t raw)
{
    return double(raw >> 11) * 0x1.0p-53;
}
// An index below n from a raw output (the high half of the 128-bit product).
inline std::uint64_t boundedIndex(std::uint64_t raw, std::uint64_t n)
{
    __extension__ typedef unsigned __int128 Wide;
    return std::uint64_t((Wide(raw) * n) >> 64);
}

} // namespace qv
