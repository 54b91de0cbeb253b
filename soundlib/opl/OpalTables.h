#pragma once

// The fixed tables of the FM chip: log-domain sine and exponent, envelope rate patterns, key scaling.

#include <array>
#include <cstdint>

namespace OpalTables
{
// round((2^((255 - i) / 256) - 1) x 1024): 1018 down to 0.
const std::array<uint16_t, 256> &Exponent();
// round(-log2(sin((i + 0.5) x pi / 512)) x 256): 2137 down to 0.
const std::array<uint16_t, 256> &LogSine();

// Per rate fraction (c & 3): which of eight consecutive envelope ticks halve the step.
inline constexpr uint8_t kRateRows[4][8] = {
    {1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 0, 0, 1, 0},
    {1, 0, 0, 0, 1, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0},
};
// Register bits 7-6 of 0x40: how far the key-scale level is shifted down (8 = off).
inline constexpr uint16_t kKeyScaleShift[4] = {8, 1, 2, 0};
// Frequency multiplier x 2 by the low nibble of 0x20.
inline constexpr uint16_t kMultiplierTimes2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale level by block x 16 + (frequency number >> 6).
inline constexpr uint16_t kKeyScaleLevel[8 * 16] = {
    0, 0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   //
    0, 0,  0,  0,   0,   0,   0,   0,   0,   8,   12,  16,  20,  24,  28,  32,  //
    0, 0,  0,  0,   0,   12,  20,  28,  32,  40,  44,  48,  52,  56,  60,  64,  //
    0, 0,  0,  20,  32,  44,  52,  60,  64,  72,  76,  80,  84,  88,  92,  96,  //
    0, 0,  32, 52,  64,  76,  84,  92,  96,  104, 108, 112, 116, 120, 124, 128, //
    0, 32, 64, 84,  96,  108, 116, 124, 128, 136, 140, 144, 148, 152, 156, 160, //
    0, 64, 96, 116, 128, 140, 148, 156, 160, 168, 172, 176, 180, 184, 188, 192, //
    0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224, //
};
// Operator of the low five bits of an operator register (-1: no operator).
inline constexpr int8_t kRegisterOperator[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
                                                 12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// First operator of each channel of a bank; the second is 3 further on.
inline constexpr uint8_t kChannelOperator[9] = {0, 1, 2, 6, 7, 8, 12, 13, 14};
} // namespace OpalTables
