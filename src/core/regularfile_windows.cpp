#include "regularfile.h"

#include "errors.h"

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace qv {

namespace {

// The C runtime turns the system's errors into errno values, so the reasons read as they do
// on the other platforms ("No such file or directory", "Permission denied").
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failOpen(const QString &path, const QString &reason)
{
    throw FileOpenError(path, reason);
}

bool isRegular(unsigned mode)
{
    return (mode & _S_IFMT) == _S_IFREG;
}

QString typeReason(unsigned mode)
{
    return (mode & _S_IFMT) == _S_IFDIR ? QStringLiteral("Is a directory")
                                        : QStringLiteral("Not a regular file");
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::_close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a regular file for reading, refusing anything else (a folder, NUL, CON) before it is
// opened. Others may read the file meanwhile but not write it: a report the tester is still
// writing is refused rather than read half-written.
int openRegular(const QString &path, struct _stat64 &st)
{
    // Wide names, so any letter of the path survives whatever the ANSI code page is.
    const auto *native = reinterpret_cast<const wchar_t *>(path.utf16());
    if (::_wstat64(native, &st) != 0)
        failOpen(path, systemReason(errno));
    if (!isRegular(st.st_mode))
        failOpen(path, typeReason(st.st_mode));

    int fd = -1;
    const errno_t opened = ::_wsopen_s(&fd, native, _O_RDONLY | _O_BINARY | _O_NOINHERIT,
                                       _SH_DENYWR, 0);
    if (opened != 0)
        failOpen(path, systemReason(opened));
    // Checked again on the open file, in case the path changed since.
    if (::_fstat64(fd, &st) != 0 || !isRegular(st.st_mode)) {
        const QString reason = isRegular(st.st_mode) ? systemReason(errno) : typeReason(st.st_mode);
        ::_close(fd);
        failOpen(path, reason);
    }
    return fd;
}

} // namespace

QByteArray readRegularFile(const QString &path)
{
    struct _stat64 st {};
    const FileDescriptor fd(openRegular(path, st));

    // Sized from the file; grows if the file grew meanwhile.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const auto chunk = unsigned(std::min<qsizetype>(bytes.size() - used, INT_MAX));
        const int got = ::_read(fd.get(), bytes.data() + used, chunk);
        if (got < 0)
            failOpen(path, systemReason(errno));
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}

// A copy rather than a mapping: a mapped file cannot be replaced or deleted while the
// mapping lives, and the batch reads each file once anyway.
MappedFile mapRegularFile(const QString &path)
{
    return {readRegularFile(path), nullptr};
}

QByteArray systemFallbackCodePage()
{
    const UINT ansi = ::GetACP();
    if (ansi == CP_UTF8)
        return QByteArrayLiteral("UTF-8");
    // A Qt with ICU knows the code page by its number; one without decodes the same ANSI
    // code page as "Locale".
    const QByteArray name = "windows-" + QByteArray::number(uint(ansi));
    if (QStringDecoder(name.constData()).isValid())
        return name;
    return QByteArrayLiteral("Locale");
}

} // namespace qv
