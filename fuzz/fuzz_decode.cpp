// Report decoding and line splitting on arbitrary bytes: the mark or the fallback code page
// decides as the whole-text decoder would, and the lines hold no break and no NUL and
// cover the text with exactly one break between neighbours.

#include "reports/reportfile.h"
#include "reports/reporttext.h"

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

// The lines of a report: no break or NUL inside, exactly one break between neighbours, at
// most one after the last, together the whole text up to its first NUL.
void checkLines(const ReportText &report, const QString &decoded, const QByteArray &input)
{
    const QString text = report.text();
    const qsizetype nul = decoded.indexOf(QChar(u'\0'));
    if (text != (nul < 0 ? decoded : decoded.left(nul)))
        fail("the text is not the decoded text up to its first NUL", input, nul);
    if (report.lineCount() == 0 && !text.isEmpty())
        fail("a text without lines", input);

    qsizetype at = 0;
    for (qsizetype i = 0; i < report.lineCount(); ++i) {
        const QString line = report.line(i);
        if (QStringView(text).sliced(at).first(std::min(line.size(), text.size() - at)) != line)
            fail("a line is not the text where the previous break ends", input, at);
        for (QChar c : line)
            if (c == u'\r' || c == u'\n' || c == u'\0')
                fail("a line holds a break or a NUL", input, at);
        at += line.size();
        const qsizetype br = breakAt(text, at);
        if (br == 0 && i + 1 < report.lineCount())
            fail("no break between two lines", input, at);
        at += br;
    }
    if (at != text.size())
        fail("the lines do not cover the text", input, at);
}

// The report kept as bytes of a one-byte code page reads exactly as the decoded one.
void checkSameLines(const ReportText &fromBytes, const ReportText &decoded, const QByteArray &input)
{
    if (fromBytes.lineCount() != decoded.lineCount())
        fail("the report from bytes has another number of lines", input, fromBytes.lineCount());
    for (qsizetype i = 0; i < decoded.lineCount(); ++i)
        if (fromBytes.line(i) != decoded.line(i))
            fail("a line of the report from bytes differs", input, i);
    if (fromBytes.text() != decoded.text())
        fail("the text of the report from bytes differs", input);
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

    const ReportText report(decoded);
    checkLines(report, decoded, bytes);
    const ReportText fromBytes = reportFromBytes(bytes);
    if (fromBytes.mt5() && !all.startsWith("\xEF\xBB\xBF") && !all.startsWith("\xFF\xFE")
        && !all.startsWith("\xFE\xFF")) {
        // A MetaTrader 5 report without a mark (and without the MetaTrader 4 marker) is read
        // as UTF-8 when that makes it one; otherwise the fallback code page's text is one.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const ReportText asUtf8(utf8.decode(all));
        if (!all.contains("class=mspt") && asUtf8.mt5())
            checkSameLines(fromBytes, asUtf8, bytes);
        else if (report.mt5())
            checkSameLines(fromBytes, report, bytes);
        else
            fail("a MetaTrader 5 report from bytes that neither decoding makes one", bytes);
    } else {
        checkSameLines(fromBytes, report, bytes);
    }
    return 0;
}
