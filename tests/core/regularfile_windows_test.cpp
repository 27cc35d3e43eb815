// Reading a report on Windows: what the POSIX file tests check with FIFOs, devices and
// permissions, here with Windows' own devices and share modes.

#include "base/errors.h"
#include "base/platform/platform.h"
#include "reports/reportreader.h"
#include "reports/textlines.h"
#include "reporttexts.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using namespace qv;

QString S(const char16_t *text)
{
    return QStringView(text).toString();
}

// A file's lines as the readers see them, after the read each way a report is read.
using Loader = std::function<QStringList(const QString &)>;

QStringList linesOfBytes(const QByteArray &bytes)
{
    return splitLines(ReportInput(QByteArrayView(bytes)).text());
}

const std::pair<const char *, Loader> kLoaders[] = {
    {"whole", [](const QString &p) { return linesOfBytes(readRegularFile(p)); }},
    {"into a kept buffer",
     [](const QString &p) {
         QByteArray buffer(3, 'x');
         const qsizetype n = readRegularFileInto(p, buffer);
         return linesOfBytes(buffer.first(n));
     }},
    {"report", [](const QString &p) {
         loadReport(p);
         return linesOfBytes(readRegularFile(p));
     }},
};

class WindowsReportFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    static QString messageOf(const Loader &load, const QString &p)
    {
        try {
            load(p);
        } catch (const FileOpenError &e) {
            return e.message();
        }
        return QStringLiteral("(loaded)");
    }

    static QString expected(const QString &p, const char *reason)
    {
        return S(u"Cannot open file \"") + p + S(u"\". ") + QString::fromUtf8(reason);
    }

    QTemporaryDir m_dir;
};

TEST_F(WindowsReportFile, RefusalsReadAsOnOtherPlatforms)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(S(u"отчёты.htm")));
    struct Case {
        const char *name;
        QString path;
        const char *reason;
    };
    const Case cases[] = {
        {"missing file with Cyrillic letters", path(S(u"нет такого.htm")), "No such file or directory"},
        {"missing folder", path("gone/report.htm"), "No such file or directory"},
        {"folder", path(S(u"отчёты.htm")), "Is a directory"},
        {"backslashes", QDir::toNativeSeparators(path(S(u"отчёты.htm"))), "Is a directory"},
        {"the NUL device", QStringLiteral("NUL"), "Not a regular file"},
        {"empty path", QString(), "No such file or directory"},
    };
    for (const auto &[loaderName, load] : kLoaders) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(loaderName) + ": " + c.name);
            EXPECT_EQ(messageOf(load, c.path), expected(c.path, c.reason));
        }
    }
}

TEST_F(WindowsReportFile, CyrillicNamesLoad)
{
    const QString p = write(S(u"Отчёт №1 — EURUSD.htm"), "\xEF\xBB\xBF<html>\r\n<body>");
    for (const auto &[loaderName, load] : kLoaders) {
        SCOPED_TRACE(loaderName);
        EXPECT_EQ(load(p), (QStringList{"<html>", "<body>"}));
        EXPECT_EQ(load(QDir::toNativeSeparators(p)), (QStringList{"<html>", "<body>"}));
    }
}

TEST_F(WindowsReportFile, FileBeingWrittenIsRefusedAndLoadsOnceClosed)
{
    const QString p = write(S(u"пишется.htm"), "<html>");
    QFile writer(p);
    ASSERT_TRUE(writer.open(QIODevice::Append));
    // A sharing violation, which has no POSIX name: the reason is Windows' own text.
    const QString prefix = expected(p, "");
    for (const auto &[loaderName, load] : kLoaders) {
        SCOPED_TRACE(loaderName);
        const QString message = messageOf(load, p);
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
        EXPECT_GT(message.size(), prefix.size() + 1) << message.toStdString();
    }
    writer.close();
    for (const auto &[loaderName, load] : kLoaders) {
        SCOPED_TRACE(loaderName);
        EXPECT_EQ(load(p), QStringList{"<html>"});
    }
}

TEST_F(WindowsReportFile, FileOthersReadLoads)
{
    const QString p = write("shared.htm", "<html>\n<body>");
    QFile reader(p);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    for (const auto &[loaderName, load] : kLoaders) {
        SCOPED_TRACE(loaderName);
        EXPECT_EQ(load(p), (QStringList{"<html>", "<body>"}));
    }
}

TEST(WindowsCodePage, FallbackIsTheSystemAnsiCodePage)
{
    EXPECT_EQ(fallbackCodePage(), systemFallbackCodePage());
    // Qt decodes its local 8-bit text in the ANSI code page on Windows: every byte of a report
    // without a mark must read the same way.
    QByteArray high;
    for (int b = 0x80; b < 0x100; ++b)
        high.append(char(b));
    EXPECT_EQ(decodeReport(high), QString::fromLocal8Bit(high));
    if (::GetACP() == 1251) {
        EXPECT_EQ(decodeReport("\xD2\xE5\xF1\xF2"), S(u"Тест"));
    }
}

// Code pages a Qt without ICU does not know are decoded by Windows: a report of a Japanese,
// Chinese or Western terminal reads whatever the system's own code page is.
TEST(WindowsCodePage, NamedCodePagesAreDecodedByTheSystem)
{
    const QByteArray saved = fallbackCodePage();
    struct Case {
        const char *codePage;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"windows-1251", QByteArray("\xD2\xE5\xF1\xF2"), S(u"Тест")},
        {"KOI8-R", QByteArray("\xF4\xC5\xD3\xD4"), S(u"Тест")},
        {"windows-1252", QByteArray("D\xE9p\xF4t \x80"), S(u"Dépôt €")},
        {"windows-1254", QByteArray("Ba\xFElang\xFD\xE7"), S(u"Başlangıç")},
        {"Shift_JIS",
         QByteArray("a\x82\xA0"
                    "b"),
         S(u"aあb")},
        {"GBK", QByteArray("\xC4\xE3\xBA\xC3"), S(u"你好")},
        // A name nobody knows keeps every byte, as Latin-1.
        {"no-such-code-page", QByteArray("\xD2z"), S(u"\u00D2z")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage);
        setFallbackCodePage(c.codePage);
        EXPECT_EQ(decodeReport(c.bytes), c.expected);
    }
    setFallbackCodePage(saved);
    EXPECT_FALSE(systemDecode("no-such-code-page", "x").has_value());
    EXPECT_EQ(systemDecode("cp1251", "\xC4\xE5\xED\xFC").value_or(QString()), S(u"День"));
}

} // namespace
