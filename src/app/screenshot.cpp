// Renders the windows offscreen after a run on the given reports, for the README's pictures.
// Usage: quorvane-screenshot OUT_DIR REPORT...
#include "frequencychartwindow.h"
#include "aboutwindow.h"
#include "mainwindow.h"
#include "portfoliosearchwindow.h"
#include "balancechartwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    if (argc < 2) {
        std::fputs("usage: quorvane-screenshot OUT_DIR REPORT...\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    qv::Windows w = qv::createWindows();
    w.mainWindow->show();
    for (int i = 2; i < argc; ++i)
        w.mainWindow->addReportFile(QString::fromLocal8Bit(argv[i]));
    if (argc > 2) {
        w.mainWindow->buildResult();
        w.mainWindow->findChild<QRadioButton *>(QStringLiteral("RzRadioButton2"))->setChecked(true);
        w.mainWindow->showFrequencyChart();
    }
    w.aboutWindow->show();
    QApplication::processEvents();
    const std::pair<QWidget *, const char *> shots[] = {
        {w.mainWindow.get(), "main.png"}, {w.balanceWindow.get(), "balance.png"},
        {w.frequencyWindow.get(), "frequency.png"}, {w.aboutWindow.get(), "about.png"}};
    for (const auto &[widget, name] : shots) {
        widget->grab().save(out.filePath(QString::fromLatin1(name)));
        // grab() renders the client area only; the title is the window's caption.
        std::printf("%s: %s\n", name, qPrintable(widget->windowTitle()));
    }
    // The portfolio search over the same reports, combinations of two and three.
    if (argc > 3) {
        w.mainWindow->showPortfolioSearch();
        qv::PortfolioSearchWindow *search = w.mainWindow->portfolioSearchWindow();
        search->findChild<QSpinBox *>(QStringLiteral("SpinSizeTo"))->setValue(3);
        search->findChild<QSpinBox *>(QStringLiteral("SpinSizeFrom"))->setValue(2);
        QEventLoop loop;
        QObject::connect(search, &qv::PortfolioSearchWindow::finished, &loop, &QEventLoop::quit);
        search->startSearch();
        if (search->isSearching())
            loop.exec();
        QApplication::processEvents();
        search->grab().save(out.filePath(QStringLiteral("search.png")));
        std::printf("search.png: %s\n", qPrintable(search->windowTitle()));
    }
    return 0;
}
