#pragma once

// The unit conversions of the small sample dialogs, in 64 bits and saturated to 32: frames and milliseconds at a
// sample rate, and the crossfade length as 1/1000 % of the loop and as frames or a slider position.

#include "soundlib/model/Sample.h"

#include <algorithm>
#include <cstdint>

namespace SampleDialogMath
{

inline std::uint32_t Saturate(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

// (n x 1000 + r / 2) / r; 0 for rate 0.
inline std::uint32_t FramesToMilliseconds(std::uint32_t frames, std::uint32_t rate)
{
    return rate == 0 ? 0 : Saturate((std::uint64_t(frames) * 1000 + rate / 2) / rate);
}

// (n x r + 500) / 1000.
inline std::uint32_t MillisecondsToFrames(std::uint32_t milliseconds, std::uint32_t rate)
{
    return Saturate((std::uint64_t(milliseconds) * rate + 500) / 1000);
}

// A fade length in 1/1000 % of the loop (100000 = the whole loop) in frames.
inline std::uint32_t FadeFrames(std::uint32_t permille, std::uint32_t loopLength)
{
    return Saturate((std::uint64_t(permille) * loopLength + 50000) / 100000);
}

// The other way: frames as 1/1000 % of the loop; 0 for an empty loop.
inline std::uint32_t FadeSlider(std::uint32_t frames, std::uint32_t loopLength)
{
    return loopLength == 0 ? 0 : Saturate((std::uint64_t(frames) * 100000 + loopLength / 2) / loopLength);
}

// A loop a crossfade can use: switched on, with audio before it, not empty and inside the sample.
inline bool IsUsableLoop(const Sample &sample, bool sustain)
{
    const std::uint16_t flag = sustain ? SampleFlag::SustainLoop : SampleFlag::Loop;
    const std::uint32_t start = sustain ? sample.m_SustainStart : sample.m_LoopStart;
    const std::uint32_t end = sustain ? sample.m_SustainEnd : sample.m_LoopEnd;
    return (sample.m_Flags & flag) && start > 0 && start < end && end <= sample.m_Length;
}

struct FadeLimits
{
    std::uint32_t loopLength = 0;
    // No more than the audio before the loop, half the loop's end and the sample's length.
    std::uint32_t longestFade = 0;
};

inline FadeLimits LimitsOf(const Sample &sample, bool sustain)
{
    const std::uint32_t start = sustain ? sample.m_SustainStart : sample.m_LoopStart;
    const std::uint32_t end = sustain ? sample.m_SustainEnd : sample.m_LoopEnd;
    if (end <= start)
        return {};
    return {end - start, std::min({sample.m_Length, start, end / 2})};
}

} // namespace SampleDialogMath
