#pragma once

// The batch's JSON: one writer that streams a document out in chunks, and one reader of the
// documents it wrote, side by side so that both keep to the same format.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/colour.h"
#include "base/parallel.h"
#include "reports/reporttext.h"

#include <QString>
#include <QStringEncoder>
#include <QStringView>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qv::batch {

// Output goes out in chunks of about this size; the document is never held whole.
inline constexpr std::size_t kJsonChunk = std::size_t(1) << 20;

class JsonStream {
public:
    // Without a file the stream only fills its buffer.
    explicit JsonStream(std::FILE *out) : m_out(out), m_buffer(nullptr, kJsonChunk + 64 * 1024), m_w(m_buffer) {}

    rapidjson::Writer<rapidjson::StringBuffer> &w() { return m_w; }

    void key(const char *name) { m_w.Key(name); }

    void string(QStringView text) { stringTo(m_w, text); }
    void string(TextRef text) { stringTo(m_w, text); }

    // Strings written as one array, or as one object with these keys: the many short fields
    // of a deal that need no escaping are copied as they are, the others written as string()
    // writes them.
    void strings(const char *const *keys, const TextRef *fields, std::size_t n)
    {
        // The writer puts what goes before a value and counts it; the rest goes straight
        // into its buffer.
        m_w.RawValue("", 0, keys ? rapidjson::kObjectType : rapidjson::kArrayType);
        put(keys ? "{" : "[", 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0)
                put(",", 1);
            if (keys) {
                put("\"", 1);
                put(keys[i], std::strlen(keys[i]));
                put("\":", 2);
            }
            if (plain(fields[i])) {
                const std::string_view bytes = fields[i].bytes();
                char *at = m_buffer.Push(bytes.size() + 2);
                at[0] = '"';
                std::memcpy(at + 1, bytes.data(), bytes.size());
                at[bytes.size() + 1] = '"';
            } else {
                escapeInScratch(fields[i]);
                put(m_scratch.GetString(), m_scratch.GetSize());
            }
        }
        put(keys ? "}" : "]", 1);
    }

    // One string made of these pieces, each escaped on its own: right where no character is
    // split between two of them. A piece of UTF-16 is escaped once and kept in a few slots by
    // where it lies, found again while it reads the same.
    void joined(std::initializer_list<TextRef> pieces)
    {
        m_w.RawValue("", 0, rapidjson::kStringType);
        put("\"", 1);
        for (const TextRef piece : pieces) {
            if (plain(piece)) {
                put(piece.bytes().data(), piece.bytes().size());
                continue;
            }
            if (piece.isBytes()) {
                escapeInScratch(piece);
                put(m_scratch.GetString() + 1, m_scratch.GetSize() - 2);
                continue;
            }
            const QStringView text = piece.utf16();
            Escaped &slot = m_escaped[std::hash<const void *>()(text.utf16()) % m_escaped.size()];
            if (!slot.filled || QStringView(slot.source) != text) {
                escapeInScratch(piece);
                slot.source.assign(text.utf16(), std::size_t(text.size()));
                slot.text.assign(m_scratch.GetString() + 1, m_scratch.GetSize() - 2);
                slot.filled = true;
            }
            put(slot.text.data(), slot.text.size());
        }
        put("\"", 1);
    }

    void optionalString(const std::optional<QString> &text)
    {
        if (text)
            string(*text);
        else
            m_w.Null();
    }

    // The few colours there are, each turned into text once.
    void colour(Colour c)
    {
        for (const Hex &h : m_colours) {
            if (h.colour == c) {
                m_w.String(h.text.data(), rapidjson::SizeType(h.text.size()));
                return;
            }
        }
        m_colours.push_back({c, c.rgbHex().toStdString()});
        colour(c);
    }

    // Called between records, so a chunk boundary never needs the writer's cooperation.
    void maybeFlush()
    {
        if (m_out && m_buffer.GetSize() >= kJsonChunk)
            flush();
    }

    // An array of n elements, element(stream, i) writing the i-th: blocks of them are written
    // on every core into streams of their own, then go out in order. So element runs on
    // several threads at once and may only read what it shares.
    template <typename Element>
    void array(std::size_t n, Element &&element)
    {
        constexpr std::size_t kBlock = 8192;
        const std::size_t blocks = (n + kBlock - 1) / kBlock;
        // A stream without a file keeps its array in its own buffer.
        if (blocks <= 1 || !m_out) {
            m_w.StartArray();
            for (std::size_t i = 0; i < n; ++i)
                element(*this, i);
            m_w.EndArray();
            return;
        }
        m_w.RawValue("[", 1, rapidjson::kArrayType);
        flush();
        // A few blocks per thread at a time, so memory holds only those.
        const std::size_t round = 2 * std::max<std::size_t>(parallelThreads(), 1);
        // Made once: their buffers, filled again each round, are not touched for the first time.
        std::vector<std::unique_ptr<JsonStream>> parts;
        for (std::size_t k = 0; k < std::min(round, blocks); ++k)
            parts.push_back(std::make_unique<JsonStream>(nullptr));
        for (std::size_t first = 0; first < blocks; first += round) {
            const std::size_t count = std::min(round, blocks - first);
            parallelFor(count, [&](std::size_t k) {
                JsonStream &part = *parts[k];
                part.m_buffer.Clear();
                part.m_w.Reset(part.m_buffer);
                part.m_w.StartArray();
                const std::size_t from = (first + k) * kBlock;
                for (std::size_t i = from; i < std::min(n, from + kBlock); ++i)
                    element(part, i);
            });
            for (std::size_t k = 0; k < count; ++k) {
                // Each part opened an array of its own: its "[" goes, a "," joins it on.
                if (first + k > 0)
                    std::fputc(',', m_out);
                std::fwrite(parts[k]->m_buffer.GetString() + 1, 1, parts[k]->m_buffer.GetSize() - 1, m_out);
            }
        }
        std::fputc(']', m_out);
    }

    bool finish()
    {
        m_buffer.Put('\n');
        flush();
        return std::fflush(m_out) == 0 && !std::ferror(m_out);
    }

private:
    void put(const char *data, std::size_t size) { std::memcpy(m_buffer.Push(size), data, size); }

    // Bytes that are ASCII, as a code page keeps them, and that the writer would not escape.
    static bool plain(TextRef text)
    {
        if (!text.isBytes())
            return false;
        for (const char c : text.bytes()) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\')
                return false;
        }
        return true;
    }

    // The piece as the writer writes a string, quotes included, in the scratch buffer.
    void escapeInScratch(TextRef piece)
    {
        m_scratch.Clear();
        m_scratchWriter.Reset(m_scratch);
        stringTo(m_scratchWriter, piece);
    }

    template <typename Writer>
    void stringTo(Writer &w, QStringView text)
    {
        const auto need = std::size_t(m_encoder.requiredSpace(text.size()));
        if (m_utf8.size() < need)
            m_utf8.resize(std::max(need, m_utf8.size() * 2));
        char *end = m_encoder.appendToBuffer(m_utf8.data(), text);
        w.String(m_utf8.data(), rapidjson::SizeType(end - m_utf8.data()));
    }

    template <typename Writer>
    void stringTo(Writer &w, TextRef text)
    {
        if (!text.isBytes()) {
            stringTo(w, text.utf16());
            return;
        }
        if (m_wide.size() < std::size_t(text.size()))
            m_wide.resize(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i)
            m_wide[std::size_t(i)] = text[i];
        stringTo(w, QStringView(m_wide.data(), text.size()));
    }

    void flush()
    {
        if (m_out && m_buffer.GetSize() > 0)
            std::fwrite(m_buffer.GetString(), 1, m_buffer.GetSize(), m_out);
        m_buffer.Clear();
    }

    struct Hex {
        Colour colour;
        std::string text;
    };

    std::FILE *m_out;
    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_w;
    struct Escaped {
        bool filled = false;
        std::u16string source;
        std::string text;
    };
    std::array<Escaped, 16> m_escaped;
    rapidjson::StringBuffer m_scratch;
    rapidjson::Writer<rapidjson::StringBuffer> m_scratchWriter{m_scratch};
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::vector<char> m_utf8 = std::vector<char>(4096);
    std::vector<char16_t> m_wide;
    std::vector<Hex> m_colours;
};

// The shortest text that reads back to the same value.
std::string shortest(float v);
std::string shortest(double v);

// Reads a document parsed with numbers kept as their text
// (rapidjson::kParseNumbersAsStringsFlag), so every number comes back exactly as written.
namespace jsonread {

const rapidjson::Value *member(const rapidjson::Value &v, const char *name);
std::optional<std::string> text(const rapidjson::Value *v);
std::optional<QString> string(const rapidjson::Value *v);
// A count: plain decimal digits.
std::optional<std::uint64_t> count(const rapidjson::Value *v);

template <typename T>
bool number(const rapidjson::Value *v, T &out)
{
    const auto t = text(v);
    if (!t)
        return false;
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), out);
    return ec == std::errc() && end == t->data() + t->size();
}

} // namespace jsonread

} // namespace qv::batch
