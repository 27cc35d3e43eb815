/*
 * Follows a report from its path on disk to its deal lines: reading the bytes, choosing an
 * encoding, splitting into lines and collecting the deals. The early tests feed bytes or text
 * straight into one step, the ReportFile tests create real files in a temporary folder, and the
 * last group reads stored example reports through the whole chain. The fallback code page, used
 * for bytes without a byte order mark, is a setting shared by the whole process, so tests that
 * depend on it run in a fixture that puts it back. Several tests take two routes to the same text
 * and require equal results.
 */
#include "base/errors.h"
#include "deals/deal.h"
#include "reporttexts.h"
#include "reportbuilder.h"
#include "base/platform/platform.h"
#include "reports/reportreader.h"
#include "reports/testset.h"
#include "reports/textlines.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// Failure messages come out as UTF-8 in quotes, so Cyrillic text stays readable and an empty line
// can be told from a missing one.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

// Stops at the first NUL, so expected texts that contain one are put together from QChar values
// instead.
QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// The lines of a text as the readers see them: up to its first NUL.
QStringList linesOf(const QString &text)
{
    // The cut comes before the split, so breaks behind the NUL add no lines: "ab", CR LF, NUL, "c"
    // gives just "ab".
    return splitLines(upToFirstNul(text));
}

// The text of a report's bytes as the readers see it, and its lines.
QString textOfBytes(const QByteArray &bytes)
{
    // The ReportInput is a temporary that ends with this statement and may refer to the caller's
    // bytes, so toString() makes a string with its own storage.
    return ReportInput(QByteArrayView(bytes)).text().toString();
}
QStringList linesOfFile(const QString &path)
{
    // No cut at a NUL is needed here, as ReportInput has already ended the text there.
    return splitLines(textOfBytes(readRegularFile(path)));
}

// Restores the fallback code page a test changes.
class FallbackCodePage : public testing::Test {
protected:
    // GoogleTest calls this after a failed ASSERT too, so a test that stops halfway does not leave
    // its code page to the next one.
    void TearDown() override { setFallbackCodePage(m_saved); }

private:
    // Set while the fixture is constructed, before the test body can change the setting. Each test
    // gets a fixture object of its own.
    QByteArray m_saved = fallbackCodePage();
};

using Decoding = FallbackCodePage;

// The first bytes choose the encoding, exactly one mark is removed, and bytes without a complete
// mark go to the fallback code page. No page is set here, so the rows without a mark need
// windows-1251 as the default.
TEST_F(Decoding, MarkDecidesAndIsDropped)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    // Data with a NUL inside needs the explicit length, because QByteArray would otherwise stop
    // there. Some literals are split because a \x escape takes in any hex digits that follow, such
    // as the letters a and b. In the UTF-32 row FF FE is dropped as a UTF-16 mark, and 00 00 61 00
    // then reads as a NUL and "a".
    const Case cases[] = {
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF") + S(u"Тест").toUtf8(), S(u"Тест")},
        {"UTF-16 LE mark", QByteArray("\xFF\xFE\x22\x04\x35\x04", 6), S(u"Те")},
        {"UTF-16 BE mark", QByteArray("\xFE\xFF\x04\x22\x04\x35", 6), S(u"Те")},
        {"no mark: windows-1251", QByteArray("\xD2\xE5\xF1\xF2"), S(u"Тест")},
        {"windows-1251 leaves 0x98 undefined", QByteArray("a\x98z"), S(u"a\u0098z")},
        {"odd-length UTF-16 LE",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         S(u"a\uFFFD")},
        {"odd-length UTF-16 BE", QByteArray("\xFE\xFF\0a\0", 5), S(u"a\uFFFD")},
        {"UTF-8 cut inside a sequence",
         QByteArray("\xEF\xBB\xBF"
                    "a\xD0"),
         S(u"a\uFFFD")},
        {"UTF-8 invalid byte",
         QByteArray("\xEF\xBB\xBF"
                    "a\xFF"
                    "b"),
         S(u"a\uFFFDb")},
        {"UTF-8 outside the basic plane", QByteArray("\xEF\xBB\xBF\xF0\x9D\x84\x9E"), S(u"\U0001D11E")},
        {"second UTF-8 mark stays", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx"), S(u"\uFEFFx")},
        {"second UTF-16 LE mark stays", QByteArray("\xFF\xFE\xFF\xFEx\0", 6), S(u"\uFEFFx")},
        {"second UTF-16 BE mark stays", QByteArray("\xFE\xFF\xFE\xFF\0x", 6), S(u"\uFEFFx")},
        {"UTF-16 BE mark after a UTF-16 LE one", QByteArray("\xFF\xFE\xFE\xFF", 4), S(u"\uFFFE")},
        {"UTF-8 mark alone", QByteArray("\xEF\xBB\xBF"), QString()},
        {"UTF-16 LE mark alone", QByteArray("\xFF\xFE"), QString()},
        {"a UTF-32 LE mark reads as UTF-16 LE", QByteArray("\xFF\xFE\0\0a\0", 6), QString(QChar(u'\0')) + u'a'},
        {"part of a UTF-8 mark is text",
         QByteArray("\xEF\xBB"
                    "x"),
         S(u"п»x")},
        {"a lone FE is text",
         QByteArray("\xFE"
                    "a"),
         S(u"юa")},
        {"mark not at the start is text", QByteArray("a\xEF\xBB\xBF"), S(u"aп»ї")},
        {"NUL stays in the decoded text", QByteArray("a\0b", 3), QString(u'a') + QChar(u'\0') + u'b'},
        {"empty", QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeReport(c.bytes), c.expected);
    }
}

// Also fails if an earlier test in the same process left another code page behind.
TEST_F(Decoding, DefaultFallbackIsTheBuildSetting)
{
    EXPECT_EQ(fallbackCodePage(), QByteArray(QUORVANE_FALLBACK_CODEPAGE));
}

// The same four bytes are read under two pages, so the setting must act on the next call to
// decodeReport.
TEST_F(Decoding, FallbackCodePageIsASetting)
{
    const QByteArray bytes("\xF4\xC5\xD3\xD4");
    setFallbackCodePage("windows-1251");
    EXPECT_EQ(decodeReport(bytes), S(u"фЕУФ"));
    setFallbackCodePage("KOI8-R");
    EXPECT_EQ(fallbackCodePage(), QByteArray("KOI8-R"));
    EXPECT_EQ(decodeReport(bytes), S(u"Тест"));
    // A mark still decides whatever the setting.
    EXPECT_EQ(decodeReport("\xEF\xBB\xBF" + S(u"Тест").toUtf8()), S(u"Тест"));
    // Going back to the first page shows that nothing derived from KOI8-R is still in use.
    setFallbackCodePage("windows-1251");
    EXPECT_EQ(decodeReport(bytes), S(u"фЕУФ"));
}

// Compares decodeReport with Qt's own decoder over all 256 byte values. The array starts with 00
// 01, which is no byte order mark, so the fallback page is what gets tested.
TEST_F(Decoding, SingleByteCodePagesMatchTheDecoderForEveryByte)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    for (const char *name : {"windows-1251", "KOI8-R", "IBM866", "ISO-8859-5", "windows-1252"}) {
        SCOPED_TRACE(name);
        setFallbackCodePage(name);
        QStringDecoder reference(name, QStringDecoder::Flag::Stateless);
        // False when Qt has no converter for the name; going on would compare against a useless
        // reference.
        ASSERT_TRUE(reference.isValid());
        const QString expected = reference.decode(all);
        // One character per byte is what makes expected + expected the right answer for the
        // doubled input below.
        ASSERT_EQ(expected.size(), 256);
        EXPECT_EQ(decodeReport(all), expected);
        // Every byte value in every position of a longer text.
        const QByteArray twice = all + all;
        EXPECT_EQ(decodeReport(twice), expected + expected);
    }
}

// In these encodings one character can take several bytes, so a table with one entry per byte
// cannot work: 82 A0 is a single kana in Shift_JIS, and the four GB18030 bytes make two
// characters.
TEST_F(Decoding, MultiByteFallbackDecodesSequences)
{
    setFallbackCodePage("Shift_JIS");
    EXPECT_EQ(decodeReport("a\x82\xA0"
                           "b"),
              S(u"aあb"));
    setFallbackCodePage("UTF-8");
    EXPECT_EQ(decodeReport(S(u"Тест").toUtf8()), S(u"Тест"));
    setFallbackCodePage("GB18030");
    EXPECT_EQ(decodeReport("\xC4\xE3\xBA\xC3"), S(u"你好"));
}

// An unknown name raises no error, and each byte becomes the character with the same number: C0
// gives U+00C0, where windows-1251 would give a Cyrillic letter.
TEST_F(Decoding, UnknownCodePageKeepsEveryByteAsLatin1)
{
    setFallbackCodePage("no-such-code-page");
    EXPECT_EQ(decodeReport("a\xC0\xFF"), S(u"a\u00C0\u00FF"));
}

// CR LF together, a lone CR and a lone LF each end one line. A break closes the line before it and
// opens none after it, so "a" followed by CR LF is one line.
TEST(ReportLines, Table)
{
    struct Case {
        const char *name;
        QString text;
        QStringList lines;
    };
    const QString e;
    const QChar nul(u'\0');
    // Order matters within a pair: LF CR is two breaks with an empty line between them. In "a",
    // LF, LF, CR, CR, "b" four breaks leave three empty lines. Separators such as U+2028, form
    // feed and vertical tab do not split.
    const Case cases[] = {
        {"CR LF, lone CR, lone LF", S(u"a\r\nb\rc\nd"), {"a", "b", "c", "d"}},
        {"break at the end adds no line", S(u"a\r\n"), {"a"}},
        {"lone CR at the end", S(u"a\r"), {"a"}},
        {"empty lines between breaks", S(u"a\n\n\r\rb"), {"a", e, e, e, "b"}},
        {"LF CR is two breaks", S(u"a\n\rb"), {"a", e, "b"}},
        {"CR CR LF is two breaks", S(u"a\r\r\nb"), {"a", e, "b"}},
        {"only breaks", S(u"\r\n\r\n"), {e, e}},
        {"one break", S(u"\n"), {e}},
        {"no break", S(u"abc"), {"abc"}},
        {"empty text", QString(), {}},
        {"NUL ends the text", S(u"ab") + nul + S(u"c\nd"), {"ab"}},
        {"NUL after a break", S(u"ab\r\n") + nul + S(u"c"), {"ab"}},
        {"NUL first", nul + S(u"a\nb"), {}},
        {"other separators stay in the line", S(u"a\u2028b\u0085c\fd\ve"), {S(u"a\u2028b\u0085c\fd\ve")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.text), c.lines);
    }
}

// Joins decoding and splitting, with all three kinds of break and a NUL in one input.
TEST_F(Decoding, DecodedBytesSplitIntoLines)
{
    setFallbackCodePage("windows-1251");
    static const char raw[] = "\xD1\xF2\xF0\xEE\xEA\xE0 1\r\nline 2\rline 3\n\nline 5\0ignored\r\n";
    // sizeof counts the literal's own terminator, which the - 1 removes, while the NUL inside the
    // data stays and hides "ignored".
    const QByteArray bytes(raw, sizeof raw - 1);
    EXPECT_EQ(linesOf(decodeReport(bytes)),
              (QStringList{S(u"Строка 1"), S(u"line 2"), S(u"line 3"), QString(), S(u"line 5")}));
    // ReportInput and the pair of decodeReport and linesOf must agree on the same bytes.
    EXPECT_EQ(splitLines(textOfBytes(bytes)), linesOf(decodeReport(bytes)));
    // CR and LF take two bytes each here, so a splitter working on bytes instead of UTF-16 units
    // would go wrong.
    const QByteArray utf16("\xFF\xFEx\0\r\0\n\0y\0\r\0", 12);
    EXPECT_EQ(linesOf(decodeReport(utf16)), (QStringList{"x", "y"}));
    EXPECT_EQ(splitLines(textOfBytes(utf16)), (QStringList{"x", "y"}));
}

// A UTF-16 LE report is used where its bytes lie; it reads exactly as the decoder reads it,
// broken characters and a NUL included (those are decoded or cut as before).
TEST(ReportInput, Utf16ReportReadsAsDecoded)
{
    // Writes the FF FE mark and then each unit with its low byte first, whatever the byte order of
    // the machine. The extra byte makes the count odd, as in a file cut off in the middle of a
    // unit.
    const auto utf16 = [](std::u16string_view units, bool extraByte = false) {
        QByteArray bytes("\xFF\xFE", 2);
        for (const char16_t u : units)
            bytes.append(char(u & 0xFF)).append(char(u >> 8));
        if (extraByte)
            bytes.append('x');
        return bytes;
    };
    // Covers input where using the bytes in place could differ from decoding them: surrogates
    // without a partner, half a unit at the end, and a NUL at index 2, 8 or 10. Rows with a NUL
    // give the view a length, since a view made from the bare literal would end at it.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"plain lines", utf16(u"<tr>\r\n<td>1</td>\nlast")},
        {"a surrogate pair",
         utf16(u"a\xD83D\xDE00"
               u"b\r\nc")},
        {"a lone high surrogate",
         utf16(u"a\xD83D"
               u"b\nc")},
        {"a lone low surrogate",
         utf16(u"a\xDE00"
               u"\nc")},
        {"a high surrogate last", utf16(u"abc\xD83D")},
        {"two highs, then a low", utf16(u"\xD83D\xD83D\xDE00")},
        {"a NUL ends the text", utf16(std::u16string_view(u"ab\0cd\nef", 8))},
        {"a NUL past the first eight units", utf16(std::u16string_view(u"abcdefgh\0ij", 11))},
        {"a NUL in the second eight units", utf16(std::u16string_view(u"abcdefgh\nk\0lmnopqr", 19))},
        {"an odd byte count", utf16(u"ab\ncd", true)},
        {"a second mark kept as a character",
         utf16(u"\xFEFF"
               u"ab")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = decodeReport(c.bytes);
        const QString read = textOfBytes(c.bytes);
        // Cuts the decoded text at its first NUL by hand. For "ab", NUL, "cd" the index is 2 and
        // "ab" remains; an index of -1 means there is no NUL and the whole text is expected.
        EXPECT_EQ(read, decoded.left(decoded.indexOf(QChar(u'\0')) < 0 ? decoded.size() : decoded.indexOf(QChar(u'\0'))));
        EXPECT_EQ(splitLines(read), linesOf(decoded));
    }
}

// Gives each test an empty folder of its own, which QTemporaryDir deletes together with its
// content when the fixture ends.
class ReportFile : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Turns the outcome into one text that can be compared. A load that succeeds gives "(loaded)",
    // which matches no expected message, and an exception of another type escapes and fails the
    // test.
    static QString messageOf(const QString &path)
    {
        try {
            loadReport(path);
        } catch (const FileOpenError &e) {
            return e.message();
        }
        return QStringLiteral("(loaded)");
    }

    // The path stands in the message just as the caller passed it. The reasons are the system's
    // error texts, apart from "Not a regular file".
    static QString expected(const QString &path, const char *reason)
    {
        return S(u"Cannot open file \"") + path + S(u"\". ") + QString::fromUtf8(reason);
    }

    QTemporaryDir m_dir;
};

// The Cyrillic name must also come through unchanged into the message.
TEST_F(ReportFile, MissingFile)
{
    const QString p = path(S(u"нет такого.htm"));
    EXPECT_EQ(messageOf(p), expected(p, "No such file or directory"));
}

TEST_F(ReportFile, MissingFolder)
{
    const QString p = path("gone/report.htm");
    EXPECT_EQ(messageOf(p), expected(p, "No such file or directory"));
}

// Linux lets a folder be opened for reading, so a successful open alone does not show that there
// is a file to read.
TEST_F(ReportFile, Folder)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("reports.htm"));
    const QString p = path("reports.htm");
    EXPECT_EQ(messageOf(p), expected(p, "Is a directory"));
}

// Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does here,
// so a reader that waits would hang the test instead of failing it.
TEST_F(ReportFile, FifoFailsAtOnce)
{
    const QString p = path("pipe.htm");
    ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
    EXPECT_EQ(messageOf(p), expected(p, "Not a regular file"));
}

// This device opens without trouble and reads as empty, so without a check on the file type it
// would pass for an empty report.
TEST_F(ReportFile, DeviceIsNotARegularFile)
{
    EXPECT_EQ(messageOf("/dev/null"), expected("/dev/null", "Not a regular file"));
}

// The reason concerns the absent target, but the path named is that of the link the user chose.
TEST_F(ReportFile, DanglingSymlink)
{
    const QString p = path("link.htm");
    ASSERT_TRUE(QFile::link(path("target.htm"), p));
    EXPECT_EQ(messageOf(p), expected(p, "No such file or directory"));
}

TEST_F(ReportFile, Unreadable)
{
    // Permission bits do not stop root, so the load would succeed and the comparison would fail
    // for no fault of the reader.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString p = path("locked.htm");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html>");
    f.close();
    // Leaves the owner only the right to write. Deleting the file afterwards depends on the
    // folder's rights, so the cleanup still works.
    ASSERT_TRUE(f.setPermissions(QFileDevice::WriteOwner));
    EXPECT_EQ(messageOf(p), expected(p, "Permission denied"));
}

// The path must not be made absolute or shortened: "./sub/../missing.htm" has to appear in the
// message with all its parts.
TEST_F(ReportFile, PathAsGiven)
{
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString relative = messageOf("./sub/../missing.htm");
    const QString empty = messageOf(QString());
    // The working folder belongs to the whole process. It is put back before the checks, and no
    // ASSERT stands between the change and this line that could leave the test early.
    QDir::setCurrent(saved);
    EXPECT_EQ(relative, expected("./sub/../missing.htm", "No such file or directory"));
    EXPECT_EQ(empty, expected(QString(), "No such file or directory"));
}

// A link is followed to its file, and a name with Cyrillic letters and a number sign opens. The
// last line has no break and still counts as a line.
TEST_F(ReportFile, LoadsThroughSymlinkAndOddNames)
{
    const QString target = path(S(u"отчёт №1.htm"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF<html>\r\n<body>");
    f.close();
    const QString link = path("link.htm");
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString &p : {target, link}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_EQ(linesOfFile(p), (QStringList{"<html>", "<body>"}));
        EXPECT_EQ(loadReport(p).dealRows, 0);
    }
}

// An empty file is a valid report without lines or deals, not an error.
TEST_F(ReportFile, EmptyFileHasNoLines)
{
    const QString p = path("empty.htm");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(linesOfFile(p).size(), 0);
    EXPECT_EQ(loadReport(p).dealRows, 0);
}

// The rows come to 2,488,890 bytes, so a reader that stops after one partial read or one fixed
// block shows up here.
TEST_F(ReportFile, ReadsTheWholeOfALargeFile)
{
    const QString p = path("large.htm");
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += "<tr><td>" + QByteArray::number(i) + "</td></tr>\r\n";
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    EXPECT_EQ(readRegularFile(p), bytes);
    // A buffer kept from file to file, larger or smaller than the file, reads the same.
    for (const qsizetype room : {qsizetype(0), qsizetype(10), bytes.size() * 2}) {
        // Filled with "x" so that old content left in the buffer would show. The rooms of 0 and 10
        // bytes have to grow, while the doubled one stays larger than the file.
        QByteArray buffer(room, 'x');
        ASSERT_EQ(readRegularFileInto(p, buffer), bytes.size());
        // The returned count marks the end of the valid data. What follows it in a larger buffer
        // is not part of the file, so only the first part is compared.
        EXPECT_EQ(buffer.first(bytes.size()), bytes);
    }
    const QStringList lines = linesOfFile(p);
    ASSERT_EQ(lines.size(), 100000);
    EXPECT_EQ(lines[99999], QStringView(u"<tr><td>99999</td></tr>"));
}

// Deal lines of a text as the rules build them: rows with a volume marker.
QStringList dealLines(const QStringList &lines, int testNumber)
{
    QStringList deals;
    for (const QString &line : lines) {
        // The volume marker is what makes a line a deal row; headings and summary lines give kNull
        // and are left out.
        if (extractVolume(line) != kNull)
            deals.append(testreports::makeDealLine(line, testNumber));
    }
    return deals;
}

// The deal lines of a report read through the door, as test number n.
QStringList readDealLines(const LoadedReport &report, int testNumber)
{
    TestSet tests;
    // A test's number follows from its place in the set, so empty reports fill the places before
    // it. They are unticked to keep them out of the collected deals: for number 3, places 0 and 1
    // are filled and the report becomes the third test.
    for (int k = 1; k < testNumber; ++k) {
        tests.add(LoadedReport(), QString());
        tests.setTicked(k - 1, false);
    }
    tests.add(report, QString());
    return testreports::collectDealLines(tests);
}

QString fixture(const char *name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/") + QString::fromUtf8(name);
}

// What one stored file must give. The title is searched for anywhere in the text, and an empty
// deals list means that the file holds no deal rows.
struct FixtureCase {
    const char *file;
    qsizetype lineCount;
    const char16_t *firstLine;
    const char16_t *title;
    const char16_t *deposit;
    QStringList deals;
};

using Fixtures = FallbackCodePage;

// Reports in four encodings must give the same kind of result, and a plain text file must load
// without a deposit or deals instead of failing.
TEST_F(Fixtures, EachEncodingReadsTheSameLayout)
{
    setFallbackCodePage("windows-1251");
    // A deal line holds time, ticket, test name, volume, type and profit, joined by "@". Rows that
    // open or modify a deal have no profit cell and end in 0; the stop loss row ends in its -2.91.
    const FixtureCase cases[] = {
        {"report_cp1251.htm",
         35,
         u"<html>",
         u"<title>Тестер стратегий: Прорыв канала</title>",
         u"200.00",
         {S(u"2018.01.02 09:00@1@Тест № 1@0.10@buy@0"), S(u"2018.01.02 14:00@2@Тест № 1@0.10@sell@0"),
          S(u"2018.01.02 18:30@1@Тест № 1@0.10@modify@0"), S(u"2018.01.03 00:03@1@Тест № 1@0.10@s/l@-2.91"),
          S(u"2018.01.03 10:15@2@Тест № 1@0.10@t/p@12.40"), S(u"2018.01.31 22:00@3@Тест № 1@1.00@buy@0"),
          S(u"2018.02.01 08:45@3@Тест № 1@1.00@close@7.60")}},
        {"report_utf8_bom.htm",
         32,
         u"<html>",
         u"<title>Тестер стратегий: Тренд ✓ v2</title>",
         u"10000.00",
         {S(u"2019.01.02 09:11@1@Тест № 1@0.10@sell@0"), S(u"2019.01.02 11:40@1@Тест № 1@0.10@t/p@60.00"),
          S(u"2019.01.05 16:20@2@Тест № 1@2.50@buy@0"), S(u"2019.01.07 03:05@2@Тест № 1@2.50@s/l@-105.50")}},
        {"report_utf16le.htm",
         32,
         u"<html>",
         u"<title>Тестер стратегий: Скальпер</title>",
         u"5000.00",
         {S(u"2020.03.09 10:00@1@Тест № 1@0.01@buy@0"), S(u"2020.03.09 10:05@1@Тест № 1@0.01@close@0.30"),
          S(u"2020.03.10 12:00@2@Тест № 1@0.05@sell@0"), S(u"2020.03.11 09:30@2@Тест № 1@0.05@close at stop@2.95")}},
        {"report_utf16be.htm",
         30,
         u"<html>",
         u"<title>Тестер стратегий: Сетка</title>",
         u"1000.00",
         {S(u"2021.06.01 00:00@1@Тест № 1@0.20@buy@0"), S(u"2021.06.01 04:00@1@Тест № 1@0.20@close@0.00")}},
        {"report_no_deposit.htm",
         28,
         u"<html>",
         u"<title>Тестер стратегий: Без депозита</title>",
         u"0.00",
         {S(u"2018.05.14 13:00@1@Тест № 1@0.30@sell@0"), S(u"2018.05.15 09:00@1@Тест № 1@0.30@t/p@5.00")}},
        {"notes.txt", 5, u"Список дел на неделю", u"понедельник: сверить счета", u"", {}},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file);
        const QString text = textOfBytes(readRegularFile(fixture(c.file)));
        const QStringList lines = splitLines(text);
        // Fatal because lines[0] is read next. It ends the whole test, so the files after a
        // failing one are not checked in that run.
        ASSERT_EQ(lines.size(), c.lineCount);
        EXPECT_EQ(lines[0], S(c.firstLine));
        EXPECT_TRUE(text.contains(S(c.title)));
        // The deals are checked twice: here by applying the field functions to each line, and
        // further down through loadReport and the collected set. A difference between the two
        // shows which route is wrong.
        EXPECT_EQ(dealLines(lines, 1), c.deals);
        const LoadedReport report = loadReport(fixture(c.file));
        EXPECT_EQ(report.deposit, S(c.deposit));
        EXPECT_EQ(report.dealRows, c.deals.size());
        EXPECT_EQ(readDealLines(report, 1), c.deals);
    }
}

// U+1D11E takes two UTF-16 units, so it survives only if the pair stays together.
TEST_F(Fixtures, TitleOutsideTheBasicPlaneAndOutsideWindows1251)
{
    EXPECT_TRUE(textOfBytes(readRegularFile(fixture("report_utf16le.htm")))
                    .contains(S(u"Отчет тестера стратегий \U0001D11E</b>")));
    EXPECT_TRUE(textOfBytes(readRegularFile(fixture("report_utf8_bom.htm"))).contains(S(u"<b>Отчёт тестера стратегий</b>")));
}

// The markers of deal rows are plain ASCII, which both code pages read alike. The Russian deposit
// label turns into other letters under KOI8-R and is not recognised.
TEST_F(Fixtures, OtherCodePageKeepsDealRowsButLosesTheDeposit)
{
    setFallbackCodePage("windows-1251");
    const LoadedReport right = loadReport(fixture("report_cp1251.htm"));
    setFallbackCodePage("KOI8-R");
    const LoadedReport wrong = loadReport(fixture("report_cp1251.htm"));
    EXPECT_EQ(right.deposit, S(u"200.00"));
    // Its deposit line not read, the deposit is where the first closing deal's balance started.
    EXPECT_EQ(wrong.deposit, S(u"200.00"));
    // Number 3 also checks that the test name follows the place in the set and not the file.
    EXPECT_EQ(readDealLines(wrong, 3), readDealLines(right, 3));
    // Without a fixed count two empty lists would pass as equal.
    EXPECT_EQ(readDealLines(wrong, 3).size(), 7);
}

} // namespace
