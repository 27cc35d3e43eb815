// Hostile files through the main window's three ways in: the command behind the file
// dialog, "Добавить тест" with the dialog's answer, and a drop. A load that fails shows the
// exact error and leaves every window as it was.

#include "dealtablemodel.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QString is, and not in the unnamed one below. Without it a failed comparison would print a
// QString as a list of its characters.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace qv;

// The count check catches a short write. A failed ASSERT leaves only this helper, so the test that
// called it still runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Everything a failed load could disturb, as text, so a difference shows where it is.
QString windowState(MainWindow &mainWindow, BalanceChartWindow &balanceWindow, FrequencyChartWindow &frequencyWindow)
{
    // One line per fact, in a fixed order, so that two states can be compared as one string and a
    // mismatch points to the line that differs.
    QStringList s;
    const TestSet &tests = mainWindow.testSet();
    s << QStringLiteral("tests %1").arg(tests.count());
    for (int k = 0; k < tests.count(); ++k)
        s << QStringLiteral("test %1 %2 rows %3 ticked %4")
                 .arg(k)
                 .arg(tests.fileName(k))
                 .arg(tests.report(k).dealRows)
                 .arg(tests.ticked(k));
    const auto *list = mainWindow.findChild<QListWidget *>(QStringLiteral("ListBox2"));
    for (int i = 0; i < list->count(); ++i)
        s << QStringLiteral("check %1 %2").arg(list->item(i)->text()).arg(int(list->item(i)->checkState()));
    // Read through the view's model, so the rows and cells are those the list shows.
    const auto *table = mainWindow.findChild<QTreeView *>(QStringLiteral("ListView1"))->model();
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->index(r, c).data().toString();
        s << QStringLiteral("row ") + cells.join(u'|');
    }
    for (QWidget *form : {static_cast<QWidget *>(&mainWindow), static_cast<QWidget *>(&balanceWindow)}) {
        for (const QPushButton *b : form->findChildren<QPushButton *>())
            s << QStringLiteral("button %1 %2").arg(b->objectName()).arg(b->isEnabled());
        // The colour is included because a label can keep its text and still change its look.
        for (const QLabel *l : form->findChildren<QLabel *>())
            s << QStringLiteral("label %1.%2 %3 %4")
                     .arg(form->objectName(), l->objectName(), l->text(),
                          l->palette().color(QPalette::WindowText).name());
    }
    for (const QLineEdit *e : mainWindow.findChildren<QLineEdit *>())
        s << QStringLiteral("edit %1 %2").arg(e->objectName(), e->text());
    for (Chart *chart : {balanceWindow.chart(), frequencyWindow.chart()}) {
        // The automatic flags record whether the axes are still zoomed; fillWindows zooms both
        // charts so that a reset would change them.
        s << QStringLiteral("chart %1 points %2 automatic %3 %4")
                 .arg(chart->parentWidget()->window()->objectName())
                 .arg(chart->pointCount())
                 .arg(chart->isAutomatic(Chart::Axis::Bottom))
                 .arg(chart->isAutomatic(Chart::Axis::Left));
        for (int i = 0; i < chart->pointCount(); ++i)
            s << QStringLiteral("point %1 %2").arg(chart->point(i).value).arg(chart->point(i).label);
    }
    s << QStringLiteral("visible balanceWindow %1 frequencyWindow %2")
             .arg(balanceWindow.isVisible())
             .arg(frequencyWindow.isVisible());
    return s.join(u'\n');
}

// Unblocks a reader waiting on a FIFO if loading it has not returned in time.
class FifoWatchdog {
public:
    // Starts the ten seconds at once, so the object has to be made before the load it guards.
    explicit FifoWatchdog(QByteArray path)
        : m_path(std::move(path)), m_thread([this] {
              std::unique_lock lock(m_mutex);
              // The predicate covers both a stop() that comes before the wait begins and a
              // spurious wake-up; the result is false only when the time ran out with the flag
              // still unset.
              if (!m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; })) {
                  m_fired = true;
                  // Opening the write end lets a reader blocked in its own open go on, and closing
                  // it gives that reader an end of file. O_NONBLOCK makes the open fail at once
                  // when nobody is reading, so the watchdog cannot hang itself. Without O_CREAT a
                  // missing path is not created.
                  const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close(fd);
              }
          })
    {
    }
    // A thread that is still joinable when destroyed ends the program, so the join must happen
    // even if a test returns early.
    ~FifoWatchdog() { stop(); }
    // True when the load had to be unblocked.
    bool stop()
    {
        {
            // Set under the mutex, so the change cannot fall between the waiter's test of the flag
            // and its sleep, where the notification would be lost.
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        // The test calls stop() and the destructor calls it again; the second call finds nothing
        // to join. After the join m_fired can be read without the lock.
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    bool m_fired = false;
    // Declared last because members are constructed in this order: the thread uses the path, the
    // mutex, the condition and the flags as soon as it starts.
    std::thread m_thread;
};

// Each failing case is run through all three, since they reach the loader from different events.
enum class Way { Command, Dialog, Drop };

const char *wayName(Way w)
{
    return w == Way::Command ? "addReportFile" : w == Way::Dialog ? "Добавить тест" : "drop";
}

// Adds to the window fixture a temporary folder for the hostile files and one call that loads a
// file by any of the three ways.
class HostileFilesUi : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The fixture combined and drawn, so every output holds something a failure could lose.
    void fillWindows()
    {
        addFixture("report_cp1251.htm");
        addFixture("report_utf8_bom.htm");
        // One test ticked and one not, so a load that reset the ticks would change the recorded
        // state whichever way it set them.
        child<QListWidget>(mainWindow(), "ListBox2")->item(1)->setCheckState(Qt::Unchecked);
        child<QRadioButton>(mainWindow(), "RzRadioButton2")->setChecked(true);
        click(mainWindow(), "Button5");
        click(mainWindow(), "Button3");
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        ASSERT_GT(balanceWindow().chart()->pointCount(), 0);
        ASSERT_GT(frequencyWindow().chart()->pointCount(), 0);
        // Zoomed, so a load that made the axes automatic again would show.
        balanceWindow().chart()->zoomPercent(105);
        frequencyWindow().chart()->zoomPercent(105);
    }

    // Adds the file at p the given way; `chosen` runs between choosing and loading.
    void add(Way way, const QString &p, const std::function<void()> &chosen = {})
    {
        switch (way) {
        case Way::Command:
            if (chosen)
                chosen();
            // The load may still be running when the call returns, so the errors and the state are
            // looked at only after the wait.
            mainWindow().addReportFile(p);
            waitForIdle();
            break;
        case Way::Dialog:
            // The callback runs while the dialog is being answered, after the click and before the
            // path is handed back, so a file removed there is gone before the load begins.
            MainWindow::setFileDialogHook([&](QFileDialog &) {
                if (chosen)
                    chosen();
                return QStringList{p};
            });
            click(mainWindow(), "Button2");
            // The first hook refers to this function's arguments, which end with the call, so the
            // fixture's usual answer is put back straight away.
            MainWindow::setFileDialogHook([this](QFileDialog &) { return chosenFiles(); });
            break;
        case Way::Drop: {
            if (chosen)
                chosen();
            // May live on the stack, since sendEvent delivers both events before it returns.
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(p)});
            // In a real drag the drop follows only if the window accepted the enter. sendEvent
            // would deliver the drop regardless, so acceptance is checked on its own.
            QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&mainWindow(), &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&mainWindow(), &drop);
            waitForIdle();
            break;
        }
        }
    }

    QString state() { return windowState(mainWindow(), balanceWindow(), frequencyWindow()); }

    QTemporaryDir dir;
};

// One way for a load to fail. prepare runs again for each way of adding, so it has to cope with
// what its earlier run left behind.
struct FailingCase {
    const char *name;
    // Makes the file system ready and returns the path to choose.
    std::function<QString(const QString &dir)> prepare;
    // Runs after the choice, before the load.
    std::function<void(const QString &path)> chosen;
    // The system's message without its closing full stop, which the test adds to the expected
    // text.
    const char *reason;
};

// Returns a path of at least 300 characters without creating it. Each step adds 47 characters: a
// base of 20 grows to 255 after five steps and to 302 after six. A folder name takes 85 bytes in
// UTF-8, within the usual limit of 255 for one name, so only the whole path is long.
QString longFolder(const QString &base)
{
    QString p = base;
    while (p.size() < 300)
        p += QStringLiteral("/папка_с_очень_длинным_именем_для_проверки_пути");
    return p;
}

TEST_F(HostileFilesUi, FailedLoadsShowTheExactErrorAndChangeNothing)
{
    fillWindows();
    const FailingCase cases[] = {
        {"a folder",
         [](const QString &d) {
             // Succeeds as well when the folder is already there from the previous way.
             QDir(d).mkpath(QStringLiteral("folder.htm"));
             return d + QStringLiteral("/folder.htm");
         },
         {},
         "Is a directory"},
        {"a dangling link",
         [](const QString &d) {
             // The target is never created, so the link exists but cannot be opened.
             QFile::link(d + QStringLiteral("/gone.htm"), d + QStringLiteral("/link.htm"));
             return d + QStringLiteral("/link.htm");
         },
         {},
         "No such file or directory"},
        {"a file removed between choosing and loading",
         [](const QString &d) {
             // Copied afresh for each way, because the callback below removes it before every
             // load.
             const QString p = d + QStringLiteral("/removed.htm");
             QFile::copy(QStringLiteral(QUORVANE_FIXTURES "/report_cp1251.htm"), p);
             return p;
         },
         [](const QString &p) { QFile::remove(p); }, "No such file or directory"},
        {"a FIFO",
         [](const QString &d) {
             // A plain open for reading would block here until a writer came. The load must refuse
             // the pipe by its type instead, and the watchdog tells if it waited.
             const QString p = d + QStringLiteral("/pipe.htm");
             ::mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         {},
         "Not a regular file"},
        {"a missing file on a path of more than 300 characters",
         [](const QString &d) { return longFolder(d) + QStringLiteral("/нет.htm"); },
         {},
         "No such file or directory"},
    };
    // Five cases by three ways give fifteen loads on the same windows, so any trace one of them
    // leaves would also show in the later comparisons.
    for (const FailingCase &c : cases) {
        for (Way way : {Way::Command, Way::Dialog, Way::Drop}) {
            SCOPED_TRACE(std::string(c.name) + " via " + wayName(way));
            const QString p = c.prepare(dir.path());
            // Taken after prepare and before the load, and again for each way, so a difference
            // belongs to this load alone.
            const QString before = state();
            // The expected list holds exactly one message, so those of the previous load must go
            // first.
            errors.clear();
            FifoWatchdog watchdog(QFile::encodeName(p));
            add(way, p, [&] {
                if (c.chosen)
                    c.chosen(p);
            });
            EXPECT_FALSE(watchdog.stop()) << "the load waited on the file";
            // Every reason ends in a letter, whose code exceeds that of ".": the box adds one.
            EXPECT_EQ(errors,
                      QStringList{QStringLiteral("Cannot open file \"") + p + QStringLiteral("\". ")
                                  + QString::fromLatin1(c.reason) + QStringLiteral(".")});
            EXPECT_EQ(state(), before);
        }
    }
    // The failed loads left no slot taken: the next report is test 3.
    addFixture("report_utf16le.htm");
    EXPECT_EQ(checkListCaptions().last(), QStringLiteral("Тест №3- report_utf16le.htm"));
}

TEST_F(HostileFilesUi, DropFromAPathLongerThan256CharactersLoads)
{
    const QString folder = longFolder(dir.path());
    // Here the long folder really exists, unlike in the failing case above, so the length alone
    // must not stop the load.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString p = folder + QStringLiteral("/отчёт.htm");
    ASSERT_GT(p.size(), 300);
    ASSERT_TRUE(QFile::copy(fixture("report_cp1251.htm"), p));
    add(Way::Drop, p);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The caption carries the file name without its folder, however long the path is.
    EXPECT_EQ(checkListCaptions(), QStringList{QStringLiteral("Тест №1- отчёт.htm")});
    EXPECT_EQ(mainWindow().testSet().report(0).dealRows, 7);
}

// Files that open are tests whatever they hold; combining only those without deal rows
// ends with the list-index error, whose ")" takes no full stop, and keeps the figures.
TEST_F(HostileFilesUi, LoadableFilesWithoutDealsAreListedAndEndTheResultWithTheListError)
{
    fillWindows();
    // Closed first, so that finding it hidden after the failed result proves that the result did
    // not open it.
    balanceWindow().close();
    // A fixed seed, and a generator whose sequence the standard defines, give the same bytes on
    // every run and platform.
    std::mt19937 gen(7);
    QByteArray binary(4096, Qt::Uninitialized);
    for (char &b : binary)
        b = char(gen() & 0xFF);
    // A fixed first byte keeps the random data from beginning with a byte-order mark, and the zero
    // byte further on makes sure that the content holds a NUL.
    binary[0] = 'b';
    binary[100] = '\0';
    writeFile(path(QStringLiteral("binary.bin")), binary);
    writeFile(path(QStringLiteral("empty.htm")), QByteArray());
    // A UTF-16 little-endian byte-order mark with no text after it: not an empty file, yet empty
    // once decoded.
    writeFile(path(QStringLiteral("mark.htm")), QByteArray("\xFF\xFE"));
    add(Way::Drop, path(QStringLiteral("binary.bin")));
    add(Way::Dialog, path(QStringLiteral("empty.htm")));
    add(Way::Command, path(QStringLiteral("mark.htm")));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(checkListCaptions(),
              (QStringList{QStringLiteral("Тест №1- report_cp1251.htm"), QStringLiteral("Тест №2- report_utf8_bom.htm"),
                           QStringLiteral("Тест №3- binary.bin"), QStringLiteral("Тест №4- empty.htm"),
                           QStringLiteral("Тест №5- mark.htm")}));
    // The indices count from 0, so 3 and 4 are the tests captioned №4 and №5.
    EXPECT_EQ(mainWindow().testSet().report(3).dealRows, 0);
    EXPECT_EQ(mainWindow().testSet().report(4).dealRows, 0);

    auto *list = child<QListWidget>(mainWindow(), "ListBox2");
    // fillWindows has already unticked the second report, so with the first one off both reports
    // that have deals are out of the combination.
    list->item(0)->setCheckState(Qt::Unchecked);
    QStringList labelsBefore;
    for (QWidget *form : {static_cast<QWidget *>(&mainWindow()), static_cast<QWidget *>(&balanceWindow())})
        for (const QLabel *l : form->findChildren<QLabel *>())
            labelsBefore << l->objectName() + u' ' + l->text() + u' ' + l->palette().color(QPalette::WindowText).name();
    // Plain auto makes a value of its own even if the window returns a reference, so the later
    // comparison is not of an object with itself.
    const auto keptBefore = mainWindow().closedDeals();

    click(mainWindow(), "Button3");
    EXPECT_EQ(errors, QStringList{QStringLiteral("List index out of bounds (-1)")});
    EXPECT_FALSE(balanceWindow().isVisible());
    // Gathered exactly as before the click, in the same order, so the two lists can be compared
    // whole.
    QStringList labelsAfter;
    for (QWidget *form : {static_cast<QWidget *>(&mainWindow()), static_cast<QWidget *>(&balanceWindow())})
        for (const QLabel *l : form->findChildren<QLabel *>())
            labelsAfter << l->objectName() + u' ' + l->text() + u' ' + l->palette().color(QPalette::WindowText).name();
    EXPECT_EQ(labelsAfter, labelsBefore);
    // The outputs the computation clears first stay empty.
    EXPECT_EQ(mainWindow().dealTableModel()->rowCount(), 0);
    EXPECT_EQ(balanceWindow().chart()->pointCount(), 0);
    EXPECT_EQ(mainWindow().closedDeals(), keptBefore);
}

} // namespace
