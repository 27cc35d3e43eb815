/*
 * Keeps one current control per thread: a scope installs its own and puts back the one before, so
 * nested scopes must end in reverse order, and reports go out before the cancel check.
 */
#include "base/workcontrol.h"

namespace qv {

namespace {
thread_local WorkControl *t_current = nullptr;
}

WorkScope::WorkScope(WorkControl *control) : m_previous(t_current)
{
    t_current = control;
}

WorkScope::~WorkScope()
{
    t_current = m_previous;
}

WorkControl *currentWork()
{
    return t_current;
}

void checkWork()
{
    if (t_current && t_current->cancelRequested())
        throw WorkCancelled{};
}

void workPhase(WorkPhase phase, std::int64_t total)
{
    if (!t_current)
        return;
    t_current->phase(phase, total);
    checkWork();
}

void workProgress(std::int64_t done)
{
    if (!t_current)
        return;
    t_current->progress(done);
    checkWork();
}

} // namespace qv
