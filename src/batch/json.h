#pragma once

// The batch's JSON: one writer that streams a document out in chunks, and one reader of the
// documents it wrote, side by side so that both keep to the same format.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/colour.h"
#include "base/parallel.h"
#include "reports/reporttext.h"

#include <QString>
#include <QStringEncoder>
#include <QStringView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
            put("\"", 1);
            content(fields[i]);
            put("\"", 1);
        }
        put(keys ? "}" : "]", 1);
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
        const std::string &text = hex(c);
        m_w.String(text.data(), rapidjson::SizeType(text.size()));
    }

    // A value written by hand: rawValue() tells the writer that one follows, the raw pieces
    // then go straight into the buffer. For the many small objects of a long array, where the
    // writer's bookkeeping per member costs more than the writing.
    void rawValue(rapidjson::Type type) { m_w.RawValue("", 0, type); }
    void raw(std::string_view text) { put(text.data(), text.size()); }
    template <typename Integer>
    void rawInteger(Integer value)
    {
        char *at = m_buffer.Push(24);
        const char *end = std::to_chars(at, at + 24, value).ptr;
        m_buffer.Pop(std::size_t(at + 24 - end));
    }
    // As the writer writes a double; like it, nothing for a value that JSON cannot hold.
    void rawDouble(double value)
    {
        if (!std::isfinite(value))
            return;
        char *at = m_buffer.Push(25);
        const char *end = rapidjson::internal::dtoa(value, at);
        m_buffer.Pop(std::size_t(at + 25 - end));
    }
    // A text as it stands inside a string the writer writes, without the quotes: for strings
    // written in pieces by hand (right where no character is split between two pieces), the
    // pieces that never change escaped once by escaped().
    void rawContent(TextRef text) { content(text); }
    static std::string escaped(QStringView text)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        const QByteArray utf8 = text.toUtf8();
        w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
        return std::string(buffer.GetString() + 1, buffer.GetSize() - 2);
    }
    void rawColour(Colour c)
    {
        const std::string &text = hex(c);
        put("\"", 1);
        put(text.data(), text.size());
        put("\"", 1);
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
    // Short pieces, the most there are, copied without a call.
    void put(const char *data, std::size_t size)
    {
        char *at = m_buffer.Push(size);
        if (size > 16 && size <= 32) {
            std::memcpy(at, data, 16);
            std::memcpy(at + size - 16, data + size - 16, 16);
        } else if (size >= 8 && size <= 16) {
            std::memcpy(at, data, 8);
            std::memcpy(at + size - 8, data + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(at, data, 4);
            std::memcpy(at + size - 4, data + size - 4, 4);
        } else {
            std::memcpy(at, data, size);
        }
    }

    // Colours as text: "#rrggbb" is never escaped.
    const std::string &hex(Colour c)
    {
        for (const Hex &h : m_colours)
            if (h.colour == c)
                return h.text;
        m_colours.push_back({c, c.rgbHex().toStdString()});
        return m_colours.back().text;
    }

    // A string's text as the writer writes it, without the quotes. Plain text is copied as it
    // is; UTF-16 that needs more (the test names) is escaped once and kept in a slot by where
    // it lies, found again while it reads the same.
    void content(TextRef text)
    {
        if (!putShortPlain(text))
            longOrEscapedContent(text);
    }

    // content() of a text putShortPlain() refuses: out of line, the short plain ones stay quick.
    __attribute__((noinline)) void longOrEscapedContent(TextRef text)
    {
        if (text.isBytes()) {
            const std::string_view bytes = text.bytes();
            if (plain(bytes)) {
                put(bytes.data(), bytes.size());
            } else {
                escapeInScratch(text);
                put(m_scratch.GetString() + 1, m_scratch.GetSize() - 2);
            }
            return;
        }
        const QStringView wide = text.utf16();
        if (plain(wide)) {
            std::copy(wide.utf16(), wide.utf16() + wide.size(), m_buffer.Push(std::size_t(wide.size())));
            return;
        }
        const auto where = reinterpret_cast<std::uintptr_t>(wide.utf16()) ^ std::uintptr_t(wide.size());
        Escaped &slot = m_escaped[std::size_t((where * 0x9E3779B97F4A7C15ull) >> (64 - kEscapedBits))];
        if (!slot.filled || !sameUnits(slot.source, wide)) {
            escapeInScratch(text);
            slot.source.assign(wide.utf16(), std::size_t(wide.size()));
            slot.text.assign(m_scratch.GetString() + 1, m_scratch.GetSize() - 2);
            slot.filled = true;
        }
        put(slot.text.data(), slot.text.size());
    }

#if defined(__SSE2__)
    // A text's first character is readable, so is the rest of its page: reads past a short
    // text's end stay there. Neither sanitizer is told of them: the bytes read past the end
    // are never used.
    template <std::size_t Bytes>
    static bool pageHolds(const void *at)
    {
        return (reinterpret_cast<std::uintptr_t>(at) & 4095) <= 4096 - Bytes;
    }
    __attribute__((no_sanitize_address, no_sanitize_thread)) static __m128i load16(const void *at)
    {
        return _mm_loadu_si128(static_cast<const __m128i *>(at));
    }
#endif

    // Most texts of a deal: up to 16 characters the writer would not escape, checked and
    // copied at once. False, with nothing written, for any other text.
    bool putShortPlain(TextRef text)
    {
#if defined(__SSE2__)
        const std::size_t n = std::size_t(text.size());
        if (n == 0)
            return true; // and its start may be the end of a page
        if (n > 16)
            return false;
        __m128i chars;
        if (text.isBytes()) {
            const char *at = text.bytes().data();
            if (!pageHolds<16>(at))
                return false;
            chars = load16(at);
        } else {
            const char16_t *at = text.utf16().utf16();
            if (!pageHolds<32>(at))
                return false;
            // Units from 0x100 to 0x7FFF saturate to 0xFF, those above to 0x00: refused with
            // every other non-ASCII one.
            chars = _mm_packus_epi16(load16(at), load16(at + 8));
        }
        // Signed: 0x80 and above compare below 0x20 too.
        __m128i refused = _mm_cmplt_epi8(chars, _mm_set1_epi8(0x20));
        refused = _mm_or_si128(refused, _mm_cmpeq_epi8(chars, _mm_set1_epi8(0x7F)));
        refused = _mm_or_si128(refused, _mm_cmpeq_epi8(chars, _mm_set1_epi8('"')));
        refused = _mm_or_si128(refused, _mm_cmpeq_epi8(chars, _mm_set1_epi8('\\')));
        if (unsigned(_mm_movemask_epi8(refused)) & ((1u << n) - 1))
            return false;
        char *out = m_buffer.Push(16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chars);
        m_buffer.Pop(16 - n);
        return true;
#else
        (void)text;
        return false;
#endif
    }

    // Without a call: the texts compared are a test name or two long.
    static bool sameUnits(const std::u16string &kept, QStringView text)
    {
        if (kept.size() != std::size_t(text.size()))
            return false;
        const char16_t *a = kept.data();
        const char16_t *b = text.utf16();
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    // ASCII that the writer would not escape (bytes: as every code page keeps them).
    static bool plainCode(unsigned code)
    {
        return code >= 0x20 && code <= 0x7E && code != '"' && code != '\\';
    }
    static bool plain(std::string_view bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return plainCode(static_cast<unsigned char>(c)); });
    }
    static bool plain(QStringView text)
    {
        return std::all_of(text.utf16(), text.utf16() + text.size(), [](char16_t c) { return plainCode(c); });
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
    // Room for many more test names than the largest sets have, so that few share a slot.
    static constexpr int kEscapedBits = 12;
    std::vector<Escaped> m_escaped = std::vector<Escaped>(std::size_t(1) << kEscapedBits);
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
