#pragma once

#include "reports/reporttext.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace qv {

// The code page for reports without a byte-order mark. A name the decoder does not know
// reads as ISO-8859-1.
QByteArray fallbackCodePage();
void setFallbackCodePage(const QByteArray &name);

// Decodes a report's bytes: a UTF-8, UTF-16 LE or UTF-16 BE mark (tried in that order)
// decides and is dropped; otherwise the fallback code page. Never fails: broken sequences
// become U+FFFD.
QString decodeReport(const QByteArray &bytes);

// The whole file's bytes, read-only. Throws FileOpenError as loadReportFile does.
QByteArray readReportBytes(const QString &path);

// A report from its bytes, decoded as decodeReport does.
ReportText reportFromBytes(QByteArray bytes, std::shared_ptr<const void> keep = nullptr);

// Reads the whole file read-only and decodes it. Throws FileOpenError ("Cannot open file
// "<path>". <reason>") when it is not a regular file or cannot be read.
ReportText loadReportFile(const QString &path);
// The same with the file mapped rather than copied: only for a run that ends before anyone
// could shorten the file (the batch), since reading a mapping past a new end is fatal.
ReportText loadMappedReportFile(const QString &path);

} // namespace qv
