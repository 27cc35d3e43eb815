#pragma once

#include "portfolio/portfolio.h"
#include "reports/testset.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace qv {

// A portfolio with its reports loaded: what the main window shows and edits, and what every
// computation, search, Monte Carlo and report reads.
struct Run {
    TestSet tests; // the loaded reports in order, with their paths, ticks and multipliers
    QString limitText = QStringLiteral("5");
    QString depositText = QStringLiteral("1000,00");
    Period period = Period::Day;
    std::optional<RobustnessSettings> robustness;

    // The portfolio this run is, without the reports' fingerprints.
    Portfolio portfolio() const;
    // The split date of the robustness settings, when they hold one that reads as a date.
    std::optional<QDate> splitDay() const;
};

// A portfolio's reports as loading found them.
struct RunLoad {
    // The reports that loaded, in the portfolio's order and renumbered, with its ticks,
    // multipliers and settings.
    Run run;
    struct Missing {
        int number; // 1-based, in the portfolio
        QString error;
    };
    std::vector<Missing> missing;
    struct Changed {
        int slot; // in run.tests
        FileFingerprint now;
        FileFingerprint saved;
    };
    // Reports whose size or SHA-256 differ from the portfolio's record; loaded as they are now.
    std::vector<Changed> changed;
};

// The one way reports come into a run: loads the portfolio's reports side by side (the
// work's phase «Reading», a step per file, cancelled between files), each read once; a report
// the portfolio has a fingerprint of is fingerprinted from the same bytes. Unless everyReport,
// the reports after the first that fails are not read.
RunLoad loadRun(const Portfolio &portfolio, bool everyReport);

} // namespace qv
