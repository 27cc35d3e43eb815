#pragma once

namespace qv {

// Hands the pages of memory freed so far back to the system. Many small buffers freed on
// several threads otherwise stay counted as the process's own until reused, and the next
// large buffers come from fresh pages beside them.
void releaseFreedMemory();

} // namespace qv
