/*
 * Writes the channels as two hex digits each, red first: value 0x0000FF gives "#FF0000".
 */
#include "base/colour.h"

namespace qv {

QString Colour::rgbHex() const
{
    return QStringLiteral("#%1%2%3")
        .arg(red(), 2, 16, QLatin1Char('0'))
        .arg(green(), 2, 16, QLatin1Char('0'))
        .arg(blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace qv
