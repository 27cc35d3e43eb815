#include "reports/reportfile.h"

#include "base/errors.h"
#include "reports/mt5report.h"
#include "reports/regularfile.h"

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

bool startsWithMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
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

QString decodeReport(const QByteArray &bytes)
{
    const QByteArrayView all(bytes);
    if (all.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringDecoder::Utf8, all.sliced(3));
    if (all.startsWith("\xFF\xFE"))
        return decodeWith(QStringDecoder::Utf16LE, all.sliced(2));
    if (all.startsWith("\xFE\xFF"))
        return decodeWith(QStringDecoder::Utf16BE, all.sliced(2));
    return decodeFallback(all);
}

QByteArray readReportBytes(const QString &path)
{
    return readRegularFile(path);
}

namespace {

// Every surrogate in a pair: the text reads as UTF-16 unchanged (the decoder would replace a
// lone one). nul: whether any unit is 0, found in the same pass.
bool wellPaired(const char16_t *units, qsizetype n, bool &nul)
{
    // Surrogates are rare: one pass over eight units at a time rules them out.
    qsizetype i = 0;
    bool any = false;
    nul = false;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    const __m128i zero = _mm_setzero_si128();
    __m128i seen = _mm_setzero_si128();
    __m128i zeros = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        seen = _mm_or_si128(seen, _mm_cmpeq_epi16(_mm_and_si128(u, high), surrogate));
        zeros = _mm_or_si128(zeros, _mm_cmpeq_epi16(u, zero));
    }
    any = _mm_movemask_epi8(seen) != 0;
    nul = _mm_movemask_epi8(zeros) != 0;
#endif
    for (; i < n; ++i) {
        any |= (units[i] & 0xF800) == 0xD800;
        nul |= units[i] == 0;
    }
    if (!any)
        return true;
    for (i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if ((u & 0xF800) != 0xD800)
            continue;
        if (u >= 0xDC00 || i + 1 == n || (units[i + 1] & 0xFC00) != 0xDC00)
            return false;
        ++i;
    }
    return true;
}

struct KeptBytes {
    QByteArray bytes;
    std::shared_ptr<const void> keep;
};

// A UTF-16 LE report whose bytes are already its text, used where they are instead of copied.
std::optional<ReportText> utf16InPlace(const QByteArray &bytes, const std::shared_ptr<const void> &keep)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || !QByteArrayView(bytes).startsWith("\xFF\xFE")
        || bytes.size() % 2 != 0 || reinterpret_cast<std::uintptr_t>(bytes.constData()) % alignof(char16_t) != 0)
        return std::nullopt;
    const auto *units = reinterpret_cast<const char16_t *>(bytes.constData() + 2);
    const qsizetype n = (bytes.size() - 2) / 2;
    bool nul = false;
    if (!wellPaired(units, n, nul))
        return std::nullopt;
    auto kept = std::make_shared<const KeptBytes>(KeptBytes{bytes, keep});
    return ReportText(QString::fromRawData(reinterpret_cast<const QChar *>(units), n), std::move(kept), nul);
}

} // namespace

ReportText reportFromBytes(QByteArray bytes, std::shared_ptr<const void> keep)
{
    if (std::optional<ReportText> report = utf16InPlace(bytes, keep))
        return std::move(*report);
    if (!startsWithMark(bytes) && !QByteArrayView(bytes).contains("class=mspt")) {
        // A MetaTrader 5 report re-saved without a mark is UTF-8 (a broken byte stays one
        // broken character).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        ReportText report(utf8.decode(bytes));
        if (report.mt5())
            return report;
    }
    if (!startsWithMark(bytes)) {
        std::shared_ptr<const CodePage> cp = currentCodePage();
        // Bytes stand for the text only where ASCII is itself and nothing else decodes to
        // ASCII: the markers, "<", "@" and the line breaks are then found in the bytes.
        bool asciiExact = cp->singleByte && cp->asciiSame;
        for (int b = 0x80; b < 0x100 && asciiExact; ++b)
            asciiExact = cp->table[std::size_t(b)] >= 0x80;
        if (asciiExact) {
            const ByteTable *table = &cp->table;
            return ReportText(std::move(bytes), std::shared_ptr<const ByteTable>(std::move(cp), table),
                              std::move(keep));
        }
    }
    return ReportText(decodeReport(bytes));
}

namespace {

ReportText checked(ReportText report, const QString &path)
{
    if (const Mt5Report *mt5 = report.mt5(); mt5 && mt5->damage)
        throw PlatformError(mt5DamageMessage(path, *mt5->damage));
    return report;
}

} // namespace

ReportText loadReportFile(const QString &path)
{
    return checked(reportFromBytes(readReportBytes(path)), path);
}

ReportText loadMappedReportFile(const QString &path)
{
    MappedFile file = mapRegularFile(path);
    return checked(reportFromBytes(std::move(file.bytes), std::move(file.keep)), path);
}

} // namespace qv
