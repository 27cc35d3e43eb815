#pragma once

#include <QString>
#include <QStringView>

namespace qv {

inline constexpr QStringView kDepositMarker = u"Начальный депозит</td><td align=right>";
// The same row as a terminal set to English writes it.
inline constexpr QStringView kEnglishDepositMarker = u"Initial deposit</td><td align=right>";
inline constexpr QStringView kDateMarker = u"</td><td class=msdate>";
inline constexpr QStringView kVolumeMarker = u"</td><td class=mspt>";
inline constexpr QStringView kProfitMarker = u"class=mspt>";
inline constexpr QStringView kCellMarker = u"</td><td>";
inline constexpr QStringView kNull = u"NULL";

// A report number read with the comma once its points are replaced by commas, in extended
// precision. Throws ConversionError quoting the replaced text.
long double reportNumber(QStringView text);

} // namespace qv
