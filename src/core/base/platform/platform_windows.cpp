#include "base/platform/platform.h"

#include "base/errors.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace qv {

namespace {

// The errors every platform has read as they do elsewhere ("No such file or directory",
// "Permission denied"); the rest, such as a file another program is writing, in Windows'
// own words.
QString systemReason(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    case ERROR_ACCESS_DENIED:
        return QString::fromLocal8Bit(std::strerror(EACCES));
    default:
        break;
    }
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                                : QStringLiteral("Error %1").arg(error);
    ::LocalFree(text);
    return reason;
}

[[noreturn]] void failOpen(const QString &path, const QString &reason)
{
    throw FileOpenError(path, reason);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    FileHandle(FileHandle &&other) noexcept : m_handle(other.m_handle) { other.m_handle = INVALID_HANDLE_VALUE; }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Opens a regular file for reading, refusing anything else (a folder, NUL, CON, a pipe).
// Others may read the file meanwhile but not write, rename or delete it: a report the tester
// is still writing is refused rather than read half-written. Opening never waits here, so the
// checks are made on the open handle, which also covers a path that changes meanwhile.
FileHandle openRegular(const QString &path, qint64 &size)
{
    // Wide names, so any letter of the path survives whatever the ANSI code page is. Backup
    // semantics let a folder open, so it is named as one.
    const auto *native = reinterpret_cast<const wchar_t *>(path.utf16());
    HANDLE handle = ::CreateFileW(native, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failOpen(path, systemReason(::GetLastError()));
    FileHandle file(handle);

    if (::GetFileType(handle) != FILE_TYPE_DISK)
        failOpen(path, QStringLiteral("Not a regular file"));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        failOpen(path, systemReason(::GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        failOpen(path, QStringLiteral("Is a directory"));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        failOpen(path, QStringLiteral("Not a regular file"));
    size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return file;
}

} // namespace

qsizetype readRegularFileInto(const QString &path, QByteArray &buffer)
{
    qint64 size = 0;
    const FileHandle file = openRegular(path, size);

    // Room for the file and one byte more; grows if the file grew meanwhile.
    const qsizetype wanted = qsizetype(size) + 1;
    if (buffer.size() < wanted)
        buffer = QByteArray(wanted, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        const auto chunk = DWORD(std::min<qsizetype>(buffer.size() - used, 1 << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data() + used, chunk, &got, nullptr))
            failOpen(path, systemReason(::GetLastError()));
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
    const UINT ansi = ::GetACP();
    if (ansi == CP_UTF8)
        return QByteArrayLiteral("UTF-8");
    // Qt's decoder knows it by this name where Qt has ICU, systemDecode where it has not.
    return "windows-" + QByteArray::number(uint(ansi));
}

namespace {

// The number of a code page by one of its usual names; 0 for none Windows knows.
UINT codePageNumber(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    static const struct {
        const char *name;
        UINT number;
    } named[] = {{"shift_jis", 932}, {"sjis", 932},     {"gbk", 936},      {"gb2312", 936}, {"big5", 950},
                 {"euc-kr", 949},    {"koi8-r", 20866}, {"koi8-u", 21866}, {"tis-620", 874}};
    for (const auto &known : named) {
        if (n == known.name)
            return ::IsValidCodePage(known.number) ? known.number : 0;
    }
    UINT number = 0;
    bool ok = false;
    for (const char *prefix : {"windows-", "cp", "ibm"}) {
        if (n.startsWith(prefix))
            number = n.mid(qsizetype(std::strlen(prefix))).toUInt(&ok);
    }
    if (!ok && n.startsWith("iso-8859-")) {
        const uint part = n.mid(9).toUInt(&ok);
        number = 28590 + part;
    }
    return ok && number > 0 && ::IsValidCodePage(number) ? number : 0;
}

} // namespace

std::optional<QString> systemDecode(const QByteArray &codePage, QByteArrayView bytes)
{
    const UINT number = codePageNumber(codePage);
    if (number == 0)
        return std::nullopt;
    QString text;
    // The call takes an int; a line break is never part of a character in any code page
    // Windows has, so larger texts are cut after one.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    while (!bytes.isEmpty()) {
        qsizetype take = bytes.size();
        if (take > kPiece) {
            const qsizetype cut = QByteArrayView(bytes.first(kPiece)).lastIndexOf('\n');
            take = cut >= 0 ? cut + 1 : kPiece;
        }
        const int length = ::MultiByteToWideChar(number, 0, bytes.data(), int(take), nullptr, 0);
        const qsizetype at = text.size();
        text.resize(at + length);
        ::MultiByteToWideChar(number, 0, bytes.data(), int(take), reinterpret_cast<wchar_t *>(text.data() + at),
                              length);
        bytes = bytes.sliced(take);
    }
    return text;
}

QStringList commandLineArguments(int argc, char *argv[])
{
    QStringList args;
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        for (int i = 1; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        return args;
    }
    for (int i = 1; i < count; ++i)
        args.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return args;
}

bool readExtendedFloat(const std::string &number, long double &value)
{
    // MinGW's from_chars reads a long double to double precision only; its strtold reads all
    // of it, with the decimal point of the C runtime's locale.
    std::string local = number;
    const char point = *std::localeconv()->decimal_point;
    std::replace(local.begin(), local.end(), '.', point);
    char *end = nullptr;
    errno = 0;
    const long double read = std::strtold(local.c_str(), &end);
    if (local.empty() || end != local.c_str() + local.size())
        return false;
    if (errno == ERANGE) {
        // Beyond the extended range is no number; below it reads as zero.
        if (std::isinf(read) || std::fabs(read) >= 1)
            return false;
        value = 0;
        return true;
    }
    value = read;
    return true;
}

} // namespace qv
