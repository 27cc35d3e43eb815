/*
 * Loads Qt's base Russian catalogue and installs it once; calls after a success return true at
 * once.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qv {

bool installQtTranslations()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *candidate = new QTranslator(QCoreApplication::instance());
    if (!candidate->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(candidate)) {
        delete candidate;
        return false;
    }
    // Kept only after both steps succeed, so a failed call can be repeated.
    translator = candidate;
    return true;
}

} // namespace qv
