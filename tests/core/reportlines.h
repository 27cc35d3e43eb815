#pragma once

#include "base/platform/platform.h"
#include "reports/reportreader.h"
#include "reports/textlines.h"
#include "reporttexts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the readers see of a report's bytes: its text, and its lines.
namespace testreports {

inline QString textOf(const QByteArray &bytes)
{
    return qv::ReportInput(QByteArrayView(bytes)).text().toString();
}

inline QStringList linesOf(const QByteArray &bytes)
{
    return qv::splitLines(textOf(bytes));
}

inline QStringList fileLines(const QString &path)
{
    return linesOf(qv::readRegularFile(path));
}

} // namespace testreports
