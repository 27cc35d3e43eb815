// Renders the windows offscreen after a run on the given reports, for the README's pictures.
// Usage: quorvane-screenshot OUT_DIR REPORT...
#include "frequencychartwindow.h"
#include "aboutwindow.h"
#include "mainwindow.h"
#include "balancechartwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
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
    QStringList reports;
    for (int i = 2; i < argc; ++i)
        reports << QString::fromLocal8Bit(argv[i]);
    w.mainWindow->addReportFiles(reports);
    w.mainWindow->waitForCommand();
    if (argc > 2) {
        w.mainWindow->buildResult();
        w.mainWindow->waitForCommand();
        w.mainWindow->findChild<QRadioButton *>(QStringLiteral("RzRadioButton2"))->setChecked(true);
        w.mainWindow->showFrequencyChart();
        w.mainWindow->waitForCommand();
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
    return 0;
}
