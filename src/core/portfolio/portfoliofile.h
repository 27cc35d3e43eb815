#pragma once

#include "analysis/frequency.h"
#include "analysis/montecarlo.h"
#include "reports/lotmultiplier.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv {

// A report's size and SHA-256 (lower-case hex), to tell whether it changed since a save.
struct FileFingerprint {
    qint64 size = 0;
    QByteArray sha256;
    friend bool operator==(const FileFingerprint &, const FileFingerprint &) = default;
};

// Reads the whole file; throws FileOpenError as a report load does. Checks for a cancel
// between blocks.
FileFingerprint fingerprintFile(const QString &path);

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

// What a portfolio file keeps: the reports in their order with ticks and multipliers, the two
// edit texts as typed, the period and the robustness settings.
struct Portfolio {
    std::vector<PortfolioReport> reports;
    QString limitText = QStringLiteral("5");
    QString depositText = QStringLiteral("1000,00");
    Period period = Period::Day;
    std::optional<RobustnessSettings> robustness; // none when the file holds none
    friend bool operator==(const Portfolio &, const Portfolio &) = default;
};

inline constexpr QStringView kPortfolioSuffix = u"qvportfolio";

// Whether a path names a portfolio file, by its extension (any case).
bool isPortfolioPath(const QString &path);

// The file's JSON, report paths relative to folder where they can be ("a/b.htm", "../x.htm").
QByteArray portfolioJson(const Portfolio &portfolio, const QString &folder);

// The JSON read back, report paths made absolute against folder. Members it does not know
// are left alone; throws PlatformError naming what is wrong when the document is damaged.
Portfolio parsePortfolio(const QByteArray &json, const QString &folder, const QString &fileName);

// Writes through a temporary file renamed over path only when complete. The system's reason
// on failure.
std::optional<QString> savePortfolio(const QString &path, const Portfolio &portfolio);

// Reads and parses the file; throws PlatformError (FileOpenError when it cannot be read).
Portfolio readPortfolio(const QString &path);

} // namespace qv
