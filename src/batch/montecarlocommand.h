#pragma once

#include <QStringList>

namespace qv::batch {

// "montecarlo ...", or "merge FILE..." whose first file is a Monte Carlo shard.
bool isMonteCarloCommand(const QStringList &args);

// Runs it, prints to stdout and stderr, returns the exit status.
int runMonteCarloCommand(const QStringList &args);

} // namespace qv::batch
