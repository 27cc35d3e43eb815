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
#include "reports/reporttext.h"

#include <QString>
#include <QStringEncoder>
#include <QStringView>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qv::batch {

// Output goes out in chunks of about this size; the document is never held whole.
inline constexpr std::size_t kJsonChunk = std::size_t(1) << 20;

class JsonStream {
public:
    explicit JsonStream(std::FILE *out) : m_out(out), m_buffer(nullptr, kJsonChunk + 64 * 1024), m_w(m_buffer) {}

    rapidjson::Writer<rapidjson::StringBuffer> &w() { return m_w; }

    void key(const char *name) { m_w.Key(name); }

    void string(QStringView text)
    {
        const auto need = std::size_t(m_encoder.requiredSpace(text.size()));
        if (m_utf8.size() < need)
            m_utf8.resize(std::max(need, m_utf8.size() * 2));
        char *end = m_encoder.appendToBuffer(m_utf8.data(), text);
        m_w.String(m_utf8.data(), rapidjson::SizeType(end - m_utf8.data()));
    }

    void string(TextRef text)
    {
        if (!text.isBytes()) {
            string(text.utf16());
            return;
        }
        if (m_wide.size() < std::size_t(text.size()))
            m_wide.resize(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i)
            m_wide[std::size_t(i)] = text[i];
        string(QStringView(m_wide.data(), text.size()));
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
        if (m_buffer.GetSize() >= kJsonChunk)
            flush();
    }

    bool finish()
    {
        m_buffer.Put('\n');
        flush();
        return std::fflush(m_out) == 0 && !std::ferror(m_out);
    }

private:
    void flush()
    {
        if (m_buffer.GetSize() > 0)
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
