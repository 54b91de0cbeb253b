#pragma once

// The pattern editor's built-in images, drawn by the program itself and registered as "BITMAP" resources: the
// glyph image of both built-in fonts and the channel meter image (nine 10-pixel strips, level 0 at the top; three
// sizes side by side; pixel values 1, 2, 3 lit low, middle and high segments, 4 unlit ones).

#include <cstdint>

inline constexpr std::uint16_t BuiltinFontResourceId = 303;
inline constexpr std::uint16_t ChannelMeterResourceId = 306;

// Registers both images once; safe to call from anywhere and more than once.
void RegisterBuiltinPatternImages();
