#pragma once

#include <QStringView>
#include <cstdint>

namespace qv {

// The order of the sorted list: case ignored; blanks and punctuation below digits, digits
// by value below letters; character by character, a text before its extensions (12, 123, 45).
std::uint32_t collationWeight(char16_t c);

// <0, 0 or >0 as a sorts before, with or after b.
int compareSortedListText(QStringView a, QStringView b);

} // namespace qv
