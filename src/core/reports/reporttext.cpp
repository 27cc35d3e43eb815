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
void ReportText::splitLines(const Char *p, qsizetype n, std::vector<Span> &out)
{
    qsizetype start = 0;
    while (start < n) {
        const qsizetype br = nextBreak(p, start, n);
        out.push_back({start, br - start});
        if (br == n)
            break;
        start = br + ((p[br] == Char('\r') && br + 1 < n && p[br + 1] == Char('\n')) ? 2 : 1);
    }
}

const std::vector<ReportText::Span> &ReportText::lines() const
{
    static const std::vector<Span> none;
    if (!m_lines)
        return none;
    std::call_once(m_lines->once, [this] {
        std::vector<Span> &out = m_lines->spans;
        if (m_table) {
            // Nearly every line of a report is a deal row of a few hundred bytes.
            out.reserve(std::size_t(m_bytes.size() / 256 + 16));
            splitLines(m_bytes.constData(), m_bytes.size(), out);
        } else {
            // constData, not utf16(): that would copy a text that uses the report's bytes in place.
            splitLines(reinterpret_cast<const char16_t *>(m_text.constData()), m_text.size(), out);
        }
    });
    return m_lines->spans;
}

ReportText::ReportText(QString text) : ReportText(std::move(text), nullptr)
{
}

ReportText::ReportText(QString text, std::shared_ptr<const void> keep, bool mayHoldNul)
    : m_text(std::move(text)), m_keep(std::move(keep))
{
    const qsizetype nul = mayHoldNul ? m_text.indexOf(QChar(u'\0')) : -1;
    if (nul >= 0)
        m_text.truncate(nul);
    m_lines = std::make_shared<LineIndex>();
    // Every MetaTrader 4 deal row holds the marker, and the first stands near the top; a text
    // without it there may be the other format.
    if (!QStringView(m_text).first(std::min<qsizetype>(m_text.size(), 1 << 16)).contains(u"class=mspt"))
        m_mt5 = readMt5Report(m_text, m_keep);
}

ReportText::ReportText(QByteArray bytes, std::shared_ptr<const ByteTable> table, std::shared_ptr<const void> keep)
    : m_keep(std::move(keep)), m_bytes(std::move(bytes)), m_table(std::move(table))
{
    const char *nul = static_cast<const char *>(std::memchr(m_bytes.constData(), 0, std::size_t(m_bytes.size())));
    if (nul && (*m_table)[0] == u'\0')
        m_bytes.truncate(nul - m_bytes.constData());
    m_lines = std::make_shared<LineIndex>();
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
    const Span &s = lines()[std::size_t(i)];
    if (m_table)
        return decode(std::string_view(m_bytes.constData() + s.start, std::size_t(s.length)));
    return m_text.sliced(s.start, s.length);
}

QString ReportText::nextLine(qsizetype &at) const
{
    const auto walk = [&](const auto *p, qsizetype n) {
        const qsizetype start = at;
        const qsizetype br = nextBreak(p, start, n);
        at = br == n ? n : br + ((p[br] == '\r' && br + 1 < n && p[br + 1] == '\n') ? 2 : 1);
        return std::pair(start, br - start);
    };
    if (m_table) {
        const auto [start, length] = walk(m_bytes.constData(), m_bytes.size());
        return decode(std::string_view(m_bytes.constData() + start, std::size_t(length)));
    }
    const auto [start, length] = walk(reinterpret_cast<const char16_t *>(m_text.constData()), m_text.size());
    return m_text.sliced(start, length);
}

QString ReportText::text() const
{
    if (m_table)
        return decode(std::string_view(m_bytes.constData(), std::size_t(m_bytes.size())));
    // A text over characters kept elsewhere is copied: the copy may outlive them.
    return m_keep ? QString(m_text.constData(), m_text.size()) : m_text;
}

} // namespace qv
