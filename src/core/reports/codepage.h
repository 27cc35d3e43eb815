#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>
#include <string_view>

namespace qv {

// Characters of the 256 bytes of a code page in which every byte is one character.
using ByteTable = std::array<char16_t, 256>;

// The code page for reports without a byte-order mark. A name the decoder does not know
// reads as ISO-8859-1.
QByteArray fallbackCodePage();
void setFallbackCodePage(const QByteArray &name);

enum class ByteOrderMark { None, Utf8, Utf16LE, Utf16BE };
ByteOrderMark byteOrderMarkOf(QByteArrayView bytes);

// Decodes a report's bytes: a UTF-8, UTF-16 LE or UTF-16 BE mark (tried in that order)
// decides and is dropped; otherwise the fallback code page. Never fails: broken sequences
// become U+FFFD.
QString decodeReport(QByteArrayView bytes);

// The fallback code page's table when its bytes can be read as they stand: one byte a
// character, ASCII itself, and no other byte an ASCII character. Else nullptr.
std::shared_ptr<const ByteTable> fallbackByteTable();

// Bytes of such a code page as text.
QString decodeBytes(std::string_view bytes, const ByteTable &table);

} // namespace qv
