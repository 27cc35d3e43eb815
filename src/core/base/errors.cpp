/*
 * Builds the message texts of the platform's exceptions and the two strings shown around them, the
 * error box text and the application title.
 */
#include "base/errors.h"

namespace qv {

// The UTF-8 copy is made from m_message, as the parameter has been moved from by then; this relies
// on m_message being declared before m_utf8.
PlatformError::PlatformError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString())
{
}

ConversionError ConversionError::invalidFloat(const QString &text)
{
    return ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

ConversionError ConversionError::invalidInteger(const QString &text)
{
    return ConversionError(QStringLiteral("''%1'' is not a valid integer value").arg(text));
}

DivisionByZero::DivisionByZero() : PlatformError(QStringLiteral("Floating point division by zero"))
{
}
InvalidOperation::InvalidOperation() : PlatformError(QStringLiteral("Invalid floating point operation"))
{
}
FloatOverflow::FloatOverflow() : PlatformError(QStringLiteral("Floating point overflow"))
{
}

ListIndexError::ListIndexError(int index) : PlatformError(QStringLiteral("List index out of bounds (%1)").arg(index))
{
}

// Both arguments go in by one call, so a "%2" within the path is not taken for a place to fill.
FileOpenError::FileOpenError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))
{
}

QString errorBoxText(const QString &message)
{
    // "List index out of bounds (3)" stays as it is, since the code of ")" is below that of ".".
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString &programFilePath)
{
    QString name = programFilePath;
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place counts as part of the name, so ".tool" is not cut to nothing.
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

} // namespace qv
