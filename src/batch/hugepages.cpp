#include "hugepages.h"

#include <QFile>
#include <cstdlib>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::batch {

void preferHugePages([[maybe_unused]] char *argv[], [[maybe_unused]] const QStringList &reports)
{
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char *kTunable = "glibc.malloc.hugetlb=1";
    // Below this the second start costs more than the pages save.
    constexpr long long kWorthIt = 32LL << 20;

    const char *tunables = std::getenv("GLIBC_TUNABLES");
    const std::string current = tunables ? tunables : "";
    if (current.find("glibc.malloc.hugetlb") != std::string::npos)
        return; // set already, by us or by the user

    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    if (modes.find("[madvise]") == std::string::npos)
        return; // "always" needs no request, "never" refuses it

    long long bytes = 0;
    for (const QString &path : reports) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += st.st_size;
    }
    if (bytes < kWorthIt)
        return;

    const std::string value = current.empty() ? kTunable : current + ':' + kTunable;
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not restarted: carry on with ordinary pages.
    if (tunables)
        ::setenv("GLIBC_TUNABLES", tunables, 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#endif
}

} // namespace qv::batch
