#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace qv {

// Characters of the 256 bytes of a code page in which every byte is one character.
using ByteTable = std::array<char16_t, 256>;

// One loaded report as lines of text. A report in a one-byte code page keeps its bytes and
// decodes what is asked of it, which halves its memory; positions count characters either way.
class ReportText {
public:
    ReportText() = default;
    // Splits at CR LF, lone CR and lone LF; the breaks are not part of the lines. The text
    // ends at its first NUL.
    explicit ReportText(QString text);
    ReportText(QByteArray bytes, std::shared_ptr<const ByteTable> table);
    static ReportText fromLines(const QStringList &lines);

    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    QString line(qsizetype i) const;
    QString text() const;

    // Calls f(i, view) for every line, with a QStringView, or for a one-byte report a
    // std::string_view of its bytes (decode() turns a part of it into text).
    template <typename F>
    void forEachLine(F &&f) const
    {
        if (m_table) {
            for (std::size_t i = 0; i < m_lines.size(); ++i)
                f(qsizetype(i), std::string_view(m_bytes.constData() + m_lines[i].start,
                                                 std::size_t(m_lines[i].length)));
        } else {
            for (std::size_t i = 0; i < m_lines.size(); ++i)
                f(qsizetype(i), QStringView(m_text).sliced(m_lines[i].start, m_lines[i].length));
        }
    }
    QString decode(std::string_view bytes) const;
    static QString decode(std::string_view bytes, const ByteTable &table);

private:
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    template <typename Char>
    void splitLines(const Char *p, qsizetype n);

    QString m_text;
    QByteArray m_bytes;
    std::shared_ptr<const ByteTable> m_table;
    std::vector<Span> m_lines;
};

} // namespace qv
