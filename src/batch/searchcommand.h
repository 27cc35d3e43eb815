#pragma once

#include <QStringList>

namespace qv::batch {

// Whether the first argument names the portfolio search sub-commands.
bool isSearchCommand(const QString &firstArgument);

// "search ..." or "merge ...": runs it, prints to stdout and stderr, returns the exit status.
int runSearchCommand(const QStringList &args);

} // namespace qv::batch
