#include "soundlib/engine/MixerSettings.h"

#include <algorithm>
#include <limits>

namespace
{
int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The rate takes part as a signed 32-bit value, as the settings store it.
int64_t SignedRate(uint32_t rate)
{
    return static_cast<int32_t>(rate);
}
} // namespace

bool MixerSettings::IsValid() const
{
    const bool outputOk = outputChannels == 1 || outputChannels == 2 || outputChannels == 4;
    const bool inputOk = inputChannels == 0 || inputChannels == 1 || inputChannels == 2 || inputChannels == 4;
    return mixRate != 0 && outputOk && inputOk;
}

int32_t MixerSettings::MicrosecondsToFrames(int32_t microseconds, uint32_t rate)
{
    return Saturate((int64_t(microseconds) * SignedRate(rate) + 500000) / 1000000);
}

int32_t MixerSettings::FramesToMicroseconds(int32_t frames, uint32_t rate)
{
    const int64_t r = SignedRate(rate);
    if (r == 0)
    {
        // Nothing sensible to convert at no rate; refuse to divide by zero.
        return 0;
    }
    return Saturate((int64_t(frames) * 1000000 + int64_t(static_cast<int32_t>(r) / 2)) / r);
}
