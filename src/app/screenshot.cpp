// Renders the windows after a run on the given reports, for the README's pictures: offscreen,
// or on the display QT_QPA_PLATFORM names (e.g. xcb under xvfb-run).
// Usage: quorvane-screenshot OUT_DIR REPORT...
#include "aboutwindow.h"
#include "balancechartwindow.h"
#include "frequencychartwindow.h"
#include "mainwindow.h"
#include "portfolioanalysiswindow.h"
#include "portfoliosearchwindow.h"
#include "robustnesstab.h"
#include "startup.h"
#include "translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdio>

namespace {

// Keeps handling events until at least ms milliseconds have passed, so painting, timers and
// background results go on while the caller waits. processEvents() returns early when nothing is
// pending, hence the loop on the clock; the 20 ms only bounds one pass.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The open-file dialog of "Добавить тест" as the user sees it, with the reports selected.
QPixmap openDialogPicture(qv::MainWindow &mainWindow, const QStringList &reports)
{
    QPixmap picture;
    // The hook uses picture and reports by reference, so it must not outlive this call and is
    // cleared before the return. reports must hold at least one entry, because constFirst() needs
    // one.
    qv::MainWindow::setFileDialogHook([&](QFileDialog &dialog) {
        dialog.setDirectory(QFileInfo(reports.constFirst()).absolutePath());
        dialog.show();
        auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
        auto *model = dialog.findChild<QFileSystemModel *>();
        settle(1500); // the folder is read in the background
        // Without the list view or the file model the picture is still taken, only with nothing
        // selected.
        if (view && model) {
            for (const QString &report : reports)
                view->selectionModel()->select(model->index(QFileInfo(report).absoluteFilePath()),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        settle(300);
        picture = dialog.grab();
        dialog.hide();
        // The empty list carries no file name back: the dialog is opened for its picture alone.
        return QStringList{};
    });
    mainWindow.addReport();
    qv::MainWindow::setFileDialogHook(nullptr);
    return picture;
}

// The main window with the check list's context menu open over it.
QPixmap checkListMenuPicture(qv::MainWindow &mainWindow)
{
    auto *list = mainWindow.findChild<QListWidget *>(QStringLiteral("ListBox2"));
    QMenu menu;
    // The menu borrows the list's own actions; adding them does not pass ownership, so they
    // outlive this local menu.
    menu.addActions(list->actions());
    // One point serves twice: turned into screen coordinates it places the popup, and as it stands
    // it places the menu in the grabbed picture. With the list's corner at (10, 100) in the window
    // it is (70, 140).
    const QPoint at = list->mapTo(&mainWindow, QPoint(60, 40));
    menu.popup(mainWindow.mapToGlobal(at));
    settle(300);
    QPixmap picture = mainWindow.grab();
    QPainter painter(&picture);
    // The popup is a window of its own and so is missing from the main window's grab; it is drawn
    // in by hand.
    painter.drawPixmap(at, menu.grab());
    menu.hide();
    return picture;
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication picks its platform plugin while it is constructed, so the default has to be in
    // the environment before that. A variable that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    qv::installQtTranslations();
    if (argc < 2) {
        std::fputs("usage: quorvane-screenshot OUT_DIR REPORT...\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList reports;
    for (int i = 2; i < argc; ++i)
        reports << QString::fromLocal8Bit(argv[i]);
    qv::Windows w = qv::createWindows();
    w.mainWindow->show();
    // Each command is waited for before the next is given, so that the result is built from
    // reports already added and the chart from a finished result.
    w.mainWindow->addReportFiles(reports);
    w.mainWindow->waitForCommand();
    if (!reports.isEmpty()) {
        w.mainWindow->buildResult();
        w.mainWindow->waitForCommand();
        w.mainWindow->findChild<QRadioButton *>(QStringLiteral("RzRadioButton2"))->setChecked(true);
        w.mainWindow->showFrequencyChart();
        w.mainWindow->waitForCommand();
    }
    w.aboutWindow->show();
    QApplication::processEvents();
    const std::pair<QWidget *, const char *> shots[] = {{w.mainWindow.get(), "main.png"},
                                                        {w.balanceWindow.get(), "balance.png"},
                                                        {w.frequencyWindow.get(), "frequency.png"},
                                                        {w.aboutWindow.get(), "about.png"}};
    for (const auto &[widget, name] : shots) {
        widget->grab().save(out.filePath(QString::fromLatin1(name)));
        // grab() renders the client area only; the title is the window's caption.
        std::printf("%s: %s\n", name, qPrintable(widget->windowTitle()));
    }
    // The portfolio search over the same reports, combinations of two and three.
    if (argc > 3) {
        // At least two reports are needed to form a combination: the program name, OUT_DIR and two
        // reports make argc 4.
        w.mainWindow->showPortfolioSearch();
        qv::PortfolioSearchWindow *search = w.mainWindow->portfolioSearchWindow();
        search->findChild<QSpinBox *>(QStringLiteral("SpinSizeTo"))->setValue(3);
        search->findChild<QSpinBox *>(QStringLiteral("SpinSizeFrom"))->setValue(2);
        QEventLoop loop;
        QObject::connect(search, &qv::PortfolioSearchWindow::finished, &loop, &QEventLoop::quit);
        search->startSearch();
        // If the search is already over, finished was emitted before the loop ran, and exec()
        // would wait for a quit that never comes.
        if (search->isSearching())
            loop.exec();
        QApplication::processEvents();
        search->grab().save(out.filePath(QStringLiteral("search.png")));
        std::printf("search.png: %s\n", qPrintable(search->windowTitle()));
    }
    // The analysis of the last result, one picture per tab.
    if (!reports.isEmpty()) {
        w.mainWindow->showPortfolioAnalysis();
        qv::PortfolioAnalysisWindow *analysis = w.mainWindow->analysisWindow();
        // The loop is entered only while an analysis is running, since one that is already
        // complete may send no further signal to end it.
        if (analysis->isAnalysing()) {
            QEventLoop loop;
            QObject::connect(analysis, &qv::PortfolioAnalysisWindow::analysisShown, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Monte Carlo runs only when asked: 1,000 runs with a split in the middle.
        auto *robustness = analysis->findChild<qv::RobustnessTab *>();
        if (robustness) {
            robustness->findChild<QLineEdit *>(QStringLiteral("EditSplit"))->setText(QStringLiteral("2018.01.10"));
            QEventLoop loop;
            QObject::connect(robustness, &qv::RobustnessTab::finished, &loop, &QEventLoop::quit);
            robustness->start();
            if (robustness->jobs().isBusy())
                loop.exec();
        }
        auto *tabs = analysis->findChild<QTabWidget *>();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            // Pending events are handled after the switch, so that the newly shown tab is laid out
            // before it is grabbed.
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            // The number is the tab's position counted from 1, and the robustness tab uses up its
            // own: if it stands at index 2, there is no analysis-3.png and the next tab becomes
            // analysis-4.png.
            const QString name = tabs->widget(i) == robustness ? QStringLiteral("robustness.png")
                                                               : QStringLiteral("analysis-%1.png").arg(i + 1);
            analysis->grab().save(out.filePath(name));
            std::printf("%s: %s, %s\n", qPrintable(name), qPrintable(analysis->windowTitle()),
                        qPrintable(tabs->tabText(i)));
        }
        analysis->hide();
    }
    if (!reports.isEmpty()) {
        w.balanceWindow->hide();
        w.frequencyWindow->hide();
        w.aboutWindow->hide();
        openDialogPicture(*w.mainWindow, reports).save(out.filePath(QStringLiteral("open-dialog.png")));
        std::printf("open-dialog.png: the open-file dialog with the reports selected\n");
        checkListMenuPicture(*w.mainWindow).save(out.filePath(QStringLiteral("checklist-menu.png")));
        std::printf("checklist-menu.png: the check list's context menu\n");
    }
    return 0;
}
