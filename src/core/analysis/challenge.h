#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// The rules of a prop-firm challenge on the balance after each close. Only closed deals move
// the balance here: the reports hold no floating equity.
struct ChallengeRules {
    double targetPercent = 10;    // of the virtual deposit
    double totalLossPercent = 10; // of the virtual deposit, static
    double dailyLossPercent = 5;  // of the day's opening balance
    int minTradingDays = 0;       // days with a close
    int dayLimit = 0;             // calendar days, day 1 the first deal's date; 0: none
    friend bool operator==(const ChallengeRules &, const ChallengeRules &) = default;
};

enum class ChallengeOutcome : std::uint8_t { Passed, Failed, NotReached };
// Which rule failed a run.
enum class ChallengeRule : std::uint8_t { None, TotalLoss, DailyLoss, DayLimit };

struct ChallengeResult {
    ChallengeOutcome outcome = ChallengeOutcome::NotReached;
    ChallengeRule rule = ChallengeRule::None;
    std::int32_t day = 0; // calendar day of the deciding event, from 1; 0 when none decided
    friend bool operator==(const ChallengeResult &, const ChallengeResult &) = default;
};

// Walks the balance after each close (closeDays: each close's calendar day, from 1,
// non-decreasing) and stops at the first event that decides: the target reached with the
// minimum days met passes, a loss rule reached or a close after the day limit fails.
ChallengeResult evaluateChallenge(const ChallengeRules &rules, double deposit, std::span<const float> balances,
                                  std::span<const std::int32_t> closeDays);

// The shares of the outcomes over many runs.
struct ChallengeOdds {
    std::int64_t runs = 0;
    double passed = 0; // shares, 0..1
    double failedTotalLoss = 0;
    double failedDailyLoss = 0;
    double failedDayLimit = 0;
    double notReached = 0;
    std::optional<double> medianDaysToPass; // none when no run passed
};
ChallengeOdds challengeOdds(std::span<const ChallengeResult> results);

// How the window and the text output name an outcome and a failed rule (UTF-8).
const char *challengeOutcomeText(ChallengeOutcome outcome);
const char *challengeRuleText(ChallengeRule rule);
// The batch's keys: "passed", "failed", "not-reached"; "total-loss", "daily-loss", "day-limit", "".
const char *challengeOutcomeKey(ChallengeOutcome outcome);
const char *challengeRuleKey(ChallengeRule rule);

} // namespace qv
