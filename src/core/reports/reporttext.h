#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qv {

struct Mt5Report;

// Characters of the 256 bytes of a code page in which every byte is one character.
using ByteTable = std::array<char16_t, 256>;

// A piece of report text without a copy: UTF-16, or bytes of a one-byte code page with the
// table that makes them characters. Valid while what it points into lives.
class TextRef {
public:
    constexpr TextRef() = default;
    constexpr TextRef(QStringView text) : m_utf16(text.utf16()), m_size(text.size()) {}
    TextRef(std::string_view bytes, const ByteTable *table)
        : m_bytes(bytes.data()), m_table(table), m_size(qsizetype(bytes.size()))
    {
    }

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool isBytes() const { return m_table != nullptr; }
    // The code page of a text of bytes; nullptr for UTF-16.
    const ByteTable *byteTable() const { return m_table; }
    QStringView utf16() const { return QStringView(m_utf16, m_size); }
    std::string_view bytes() const { return std::string_view(m_bytes, std::size_t(m_size)); }
    char16_t operator[](qsizetype i) const
    {
        return m_table ? (*m_table)[static_cast<unsigned char>(m_bytes[i])] : m_utf16[i];
    }
    TextRef first(qsizetype n) const
    {
        TextRef r = *this;
        r.m_size = n;
        return r;
    }
    // Position of the first c, or -1.
    qsizetype indexOf(char16_t c) const
    {
        if (m_table && c < 0x80) {
            // A one-byte text's table keeps ASCII as itself and nothing else.
            const void *at = std::memchr(m_bytes, c, std::size_t(m_size));
            return at ? static_cast<const char *>(at) - m_bytes : -1;
        }
        for (qsizetype i = 0; i < m_size; ++i)
            if ((*this)[i] == c)
                return i;
        return -1;
    }
    // Calls f(pointer, size) with the raw characters: bytes of the code page or UTF-16 units.
    template <typename F>
    decltype(auto) withChars(F &&f) const
    {
        if (m_table)
            return f(m_bytes, std::size_t(m_size));
        return f(m_utf16, std::size_t(m_size));
    }
    QString toString() const;
    // Exact, character by character.
    bool operator==(TextRef other) const;
    bool operator==(QStringView text) const { return *this == TextRef(text); }
    // Calls f with the text as a QStringView: short texts of bytes are decoded on the stack.
    template <typename F>
    decltype(auto) withView(F &&f) const
    {
        if (!m_table)
            return f(utf16());
        if (m_size <= 64) {
            char16_t buffer[64];
            for (qsizetype i = 0; i < m_size; ++i)
                buffer[i] = (*m_table)[static_cast<unsigned char>(m_bytes[i])];
            return f(QStringView(buffer, m_size));
        }
        const QString text = toString();
        return f(QStringView(text));
    }

private:
    const char16_t *m_utf16 = nullptr;
    const char *m_bytes = nullptr;
    const ByteTable *m_table = nullptr;
    qsizetype m_size = 0;
};

// One loaded report as lines of text. A report in a one-byte code page keeps its bytes and
// decodes what is asked of it, which halves its memory; positions count characters either way.
class ReportText {
public:
    ReportText() = default;
    // Splits at CR LF, lone CR and lone LF; the breaks are not part of the lines. The text
    // ends at its first NUL.
    explicit ReportText(QString text);
    // The same over characters that live elsewhere (a mapping): keep holds them. mayHoldNul
    // false: the caller saw no NUL in the text, which is then not searched again.
    ReportText(QString text, std::shared_ptr<const void> keep, bool mayHoldNul = true);
    // keep: whatever must live as long as the bytes do (a mapping they point into).
    ReportText(QByteArray bytes, std::shared_ptr<const ByteTable> table, std::shared_ptr<const void> keep = nullptr);
    static ReportText fromLines(const QStringList &lines);

    qsizetype lineCount() const { return qsizetype(lines().size()); }
    // Characters of the whole text.
    qsizetype size() const { return m_table ? m_bytes.size() : m_text.size(); }
    // The characters from offset start of the whole text, without a copy.
    TextRef slice(qsizetype start, qsizetype length) const
    {
        if (m_table)
            return TextRef(std::string_view(m_bytes.constData() + start, std::size_t(length)), m_table.get());
        return TextRef(QStringView(m_text).sliced(start, length));
    }
    // Where a line handed out by forEachLine starts in the whole text.
    qsizetype offsetOf(std::string_view line) const { return line.data() - m_bytes.constData(); }
    qsizetype offsetOf(QStringView line) const { return line.utf16() - QStringView(m_text).utf16(); }
    QString line(qsizetype i) const;
    // The line that starts at offset at, which moves past it and its break. A walk from 0
    // while at < size() gives the lines one by one without splitting the whole text first:
    // what is looked for usually stands near the top.
    QString nextLine(qsizetype &at) const;
    QString text() const;
    // The report read as a MetaTrader 5 report, or nullptr for any other.
    const Mt5Report *mt5() const { return m_mt5.get(); }

    // A one-byte report's bytes and their characters; empty and nullptr for any other.
    std::string_view bytes() const
    {
        return m_table ? std::string_view(m_bytes.constData(), std::size_t(m_bytes.size())) : std::string_view();
    }
    const ByteTable *byteTable() const { return m_table.get(); }

    // Calls f(i, view) for every line, with a QStringView, or for a one-byte report a
    // std::string_view of its bytes (decode() turns a part of it into text).
    template <typename F>
    void forEachLine(F &&f) const
    {
        const std::vector<Span> &lines = this->lines();
        if (m_table) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                f(qsizetype(i), std::string_view(m_bytes.constData() + lines[i].start, std::size_t(lines[i].length)));
        } else {
            for (std::size_t i = 0; i < lines.size(); ++i)
                f(qsizetype(i), QStringView(m_text).sliced(lines[i].start, lines[i].length));
        }
    }
    QString decode(std::string_view bytes) const;
    static QString decode(std::string_view bytes, const ByteTable &table);

private:
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    // The lines are found when first asked for: reading a report's deals needs no list of them.
    struct LineIndex {
        std::once_flag once;
        std::vector<Span> spans;
    };
    const std::vector<Span> &lines() const;
    template <typename Char>
    static void splitLines(const Char *p, qsizetype n, std::vector<Span> &out);

    // Copies share everything: the deals of a computation refer to the text they came from.
    QString m_text;
    std::shared_ptr<const void> m_keep; // outlives m_bytes: declared before it
    QByteArray m_bytes;
    std::shared_ptr<const ByteTable> m_table;
    std::shared_ptr<LineIndex> m_lines;
    std::shared_ptr<const Mt5Report> m_mt5;
};

} // namespace qv
