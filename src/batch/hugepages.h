#pragma once

#include <QStringList>

namespace qv::batch {

// A large run spends much of its time faulting in fresh memory for the decoded reports.
// Where the kernel gives transparent huge pages only on request and glibc can request them
// (a start-up tunable), the process starts itself again with that tunable once; returns
// only when it does not.
void preferHugePages(char *argv[], const QStringList &reports);

} // namespace qv::batch
