/*
 * Turns a report's bytes into a LoadedReport by offering them to the format readers in a fixed
 * order. ReportInput wraps the bytes and derives text, UTF-8 text or a byte table on demand,
 * caching each for the next reader that asks. The load functions fill a scratch buffer and pass a
 * view of it on, so that buffer must stay untouched until the read returns. loadReports runs the
 * same path in parallel, with one scratch per worker and one outcome slot per file.
 */
#include "reports/reportreader.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "base/workcontrol.h"
#include "reports/mt4testerreader.h"
#include "reports/mt5testerreader.h"
#include "base/platform/platform.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QSysInfo>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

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
    // The top five bits are 11011 for exactly 0xD800 to 0xDFFF, so one mask and compare finds both
    // halves of a pair.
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
    // Takes the units left after the blocks of eight, or all of them without SSE2: for n = 19 it
    // starts at 16. It ORs into the flags so that earlier finds survive.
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
        // A low half met here has no high half before it, because the extra step below skips the
        // low half of a good pair. 0xD83D 0xDE00 passes; 0xDE00 alone, or 0xD83D as the last unit,
        // fails.
        if (u >= 0xDC00 || i + 1 == n || (units[i + 1] & 0xFC00) != 0xDC00)
            return false;
        ++i;
    }
    return true;
}

QStringView upToNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul >= 0 ? text.first(nul) : text;
}

} // namespace

ReportInput::ReportInput(QByteArrayView bytes) : m_bytes(bytes), m_mark(byteOrderMarkOf(bytes))
{
}

QStringView ReportInput::text() const
{
    if (m_text)
        return m_textView;
    const QByteArrayView b = m_bytes;
    // Viewing the bytes as char16_t needs machine byte order, whole units and an aligned address;
    // otherwise the text is decoded into a copy.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && m_mark == ByteOrderMark::Utf16LE && b.size() % 2 == 0
        && reinterpret_cast<std::uintptr_t>(b.data()) % alignof(char16_t) == 0) {
        const auto *units = reinterpret_cast<const char16_t *>(b.data() + 2);
        const qsizetype n = (b.size() - 2) / 2;
        bool nul = false;
        if (wellPaired(units, n, nul)) {
            // The empty string only marks the text as found; the characters stay in m_bytes.
            m_text = QString();
            m_textView = QStringView(units, n);
            if (nul)
                m_textView = upToNul(m_textView);
            return m_textView;
        }
    }
    m_text = decodeReport(b);
    m_textView = upToNul(*m_text);
    return m_textView;
}

QStringView ReportInput::utf8Text() const
{
    if (!m_utf8) {
        // A broken byte stays one broken character.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        m_utf8 = QString(utf8.decode(m_bytes));
    }
    return upToNul(*m_utf8);
}

const ByteTable *ReportInput::byteTable() const
{
    // Once text() has run, this returns nullptr even for a page that has a table, so a reader
    // wanting the bytes must ask before the text is decoded.
    if (m_mark != ByteOrderMark::None || m_text)
        return nullptr;
    if (!m_table)
        m_table = fallbackByteTable();
    return m_table->get();
}

std::string_view ReportInput::tableBytes() const
{
    const std::string_view all(m_bytes.data(), std::size_t(m_bytes.size()));
    const ByteTable *table = byteTable();
    // Where byte 0 maps to another character it does not end the text, so nothing is cut.
    if (!table || (*table)[0] != u'\0')
        return all;
    const std::size_t nul = all.find('\0');
    return nul == std::string_view::npos ? all : all.substr(0, nul);
}

const std::vector<const ReportReader *> &reportReaders()
{
    static const std::vector<const ReportReader *> readers{&mt5TesterReader(), &mt4TesterReader()};
    return readers;
}

namespace {

LoadedReport readInput(const ReportInput &input, const QString &path, ReadScratch &scratch)
{
    for (const ReportReader *reader : reportReaders()) {
        if (!reader->mayRead(input))
            continue;
        // An empty result passes the input to the next reader, while an exception for a damaged
        // report ends the search.
        if (std::optional<LoadedReport> report = reader->read(input, path, scratch))
            return std::move(*report);
    }
    // The last reader takes any input.
    return *mt4TesterReader().read(input, path, scratch);
}

} // namespace

LoadedReport readReport(QByteArrayView bytes, const QString &path, ReadScratch &scratch)
{
    return readInput(ReportInput(bytes), path, scratch);
}

LoadedReport readReport(QByteArrayView bytes, const QString &path)
{
    ReadScratch scratch;
    return readReport(bytes, path, scratch);
}

LoadedReport loadReport(const QString &path, ReadScratch &scratch)
{
    const qsizetype size = readRegularFileInto(path, scratch.file);
    // The view is bounded by the returned size, not by the buffer's own length.
    return readReport(QByteArrayView(scratch.file.constData(), size), path, scratch);
}

LoadedReport loadReport(const QString &path)
{
    ReadScratch scratch;
    return loadReport(path, scratch);
}

FileFingerprint fingerprintOf(QByteArrayView bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
}

FileFingerprint fingerprintFile(const QString &path)
{
    checkWork();
    const QByteArray bytes = readRegularFile(path);
    // A cancel during the read is noticed here, before the hashing starts.
    checkWork();
    return fingerprintOf(bytes);
}

std::vector<LoadOutcome> loadReports(const QStringList &paths, bool everyFile, const std::vector<bool> &fingerprinted)
{
    const std::size_t n = std::size_t(paths.size());
    std::vector<LoadOutcome> loaded(n);
    workPhase(WorkPhase::Reading, std::int64_t(n));
    // Reading is most of the work of a large run and each file stands alone. Each worker reads
    // its files into scratch space of its own.
    std::vector<ReadScratch> scratch(parallelWorkers(n));
    // Starts at n, above every index, so no file is skipped until one fails.
    std::atomic<std::size_t> firstFailure{n};
    std::atomic<std::int64_t> done{0};
    parallelForWorkers(n, [&](std::size_t worker, std::size_t k) {
        // Only files after the lowest failure so far are skipped. If 5 fails and then 2, files 0
        // and 1 are still read, so the first error in list order does not depend on thread timing.
        if (!everyFile && k > firstFailure)
            return;
        try {
            ReadScratch &mine = scratch[worker];
            const qsizetype size = readRegularFileInto(paths[qsizetype(k)], mine.file);
            const QByteArrayView bytes(mine.file.constData(), size);
            // Taken before parsing, so a damaged report still gets its fingerprint; a list shorter
            // than paths leaves the rest without one.
            if (k < fingerprinted.size() && fingerprinted[k])
                loaded[k].fingerprint = fingerprintOf(bytes);
            loaded[k].report = std::make_shared<const LoadedReport>(readReport(bytes, paths[qsizetype(k)], mine));
        } catch (const PlatformError &e) {
            loaded[k].error = e.message();
            std::size_t seen = firstFailure;
            // A failed exchange reloads seen, so the loop ends once k is stored or a lower index
            // is already there.
            while (k < seen && !firstFailure.compare_exchange_weak(seen, k)) {
            }
        }
        workProgress(++done);
    });
    return loaded;
}

} // namespace qv
