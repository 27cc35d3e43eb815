// Hostile files through the real load path: loaded from disk, added to a test set and
// combined by the result computation.

#include "base/errors.h"
#include "output/figurelabels.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"
#include "reporttexts.h"
#include "reports/reportreader.h"
#include "reportlines.h"
#include "reports/testset.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <future>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace testreports;
using namespace std::chrono_literals;

namespace {

QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The window's order: the file is read whole first, so a failure leaves the set untouched.
void addReport(TestSet &tests, const QString &path)
{
    LoadedReport report = loadReport(path);
    tests.add(std::move(report), QFileInfo(path).fileName());
}

QString openError(TestSet &tests, const QString &path)
{
    try {
        addReport(tests, path);
    } catch (const FileOpenError &e) {
        return e.message();
    }
    return QStringLiteral("(loaded)");
}

QString cannotOpen(const QString &path, const char *reason)
{
    return S(u"Cannot open file \"") + path + S(u"\". ") + QString::fromUtf8(reason);
}

QString labelText(const ResultOutput &out, FormId form, const char *name)
{
    const std::optional<LabelWrite> w = findLabelWrite(out.summary, form, QString::fromLatin1(name));
    return w ? w->text : QStringLiteral("(not written)");
}

// Two orders on one report, worked out by hand: a deposit of 1000, +12.50 and -2.25.
const QStringList kRows{
    testreports::openRow(QStringLiteral("2019.01.02 09:00"), QStringLiteral("buy"), QStringLiteral("1")),
    testreports::closeRow(QStringLiteral("2019.01.02 10:00"), QStringLiteral("t/p"), QStringLiteral("1"),
                          QStringLiteral("12.50")),
    testreports::openRow(QStringLiteral("2019.01.03 09:00"), QStringLiteral("sell"), QStringLiteral("2")),
    testreports::closeRow(QStringLiteral("2019.01.03 11:00"), QStringLiteral("s/l"), QStringLiteral("2"),
                          QStringLiteral("-2.25")),
};

const QStringList kDealLines{
    S(u"2019.01.02 09:00@1@Тест № 1@0.10@buy@0"),
    S(u"2019.01.02 10:00@1@Тест № 1@0.10@t/p@12.50"),
    S(u"2019.01.03 09:00@2@Тест № 1@0.10@sell@0"),
    S(u"2019.01.03 11:00@2@Тест № 1@0.10@s/l@-2.25"),
};

QString reportText(const QString &lineEnd)
{
    QStringList lines{QStringLiteral("<html><head><title>Отчет</title></head><body><table>"),
                      testreports::depositLine(QStringLiteral("1000.00"))};
    lines << kRows << QStringLiteral("</table></body></html>");
    return lines.join(lineEnd) + lineEnd;
}

QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder enc(encoding);
    return enc.encode(text);
}

class HostileFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setFallbackCodePage("windows-1251");
    }
    void TearDown() override { setFallbackCodePage(m_savedCodePage); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QByteArray m_savedCodePage = fallbackCodePage();
};

struct LoadableCase {
    const char *name;
    std::function<QByteArray()> bytes;
};

// Odd bytes around the deals must not cost a deal: each file gives the same four deal
// lines and the same figures.
TEST_F(HostileFiles, DealsSurviveOddEncodingsAndLineEnds)
{
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const LoadableCase cases[] = {
        {"only CR line ends", [] { return encoded("windows-1251", reportText(QStringLiteral("\r"))); }},
        {"odd-length UTF-16 LE",
         [] { return QByteArray("\xFF\xFE") + encoded("UTF-16LE", reportText(QStringLiteral("\r\n"))) + "<"; }},
        {"odd-length UTF-16 BE",
         [] { return QByteArray("\xFE\xFF") + encoded("UTF-16BE", reportText(QStringLiteral("\n"))) + "<"; }},
        {"invalid UTF-8 after a UTF-8 mark",
         [&] {
             QByteArray b = utf8Mark + reportText(QStringLiteral("\n")).toUtf8();
             // A stray byte, a cut sequence and an overlong form in the title and in a
             // price cell of a deal row.
             b.replace("<title>", "<title>\xFF\xD0 \xC0\xAF");
             b.replace("<td>1.3586</td>", "<td>1.35\xFF\x38\x36\xE2\x82</td>");
             return b;
         }},
        {"a deal row of 1 MiB",
         [] {
             QString text = reportText(QStringLiteral("\r\n"));
             text.replace(QStringLiteral("<td>1.3693</td><td class=mspt>12.50"),
                          QStringLiteral("<td>") + QString(1 << 20, u'9')
                              + QStringLiteral("</td><td class=mspt>12.50"));
             return encoded("windows-1251", text);
         }},
    };
    for (const LoadableCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path(QStringLiteral("report.htm"));
        writeFile(p, c.bytes());
        TestSet tests;
        ASSERT_EQ(openError(tests, p), QStringLiteral("(loaded)"));
        ASSERT_EQ(tests.count(), 1);
        EXPECT_EQ(tests.report(0).deposit, QStringLiteral("1000.00"));
        EXPECT_EQ(collectDealLines(tests), kDealLines);

        const ResultOutput out = computeResult(tests, QStringLiteral("5"), QStringLiteral("1000,00"), nullptr);
        ASSERT_FALSE(out.error) << out.error->toStdString();
        EXPECT_EQ(out.table.size(), 4u);
        ASSERT_EQ(out.closedCount(), 2);
        EXPECT_EQ((*out.closedDeals)[0].profit(), QStringLiteral("12.50"));
        EXPECT_EQ((*out.closedDeals)[1].profit(), QStringLiteral("-2.25"));
        EXPECT_EQ(labelText(out, FormId::Form2, "Label3"), QStringLiteral("1010,25$"));
        EXPECT_EQ(labelText(out, FormId::Form1, "Label2"), QStringLiteral("12,5$"));
        EXPECT_EQ(labelText(out, FormId::Form1, "Label4"), QStringLiteral("-2,25$"));
        EXPECT_EQ(labelText(out, FormId::Form1, "Label11"), QStringLiteral("10,25$"));
        EXPECT_EQ(labelText(out, FormId::Form1, "Label10"), QStringLiteral("2"));
        // 100 - 1010.25 / 1012.5 * 100
        EXPECT_EQ(labelText(out, FormId::Form1, "RzLabel2"), QStringLiteral("0,222222"));
    }
}

TEST_F(HostileFiles, OddBytesEndUpWhereTheDecodingPutsThem)
{
    QByteArray utf16 = QByteArray("\xFF\xFE") + encoded("UTF-16LE", reportText(QStringLiteral("\r\n"))) + "<";
    writeFile(path("odd.htm"), utf16);
    const QStringList odd = fileLines(path("odd.htm"));
    EXPECT_EQ(odd.last(), QStringView(u"\uFFFD"));
    // A lone byte after the mark is an odd byte like any other.
    for (const QByteArray &lone : {QByteArray("\xFF\xFE\x25"), QByteArray("\xFE\xFF\x25")}) {
        SCOPED_TRACE(lone.toHex().toStdString());
        writeFile(path("lone.htm"), lone);
        const QStringList one = fileLines(path("lone.htm"));
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one[0], QStringView(u"\uFFFD"));
    }

    QByteArray utf8 = QByteArray("\xEF\xBB\xBF<title>a\xFF"
                                 "b\xD0</title>\n");
    writeFile(path("bad.htm"), utf8);
    const QStringList bad = fileLines(path("bad.htm"));
    ASSERT_EQ(bad.size(), 1);
    EXPECT_EQ(bad[0], QStringView(u"<title>a\uFFFDb\uFFFD</title>"));

    QString big = reportText(QStringLiteral("\n"));
    big.replace(QStringLiteral("<td>1.3586</td>"),
                QStringLiteral("<td>") + QString(1 << 20, u'x') + QStringLiteral("</td>"));
    writeFile(path("big.htm"), encoded("windows-1251", big));
    qsizetype longest = 0;
    for (const QString &line : fileLines(path("big.htm")))
        longest = std::max(longest, line.size());
    EXPECT_GT(longest, 1 << 20);
    // The long line is a deal row like the others.
    EXPECT_EQ(loadReport(path("big.htm")).dealRows, readReportText(big).dealRows);
}

// Lines of a single-byte text cut at n: one per break (CR LF counts once), plus an
// unfinished last one.
qsizetype linesBefore(const QByteArray &b, qsizetype n)
{
    qsizetype lines = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (b[i] == '\r' || b[i] == '\n') {
            if (b[i] == '\r' && i + 1 < n && b[i + 1] == '\n')
                ++i;
            ++lines;
            start = i + 1;
        }
    }
    return lines + (start < n ? 1 : 0);
}

struct NoDealsCase {
    const char *file;
    QByteArray bytes;
    qsizetype lines;
};

QByteArray randomBytesWithNuls()
{
    std::mt19937 gen(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray b(64 * 1024, Qt::Uninitialized);
    for (char &c : b)
        c = char(byte(gen));
    // The first NUL within the first kilobyte, so the text is cut short there.
    b[700] = '\0';
    b[0] = 'B';
    return b;
}

// Files that load but hold no deal row: listed as tests, and combining them ends with the
// list-index error while the deals kept before stay.
TEST_F(HostileFiles, LoadableFilesWithoutDeals)
{
    const QByteArray binary = randomBytesWithNuls();
    const qsizetype firstNul = binary.indexOf('\0');
    ASSERT_LE(firstNul, 700);
    const NoDealsCase cases[] = {
        {"empty", QByteArray(), 0},
        {"empty.htm", QByteArray(), 0},
        {"binary.bin", binary, linesBefore(binary, firstNul)},
        {"utf8_mark.htm", QByteArray("\xEF\xBB\xBF"), 0},
        {"utf16le_mark.htm", QByteArray("\xFF\xFE"), 0},
        {"utf16be_mark.htm", QByteArray("\xFE\xFF"), 0},
        {"nul_first.htm", QByteArray("\0<td class=mspt>", 17), 0},
        {"breaks_only.htm", QByteArray("\r\r\n\n"), 3},
    };
    const SharedDeals kept = std::make_shared<const DealList>(DealList{DealTexts{}, DealTexts{}, DealTexts{}});
    for (const NoDealsCase &c : cases) {
        SCOPED_TRACE(c.file);
        const QString p = path(QString::fromLatin1(c.file));
        writeFile(p, c.bytes);
        TestSet tests;
        ASSERT_EQ(openError(tests, p), QStringLiteral("(loaded)"));
        ASSERT_EQ(tests.count(), 1);
        EXPECT_EQ(tests.fileName(0), QString::fromLatin1(c.file));
        EXPECT_EQ(linesOf(c.bytes).size(), c.lines);
        EXPECT_FALSE(textOf(c.bytes).contains(QChar(u'\0')));
        EXPECT_EQ(tests.report(0).dealRows, 0);

        const ResultOutput out = computeResult(tests, QStringLiteral("5"), QStringLiteral("1000,00"), kept);
        EXPECT_EQ(out.error, QStringLiteral("List index out of bounds (-1)"));
        EXPECT_EQ(out.table.size(), 0u);
        EXPECT_TRUE(out.points.empty());
        EXPECT_TRUE(labelWrites(out.summary).empty());
        EXPECT_EQ(out.closedDeals, kept);
    }
    // In a single-byte code page every byte before the NUL is one character.
    EXPECT_EQ(textOf(binary).size(), firstNul);
}

struct FailingCase {
    const char *name;
    // Prepares the file system and returns the path to load.
    std::function<QString(const QString &dir)> prepare;
    const char *reason;
};

// Files that cannot be opened: the error names the path and the reason, and the test set
// is exactly as before.
TEST_F(HostileFiles, UnopenableFilesLeaveTheTestSetAlone)
{
    const FailingCase cases[] = {
        {"a folder",
         [](const QString &dir) {
             QDir(dir).mkdir(QStringLiteral("folder.htm"));
             return dir + QStringLiteral("/folder.htm");
         },
         "Is a directory"},
        {"a dangling link",
         [](const QString &dir) {
             QFile::link(dir + QStringLiteral("/gone.htm"), dir + QStringLiteral("/link.htm"));
             return dir + QStringLiteral("/link.htm");
         },
         "No such file or directory"},
        {"a file removed between choosing and loading",
         [](const QString &dir) {
             const QString p = dir + QStringLiteral("/removed.htm");
             writeFile(p, encoded("windows-1251", reportText(QStringLiteral("\r\n"))));
             QFile::remove(p);
             return p;
         },
         "No such file or directory"},
        {"a file in a folder that is a file",
         [](const QString &dir) {
             writeFile(dir + QStringLiteral("/plain"), "x");
             return dir + QStringLiteral("/plain/report.htm");
         },
         "Not a directory"},
        {"a device", [](const QString &) { return QStringLiteral("/dev/zero"); }, "Not a regular file"},
    };
    for (const FailingCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestSet tests;
        writeFile(path("good.htm"), encoded("windows-1251", reportText(QStringLiteral("\r\n"))));
        addReport(tests, path("good.htm"));
        const QString target = c.prepare(m_dir.path());
        EXPECT_EQ(openError(tests, target), cannotOpen(target, c.reason));
        ASSERT_EQ(tests.count(), 1);
        EXPECT_EQ(tests.fileName(0), QStringLiteral("good.htm"));
        EXPECT_TRUE(tests.ticked(0));
        EXPECT_EQ(collectDealLines(tests), kDealLines);
    }
}

TEST_F(HostileFiles, FifoFailsAtOnce)
{
    const QString p = path(QStringLiteral("pipe.htm"));
    const QByteArray native = QFile::encodeName(p);
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    TestSet tests;
    auto attempt = std::async(std::launch::async, [&] { return openError(tests, p); });
    if (attempt.wait_for(10s) != std::future_status::ready) {
        // Give the blocked reader a writer, so the test ends instead of hanging.
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        ADD_FAILURE() << "loading a FIFO waits for a writer";
    }
    EXPECT_EQ(attempt.get(), cannotOpen(p, "Not a regular file"));
    EXPECT_EQ(tests.count(), 0);
}

} // namespace

namespace {

// A profit beyond the extended range is no number: the run stops at that deal with the
// conversion error instead of counting it as a zero profit.
TEST_F(HostileFiles, ProfitBeyondTheExtendedRangeStopsTheComputation)
{
    const QStringList lines{
        testreports::depositLine(QStringLiteral("1000.00")),
        testreports::openRow(QStringLiteral("2019.01.02 09:00"), QStringLiteral("buy"), QStringLiteral("1")),
        testreports::closeRow(QStringLiteral("2019.01.02 10:00"), QStringLiteral("t/p"), QStringLiteral("1"),
                              QStringLiteral("1e5000")),
    };
    writeFile(path(QStringLiteral("huge.htm")), encoded("windows-1251", lines.join(u'\n')));
    TestSet tests;
    addReport(tests, path(QStringLiteral("huge.htm")));
    const ResultOutput out = computeResult(tests, QStringLiteral("5"), QStringLiteral("1000,00"), nullptr);
    EXPECT_EQ(out.error, QStringLiteral("'1e5000' is not a valid floating point value"));
    EXPECT_EQ(out.table.size(), 1u);
    EXPECT_EQ(out.closedCount(), 0);
    EXPECT_TRUE(out.points.empty());
}

} // namespace

namespace {

// The fallback code page is a setting: one in which a byte is a character but ASCII bytes
// mean other letters (EBCDIC) still yields the deal rows the decoded text holds.
TEST_F(HostileFiles, OneByteCodePageThatIsNotAsciiBased)
{
    QStringEncoder ebcdic("IBM037");
    ASSERT_TRUE(ebcdic.isValid());
    QStringList lines{QStringLiteral("<html><body><table>")};
    lines << kRows << QStringLiteral("</table></body></html>");
    const QByteArray bytes = ebcdic.encode(lines.join(QStringLiteral("\r\n")));
    ASSERT_FALSE(bytes.contains("class=mspt"));
    writeFile(path(QStringLiteral("ebcdic.htm")), bytes);

    setFallbackCodePage("IBM037");
    TestSet tests;
    addReport(tests, path(QStringLiteral("ebcdic.htm")));
    const QStringList read = fileLines(path(QStringLiteral("ebcdic.htm")));
    EXPECT_EQ(read.size(), lines.size());
    EXPECT_EQ(read[0], lines[0]);
    EXPECT_EQ(collectDealLines(tests), kDealLines);
}

} // namespace
