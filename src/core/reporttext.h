#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace qv {

// One loaded report: its decoded text and where each line lies in it.
class ReportText {
public:
    ReportText() = default;
    // Splits at CR LF, lone CR and lone LF; the breaks are not part of the lines. The text
    // ends at its first NUL.
    explicit ReportText(QString text);
    static ReportText fromLines(const QStringList &lines);

    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    QStringView line(qsizetype i) const
    {
        return QStringView(m_text).sliced(m_lines[std::size_t(i)].start,
                                          m_lines[std::size_t(i)].length);
    }
    const QString &text() const { return m_text; }

private:
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    QString m_text;
    std::vector<Span> m_lines;
};

} // namespace qv
