/*
 * Judges a run of balances against a set of challenge rules and condenses many such verdicts into
 * shares. The evaluation returns at the first close that decides, so the order of the checks
 * within one close settles which verdict wins. Its results are what the odds are counted from. The
 * functions at the end map the enums to string literals, which the caller must not free.
 */
#include "analysis/challenge.h"

#include <algorithm>

namespace qv {

ChallengeResult evaluateChallenge(const ChallengeRules &rules, double deposit, std::span<const float> balances,
                                  std::span<const std::int32_t> closeDays)
{
    // Both bounds are fixed for the whole run: a deposit of 10000 with 10 and 10 per cent gives a
    // target of 11000 and a floor of 9000.
    const double target = deposit * (1 + rules.targetPercent / 100);
    const double floor = deposit * (1 - rules.totalLossPercent / 100);
    double before = deposit; // the balance before the current close
    double dayOpen = deposit;
    std::int32_t day = 0;
    int tradingDays = 0;
    for (std::size_t k = 0; k < balances.size(); ++k) {
        // closeDays must hold at least one entry for each balance.
        const std::int32_t d = closeDays[k];
        // Checked before the balance, so a late close cannot pass even at the target. With a limit
        // of 30, day 30 still counts and day 31 fails.
        if (rules.dayLimit > 0 && d > rules.dayLimit)
            return {ChallengeOutcome::Failed, ChallengeRule::DayLimit, d};
        // Days count from 1 and day starts at 0, so the first close opens a trading day. The new
        // day opens at the last balance of the previous one, which is why before is updated only
        // after this block.
        if (d != day) {
            day = d;
            dayOpen = before;
            ++tradingDays;
        }
        const double balance = balances[k];
        before = balance;
        // Reaching the target too early decides nothing: the run goes on, and a later close must
        // itself be at the target to pass.
        if (balance >= target && tradingDays >= rules.minTradingDays)
            return {ChallengeOutcome::Passed, ChallengeRule::None, d};
        // Tested ahead of the daily rule, so a close that breaks both is reported as a total loss.
        if (balance <= floor)
            return {ChallengeOutcome::Failed, ChallengeRule::TotalLoss, d};
        // A day opened at 10400 with 5 per cent fails at 9880 or below, even though the floor may
        // be far lower.
        if (balance <= dayOpen * (1 - rules.dailyLossPercent / 100))
            return {ChallengeOutcome::Failed, ChallengeRule::DailyLoss, d};
    }
    // No close decided, or there were none: the defaults say not reached, no rule, day 0.
    return {};
}

ChallengeOdds challengeOdds(std::span<const ChallengeResult> results)
{
    ChallengeOdds odds;
    odds.runs = std::int64_t(results.size());
    // Without runs the shares stay zero, and the divisions below are never reached.
    if (results.empty())
        return odds;
    std::vector<std::int32_t> days;
    for (const ChallengeResult &r : results) {
        switch (r.outcome) {
        case ChallengeOutcome::Passed:
            odds.passed += 1;
            days.push_back(r.day);
            break;
        case ChallengeOutcome::NotReached:
            odds.notReached += 1;
            break;
        case ChallengeOutcome::Failed:
            (r.rule == ChallengeRule::TotalLoss       ? odds.failedTotalLoss
                 : r.rule == ChallengeRule::DailyLoss ? odds.failedDailyLoss
                                                      : odds.failedDayLimit) += 1;
            break;
        }
    }
    // Up to here the fields hold counts. Each result raised exactly one of them, so after the
    // division they add up to 1, apart from rounding.
    const double n = double(results.size());
    odds.passed /= n;
    odds.failedTotalLoss /= n;
    odds.failedDailyLoss /= n;
    odds.failedDayLimit /= n;
    odds.notReached /= n;
    if (!days.empty()) {
        std::sort(days.begin(), days.end());
        const std::size_t m = days.size();
        // Days 4, 9, 12 give 9; days 4, 9, 12, 20 give the mean of the middle two, 10.5.
        odds.medianDaysToPass = m % 2 ? double(days[m / 2]) : (double(days[m / 2 - 1]) + days[m / 2]) / 2;
    }
    return odds;
}

const char *challengeOutcomeText(ChallengeOutcome outcome)
{
    switch (outcome) {
    case ChallengeOutcome::Passed:
        return "пройден";
    case ChallengeOutcome::Failed:
        return "провален";
    case ChallengeOutcome::NotReached:
        return "цель не достигнута";
    }
    return "";
}

const char *challengeRuleText(ChallengeRule rule)
{
    switch (rule) {
    case ChallengeRule::None:
        return "";
    case ChallengeRule::TotalLoss:
        return "общий убыток";
    case ChallengeRule::DailyLoss:
        return "дневной убыток";
    case ChallengeRule::DayLimit:
        return "срок в днях";
    }
    return "";
}

const char *challengeOutcomeKey(ChallengeOutcome outcome)
{
    switch (outcome) {
    case ChallengeOutcome::Passed:
        return "passed";
    case ChallengeOutcome::Failed:
        return "failed";
    case ChallengeOutcome::NotReached:
        return "not-reached";
    }
    return "";
}

const char *challengeRuleKey(ChallengeRule rule)
{
    switch (rule) {
    case ChallengeRule::None:
        return "";
    case ChallengeRule::TotalLoss:
        return "total-loss";
    case ChallengeRule::DailyLoss:
        return "daily-loss";
    case ChallengeRule::DayLimit:
        return "day-limit";
    }
    return "";
}

} // namespace qv
