// "Сохранить таблицу…" on the deal table and "Сохранить изображение…" on the two charts.
#include "../core/csvreader.h"
#include "chartexport.h"
#include "dealtablemodel.h"
#include "jobrunner.h"
#include "tableexport.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#if !defined(Q_OS_WIN)
#include <sys/resource.h>
#endif

using namespace qv;

namespace {

// Looks only at the actions attached to the widget itself, not at those of its children. A missing
// one is recorded with ADD_FAILURE, because the ASSERT macros cannot be used in a function that
// returns a value, and the caller gets null.
QAction *action(QWidget *widget, const char *name)
{
    for (QAction *a : widget->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    ADD_FAILURE() << "no action " << name;
    return nullptr;
}

// A file that cannot be opened reads the same as an empty one, so callers check the bytes for a
// header or known text.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The page size a PDF declares, in points.
QSizeF pdfPageSize(const QByteArray &pdf)
{
    // Latin-1 turns each byte into one character, so binary streams in the PDF cannot upset the
    // search. The first box that starts at 0 0 counts. Without a match the size is the invalid -1
    // x -1, which fails the comparison with the picture's size.
    const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Gives each test its own temporary folder, removed with the fixture, and drives the save dialogs
// through hooks that answer in place of a user.
class ExportTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        // A fatal failure here makes googletest skip the test body but still run TearDown.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The hooks are set outside the fixture and hold lambdas that refer to locals of the test
        // body. Those locals are gone by now, so the hooks are cleared before anything else can
        // call them.
        setTableSaveHook(nullptr);
        setImageSaveHook(nullptr);
        WindowsTest::TearDown();
    }
    // Hidden files are listed too, so a leftover temporary file with a dotted name is noticed.
    // Subfolders are not.
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ExportTest, DealTableMenuSavesTheRowsAsShownInTheChosenKind)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty());
    auto *table = child<QTreeView>(mainWindow(), "ListView1");
    EXPECT_EQ(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction *save = action(table, "saveTableAction");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "Сохранить таблицу…");

    // The last profit is spelled out for each dialect, so the number format is checked against
    // fixed text and not only against the model.
    struct Case {
        CsvDialect dialect;
        QChar separator;
        const char *lastProfit;
    } cases[] = {{CsvDialect::SemicolonDecimalComma, u';', "-105,50"},
                 {CsvDialect::CommaDecimalPoint, u',', "-105.50"}};
    for (const Case &c : cases) {
        // Each file name contains the separator of its own dialect. The names differ, so both
        // files are still there for the count at the end.
        const QString path = dir.filePath(c.separator == u';' ? "сделки;1.csv" : "сделки,2.csv");
        // Called with the prepared dialog, and its return value is taken as the user's choice. It
        // refers to the loop's locals, so each round sets a new hook before triggering the action.
        setTableSaveHook([&](QFileDialog &dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            // With this option off, the dialog asks before replacing an existing file.
            EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(dialog.nameFilters(), csvDialectFilters());
            EXPECT_EQ(dialog.nameFilters().size(), 2);
            return TableSaveChoice{path, c.dialect};
        });
        save->trigger();
        // Written in the background, as a command of the window.
        EXPECT_TRUE(mainWindow().isBusy());
        // The file is complete only when the command has ended, so nothing may be read from it
        // earlier.
        mainWindow().waitForCommand();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        const QByteArray bytes = contents(path);
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the UTF-8 mark, which would otherwise stick to the first
        // caption and break the header comparison.
        const std::vector<QStringList> rows = testcsv::readCsv(bytes.mid(3), c.separator);
        DealTableModel *model = mainWindow().dealTableModel();
        // One more than the model has, for the header line. Model row r is therefore file row r +
        // 1 below.
        ASSERT_EQ(rows.size(), std::size_t(model->rowCount() + 1));
        EXPECT_EQ(rows[0], DealTableModel::columnCaptions());
        for (int r = 0; r < model->rowCount(); ++r)
            for (int col = 0; col < 6; ++col) {
                // The model shows numbers with a point. In columns 3 and 5 the semicolon dialect
                // needs a comma, so "-105.50" is expected as "-105,50"; for the comma dialect the
                // replacement changes nothing. The other four columns must match exactly as shown.
                QString shown = model->index(r, col).data().toString();
                if (col == 3 || col == 5)
                    shown.replace(u'.', c.separator == u';' ? u',' : u'.');
                EXPECT_EQ(rows[std::size_t(r + 1)][col], shown) << r << "," << col;
            }
        EXPECT_EQ(rows.back()[5], QString::fromLatin1(c.lastProfit));
    }

    // Cancelling writes nothing.
    setTableSaveHook([](QFileDialog &) { return std::nullopt; });
    save->trigger();
    EXPECT_FALSE(mainWindow().isBusy());
    EXPECT_EQ(filesInDir().size(), 2);
}

TEST_F(ExportTest, TableSaveThatFailsSaysWhyAndLeavesNothing)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    // The folder is never created, so the file cannot be opened for writing.
    const QString path = dir.filePath("missing-folder/deals.csv");
    setTableSaveHook([&](QFileDialog &) { return TableSaveChoice{path, CsvDialect::SemicolonDecimalComma}; });
    action(child<QTreeView>(mainWindow(), "ListView1"), "saveTableAction")->trigger();
    mainWindow().waitForCommand();
    ASSERT_EQ(errors.size(), 1);
    // The path as the system writes it (backslashes on Windows).
    const QString shown = QDir::toNativeSeparators(path);
    EXPECT_TRUE(errors[0].startsWith("Не удалось сохранить файл \"" + shown + "\": ")) << errors[0].toStdString();
    // The right side is the message with nothing between the colon and the full stop. Being longer
    // than that means a reason was filled in.
    EXPECT_GT(errors[0].size(), ("Не удалось сохранить файл \"" + shown + "\": .").size());
    EXPECT_FALSE(QFile::exists(path));
    // The table is still shown.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 6);
}

TEST_F(ExportTest, ChartsSaveAReadablePngAndPdfAtTheWindowsSize)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    click(mainWindow(), "Button5");
    ASSERT_TRUE(errors.isEmpty());
    QWidget *windowsWithCharts[] = {&balanceWindow(), &frequencyWindow()};
    int n = 0;
    for (QWidget *window : windowsWithCharts) {
        auto *chart = window->findChild<Chart *>("Chart1");
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction *save = action(chart, "saveImageAction");
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->text(), "Сохранить изображение…");
        EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
        const QSize size = chartExportSize(chart);
        // expandedTo takes the larger value of each dimension separately: a 600 x 400 window with
        // a 650 x 380 chart would give 650 x 400.
        EXPECT_EQ(size, window->size().expandedTo(chart->size()));

        for (const ImageKind kind : {ImageKind::Png, ImageKind::Pdf}) {
            // The counter runs on across both windows, giving chart0.png, chart1.pdf, chart2.png
            // and chart3.pdf, so no save meets an existing file.
            const QString path = dir.filePath(
                QStringLiteral("chart%1.%2").arg(n++).arg(kind == ImageKind::Png ? "png" : "pdf"));
            setImageSaveHook([&](QFileDialog &dialog) {
                EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
                EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
                EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
                EXPECT_EQ(dialog.nameFilters().size(), 2);
                return ImageSaveChoice{path, kind};
            });
            save->trigger();
            // Pictures are written by the chart's own jobs, so this waits on those and not on the
            // main window's command.
            chartJobs(chart).waitForJob();
            ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            const QByteArray bytes = contents(path);
            if (kind == ImageKind::Png) {
                QImage image;
                ASSERT_TRUE(image.loadFromData(bytes, "PNG"));
                EXPECT_EQ(image.size(), size);
                // Something is drawn: not one colour all over.
                const QRgb corner = image.pixel(0, 0);
                // Compares every seventh pixel in both directions with the top left corner and
                // stops at the first that differs.
                bool varied = false;
                for (int y = 0; y < image.height() && !varied; y += 7)
                    for (int x = 0; x < image.width() && !varied; x += 7)
                        varied = image.pixel(x, y) != corner;
                EXPECT_TRUE(varied);
            } else {
                ASSERT_TRUE(bytes.startsWith("%PDF-"));
                // The end marker shows that the PDF was written to its end; trimming allows for a
                // final line break.
                EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
                const QSizeF page = pdfPageSize(bytes);
                // One pixel of the window becomes one point of the page, give or take rounding.
                EXPECT_NEAR(page.width(), size.width(), 1.0);
                EXPECT_NEAR(page.height(), size.height(), 1.0);
            }
        }
    }
}

// A file size limit stands in for a full disk; Windows has none to set.
#if !defined(Q_OS_WIN)
TEST_F(ExportTest, ChartSaveThatFailsLeavesNoFileAndKeepsAnOldOne)
{
    addFixture("report_cp1251.htm");
    click(mainWindow(), "Button3");
    Chart *chart = balanceWindow().chart();
    const QString kept = dir.filePath("kept.png");
    // Written and closed before the limit is set, so the old content itself is not affected by it.
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default this signal ends the process. When it is ignored, a write beyond the limit fails
    // with EFBIG instead, which the save can report.
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the current values so that only the soft limit drops. The hard limit stays,
    // which lets the process raise the soft one again afterwards.
    rlimit limited = before;
    limited.rlim_cur = 2048; // the disk "fills up" early in the picture
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Called directly, without menu or dialog. The result is empty on success and holds the reason
    // on failure. Both results are kept and checked only after the limit is lifted, since an
    // ASSERT returning early would leave it on for the whole process.
    const std::optional<QString> png = saveChartImage(chart, kept, ImageKind::Png, QSize(800, 600));
    const std::optional<QString> pdf = saveChartImage(chart, dir.filePath("fresh.pdf"), ImageKind::Pdf,
                                                      QSize(800, 600));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(png);
    ASSERT_TRUE(pdf);
    // The system's own words, not a generic failure.
    EXPECT_EQ(*png, qt_error_string(EFBIG));
    EXPECT_EQ(*pdf, qt_error_string(EFBIG));
    EXPECT_EQ(contents(kept), "old");
    // Neither the unfinished PDF nor a temporary file from either save may remain.
    EXPECT_EQ(filesInDir(), QStringList{"kept.png"});

    // Through the menu the reason reaches the error box.
    const QString unwritable = dir.filePath("no-folder/chart.png");
    // The size limit is lifted by now, so this save fails because of the missing folder.
    setImageSaveHook([&](QFileDialog &) { return ImageSaveChoice{unwritable, ImageKind::Png}; });
    action(chart, "saveImageAction")->trigger();
    chartJobs(chart).waitForJob();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удалось сохранить файл \"" + unwritable + "\": ")) << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
}
#endif

TEST_F(ExportTest, CtrlSInAChartWindowOpensTheSaveDialog)
{
    int asked = 0;
    // Counts the dialogs and cancels each one, so no file is written.
    setImageSaveHook([&](QFileDialog &) {
        ++asked;
        return std::nullopt;
    });
    QWidget *windowsWithCharts[] = {&balanceWindow(), &frequencyWindow()};
    for (QWidget *window : windowsWithCharts) {
        const int before = asked;
        window->show();
        window->activateWindow();
        // Shortcuts work only in the active window. The key is then sent to the window, not to the
        // chart, so the shortcut must work wherever the focus is.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(asked, before + 1) << window->objectName().toStdString();
    }
    // Ctrl+S in the main window saves no picture.
    mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow()));
    QTest::keyClick(&mainWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(filesInDir().size(), 0);
}

TEST_F(ExportTest, CancelledTableSaveLeavesNothingAndShowsNoError)
{
    // Rows that wait half-way for the cancel, so it lands while the file is half written.
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<qsizetype> reached{0};
    CsvTable held;
    held.header = {"Дата", "Прибыль"};
    held.numeric = {false, true};
    held.rowCount = 20000;
    held.row = [&](qsizetype r) {
        reached = r;
        if (r == 10000) {
            // The flag is checked under the mutex, so a release that comes before the wait is not
            // missed.
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return cancelled; });
        }
        return QStringList{"2019.01.02 10:00", "-1.50"};
    };
    // However the test ends, the held worker is let go and joined before what it reads goes.
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        cv.notify_all();
        mainWindow().jobs().waitForThreads();
    };
    // The pointer owns nothing; it exists so that its deleter calls release on each way out,
    // including a failed ASSERT. Declared after the mutex, the condition variable and the table,
    // it is destroyed before them. A second release does no harm.
    const std::unique_ptr<void, std::function<void(void *)>> releaseAtEnd(&held, [&](void *) { release(); });
    const QString path = dir.filePath("held.csv");
    setTableSaveHook([&](QFileDialog &) { return TableSaveChoice{path, CsvDialect::SemicolonDecimalComma}; });
    ASSERT_TRUE(saveTableAs(&mainWindow(), mainWindow().jobs(), held));
    ASSERT_TRUE(mainWindow().isBusy());
    // The commands wait while the table is written.
    EXPECT_FALSE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    // Once this holds, the worker stands still at row 10000 of 20000, so the cancel cannot come
    // too late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached == 10000; }, 60000));
    // The strip says what runs and how far it got; its "Отмена" ends the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>(mainWindow(), "ProgressStrip")->isVisible(); }, 60000));
    EXPECT_EQ(child<QLabel>(mainWindow(), "ProgressCaption")->text(), "Сохранение");
    QTest::mouseClick(child<QPushButton>(mainWindow(), "CancelButton"), Qt::LeftButton);
    // The window is free at once, although the worker is still held and is let go only by the
    // release below.
    EXPECT_FALSE(mainWindow().isBusy());
    EXPECT_TRUE(child<QPushButton>(mainWindow(), "Button2")->isEnabled());
    release();
    // Rows run from 0 to 19999. A save that ignored the cancel would have reached 19999 by the
    // time its thread was joined.
    EXPECT_LT(reached.load(), held.rowCount - 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(filesInDir().isEmpty()) << filesInDir().join(' ').toStdString();
}

TEST_F(ExportTest, SavesRememberOneFolderAndOpeningAnotherEachAtASizeThatShowsTheColumns)
{
    // Reports added from the command line: the open dialog starts in their folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath("reports") && QDir(dir.path()).mkpath("saved"));
    const QString report = dir.filePath("reports/r.htm");
    ASSERT_TRUE(QFile::copy(fixture("report_cp1251.htm"), report));
    mainWindow().addReportFiles({report});
    waitForIdle();
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The canonical path resolves symbolic links, so a temporary folder reached through a link
    // still compares equal.
    const auto folderOf = [](const QFileDialog &dialog) {
        return QFileInfo(dialog.directory().absolutePath()).canonicalFilePath();
    };
    const QString reports = QFileInfo(dir.filePath("reports")).canonicalFilePath();
    const QString saved = QFileInfo(dir.filePath("saved")).canonicalFilePath();

    std::vector<QString> opened;
    // Records where each open dialog starts and returns no files, as a cancelled dialog would.
    MainWindow::setFileDialogHook([&](QFileDialog &dialog) {
        opened.push_back(folderOf(dialog));
        EXPECT_GE(dialog.width(), 800);
        // The size and date columns wide enough for "53.82 KiB" and a whole date-time.
        auto *files = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        EXPECT_NE(files, nullptr);
        // An ASSERT cannot leave a lambda that returns a value, so the null case is stepped over
        // by hand.
        if (files) {
            const QFontMetrics metrics(files->font());
            EXPECT_GE(files->header()->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("53.82 KiB")));
            EXPECT_GE(files->header()->sectionSize(3),
                      metrics.horizontalAdvance(QStringLiteral("16 Dec 2026 09:24:59")));
        }
        return QStringList{};
    });
    click(mainWindow(), "Button2");

    // A table saved into one folder: the picture's dialog starts there too, the open one does not.
    setTableSaveHook([&](QFileDialog &dialog) {
        EXPECT_GE(dialog.width(), 800);
        return TableSaveChoice{dir.filePath("saved/deals.csv"), CsvDialect::SemicolonDecimalComma};
    });
    action(child<QTreeView>(mainWindow(), "ListView1"), "saveTableAction")->trigger();
    mainWindow().waitForCommand();
    QString pictureStartedIn;
    setImageSaveHook([&](QFileDialog &dialog) {
        pictureStartedIn = folderOf(dialog);
        return std::nullopt;
    });
    action(balanceWindow().findChild<Chart *>("Chart1"), "saveImageAction")->trigger();
    // Opened again after the table went into the other folder; it must still start in the reports'
    // folder.
    click(mainWindow(), "Button2");

    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], reports);
    EXPECT_EQ(opened[1], reports);
    EXPECT_EQ(pictureStartedIn, saved);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ExportTest, SavedPicturesCarryATitleLineWithTheTestsLimitDepositAndPeriod)
{
    addFixture("report_cp1251.htm");
    addFixture("report_utf8_bom.htm");
    // The tick and the order limit are set before the run, because the title has to describe the
    // run that filled the charts.
    child<QListWidget>(mainWindow(), "ListBox2")->item(0)->setCheckState(Qt::Unchecked);
    child<QLineEdit>(mainWindow(), "Edit1")->setText("3");
    click(mainWindow(), "Button3");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    auto *chart = balanceWindow().findChild<Chart *>("Chart1");
    const DealTableModel *model = mainWindow().dealTableModel();
    // The first and last rows are read below for the period. Their first ten characters are the
    // date, as in "2019.01.02" from "2019.01.02 10:00".
    ASSERT_GT(model->rowCount(), 0);
    const QString title = chart->property("pictureTitle").toString();
    EXPECT_EQ(title,
              QStringLiteral("Тесты: 2 · ограничение ордеров: 3 · виртуальный депозит: 1000,00 · %1 – %2")
                  .arg(model->index(0, 0).data().toString().left(10),
                       model->index(model->rowCount() - 1, 0).data().toString().left(10)));

    // The picture keeps its size; only its top differs from one saved without the line.
    const QString with = dir.filePath("with.png");
    const QString without = dir.filePath("without.png");
    const QSize size = chartExportSize(chart);
    ASSERT_EQ(saveChartImage(chart, with, ImageKind::Png, size), std::nullopt);
    // The same chart is saved twice at the same size with just the title removed in between, so
    // the title accounts for the difference.
    setPictureTitle(chart, QString());
    ASSERT_EQ(saveChartImage(chart, without, ImageKind::Png, size), std::nullopt);
    const QImage a(with), b(without);
    ASSERT_EQ(a.size(), size);
    ASSERT_EQ(b.size(), size);
    // The strip that holds the title: one line of the chart's font plus 8 pixels, so a font 15
    // pixels high gives 23 rows.
    const int band = QFontMetrics(chart->font()).height() + 8;
    int dark = 0;
    // Each comparison adds 0 or 1, which counts the pixels darker than mid-grey. More than 20 of
    // them means text was really drawn there, not just a blank strip.
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < size.width(); ++x)
            dark += qGray(a.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);
    EXPECT_NE(a.copy(0, 0, size.width(), band), b.copy(0, 0, size.width(), band));
}
