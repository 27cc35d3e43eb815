/*
 * Cuts a decoded text into spans over one kept string, so that a line costs a start and a length,
 * not a copy.
 */
#include "reporttext.h"

namespace qv {

ReportText::ReportText(QString text) : m_text(std::move(text))
{
    const qsizetype nul = m_text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        m_text.truncate(nul);
    const char16_t *p = reinterpret_cast<const char16_t *>(m_text.utf16());
    const qsizetype n = m_text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = p[i];
        if (c == u'\r' || c == u'\n') {
            m_lines.push_back({start, i - start});
            i += (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        m_lines.push_back({start, n - start});
}

ReportText ReportText::fromLines(const QStringList &lines)
{
    // The closing break preserves a last empty line: "a" and "" become "a\n\n", which splits into
    // two lines again.
    return ReportText(lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n")));
}

} // namespace qv
