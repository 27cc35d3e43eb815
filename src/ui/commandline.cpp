#include "commandline.h"

namespace qv {

CommandLine parseCommandLine(const QStringList &args)
{
    CommandLine parsed;
    bool onlyReports = false;
    for (const QString &arg : args) {
        if (onlyReports || arg == u"-" || !arg.startsWith(u'-')) {
            parsed.reports << arg;
        } else if (arg == u"--") {
            onlyReports = true;
        } else if (arg == u"--help" || arg == u"-h") {
            parsed.help = true;
            return parsed;
        } else if (arg == u"--version" || arg == u"-v") {
            parsed.version = true;
            return parsed;
        } else {
            parsed.error = QStringLiteral("quorvane: unknown option '%1' (try 'quorvane --help')").arg(arg);
            return parsed;
        }
    }
    return parsed;
}

QString commandLineHelp()
{
    return QStringLiteral("Usage: quorvane [options] [REPORT...]\n"
                          "\n"
                          "Opens the Quorvane window. Each REPORT (a strategy-tester HTML report) is added at\n"
                          "start, in the order given, as \"Добавить тест\" adds a file: listed as \"Тест №N- name\",\n"
                          "ticked; a file that cannot be loaded shows its error and the others are still added.\n"
                          "File managers pass the chosen files the same way (\"Open with\" Quorvane).\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help      show this help\n"
                          "  -v, --version   show the version\n"
                          "  --              the arguments after it are reports, even when they start with \"-\"\n"
                          "\n"
                          "Qt's own options (-platform, -style ...) are taken as well. Without a window, use\n"
                          "quorvane-batch.\n");
}

} // namespace qv
