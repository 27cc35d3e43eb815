#include "errors.h"
#include "icons.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("quorvane: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "the window cannot be shown.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QApplication::setApplicationDisplayName(qv::applicationTitle(QString::fromLocal8Bit(argv[0])));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(qv::applicationIcon());

    qv::Windows windows = qv::createWindows();
    windows.mainWindow->show();
    return QApplication::exec();
}
