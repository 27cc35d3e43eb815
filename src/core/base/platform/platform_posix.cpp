#include "base/platform/platform.h"

#include "base/errors.h"

#include <QFile>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failOpen(const QString &path, const QString &reason)
{
    throw FileOpenError(path, reason);
}

QString typeReason(mode_t mode)
{
    return S_ISDIR(mode) ? QStringLiteral("Is a directory") : QStringLiteral("Not a regular file");
}

// Gives the advice for the whole units of `unit` bytes within the block; only a hint, which
// older kernels may refuse.
void adviseWithin(void *data, std::size_t size, std::size_t unit, int advice)
{
    const auto begin = (std::uintptr_t(data) + unit - 1) & ~(unit - 1);
    const auto end = (std::uintptr_t(data) + size) & ~(unit - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, advice);
}

// Maps a fresh buffer's pages in one call: faulting them in one by one while read() fills
// them costs more than the copy itself.
void prefault(char *data, qsizetype size)
{
#if defined(MADV_POPULATE_WRITE)
    adviseWithin(data, std::size_t(size), std::size_t(::sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

namespace {

// Opens a regular file for reading, refusing anything else before it is opened.
FileDescriptor openRegular(const QString &path, struct stat &st)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked before opening: opening a FIFO for reading would wait for a writer.
    if (::stat(native.constData(), &st) != 0)
        failOpen(path, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        failOpen(path, typeReason(st.st_mode));

    // Non-blocking, and checked again on the descriptor, in case the path changed since.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        failOpen(path, systemReason(errno));
    if (::fstat(fd.get(), &st) != 0)
        failOpen(path, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        failOpen(path, typeReason(st.st_mode));
    return fd;
}

} // namespace

qsizetype readRegularFileInto(const QString &path, QByteArray &buffer)
{
    struct stat st {};
    FileDescriptor fd = openRegular(path, st);

    // Room for the file and one byte more, so its end is seen without another round; grows if
    // the file grew meanwhile. A fresh buffer's pages are mapped in one call: faulting them in
    // one by one while read() fills them costs more than the copy itself.
    const qsizetype wanted = qsizetype(st.st_size) + 1;
    if (buffer.size() < wanted) {
        buffer = QByteArray(wanted, Qt::Uninitialized);
        if (wanted >= (1 << 20))
            prefault(buffer.data(), buffer.size());
    }
    qsizetype used = 0;
    for (;;) {
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::read(fd.get(), buffer.data() + used, std::size_t(buffer.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failOpen(path, systemReason(errno));
        }
        if (got == 0)
            break;
        used += got;
    }
    return used;
}

QByteArray readRegularFile(const QString &path)
{
    QByteArray bytes;
    bytes.truncate(readRegularFileInto(path, bytes));
    return bytes;
}

QByteArray systemFallbackCodePage()
{
    return QByteArrayLiteral(QUORVANE_FALLBACK_CODEPAGE);
}

} // namespace qv

namespace qv {

std::optional<QString> systemDecode(const QByteArray &, QByteArrayView)
{
    return std::nullopt;
}

QStringList commandLineArguments(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

bool readExtendedFloat(const std::string &number, long double &value)
{
    const char *first = number.data();
    const char *last = first + number.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (end != last)
        return false;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone either way; strtold tells overflow (a value
        // beyond the extended range is no number) from underflow (which reads as zero).
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const long double approx = strtold_l(first, nullptr, cLocale);
        if (std::isinf(approx) || std::fabs(approx) >= 1)
            return false;
        value = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    return true;
}

} // namespace qv
