/*
 * Registers substitute families for two font names once per process: the static's initializer runs
 * on the first call, and later calls do nothing.
 */
#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace qv {

void installFontSubstitutes()
{
    static const bool installed = [] {
        const QStringList narrow{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed"),
                                 QStringLiteral("DejaVu Sans")};
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), narrow);
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
        return true;
    }();
    (void)installed;
}

} // namespace qv
