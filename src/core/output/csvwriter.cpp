/*
 * Turns a table into CSV bytes and saves them to a file. saveCsv opens the file and hands it to
 * writeCsv, which pulls the rows one at a time through table.row, passes each cell through
 * csvField and writes the bytes in chunks. The dialect decides both the field separator and the
 * decimal mark, so the two never coincide. A failure comes back as a reason text, while a cancel
 * travels on as an exception.
 */
#include "output/csvwriter.h"

#include "base/workcontrol.h"

#include <QFileDevice>
#include <QSaveFile>
#include <cerrno>

namespace qv {

namespace {

QChar separatorOf(CsvDialect d)
{
    return d == CsvDialect::SemicolonDecimalComma ? u';' : u',';
}

// A number as the program writes one: sign, digits, one separator and digits, an exponent,
// maybe "$". By hand: a regular expression per field made a large table several times slower.
bool looksNumeric(QStringView t)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i > from;
    };
    if (i < n && t[i] == u'-')
        ++i;
    // At least one digit must come before the separator, so an empty text, "-" and ".5" are not
    // numbers.
    if (!digits())
        return false;
    if (i < n && (t[i] == u'.' || t[i] == u',')) {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'-' || t[i] == u'+'))
            ++i;
        if (!digits())
            return false;
    }
    if (i < n && t[i] == u'$')
        ++i;
    // The whole text must be used up: "1.234,5" stops at its comma and stays as it is, while
    // "-12.5$" passes.
    return i == n;
}

// Whether a field must be quoted, in one pass.
bool needsQuotes(QStringView t, QChar sep)
{
    for (QChar c : t)
        if (c == sep || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    return false;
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
    // Quoting is judged after the decimal mark is turned: with the comma dialect "12,5" has become
    // "12.5" and needs no quotes.
    const QChar sep = separatorOf(dialect);
    if (needsQuotes(field, sep)) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled too.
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
            const bool numeric = !header && std::size_t(c) < table.numeric.size() && table.numeric[std::size_t(c)];
            text += csvField(cells[c], numeric, dialect);
        }
        text += QStringLiteral("\r\n");
        return text.toUtf8();
    };
    QByteArray chunk("\xEF\xBB\xBF");
    chunk += line(table.header, true);
    for (qsizetype r = 0; r < table.rowCount; ++r) {
        workStep(r);
        chunk += line(table.row(r), false);
        // Memory stays near 1 MiB plus one row, however long the table; what remains after the
        // loop, at least the mark and header of a short table, goes out in the last write.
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
    // writeFailureReason trusts any nonzero errno, so one left by an earlier call would be
    // reported as the cause.
    errno = 0;
    bool written = false;
    try {
        written = writeCsv(file, table, dialect);
    } catch (const WorkCancelled &) {
        file.cancelWriting();
        throw;
    }
    if (!written) {
        // The reason is read before cancelWriting, whose own system calls could change errno.
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return reason;
    }
    workProgress(table.rowCount);
    // The target path is replaced only here, after every chunk was accepted.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace qv
