#include "reports/reporttext.h"

#include "reports/mt5report.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Position of the first CR or LF at or after i, or n.
template <typename Char>
qsizetype nextBreak(const Char *p, qsizetype i, qsizetype n)
{
    for (; i < n; ++i) {
        // One test rejects nearly every character: CR and LF are the only breaks below 0x0E.
        if (static_cast<std::make_unsigned_t<Char>>(p[i]) <= u'\r' && (p[i] == Char('\r') || p[i] == Char('\n')))
            return i;
    }
    return n;
}

} // namespace

template <typename Char>
void ReportText::splitLines(const Char *p, qsizetype n)
{
    m_lines = std::make_shared<std::vector<Span>>();
    qsizetype start = 0;
    while (start < n) {
        const qsizetype br = nextBreak(p, start, n);
        m_lines->push_back({start, br - start});
        if (br == n)
            break;
        start = br + ((p[br] == Char('\r') && br + 1 < n && p[br + 1] == Char('\n')) ? 2 : 1);
    }
}

ReportText::ReportText(QString text) : m_text(std::move(text))
{
    const qsizetype nul = m_text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        m_text.truncate(nul);
    splitLines(reinterpret_cast<const char16_t *>(m_text.utf16()), m_text.size());
    // Every MetaTrader 4 deal row holds the marker, and the first stands near the top; a text
    // without it there may be the other format.
    if (!QStringView(m_text).first(std::min<qsizetype>(m_text.size(), 1 << 16)).contains(u"class=mspt"))
        m_mt5 = readMt5Report(m_text);
}

ReportText::ReportText(QByteArray bytes, std::shared_ptr<const ByteTable> table, std::shared_ptr<const void> keep)
    : m_keep(std::move(keep)), m_bytes(std::move(bytes)), m_table(std::move(table))
{
    const char *nul = static_cast<const char *>(std::memchr(m_bytes.constData(), 0, std::size_t(m_bytes.size())));
    if (nul && (*m_table)[0] == u'\0')
        m_bytes.truncate(nul - m_bytes.constData());
    const char *p = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    m_lines = std::make_shared<std::vector<Span>>();
    // Nearly every line of a report is a deal row of a few hundred bytes.
    m_lines->reserve(std::size_t(n / 256 + 16));
    // memchr finds the next break far faster than a loop over the bytes.
    qsizetype start = 0;
    while (start < n) {
        const void *lf = std::memchr(p + start, '\n', std::size_t(n - start));
        const qsizetype lfAt = lf ? static_cast<const char *>(lf) - p : n;
        const void *cr = std::memchr(p + start, '\r', std::size_t(lfAt - start));
        if (!cr) {
            m_lines->push_back({start, lfAt - start});
            start = lfAt + 1;
            continue;
        }
        // A lone CR somewhere before the LF: split there and go on.
        const qsizetype crAt = static_cast<const char *>(cr) - p;
        m_lines->push_back({start, crAt - start});
        start = crAt + ((crAt + 1 < n && p[crAt + 1] == '\n') ? 2 : 1);
    }
}

ReportText ReportText::fromLines(const QStringList &lines)
{
    return ReportText(lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n")));
}

QString ReportText::decode(std::string_view bytes, const ByteTable &table)
{
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        o[i] = table[static_cast<unsigned char>(bytes[i])];
    return out;
}

QString TextRef::toString() const
{
    return m_table ? ReportText::decode(bytes(), *m_table) : utf16().toString();
}

bool TextRef::operator==(TextRef other) const
{
    if (m_size != other.m_size)
        return false;
    if (!m_table && !other.m_table)
        return utf16() == other.utf16();
    if (m_table && m_table == other.m_table)
        return bytes() == other.bytes();
    for (qsizetype i = 0; i < m_size; ++i)
        if ((*this)[i] != other[i])
            return false;
    return true;
}

QString ReportText::decode(std::string_view bytes) const
{
    return decode(bytes, *m_table);
}

QString ReportText::line(qsizetype i) const
{
    const Span &s = (*m_lines)[std::size_t(i)];
    if (m_table)
        return decode(std::string_view(m_bytes.constData() + s.start, std::size_t(s.length)));
    return m_text.sliced(s.start, s.length);
}

QString ReportText::text() const
{
    return m_table ? decode(std::string_view(m_bytes.constData(), std::size_t(m_bytes.size()))) : m_text;
}

} // namespace qv
