#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qv {

// Writes bytes through a temporary file beside path, renamed over it only when everything was
// written, so a failed write leaves nothing half-written. The system's reason on failure.
std::optional<QString> saveWholeFile(const QString &path, const QByteArray &bytes);

} // namespace qv
