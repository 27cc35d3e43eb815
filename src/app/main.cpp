#include "base/errors.h"
#include "commandline.h"
#include "icons.h"
#include "jobrunner.h"
#include "mainwindow.h"
#include "reportexport.h"
#include "startup.h"
#include "translations.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // Help and version need no display, so they are answered before the toolkit starts.
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const qsizetype optionsEnd = rawArgs.indexOf(QStringLiteral("--"));
    const QStringList options = optionsEnd < 0 ? rawArgs : rawArgs.first(optionsEnd);
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        std::fputs(qv::commandLineHelp().toUtf8().constData(), stdout);
        return EXIT_SUCCESS;
    }
    if (options.contains(QStringLiteral("--version")) || options.contains(QStringLiteral("-v"))) {
        std::puts("quorvane " QUORVANE_VERSION);
        return EXIT_SUCCESS;
    }

    // The report to hand over is drawn without a screen.
    const bool exporting = qv::asksForExport(rawArgs);
    if (exporting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // X11 and Wayland are found through the environment; Windows always has its desktop.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("quorvane: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "the window cannot be shown.\n",
                   stderr);
        return EXIT_FAILURE;
    }
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QApplication::setApplicationDisplayName(qv::applicationTitle(QString::fromLocal8Bit(argv[0])));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(qv::applicationIcon());
    qv::installQtTranslations();

    // QApplication has taken its own options out of the arguments by now.
    const qv::CommandLine commandLine = qv::parseCommandLine(QApplication::arguments().mid(1));
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", commandLine.error.toLocal8Bit().constData());
        return 2;
    }

    if (!commandLine.exportReport.isEmpty()) {
        const int status = qv::exportReport(commandLine);
        return qv::JobRunner::noThreadAlive("quorvane") ? status : EXIT_FAILURE;
    }

    qv::Windows windows = qv::createWindows();
    windows.mainWindow->show();
    if (!commandLine.portfolio.isEmpty()) {
        QMetaObject::invokeMethod(
            windows.mainWindow.get(),
            [w = windows.mainWindow.get(), path = commandLine.portfolio] { w->openPortfolioFile(path); },
            Qt::QueuedConnection);
    }
    if (!commandLine.reports.isEmpty()) {
        // Once the window is up, so an error box has the window behind it.
        QMetaObject::invokeMethod(
            windows.mainWindow.get(),
            [w = windows.mainWindow.get(), reports = commandLine.reports] { w->addReportFiles(reports); },
            Qt::QueuedConnection);
    }
    const int code = QApplication::exec();
    // Each window cancels and joins its work as it goes: nothing of ours may run past here.
    windows = qv::Windows();
    if (!qv::JobRunner::noThreadAlive("quorvane"))
        return EXIT_FAILURE;
    return code;
}
