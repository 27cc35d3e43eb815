/*
 * Turns a table into CSV text and saves it to a file. Each cell passes through csvField, which
 * sets the decimal sign for the dialect and quotes where needed; writeCsv gathers the rows into
 * chunks for the device. saveCsv wraps this in a QSaveFile, so the target path changes only when
 * commit succeeds.
 */
#include "csvwriter.h"

#include <QFileDevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>

namespace qv {

namespace {

QChar separatorOf(CsvDialect d)
{
    return d == CsvDialect::SemicolonDecimalComma ? u';' : u',';
}

// A number as the program writes one: sign, digits, one separator, digits, maybe "$".
bool looksNumeric(const QString &text)
{
    // At most one separator is allowed, so a date such as 2020.01.15 fails the match and keeps its
    // points even in a numeric column.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+([.,][0-9]+)?([eE][-+]?[0-9]+)?\\$?$"));
    return number.match(text).hasMatch();
}

} // namespace

QString csvField(const QString &text, bool numeric, CsvDialect dialect)
{
    QString field = text;
    if (numeric && looksNumeric(field)) {
        if (dialect == CsvDialect::SemicolonDecimalComma)
            field.replace(u'.', u',');
        else
            field.replace(u',', u'.');
    }
    // Tested after the decimal sign is set: 1,5 in the comma dialect is already 1.5 here and needs
    // no quotes.
    const QChar sep = separatorOf(dialect);
    if (field.contains(sep) || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        // Inner quotes are doubled before the outer pair is added, or that pair would be doubled
        // too: a"b becomes "a""b".
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

bool writeCsv(QIODevice &out, const CsvTable &table, CsvDialect dialect)
{
    const QChar sep = separatorOf(dialect);
    const auto line = [&](const QStringList &cells, bool header) {
        QString text;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += sep;
            // Columns beyond the end of table.numeric count as text, and header cells are never
            // converted.
            const bool numeric = !header && std::size_t(c) < table.numeric.size() && table.numeric[std::size_t(c)];
            text += csvField(cells[c], numeric, dialect);
        }
        text += QStringLiteral("\r\n");
        return text.toUtf8();
    };
    // The UTF-8 byte-order mark goes out once, ahead of the header, even when the table has no
    // rows.
    QByteArray chunk("\xEF\xBB\xBF");
    chunk += line(table.header, true);
    for (qsizetype r = 0; r < table.rowCount; ++r) {
        chunk += line(table.row(r), false);
        // Writing at about 1 MiB keeps memory bounded however many rows there are.
        if (chunk.size() >= (1 << 20)) {
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size();
}

QString writeFailureReason(const QFileDevice &file)
{
    return errno != 0 ? qt_error_string(errno) : file.errorString();
}

std::optional<CsvDialect> csvDialectNamed(QStringView name)
{
    if (name == u"semicolon")
        return CsvDialect::SemicolonDecimalComma;
    if (name == u"comma")
        return CsvDialect::CommaDecimalPoint;
    return std::nullopt;
}

std::optional<QString> saveCsv(const QString &path, const CsvTable &table, CsvDialect dialect)
{
    QSaveFile file(path);
    // Unbuffered, so a failing write reports itself at once; a failure while the buffer is
    // flushed by commit() would go unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // Cleared so that writeFailureReason, which prefers errno, does not report an error left from
    // earlier calls.
    errno = 0;
    if (!writeCsv(file, table, dialect)) {
        // Taken before cancelWriting, whose own system calls could change errno.
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace qv
