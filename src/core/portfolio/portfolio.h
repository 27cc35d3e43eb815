#pragma once

#include "analysis/frequency.h"
#include "analysis/montecarlo.h"
#include "reports/lotmultiplier.h"
#include "reports/reportreader.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace qv {

// The controls of the robustness tab as the user left them: the challenge's rules are kept
// while the challenge is off, and the split date as typed.
struct RobustnessSettings {
    std::int32_t runs = 1000;
    std::uint64_t seed = 1;
    double skipPercent = 10;
    bool reorder = false;
    bool resample = false;
    double ruinLevel = 0;
    bool challenge = true;
    ChallengeRules rules;
    QString split;

    MonteCarloSettings monteCarlo() const;
    friend bool operator==(const RobustnessSettings &, const RobustnessSettings &) = default;
};

struct PortfolioReport {
    QString path; // absolute once read; written relative to the portfolio file's folder
    bool ticked = true;
    LotMultiplier multiplier;
    std::optional<FileFingerprint> fingerprint; // none when the file did not record one
    friend bool operator==(const PortfolioReport &, const PortfolioReport &) = default;
};

// What a run is made of: the reports in their order with ticks and multipliers, the two edit
// texts as typed, the period and the robustness settings with the split date. A portfolio file
// keeps exactly this; every command line makes one; the windows hold one with its reports
// loaded (Run).
struct Portfolio {
    std::vector<PortfolioReport> reports;
    QString limitText = QStringLiteral("5");
    QString depositText = QStringLiteral("1000,00");
    Period period = Period::Day;
    std::optional<RobustnessSettings> robustness; // none when the file holds none

    // The split date of the robustness settings, when they hold one that reads as a date.
    std::optional<QDate> splitDay() const;
    friend bool operator==(const Portfolio &, const Portfolio &) = default;
};

// The reports at paths, ticked, with every setting at its default.
Portfolio portfolioOf(const QStringList &paths);

// "day" or "month", as the command lines name the periods.
std::optional<Period> periodNamed(QStringView name);

// What a command line says of a run beside a portfolio file or a list of reports: each option
// given wins over the portfolio's; --untick and --weight apply after its ticks and multipliers.
struct PortfolioOptions {
    std::optional<QString> limit;
    std::optional<QString> deposit;
    std::optional<Period> period;
    QStringList untick;  // test numbers (1-based) as given
    QStringList weights; // "N=W" as given

    // The options applied, or the usage problem in the command lines' words when one names no
    // test of the portfolio or no multiplier; then the portfolio is left as it was.
    std::optional<QString> applyTo(Portfolio &portfolio) const;
};

} // namespace qv
