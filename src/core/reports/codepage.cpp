#include "reports/codepage.h"

#include "base/platform/platform.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QSysInfo>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

constexpr auto kDecoderFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

// A code page in which every byte is one character maps through a table; any other goes
// through the decoder whole.
struct CodePage {
    QByteArray name;
    bool singleByte = false;
    bool asciiSame = false;
    std::array<char16_t, 256> table{};
};

std::mutex &codePageMutex()
{
    static std::mutex m;
    return m;
}

QByteArray &fallbackName()
{
    static QByteArray name = systemFallbackCodePage();
    return name;
}

// Qt's decoder where Qt knows the code page, else the system's.
QString decodeIn(const QByteArray &codePage, QByteArrayView bytes)
{
    QStringDecoder decoder(codePage.constData(), kDecoderFlags);
    if (decoder.isValid())
        return decoder.decode(bytes);
    return systemDecode(codePage, bytes).value_or(QString());
}

bool knownCodePage(const QByteArray &codePage)
{
    return QStringDecoder(codePage.constData(), kDecoderFlags).isValid() || systemDecode(codePage, {}).has_value();
}

std::shared_ptr<const CodePage> buildCodePage(const QByteArray &name)
{
    auto cp = std::make_shared<CodePage>();
    cp->name = name;
    // A name no decoder knows must still load the file: Latin-1 keeps every byte.
    if (!knownCodePage(name))
        cp->name = QByteArrayLiteral("ISO-8859-1");

    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString c = decodeIn(cp->name, QByteArrayView(&byte, 1));
        if (c.size() != 1 || c.front().isSurrogate())
            return cp;
        cp->table[std::size_t(b)] = c.front().unicode();
    }
    // Lead bytes of a multi-byte code page can still decode alone; every pair decoded as
    // two independent bytes proves the table right.
    QByteArray pairs(2 * 256 * 256, Qt::Uninitialized);
    for (int i = 0; i < 256 * 256; ++i) {
        pairs[2 * i] = char(i >> 8);
        pairs[2 * i + 1] = char(i & 0xFF);
    }
    const QString decoded = decodeIn(cp->name, pairs);
    if (decoded.size() != pairs.size())
        return cp;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (decoded[i].unicode() != cp->table[std::uint8_t(pairs[i])])
            return cp;
    }
    cp->singleByte = true;
    cp->asciiSame = true;
    for (int b = 0; b < 0x80; ++b)
        cp->asciiSame = cp->asciiSame && cp->table[std::size_t(b)] == b;
    return cp;
}

std::shared_ptr<const CodePage> currentCodePage()
{
    static QHash<QByteArray, std::shared_ptr<const CodePage>> cache;
    const std::lock_guard lock(codePageMutex());
    const QByteArray name = fallbackName();
    auto it = cache.constFind(name);
    if (it == cache.constEnd())
        it = cache.insert(name, buildCodePage(name));
    return it.value();
}

QString decodeWith(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, kDecoderFlags);
    const bool utf16 = encoding == QStringDecoder::Utf16LE || encoding == QStringDecoder::Utf16BE;
    if (utf16 && bytes.size() % 2 != 0) {
        // The decoder drops a lone last byte when nothing precedes it; it is a broken
        // character all the same.
        return decoder.decode(bytes.first(bytes.size() - 1)) + QChar(QChar::ReplacementCharacter);
    }
    return decoder.decode(bytes);
}

QString decodeFallback(QByteArrayView bytes)
{
    const std::shared_ptr<const CodePage> cp = currentCodePage();
    if (!cp->singleByte)
        return decodeIn(cp->name, bytes);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const char16_t *table = cp->table.data();
    const qsizetype n = bytes.size();
    if (!cp->asciiSame) {
        QString text(n, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < n; ++i)
            out[i] = table[in[i]];
        return text;
    }
    // Reports are nearly all ASCII: widen everything at Latin-1 speed, then map only the
    // eight-byte words that hold a byte from 0x80 up.
    QString text = QString::fromLatin1(bytes);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        if (word & 0x8080808080808080u) {
            for (qsizetype j = i; j < i + 8; ++j)
                out[j] = table[in[j]];
        }
    }
    for (; i < n; ++i)
        out[i] = table[in[i]];
    return text;
}

} // namespace

QByteArray fallbackCodePage()
{
    const std::lock_guard lock(codePageMutex());
    return fallbackName();
}

void setFallbackCodePage(const QByteArray &name)
{
    const std::lock_guard lock(codePageMutex());
    fallbackName() = name;
}

ByteOrderMark byteOrderMarkOf(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return ByteOrderMark::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return ByteOrderMark::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return ByteOrderMark::Utf16BE;
    return ByteOrderMark::None;
}

QString decodeReport(QByteArrayView bytes)
{
    switch (byteOrderMarkOf(bytes)) {
    case ByteOrderMark::Utf8:
        return decodeWith(QStringDecoder::Utf8, bytes.sliced(3));
    case ByteOrderMark::Utf16LE:
        return decodeWith(QStringDecoder::Utf16LE, bytes.sliced(2));
    case ByteOrderMark::Utf16BE:
        return decodeWith(QStringDecoder::Utf16BE, bytes.sliced(2));
    case ByteOrderMark::None:
        break;
    }
    return decodeFallback(bytes);
}

std::shared_ptr<const ByteTable> fallbackByteTable()
{
    std::shared_ptr<const CodePage> cp = currentCodePage();
    // Bytes stand for the text only where ASCII is itself and nothing else decodes to ASCII:
    // the markers, "<", "@" and the line breaks are then found in the bytes.
    bool asciiExact = cp->singleByte && cp->asciiSame;
    for (int b = 0x80; b < 0x100 && asciiExact; ++b)
        asciiExact = cp->table[std::size_t(b)] >= 0x80;
    if (!asciiExact)
        return nullptr;
    const ByteTable *table = &cp->table;
    return std::shared_ptr<const ByteTable>(std::move(cp), table);
}

QString decodeBytes(std::string_view bytes, const ByteTable &table)
{
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        o[i] = table[static_cast<unsigned char>(bytes[i])];
    return out;
}

} // namespace qv
