// The unit conversions that DLS and SoundFont articulation data share: time cents, and attenuation against a
// linear 16.16 gain.

#include "soundlib/banks/SoundBank.h"

#include <algorithm>
#include <cmath>

int32_t TimeCentsToMilliseconds(int32_t timeCents)
{
    // The lowest value marks a time of zero and is no exponent. Otherwise 0 gives 1000 ms, and
    // each 1200 * 65536 more doubles the time, up to 32767 ms.
    if (timeCents == INT32_MIN)
        return 0;
    const double ms = 1000.0 * std::pow(2.0, timeCents / (1200.0 * 65536.0));
    return static_cast<int32_t>(std::clamp(ms, -32767.0, 32767.0));
}

int32_t AttenuationToGain(int32_t attenuation)
{
    const double gain = 65536.0 * std::pow(10.0, attenuation / (200.0 * 65536.0));
    // Capped before the cast, since large inputs exceed what int32_t can hold.
    return static_cast<int32_t>(std::min(gain, 2147483647.0));
}

int32_t GainToAttenuation(int32_t gain)
{
    // Zero has no logarithm; the constant is -960 * 65536.
    if (gain < 1)
        return static_cast<int32_t>(0xFC400000u);
    return static_cast<int32_t>(200.0 * 65536.0 * std::log10(gain / 65536.0));
}

uint16_t BankTimeUnits(int32_t timeCents)
{
    const int32_t ms = TimeCentsToMilliseconds(timeCents);
    // Partial units are cut off: 59 ms gives 2.
    if (ms < 20)
        return 0;
    if (ms > 20000)
        return 1000;
    return static_cast<uint16_t>(ms / 20);
}

BankRegion &BankInstrument::RegionAt(uint32_t index)
{
    // Larger indices share the last region. A resize may move the records, so references returned
    // earlier do not survive a call that grows the list.
    index = std::min(index, MaxRegions - 1);
    if (regions.size() <= index)
        regions.resize(std::size_t(index) + 1);
    return regions[index];
}
