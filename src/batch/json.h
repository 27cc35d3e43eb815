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
#include "deals/dealstore.h"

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
#include <utility>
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

    // A string whose content is written by hand between the quotes: for the texts of a deal,
    // written straight into the buffer (see DealJson).
    void openString()
    {
        m_w.RawValue("", 0, rapidjson::kStringType);
        put("\"", 1);
    }
    void closeString() { put("\"", 1); }

    // A number written as its text, e.g. the shortest text of a float.
    void numberText(std::string_view text) { m_w.RawValue(text.data(), text.size(), rapidjson::kNumberType); }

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
    // written in pieces by hand (right where no character is split between two pieces).
    void rawContent(QStringView text)
    {
        if (plain(text)) {
            std::copy(text.utf16(), text.utf16() + text.size(), m_buffer.Push(std::size_t(text.size())));
            return;
        }
        escapeInScratch(text);
        put(m_scratch.GetString() + 1, m_scratch.GetSize() - 2);
    }
    // ASCII the writer would not escape, as it is.
    void rawAscii(const char *text, std::size_t n) { put(text, n); }
    template <typename Char>
    void rawAscii(const Char *text, std::size_t n)
    {
        char *out = m_buffer.Push(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = char(text[i]);
    }
    // The name of the test of a slot, escaped once.
    void rawTestName(int slot)
    {
        if (std::size_t(slot) >= m_testNames.size())
            m_testNames.resize(std::size_t(slot) + 1);
        std::string &name = m_testNames[std::size_t(slot)];
        if (name.empty())
            name = escaped(testNameOf(slot + 1));
        put(name.data(), name.size());
    }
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

    // ASCII that the writer would not escape (bytes: as every code page keeps them).
    static bool plainCode(unsigned code)
    {
        return code >= 0x20 && code <= 0x7E && code != '"' && code != '\\';
    }
    static bool plain(QStringView text)
    {
        return std::all_of(text.utf16(), text.utf16() + text.size(), [](char16_t c) { return plainCode(c); });
    }

    // The piece as the writer writes a string, quotes included, in the scratch buffer.
    void escapeInScratch(QStringView piece)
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
    std::vector<std::string> m_testNames;
    rapidjson::StringBuffer m_scratch;
    rapidjson::Writer<rapidjson::StringBuffer> m_scratchWriter{m_scratch};
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::vector<char> m_utf8 = std::vector<char>(4096);
    std::vector<Hex> m_colours;
};

// The texts of a store's deals written into a JSON stream as its writer writes strings: the
// numbers straight into the buffer, the texts of odd deals escaped.
// The "shard" member of a sharded output: {"index", "count"}, or null for a whole run.
inline void writeShardMember(JsonStream &s, const std::optional<std::pair<int, int>> &shard)
{
    auto &w = s.w();
    w.Key("shard");
    if (!shard) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("index");
    w.Int(shard->first);
    w.Key("count");
    w.Int(shard->second);
    w.EndObject();
}

namespace dealjson {
enum Field { Time, Ticket, TestName, Volume, Type, Profit, Day, Blank };

inline void content(JsonStream &s, const DealStore &store, std::uint32_t i, Field f)
{
    const StoredDeal &d = store.deals[i];
    if (f == Blank) {
        s.rawAscii(" ", 1);
        return;
    }
    if (f == TestName && !(d.odd() && store.oddOf(i).ownName)) {
        s.rawTestName(d.slot());
        return;
    }
    if (d.odd()) {
        const DealTexts &t = store.oddOf(i).texts;
        const QString *texts[] = {&t.time, &t.ticket, &t.testName, &t.volume, &t.type, &t.profit, &t.day};
        s.rawContent(*texts[f]);
        return;
    }
    char buffer[Amount::kMaxLength + dealtime::kMaxLength];
    switch (f) {
    case Time:
        s.rawAscii(buffer, std::size_t(dealtime::render(d.time, buffer)));
        return;
    case Day:
        dealtime::render(d.time, buffer);
        s.rawAscii(buffer, 10);
        return;
    case Ticket:
        s.rawAscii(buffer, std::size_t(ticket::render(d.ticket(), buffer)));
        return;
    case Volume:
        s.rawAscii(buffer, std::size_t(amount::render(store.volumeOf(i), buffer)));
        return;
    case Profit:
        s.rawAscii(buffer, std::size_t(amount::render(store.moneyOf(i), buffer)));
        return;
    case Type: {
        const QStringView word = store.word(d.type);
        if (d.type < typeword::kFirstOwnWord)
            s.rawAscii(word.utf16(), std::size_t(word.size()));
        else
            s.rawContent(word);
        return;
    }
    default:
        return;
    }
}

inline void string(JsonStream &s, const DealStore &store, std::uint32_t i, Field f)
{
    s.openString();
    content(s, store, i, f);
    s.closeString();
}
} // namespace dealjson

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
