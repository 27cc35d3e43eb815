// Report decoding and line splitting on arbitrary bytes: the mark or the fallback code page
// decides as the whole-text decoder would, the lines hold no break and no NUL and cover the
// text with exactly one break between neighbours, and a report read on its bytes gives the
// deals its decoded text gives.

#include "base/errors.h"
#include "reports/reportreader.h"
#include "reports/textlines.h"
#include "reporttexts.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace qv;

[[noreturn]] void fail(const char *what, const QByteArray &input, qsizetype at = -1)
{
    std::fprintf(stderr, "\n%s (at %lld)\n  input: %s\n", what, static_cast<long long>(at),
                 input.toPercentEncoding().left(4000).constData());
    std::abort();
}

QString reference(const char *encoding, QByteArrayView bytes)
{
    QStringDecoder d(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(bytes);
}

// Length of the break at i: 2 for CR LF, 1 for a lone CR or LF, 0 for none.
qsizetype breakAt(const QString &t, qsizetype i)
{
    if (i >= t.size())
        return 0;
    if (t[i] == u'\r')
        return i + 1 < t.size() && t[i + 1] == u'\n' ? 2 : 1;
    return t[i] == u'\n' ? 1 : 0;
}

// The lines of a text: no break or NUL inside, exactly one break between neighbours, at most
// one after the last, together the whole text.
void checkLines(const QString &text, const QByteArray &input)
{
    const QStringList lines = splitLines(text);
    if (lines.isEmpty() && !text.isEmpty())
        fail("a text without lines", input);
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (QStringView(text).sliced(at).first(std::min(line.size(), text.size() - at)) != line)
            fail("a line is not the text where the previous break ends", input, at);
        for (QChar c : line)
            if (c == u'\r' || c == u'\n' || c == u'\0')
                fail("a line holds a break or a NUL", input, at);
        at += line.size();
        const qsizetype br = breakAt(text, at);
        if (br == 0 && i + 1 < lines.size())
            fail("no break between two lines", input, at);
        at += br;
    }
    if (at != text.size())
        fail("the lines do not cover the text", input, at);
}

// A report read, or the message it was refused with.
struct Read {
    std::optional<LoadedReport> report;
    QString error;
};
template <typename F>
Read readOrRefused(F &&read)
{
    try {
        return {read(), QString()};
    } catch (const PlatformError &e) {
        return {std::nullopt, e.message()};
    }
}

// The two readings give the same deals, orders and deposit.
void checkSameReports(const Read &a, const Read &b, const QByteArray &input)
{
    if (a.report.has_value() != b.report.has_value() || a.error != b.error)
        fail("one reading is refused, or with another message", input);
    if (!a.report)
        return;
    const LoadedReport &x = *a.report;
    const LoadedReport &y = *b.report;
    if (x.format != y.format || x.dealRows != y.dealRows || x.deposit != y.deposit || x.currency != y.currency
        || x.order != y.order || x.orderCount != y.orderCount || x.deals.size() != y.deals.size())
        fail("the readings differ in their report", input);
    for (std::size_t i = 0; i < x.deals.size(); ++i)
        if (x.deals.texts(i) != y.deals.texts(i) || x.deals[i].kind != y.deals[i].kind
            || x.deals[i].flags != y.deals[i].flags)
            fail("a deal differs between the readings", input, qsizetype(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return -1;
    // The size picks the fallback code page: one-byte ones (one not ASCII-based) and a
    // multi-byte one.
    static const char *const codePages[] = {"windows-1251", "windows-1251", "KOI8-R", "Shift_JIS", "IBM037"};
    const char *codePage = codePages[size % 5];
    setFallbackCodePage(codePage);
    // A name the decoder does not know reads as Latin-1.
    const char *referencePage = QStringDecoder(codePage).isValid() ? codePage : "ISO-8859-1";

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString decoded = decodeReport(bytes);

    const QByteArrayView all(bytes);
    QString want;
    if (all.startsWith("\xEF\xBB\xBF")) {
        want = reference("UTF-8", all.sliced(3));
    } else if (all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
        const QByteArrayView payload = all.sliced(2);
        const char *encoding = all.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        if (decoded.size() != (payload.size() + 1) / 2)
            fail("UTF-16: one character per pair, one for an odd byte", bytes);
        // An odd last byte is one broken character after what the pairs decode to.
        want = reference(encoding, payload.first(payload.size() & ~qsizetype(1)));
        if (payload.size() % 2)
            want += QChar(QChar::ReplacementCharacter);
    } else {
        want = reference(referencePage, all);
        if (codePage[0] != 'S' && decoded.size() != all.size())
            fail("single-byte code page: one character per byte", bytes);
    }
    if (decoded != want)
        fail("decoded text differs from the whole-text decoder", bytes);

    const qsizetype nul = decoded.indexOf(QChar(u'\0'));
    const QString text = nul < 0 ? decoded : decoded.left(nul);
    if (ReportInput(all).text() != text)
        fail("the readers' text is not the decoded text up to its first NUL", bytes, nul);
    checkLines(text, bytes);

    const Read fromBytes = readOrRefused([&] { return readReport(all); });
    const Read fromText = readOrRefused([&] { return readReportText(decoded); });
    if (all.startsWith("\xEF\xBB\xBF") || all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
        checkSameReports(fromBytes, fromText, bytes);
        return 0;
    }
    // Without a mark: a MetaTrader 5 report is read as UTF-8 when that makes it one. Else the
    // fallback code page's text, unless that text alone would pass for one (its marker of
    // MetaTrader 4 rows past where the text is looked at).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const Read asUtf8 = readOrRefused([&] { return readReportText(utf8.decode(all)); });
    const bool utf8Mt5 = !all.contains("class=mspt") && (!asUtf8.report || asUtf8.report->format == ReportFormat::Mt5Tester);
    if (utf8Mt5) {
        checkSameReports(fromBytes, asUtf8, bytes);
    } else if (fromText.report && fromText.report->format == ReportFormat::Mt4Tester) {
        checkSameReports(fromBytes, fromText, bytes);
    } else if (fromBytes.report && fromBytes.report->format != ReportFormat::Mt4Tester) {
        fail("a MetaTrader 5 report from bytes that neither decoding makes one", bytes);
    }
    return 0;
}
