// Row fields, deal lines and deal records on arbitrary lines, checked against plain
// re-statements of the rules with 1-based positions and naive searches.

#include "deals/deal.h"
#include "reporttexts.h"
#include "reports/rowscan.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace qv;

// Reports a mismatch and aborts, which the fuzzer records as a crash together with the input. The
// three texts are percent-encoded apart from a few readable characters, so control characters and
// line breaks stay visible.
[[noreturn]] void fail(const char *what, const QString &input, const QString &got, const QString &want)
{
    std::fprintf(stderr, "\n%s\n  input: %s\n  got:   %s\n  want:  %s\n", what,
                 input.toUtf8().toPercentEncoding(" <>/=@.:").constData(),
                 got.toUtf8().toPercentEncoding(" <>/=@.:").constData(),
                 want.toUtf8().toPercentEncoding(" <>/=@.:").constData());
    std::abort();
}

void expectEqual(const char *what, const QString &input, const QString &got, const QString &want)
{
    if (got != want)
        fail(what, input, got, want);
}

// 1-based position of the first occurrence of m in t, 0 when there is none.
qsizetype pos(QStringView m, QStringView t)
{
    // Without this an empty m would match at once and give 1. The 0 also ends the loop in
    // markerCount, which would otherwise never advance.
    if (m.isEmpty())
        return 0;
    // The bound keeps t[i + k] inside the text, and an m longer than t gives no pass at all.
    for (qsizetype i = 0; i + m.size() <= t.size(); ++i) {
        qsizetype k = 0;
        while (k < m.size() && t[i + k] == m[k])
            ++k;
        if (k == m.size())
            return i + 1;
    }
    return 0;
}

// Characters t[s], t[s+1], ... up to the first "<"; empty when s lies beyond the end.
QString valueScan(QStringView t, qsizetype s)
{
    // s counts from 1 and must be at least 1, as t[i - 1] is read. In "ab<c" with s = 1 the scan
    // stops at i = 3 and yields "ab"; without a "<" it runs to the end of the text.
    qsizetype i = s;
    while (i <= t.size() && t[i - 1] != u'<')
        ++i;
    return i == s ? QString() : t.sliced(s - 1, i - s).toString();
}

// Characters a .. L-1: the last character is never part of it.
QString rest(QStringView t, qsizetype a)
{
    // With t = "abcde", a = 3 gives "cd" and a = 5 gives nothing. Here too a counts from 1.
    return a >= t.size() ? QString() : t.sliced(a - 1, t.size() - a).toString();
}

// The text that stands for a missing field. It differs from an empty string, which means that the
// marker was there with no value after it.
const QString null = QStringLiteral("NULL");

QString refMarked(QStringView line, QStringView marker)
{
    // p + marker.size() is the 1-based position right after the marker, so a "<" standing there
    // gives an empty value and not "NULL".
    const qsizetype p = pos(marker, line);
    return p == 0 ? null : valueScan(line, p + marker.size());
}

QString refOrderNumber(QStringView line)
{
    // A missing marker does not end the search here: pos gives 0, and the rest simply starts at
    // position 22, or at 9 in the next step. Only a miss in the last search gives "NULL". Each
    // rest also drops one more character from the end.
    const QString rest1 = rest(line, pos(kDateMarker, line) + 22);
    const QString rest2 = rest(rest1, pos(kCellMarker, rest1) + 9);
    const qsizetype p3 = pos(kCellMarker, rest2);
    return p3 == 0 ? null : valueScan(rest2, p3 + 9);
}

int markerCount(QStringView marker, QStringView t)
{
    // Counts matches that do not overlap, since the text is cut behind each one: "aa" occurs twice
    // in "aaaa", not three times.
    int n = 0;
    for (qsizetype p = pos(marker, t); p != 0; ++n) {
        t = t.sliced(p - 1 + marker.size());
        p = pos(marker, t);
    }
    return n;
}

QString refProfit(QStringView line)
{
    const qsizetype p1 = pos(kProfitMarker, line);
    if (p1 == 0)
        return null;
    // An opening row with a single profit marker holds no result: its profit reads "0".
    if (markerCount(kProfitMarker, line) == 1)
        return QStringLiteral("0");
    // With two markers or more, the value after the second one counts. The count above saw the
    // whole line, but r lacks its last character: a second marker that ends the line is counted
    // yet not found here, and the scan then starts at position 11 of r.
    const QString r = rest(line, p1 + 11);
    const QString taken = valueScan(r, pos(kProfitMarker, r) + 11);
    // A value that begins with "t" reads as "0". The empty test must come first, because front()
    // needs a character.
    if (!taken.isEmpty() && taken.front() == u't')
        return QStringLiteral("0");
    return taken;
}

// A positive k stops after k pieces and drops the remaining text, 0 sets no limit, and a negative
// k gives no pieces. "a@b" split at "@" gives "a" for k = 1, and "a" and "b" for k = 0.
QStringList refSplit(QStringView delimiter, QStringView text, int k)
{
    QStringList pieces;
    if (text.isEmpty() || k < 0)
        return pieces;
    if (delimiter.isEmpty())
        return {text.toString()};
    const qsizetype d = delimiter.size();
    const qsizetype l = text.size();
    qsizetype i = 1;
    qsizetype s = 1;
    int n = 0;
    // The last position at which the delimiter still fits; a delimiter longer than the text leaves
    // the text as one piece.
    while (i <= l - d + 1) {
        if (text.sliced(i - 1, d) == delimiter) {
            pieces.append(text.sliced(s - 1, i - s).toString());
            ++n;
            if (n == k)
                return pieces;
            // Going on behind the whole delimiter keeps matches from overlapping: "@@" splits
            // "@@@" into an empty piece and "@".
            s = i = i + d;
        } else {
            ++i;
        }
    }
    // The remainder is added even when it is empty, so "a@" gives "a" and an empty piece.
    pieces.append(s > l ? QString() : text.sliced(s - 1).toString());
    return pieces;
}

QString refDatePart(const QString &data)
{
    // A position of 0 (no space) and of 1 (a leading space) both give an empty day. In "2019.01.02
    // 10:00" the space is at 11, which leaves ten characters.
    const qsizetype p = pos(u" ", data);
    return p <= 1 ? QString() : data.left(p - 1);
}

void checkLine(QStringView line, int testNumber)
{
    // The expected fields come from the ref functions alone. They check each extractor first and
    // then serve as the expected parts of the joined line.
    const QString in = line.toString();
    const QString time = refMarked(line, kDateMarker);
    const QString volume = refMarked(line, kVolumeMarker);
    const QString type = refMarked(line, kCellMarker);
    const QString ticket = refOrderNumber(line);
    const QString profit = refProfit(line);
    expectEqual("extractDealTime", in, extractDealTime(line), time);
    expectEqual("extractVolume", in, extractVolume(line), volume);
    expectEqual("extractDealType", in, extractDealType(line), type);
    expectEqual("extractOrderNumber", in, extractOrderNumber(line), ticket);
    expectEqual("extractProfit", in, extractProfit(line), profit);

    // Spelled out here instead of calling testNameOf, so that the comparison of the joined line
    // checks that function too.
    const QString name = QStringLiteral("Тест № ") + QString::number(testNumber);
    const QString dealLine = joinDealLine(extractDealTime(line), extractOrderNumber(line), testNameOf(testNumber),
                                          extractVolume(line), extractDealType(line), extractProfit(line));
    const QStringList fields{time, ticket, name, volume, type, profit};
    expectEqual("joinDealLine", in, dealLine, fields.join(u'@'));

    // Split back: the pieces shift when a field holds "@", exactly as the split says.
    const QStringList pieces = refSplit(u"@", dealLine, 0);
    // A piece past the end reads as an empty string, so the records can be compared before the
    // number of pieces is checked.
    const auto piece = [&](qsizetype k) { return k < pieces.size() ? pieces[k] : QString(); };
    const DealTexts r = dealFromLine(dealLine);
    expectEqual("record data", dealLine, r.time, piece(0));
    expectEqual("record ticket", dealLine, r.ticket, piece(1));
    expectEqual("record testName", dealLine, r.testName, piece(2));
    expectEqual("record volume", dealLine, r.volume, piece(3));
    expectEqual("record types", dealLine, r.type, piece(4));
    expectEqual("record profit", dealLine, r.profit, piece(5));
    // Taken from r.time and not from time: a time that holds "@" is cut at the split, and the day
    // follows the cut text.
    expectEqual("record day", dealLine, r.day, refDatePart(r.time));
    // Five separators always stand in the line, so there are at least six pieces.
    if (pieces.size() < 6)
        fail("deal line splits into fewer than six pieces", in, dealLine, QString());
    // Only when no field holds "@" do pieces and fields match one to one, so only then must the
    // profit come back unchanged.
    if (!fields.join(QString()).contains(u'@') && r.profit != profit)
        fail("profit lost in the round trip", in, r.profit, profit);

}

void checkSplit(QStringView delimiter, QStringView text, int limit)
{
    const QStringList got = splitText(delimiter, text, limit);
    const QStringList want = refSplit(delimiter, text, limit);
    if (got != want)
        fail("splitText",
             delimiter.toString() + QStringLiteral(" | ") + text.toString() + QStringLiteral(" | ")
                 + QString::number(limit),
             got.join(QStringLiteral("][")), want.join(QStringLiteral("][")));
    // Each piece but the last uses up one whole delimiter: "aaa" split at "a" gives at most 3 / 1
    // + 1 = 4 pieces. An empty delimiter would divide by zero.
    if (!delimiter.isEmpty() && got.size() > text.size() / delimiter.size() + 1)
        fail("splitText: too many pieces", text.toString(), QString::number(got.size()), QString());
}

void checkText(QStringView text, std::uint8_t control)
{
    // Lines as a report holds them; a few hundred are plenty per input.
    int lines = 0;
    qsizetype start = 0;
    // The "<=" lets an empty text, or one that ends in a line feed, give a last empty line. A
    // carriage return stays part of its line.
    while (start <= text.size() && lines < 200) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n')
            ++end;
        // The test number varies with the low four bits of control and with the line: control 3 on
        // the third line gives 1 + 291 + 2 = 294.
        checkLine(text.sliced(start, end - start), 1 + (control & 0x0F) * 97 + lines);
        ++lines;
        start = end + 1;
    }

    const int limit = int(control >> 5) - 2; // -2 .. 5
    // Up to three characters of the text itself serve as a delimiter, so the input can choose one
    // that recurs in the body.
    const QStringView head = text.first(std::min<qsizetype>(text.size(), 3));
    const QStringView body = text.sliced(head.size());
    const QStringView delimiters[] = {u"@", u"@@", u"", head, head.first(std::min<qsizetype>(1, head.size()))};
    for (QStringView d : delimiters) {
        checkSplit(d, body, limit);
        checkSplit(d, text, 0);
    }
}

// The one-pass byte scan: its lines are those split at CR LF, lone CR and lone LF, and the
// fields it gives a row are the rules' read from that line alone.
void checkScan(const char *bytes, std::size_t size)
{
    std::size_t start = 0;
    std::size_t expectedLines = 0;
    std::vector<std::string_view> lines;
    // Unlike in checkText, a break at the very end adds no empty line: "a\n" is one line, and
    // empty input has none.
    while (start < size) {
        std::size_t br = start;
        while (br < size && bytes[br] != '\r' && bytes[br] != '\n')
            ++br;
        lines.emplace_back(bytes + start, br - start);
        if (br == size)
            break;
        // CR LF is skipped as one break, so "a\r\n\nb" gives "a", an empty line and "b".
        start = br + ((bytes[br] == '\r' && br + 1 < size && bytes[br + 1] == '\n') ? 2 : 1);
    }
    // Start and length are compared for spans only; for other kinds the kind alone decides.
    const auto same = [](const rowfields::Field &a, const rowfields::Field &b) {
        return a.kind == b.kind && (a.kind != rowfields::Field::Span || (a.start == b.start && a.length == b.length));
    };
    rowscan::scanLines(bytes, qsizetype(size), [&](qsizetype i, std::string_view line, const rowscan::LineMarks &m) {
        ++expectedLines;
        // The index is checked before it is used. Comparing data() as well demands a view of the
        // same place in the buffer, not merely equal text.
        if (std::size_t(i) >= lines.size() || line.data() != lines[std::size_t(i)].data()
            || line != lines[std::size_t(i)])
            fail("scan line", QString::fromLatin1(line), QString::number(i), QString());
        const rowscan::RowFields rules = rowscan::fieldsByRules(line);
        // A line has a volume mark exactly when the rules find a volume in it.
        if ((m.volume >= 0) != (rules.volume.kind != rowfields::Field::Null))
            fail("scan row", QString::fromLatin1(line), QString::number(m.volume), QString());
        rowscan::RowFields scanned;
        // When fieldsOf returns false, the scan gives no fields to compare and the row passes.
        if (m.volume >= 0 && rowscan::fieldsOf(line, m, scanned)
            && !(same(scanned.time, rules.time) && same(scanned.ticket, rules.ticket)
                 && same(scanned.volume, rules.volume) && same(scanned.type, rules.type)
                 && same(scanned.profit, rules.profit)))
            fail("scan fields", QString::fromLatin1(line), QString(), QString());
    });
    // The callback cannot notice lines that were never handed to it; this count does.
    if (expectedLines != lines.size())
        fail("scan line count", QString::fromLatin1(bytes, qsizetype(size)), QString::number(expectedLines),
             QString::number(lines.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Returning -1 tells libFuzzer to keep the input out of the corpus.
    if (size > 1 << 16)
        return -1;
    // The control byte is not taken off: it is also the first byte of the text.
    const std::uint8_t control = size ? data[0] : 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    // The same bytes as single-byte text and as UTF-16 code units (lone surrogates included).
    checkText(QString::fromLatin1(bytes, qsizetype(size)), control);
    // size / 2 leaves out the last byte of an odd-sized input.
    checkText(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)), control);
    checkScan(bytes, size);
    return 0;
}
