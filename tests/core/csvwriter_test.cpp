/*
 * Checks how tables become CSV, from single fields up to whole files on disk. Tables are built in
 * memory, written to a buffer or a file, and then either compared byte for byte or read back with
 * readCsv and compared field by field. The saving tests run on real files in a temporary folder
 * and list it afterwards, so a leftover is noticed. Two helpers provoke failures: one lowers the
 * process's file size limit, the other asks for cancellation from inside the progress report.
 */
#include "base/workcontrol.h"
#include "csvreader.h"
#include "output/csvwriter.h"
#include "output/dealcsv.h"
#include "replay/resultcomputation.h"
#include "reportbuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace qv;
using testcsv::readCsv;

namespace {

// Builds a table that hands out its rows through a callback, one index at a time. Leaving out
// numeric gives an empty list of column flags.
CsvTable tableOf(QStringList header, std::vector<QStringList> rows, std::vector<bool> numeric = {})
{
    CsvTable t;
    t.header = std::move(header);
    t.numeric = std::move(numeric);
    // The count is taken before the rows move into the lambda below; after the move their size
    // could no longer be relied on.
    t.rowCount = qsizetype(rows.size());
    // The lambda owns the rows, so the table stays usable after this function returns. The index
    // is not checked: r must lie in 0 to rowCount - 1.
    t.row = [rows = std::move(rows)](qsizetype r) { return rows[std::size_t(r)]; };
    return t;
}

// Returns the bytes with the mark still in front, so callers cut three bytes before reading them
// back. A failed write is reported but does not stop the test.
QByteArray written(const CsvTable &table, CsvDialect dialect)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeCsv(buffer, table, dialect));
    return buffer.data();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kBom("\xEF\xBB\xBF");

// Files beyond `bytes` fail to grow while this lives, as on a full disk.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not for one file, so keep the object's life as short
    // as the writes under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails
        // with EFBIG instead and the writer can report it.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_old;
        // Only the soft limit drops. The hard one stays as it was, so the destructor may raise the
        // soft limit again without privileges.
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler; the other way round, a write in between could
        // still raise the signal with its old effect.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

TEST(CsvWriter, TextsWithSeparatorsQuotesLineBreaksAndCyrillicReadBackExactly)
{
    const QStringList header{"Дата", "№ Советника", "Примечание"};
    const std::vector<QStringList> rows{
        {"2019.01.02 10:00", "Тест № 1", "a;b,c"},
        {"2019.01.03", "Тест № 2", "он сказал \"стоп\""},
        {"2019.01.04", "две\r\nстроки", "line\nbreak"},
        {"", " ", "ёЁ—€"},
    };
    // The field "a;b,c" holds both separators, so it needs quotes whichever dialect is used.
    for (const CsvDialect dialect : {CsvDialect::SemicolonDecimalComma, CsvDialect::CommaDecimalPoint}) {
        const QByteArray bytes = written(tableOf(header, rows), dialect);
        ASSERT_TRUE(bytes.startsWith(kBom)) << "a spreadsheet needs the mark to read UTF-8";
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const QChar sep = dialect == CsvDialect::SemicolonDecimalComma ? u';' : u',';
        const std::vector<QStringList> back = readCsv(bytes.mid(kBom.size()), sep);
        // One row more than was put in: the header comes first, which is why the rows below are
        // compared at r + 1.
        ASSERT_EQ(back.size(), rows.size() + 1);
        EXPECT_EQ(back[0], header);
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(back[r + 1], rows[r]) << "row " << r;
    }
}

TEST(CsvWriter, NumbersTakeTheDialectsDecimalSeparatorTextsKeepTheirs)
{
    // The flag says whether the column counts as numeric; the last two texts are the field
    // expected in each dialect. Conversion goes both ways: "0,10" becomes "0.10" for the comma
    // dialect. The plain text "1,5" keeps its comma there and is quoted instead, because the comma
    // separates fields.
    struct Case {
        const char *text;
        bool numeric;
        const char *semicolon; // field as written
        const char *comma;
    } cases[] = {
        {"-105.50", true, "-105,50", "-105.50"},
        {"0,10", true, "0,10", "0.10"},
        {"1,23457E6", true, "1,23457E6", "1.23457E6"},
        {"80$", true, "80$", "80$"},
        {"12", true, "12", "12"},
        {" ", true, " ", " "},
        {"1.5", false, "1.5", "1.5"},
        {"1,5", false, "1,5", "\"1,5\""},
        {"2019.01.02", true, "2019.01.02", "2019.01.02"}, // a date is no number
        {"a\"b", false, "\"a\"\"b\"", "\"a\"\"b\""},
        {"x;y", false, "\"x;y\"", "x;y"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(csvField(text, c.numeric, CsvDialect::SemicolonDecimalComma), QString::fromUtf8(c.semicolon))
            << c.text;
        EXPECT_EQ(csvField(text, c.numeric, CsvDialect::CommaDecimalPoint), QString::fromUtf8(c.comma)) << c.text;
    }
}

TEST(CsvWriter, TheHeaderIsNeverTurnedIntoANumber)
{
    // Both columns are marked numeric, so the same "1.5" stays in the header but becomes "1,5" in
    // the row below it.
    const QByteArray bytes = written(tableOf({"1.5", "x"}, {{"1.5", "2.5"}}, {true, true}),
                                     CsvDialect::SemicolonDecimalComma);
    EXPECT_EQ(bytes, kBom + "1.5;x\r\n1,5;2,5\r\n");
}

TEST(CsvWriter, DialectNames)
{
    EXPECT_EQ(csvDialectNamed(u"semicolon"), CsvDialect::SemicolonDecimalComma);
    EXPECT_EQ(csvDialectNamed(u"comma"), CsvDialect::CommaDecimalPoint);
    // An unknown name gives an empty result rather than a default dialect, and the match is
    // case-sensitive, as "Comma" shows.
    EXPECT_FALSE(csvDialectNamed(u"tab"));
    EXPECT_FALSE(csvDialectNamed(u"Comma"));
}

TEST(CsvWriter, DealTableShowsItsColumnsAndTextsWithNumbersInTheDialect)
{
    using namespace testreports;
    TestSet tests;
    tests.add(report("1000.00",
                     {openRow("2019.01.02 10:00", "buy", "7", "0.10"),
                      closeRow("2019.01.02 11:00", "close", "7", "-12.50", "0.10")}),
              "a.htm");
    const ResultOutput out = computeResult(tests, "5", "1000,00", nullptr);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.table.size(), 2u);
    const CsvTable csv = dealCsvTable(out.table);

    const std::vector<QStringList> semicolon = readCsv(written(csv, CsvDialect::SemicolonDecimalComma).mid(3), u';');
    ASSERT_EQ(semicolon.size(), 3u);
    EXPECT_EQ(semicolon[0], (QStringList{"Дата", "№ Ордера", "№ Советника", "Объем", "Тип", "Прибыль"}));
    // The opening deal shows a single blank as its profit, not a zero.
    EXPECT_EQ(semicolon[1], (QStringList{"2019.01.02 10:00", "7", "Тест № 1", "0,10", "buy", " "}));
    EXPECT_EQ(semicolon[2], (QStringList{"2019.01.02 11:00", "7", "Тест № 1", "0,10", "close", "-12,50"}));

    const std::vector<QStringList> comma = readCsv(written(csv, CsvDialect::CommaDecimalPoint).mid(3), u',');
    ASSERT_EQ(comma.size(), 3u);
    EXPECT_EQ(comma[2], (QStringList{"2019.01.02 11:00", "7", "Тест № 1", "0.10", "close", "-12.50"}));
}

TEST(CsvWriter, SaveWritesTheFileAndReplacesAnOldOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("таблица.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the new ones, so a leftover tail would show");
    old.close();

    const CsvTable table = tableOf({"a", "b"}, {{"1", "Тест"}});
    EXPECT_EQ(saveCsv(path, table, CsvDialect::CommaDecimalPoint), std::nullopt);
    EXPECT_EQ(contents(path), kBom + "a,b\r\n1,Тест\r\n");
    // Hidden files are listed too, so a temporary file under a dotted name would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"таблица.csv"});
}

TEST(CsvWriter, FailedWriteLeavesNoFileAndKeepsAnOldOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One such row takes about 41 bytes in UTF-8, so the table comes to some 800 KB.
    std::vector<QStringList> rows(20000, QStringList{"2019.01.02 10:00", "Тест № 1", "-105.50"});
    const CsvTable big = tableOf({"Дата", "№ Советника", "Прибыль"}, std::move(rows), {false, false, true});

    // The folder does not exist: nothing can be created.
    const std::optional<QString> noFolder = saveCsv(dir.filePath("missing/t.csv"), big,
                                                    CsvDialect::SemicolonDecimalComma);
    ASSERT_TRUE(noFolder);
    EXPECT_FALSE(noFolder->isEmpty());

    const QString fresh = dir.filePath("fresh.csv");
    const QString kept = dir.filePath("kept.csv");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Under the 16 KiB a file buffers and far beyond it, so neither way of writing hides it.
    std::vector<QStringList> few(100, QStringList{"2019.01.02 10:00", "Тест № 1", "-105.50"});
    // 100 rows make about 4 KB: small enough to sit in the buffer until the end, yet above the 1
    // KiB limit set below. The error then shows only when the buffer is flushed.
    const CsvTable small = tableOf({"Дата", "№ Советника", "Прибыль"}, std::move(few), {false, false, true});
    const QString smallPath = dir.filePath("small.csv");
    {
        // The disk "fills up" after 1 KiB.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        const std::optional<QString> freshReason = saveCsv(fresh, big, CsvDialect::SemicolonDecimalComma);
        const std::optional<QString> keptReason = saveCsv(kept, big, CsvDialect::CommaDecimalPoint);
        const std::optional<QString> smallReason = saveCsv(smallPath, small, CsvDialect::CommaDecimalPoint);
        // A failing assertion leaves the function here, and the destructor of limit still restores
        // the process.
        ASSERT_TRUE(freshReason);
        ASSERT_TRUE(keptReason);
        ASSERT_TRUE(smallReason);
        // The system's own words.
        EXPECT_EQ(*freshReason, qt_error_string(EFBIG));
        EXPECT_EQ(*smallReason, qt_error_string(EFBIG));
    }
    EXPECT_FALSE(QFile::exists(smallPath));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(contents(kept), "old");
    // No temporary file is left behind either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.csv"});
}

namespace {

// Records the rows told; asks to stop once they pass a count.
struct RowWatch : WorkControl {
    explicit RowWatch(std::int64_t stopAfter) : stopAfter(stopAfter) {}
    bool cancelRequested() const override { return stop; }
    void phase(WorkPhase, std::int64_t) override {}
    void progress(std::int64_t done) override
    {
        seen.push_back(done);
        // The comparison is strict: a report equal to stopAfter does not stop the work yet.
        stop = done > stopAfter;
    }
    std::int64_t stopAfter;
    bool stop = false;
    std::vector<std::int64_t> seen;
};

} // namespace

TEST(CsvWriter, CancelledWriteLeavesNothingAndProgressReachesEveryRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QStringList> rows(10000, QStringList{"2019.01.02 10:00", "-1.50"});
    const CsvTable table = tableOf({"Дата", "Прибыль"}, std::move(rows), {false, true});

    const QString kept = dir.filePath("kept.csv");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        RowWatch watch(5000);
        // saveCsv takes no control argument; it reaches the watch through this scope.
        const WorkScope scope(&watch);
        EXPECT_THROW(saveCsv(kept, table, CsvDialect::SemicolonDecimalComma), WorkCancelled);
        // Reports come every 4096 rows. 4096 is not above 5000, so the work goes on; 8192 is, and
        // the write ends before row 10000.
        EXPECT_EQ(watch.seen, (std::vector<std::int64_t>{0, 4096, 8192}));
    }
    EXPECT_EQ(contents(kept), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.csv"});

    // No count can exceed this maximum, so this watch never asks to stop.
    RowWatch watch(std::numeric_limits<std::int64_t>::max());
    const WorkScope scope(&watch);
    EXPECT_EQ(saveCsv(kept, table, CsvDialect::SemicolonDecimalComma), std::nullopt);
    ASSERT_FALSE(watch.seen.empty());
    // 10000 is not a multiple of 4096, so the last report has to be made separately at the end.
    EXPECT_EQ(watch.seen.back(), 10000);
    EXPECT_EQ(readCsv(contents(kept).mid(3), u';').size(), 10001u);
}
