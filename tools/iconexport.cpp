// Writes the application icon as PNG files for the desktop icon theme.
// Usage: quorvane-iconexport OUTPUT_DIR SIZE...
// Each SIZE gives OUTPUT_DIR/SIZExSIZE/apps/quorvane.png.

#include "icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // Runs during the build, where no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: quorvane-iconexport OUTPUT_DIR SIZE...\n", stderr);
        return EXIT_FAILURE;
    }
    const QDir out(args.at(1));
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "quorvane-iconexport: bad size '%s'\n", qPrintable(args.at(i)));
            return EXIT_FAILURE;
        }
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = out.filePath(dir + QStringLiteral("/quorvane.png"));
        // The icon is square and pixel-exact: the theme needs exactly SIZE x SIZE.
        const QPixmap pm = qv::applicationIconPixmap(size);
        if (!out.mkpath(dir) || pm.width() != size || pm.height() != size || !pm.save(file, "PNG")) {
            std::fprintf(stderr, "quorvane-iconexport: cannot write '%s'\n", qPrintable(file));
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
