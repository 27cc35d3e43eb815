#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace qv {

// A report's number held exactly: volumes and money are added and shared out in these, never
// in floats, so a position closed in parts leaves no remainder.
struct Decimal {
    static constexpr int kPlaces = 8;
    static constexpr std::int64_t kOne = 100000000;
    std::int64_t units = 0; // the value times 10^8
    int decimals = 0;       // as written

    friend bool operator==(const Decimal &, const Decimal &) = default;
};

// "-1 234.56": an optional minus, digits, an optional point and at most 8 decimals. With
// groupBlanks, blanks (also no-break spaces) may stand between the digits before the point.
std::optional<Decimal> readDecimal(QStringView text, bool groupBlanks = false);

// units written with the given decimals, rounded half away from zero.
QString decimalText(std::int64_t units, int decimals);
// The same written into a buffer, without a string: a view of the buffer's end.
using DecimalBuffer = std::array<char16_t, 48>;
QStringView decimalText(std::int64_t units, int decimals, DecimalBuffer &buffer);

// amount * part / whole rounded half away from zero to the given decimals; whole > 0.
std::int64_t decimalShare(std::int64_t amount, std::int64_t part, std::int64_t whole, int decimals);

} // namespace qv
