/*
 * Supplies the numbers that effects look up and two stateless helpers that apply them. Three slide
 * tables are computed once at start-up, the rest are literals. Slides pass a factor from a table
 * to ScalePeriod, which undoes the factor's scale of 65536.
 */
#include "soundlib/engine/EffectHelpersTables.h"

#include <cmath>
#include <limits>

namespace EffectTables
{
namespace
{
// Entry 0 is 65536, a factor of exactly one, and entry n is 2 to the power n/stepsPerOctave times
// that. With 192 steps, entry 192 is 131072 upwards and 32768 downwards.
template <std::size_t N>
std::array<uint32_t, N> PowerTable(double stepsPerOctave, double sign)
{
    std::array<uint32_t, N> table{};
    for (std::size_t n = 0; n < N; n++)
    {
        table[n] = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(sign * double(n) / stepsPerOctave)));
    }
    return table;
}
} // namespace

// Built before main runs: the audio thread only ever reads them.
const std::array<uint32_t, 256> LinearSlideUp = PowerTable<256>(192.0, 1.0);
const std::array<uint32_t, 256> LinearSlideDown = PowerTable<256>(192.0, -1.0);
const std::array<uint32_t, 16> FineLinearSlideUp = PowerTable<16>(768.0, 1.0);
// These are the values the trackers shipped, not quite the powers of two.
const std::array<uint32_t, 16> FineLinearSlideDown{65535, 65477, 65418, 65359, 65300, 65241, 65182, 65123,
                                                   65065, 65006, 64947, 64888, 64830, 64772, 64713, 64645};
const std::array<uint16_t, 16> S3MFinetuneRates{7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                                8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};
const std::array<uint8_t, 16> InvertLoopSpeeds{0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};
const std::array<uint8_t, 16> StmTempoFactors{140, 50, 25, 15, 10, 7, 6, 4, 3, 3, 2, 2, 2, 2, 1, 1};

// The result is not clamped; the caller must do it. From volume 200, mode 1 gives 196, mode 6
// gives 125 and mode 15 gives 400.
int32_t RetriggerVolume(int32_t volume, uint32_t mode)
{
    static constexpr int8_t kSteps[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (mode & 0x0F)
    {
    case 0x6:
        return (volume * 10) >> 4;
    case 0x7:
        return (volume * 8) >> 4;
    case 0xE:
        return (volume * 24) >> 4;
    case 0xF:
        return (volume * 32) >> 4;
    default:
        return volume + kSteps[mode & 0x0F] * 4;
    }
}

int32_t ScalePeriod(int32_t period, uint32_t factor)
{
    // The 64-bit product cannot overflow, and adding 32768 before the shift rounds to nearest.
    const int64_t scaled = (int64_t(period) * factor + 32768) >> 16;
    if (scaled > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (scaled < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(scaled);
}
} // namespace EffectTables
