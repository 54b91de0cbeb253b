/*
 * Derives one master gain from the channel count and two pre-amps, and splits a gain over two
 * sides by pan law. Both work in integers, scaling by a factor and shifting down last. The
 * square-root table is filled during static initialisation, so other static initialisers must not
 * rely on it.
 */
#include "soundlib/engine/ChannelVolume.h"

#include <algorithm>
#include <cmath>

namespace ChannelVolume
{
namespace
{
std::array<uint16_t, 256> MakeFT2PanLaw()
{
    std::array<uint16_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); i++)
    {
        // Entry 256 would be 65536; the law never reads it (a pan above 255 counts as 255).
        table[i] = static_cast<uint16_t>(std::lround(65536.0 * std::sqrt(double(i) / 256.0)));
    }
    return table;
}

// By channel count / 2: more channels sum louder, so they are attenuated more.
constexpr std::array<uint8_t, 16> AttenuationAGC = {96,  96,  96,  100, 104, 112, 120, 128,
                                                    132, 136, 140, 144, 146, 148, 150, 152};
constexpr std::array<uint8_t, 16> Attenuation = {96,  96,  96,  112, 128, 136, 144, 152,
                                                 160, 164, 168, 172, 176, 180, 184, 188};
} // namespace

const std::array<uint16_t, 256> FT2PanLaw = MakeFT2PanLaw();

uint32_t GlobalPreAmpMasterVolume(uint32_t channels, uint32_t mixerPreAmp, uint32_t samplePreAmp, bool agc)
{
    const int64_t n = std::clamp<uint32_t>(channels, 1, 31);
    int64_t p = mixerPreAmp;
    if (p > 128)
    {
        // The excess over 128 is scaled by (n + 4) / 16: with 4 channels, 256 becomes 128 + 8 *
        // 128 / 16 = 192.
        p = 128 + ((n + 4) * (p - 128)) / 16;
    }
    const uint32_t v = static_cast<uint32_t>((uint64_t(samplePreAmp) * uint64_t(p)) >> 6);
    // The clamp to 31 keeps n / 2 inside the 16 entries.
    const uint32_t a = std::max<uint32_t>((agc ? AttenuationAGC : Attenuation)[n / 2], 1);
    return static_cast<uint32_t>((uint64_t(v) * 128) / a);
}

StereoGains PanGains(uint32_t v, int32_t pan, uint32_t law)
{
    pan = std::clamp(pan, 0, 256);
    const uint64_t gain = v;
    const auto scaled = [gain](uint64_t factor, unsigned shift)
    { return static_cast<int32_t>((gain * factor) >> shift); };
    switch (law)
    {
    case SoftPanningLaw:
        // The nearer side stays at half gain; only the farther one fades.
        if (pan < 128)
        {
            return {scaled(128, 8), scaled(uint64_t(pan), 8)};
        }
        return {scaled(uint64_t(256 - pan), 8), scaled(128, 8)};
    case FT2PanningLaw:
    {
        const int32_t p = std::min(pan, 255);
        // Pan 0 would need entry 256, so it takes v whole. Pan 128 reads 46341 for both sides,
        // about 0.707 each.
        return {p == 0 ? static_cast<int32_t>(v) : scaled(FT2PanLaw[256 - p], 16), scaled(FT2PanLaw[p], 16)};
    }
    default:
        return {scaled(uint64_t(256 - pan), 8), scaled(uint64_t(pan), 8)};
    }
}
} // namespace ChannelVolume
