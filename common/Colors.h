// Colours as the program stores them: 32-bit 0x00BBGGRR values, the named
// ones it uses, and their conversion for painting (for Qt Gui users only).
#pragma once

#include <QColor>

#include <cstdint>

namespace vadaru {

using TColor = std::uint32_t;

inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clYellow = 0x00FFFF;

inline QColor toQColor(TColor color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace vadaru
