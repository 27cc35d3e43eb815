#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// What the program asks of the system about files, code pages, arguments and numbers lives
// behind these functions, in one source file per platform (platform_posix.cpp,
// platform_windows.cpp).

// The whole content of the regular file at path, opened read-only. Anything that is not a
// regular file is refused before it is opened, so a FIFO or a device never blocks the read.
// Throws FileOpenError ("Cannot open file "<path>". <reason>"), the reason in the system's
// words, or "Is a directory" / "Not a regular file".
QByteArray readRegularFile(const QString &path);

// The same read into a buffer kept from file to file: it grows to the largest file and is
// not made afresh. Returns how many of its bytes the file filled.
qsizetype readRegularFileInto(const QString &path, QByteArray &buffer);

// The code page a report without a byte-order mark is read in until another is set: the
// system's ANSI code page on Windows, the build setting elsewhere.
QByteArray systemFallbackCodePage();

// The bytes decoded in the named code page by the system, for a code page Qt's decoder does
// not know (a Qt without ICU knows only the ANSI one); nothing where the system does not know
// it either, and always nothing but on Windows.
std::optional<QString> systemDecode(const QByteArray &codePage, QByteArrayView bytes);

// The program's arguments after its name, whole: on Windows from the system's wide command
// line, since argv holds them in the ANSI code page; elsewhere argv in the locale's encoding.
QStringList commandLineArguments(int argc, char *argv[]);

// A number of a report in the C form (digits, a point, an exponent, no sign) as an extended
// float, rounded once. False when it is not all such a number or beyond the extended range;
// a value below the range reads as zero.
bool readExtendedFloat(const std::string &number, long double &value);

} // namespace qv
