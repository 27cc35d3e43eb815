#pragma once

#include "portfolio/portfolio.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qv {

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
