#pragma once

#include <QString>
#include <exception>
#include <string>

namespace qv {

// The platform's errors. A command ends at the first one; the presenter shows message().
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

class ConversionError : public PlatformError {
public:
    using PlatformError::PlatformError;
    static ConversionError invalidFloat(const QString &text);
    static ConversionError invalidInteger(const QString &text);
};

class DivisionByZero : public PlatformError {
public:
    DivisionByZero();
};

class InvalidOperation : public PlatformError {
public:
    InvalidOperation();
};

class FloatOverflow : public PlatformError {
public:
    FloatOverflow();
};

class ListIndexError : public PlatformError {
public:
    explicit ListIndexError(int index);
};

class FileOpenError : public PlatformError {
public:
    FileOpenError(const QString &path, const QString &reason);
};

// The text the error box shows: a full stop is added unless the message already ends in
// a character whose code is at most that of ".".
QString errorBoxText(const QString &message);

// "quorvane" or "/usr/bin/QUORVANE.exe" -> "Quorvane": file name without folder or
// extension, first letter upper case, the rest lower case.
QString applicationTitle(const QString &programFilePath);

} // namespace qv
