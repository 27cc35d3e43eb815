/*
 * Packs three 8-bit channels into one integer, with accessors that shift each one out again and a
 * set of ready-made constants.
 */
#pragma once

#include <QString>
#include <cstdint>

namespace qv {

// A colour as the platform writes it: $00BBGGRR, red in the low byte.
struct Colour {
    std::uint32_t value = 0;

    constexpr int red() const { return int(value & 0xFF); }
    constexpr int green() const { return int((value >> 8) & 0xFF); }
    constexpr int blue() const { return int((value >> 16) & 0xFF); }
    // Each channel is cut to its low 8 bits, so 256 becomes 0 instead of spilling into the next
    // channel.
    static constexpr Colour fromRgb(int r, int g, int b)
    {
        return Colour{std::uint32_t(r & 0xFF) | (std::uint32_t(g & 0xFF) << 8) | (std::uint32_t(b & 0xFF) << 16)};
    }
    // "#RRGGBB"
    QString rgbHex() const;
    // Compares the top byte too, which the channel accessors ignore.
    friend constexpr bool operator==(Colour a, Colour b) { return a.value == b.value; }
};

// Blue comes first in these literals: 0x0000FF is red.
inline constexpr Colour clBlack{0x000000};
inline constexpr Colour clGreen{0x008000};
inline constexpr Colour clRed{0x0000FF};
inline constexpr Colour clMaroon{0x000080};
inline constexpr Colour clBlue{0xFF0000};
inline constexpr Colour clTeal{0x808000};
inline constexpr Colour clMedGray{0xA4A0A0};
inline constexpr Colour clCream{0xF0FBFF};
inline constexpr Colour clWhite{0xFFFFFF};

} // namespace qv
