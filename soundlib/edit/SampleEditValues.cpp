// In-place value edits: silencing, reversing, sign flipping, stereo separation, widening to 16 bits.

#include "soundlib/edit/SampleEdit.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/edit/SampleEditDetail.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

namespace SampleEdit
{

using Detail::WithValues;

namespace
{

// Calls fn with the channel count as a compile-time constant.
template <typename Fn>
void WithChannels(const Sample &sample, Fn &&fn)
{
    // Passing the count as a type lets the callee use it as a template argument, as ReverseFrames
    // does. Any count other than 2 is handled as one channel.
    if (sample.ChannelCount() == 2)
    {
        fn(std::integral_constant<std::size_t, 2>{});
    }
    else
    {
        fn(std::integral_constant<std::size_t, 1>{});
    }
}

// Frame j of k becomes start + trunc(j x (final - start) / (k - 1)); the quotient is stepped exactly instead
// of divided anew for every frame.
template <typename T>
void DrawLine(T *values, std::size_t stride, std::size_t frames, int64_t start, int64_t final)
{
    // A single frame would make the divisor below 0.
    if (frames == 1)
    {
        values[0] = static_cast<T>(start);
        return;
    }
    const int64_t delta = final - start;
    // The sign is split off so that falling lines also truncate toward the start value. From 10 to
    // 0 over 5 frames gives 10, 8, 5, 3, 0, the mirror of the rising line.
    const int64_t sign = delta < 0 ? -1 : 1;
    const uint64_t magnitude = uint64_t(std::llabs(delta));
    const uint64_t divisor = frames - 1;
    // For 0 to 10 over 5 frames the divisor is 4, so each step adds 2 whole and 2 quarters. The
    // frames become 0, 2, 5, 7, 10, and the last one hits the final value exactly.
    const uint64_t stepWhole = magnitude / divisor, stepRest = magnitude % divisor;
    uint64_t whole = 0, rest = 0;
    for (std::size_t j = 0; j < frames; j++)
    {
        values[j * stride] = static_cast<T>(start + sign * int64_t(whole));
        whole += stepWhole;
        rest += stepRest;
        // Both the remainder and its step are below the divisor, so one carry per frame is enough.
        if (rest >= divisor)
        {
            rest -= divisor;
            whole++;
        }
    }
}

// Here last points to the first value of the final frame, not past it. Whole frames are swapped,
// which keeps left and right in their own channels; with an odd number of frames the middle one
// stays put.
template <typename T, std::size_t Channels>
void ReverseFrames(T *first, T *last)
{
    while (first < last)
    {
        for (std::size_t c = 0; c < Channels; c++)
        {
            std::swap(first[c], last[c]);
        }
        first += Channels;
        last -= Channels;
    }
}

} // namespace

// The range is replaced by a straight line in each channel rather than by plain zeros, so an inner
// range joins its surroundings without a jump.
EditResult SilenceRange(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    const uint32_t length = sample.m_Length;
    // An end beyond the sample is cut to the length, and an end of 0 selects nothing. This differs
    // from Reverse and FlipSignBit, where ResolveRange turns an end of 0 into the whole sample.
    end = std::min(end, length);
    if (!sample.HasData() || first >= end)
    {
        return false;
    }
    const std::size_t channels = sample.ChannelCount();
    const std::size_t frames = end - first;
    return Detail::EditCopy(sample, song,
                            [&](auto *values)
                            {
                                for (std::size_t c = 0; c < channels; c++)
                                {
                                    auto *line = values + std::size_t(first) * channels + c;
                                    // A side of the range that touches the sample's edge goes to
                                    // 0, so silencing the whole sample draws a line from 0 to 0.
                                    // An inner range runs between its own first and last values,
                                    // which are read before DrawLine overwrites them.
                                    const int64_t start = first == 0 ? 0 : line[0];
                                    const int64_t final = end == length ? 0 : line[(frames - 1) * channels];
                                    DrawLine(line, channels, frames, start, final);
                                }
                            });
}

// Works on any buffer laid out in the sample's format, taking just the length and format from the
// sample. It takes no lock, so a buffer that is being played must not be passed in.
bool ReverseData(const Sample &sample, void *data, uint32_t first, uint32_t end)
{
    const FrameRange range = ResolveRange(sample, first, end);
    if (range.Count() < 2)
    {
        return false;
    }
    Detail::WithValuesOf(sample, data,
                         [&](auto *values)
                         {
                             WithChannels(sample,
                                          [&](auto channels)
                                          {
                                              using T = std::remove_pointer_t<decltype(values)>;
                                              // The second pointer is the start of the last frame,
                                              // hence the end minus one; at least two frames are
                                              // certain here, so it can't go below 0.
                                              ReverseFrames<T, channels>(
                                                  values + std::size_t(range.first) * channels,
                                                  values + (std::size_t(range.end) - 1) * channels);
                                          });
                         });
    return true;
}

EditResult Reverse(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    // Tested before the copy is made, so a range of fewer than two frames costs no allocation.
    // With data known to exist, a null from CopyData can then only mean lack of memory.
    if (!sample.HasData() || ResolveRange(sample, first, end).Count() < 2)
    {
        return false;
    }
    void *copy = CopyData(sample);
    if (copy == nullptr)
    {
        return EditResult::NoMemory;
    }
    ReverseData(sample, copy, first, end);
    // Length and format are unchanged, but the swap is still needed to move the voices over and
    // refill the loop padding from the reversed data.
    SwapData(sample, copy, sample.m_Length, sample.m_Flags, song);
    return true;
}

void FlipSignBitData(const Sample &sample, void *data, uint32_t first, uint32_t end)
{
    const FrameRange range = ResolveRange(sample, first, end);
    const std::size_t channels = sample.ChannelCount();
    Detail::WithValuesOf(sample, data,
                         [&](auto *values)
                         {
                             using T = std::remove_pointer_t<decltype(values)>;
                             // The smallest signed value has just its top bit set. In 8 bits, 0
                             // becomes -128 and 5 becomes -123, and a second pass restores both.
                             constexpr T topBit = std::numeric_limits<T>::min();
                             auto *stop = values + std::size_t(range.end) * channels;
                             for (auto *v = values + std::size_t(range.first) * channels; v != stop; v++)
                             {
                                 *v = static_cast<T>(*v ^ topBit);
                             }
                         });
}

EditResult FlipSignBit(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    // The flip is made on a copy so that the player never hears a half-converted range.
    void *copy = CopyData(sample);
    if (copy == nullptr)
    {
        return EditResult::NoMemory;
    }
    FlipSignBitData(sample, copy, first, end);
    SwapData(sample, copy, sample.m_Length, sample.m_Flags, song);
    return true;
}

EditResult StereoSeparation(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song,
                            double separationPercent)
{
    if (!sample.HasData() || !(sample.m_Flags & SampleFlag::Stereo))
    {
        return false;
    }
    end = std::min(end, sample.m_Length);
    if (first >= end)
    {
        return false;
    }
    // At 100 percent the product is 65536 and the spread 32768, giving weights of 65536 and 0,
    // which leaves the sound as it is. At 0 percent both weights are 32768 and each side becomes
    // the average. At 200 percent they are 1.5 and -0.5 in 16-bit fixed point, so left 100 and
    // right 0 become 150 and -50.
    const int64_t spread = Detail::RoundSaturate<int32_t>(separationPercent * 655.36) / 2;
    const int64_t own = 0x8000 + spread, other = 0x8000 - spread;
    return Detail::EditCopy(sample, song,
                            [&](auto *values)
                            {
                                using T = std::remove_pointer_t<decltype(values)>;
                                auto *stop = values + std::size_t(end) * 2;
                                for (auto *frame = values + std::size_t(first) * 2; frame != stop; frame += 2)
                                {
                                    // Both sides are read before either is written, since each
                                    // output needs the two old values. Weights outside 0 to 1 can
                                    // push a result past the value type, so it is saturated.
                                    const int64_t left = frame[0], right = frame[1];
                                    frame[0] = Detail::SaturateInt<T>((own * left + other * right) >> 16);
                                    frame[1] = Detail::SaturateInt<T>((other * left + own * right) >> 16);
                                }
                            });
}

EditResult WidenTo16Bit(Sample &sample, CSoundFile &song)
{
    if (!sample.HasData() || (sample.m_Flags & SampleFlag::SixteenBit))
    {
        return false;
    }
    const std::size_t count = std::size_t(sample.m_Length) * sample.ChannelCount();
    // The frame count stays and only the bytes per frame double.
    void *buffer = Sample::AllocateBuffer(sample.m_Length, sample.GetBytesPerFrame() * 2);
    if (buffer == nullptr)
    {
        return EditResult::NoMemory;
    }
    const int8_t *source = sample.GetSample8();
    int16_t *dest = static_cast<int16_t *>(buffer);
    for (std::size_t i = 0; i < count; i++)
    {
        // Scales by 256, so -128 becomes -32768 and 127 becomes 32512; every result fits in 16
        // bits.
        dest[i] = static_cast<int16_t>(source[i] * 256);
    }
    // The new format goes in with the buffer, so no voice reads 16-bit data as 8-bit or the
    // reverse.
    SwapData(sample, buffer, sample.m_Length, sample.m_Flags | SampleFlag::SixteenBit, song);
    return true;
}

} // namespace SampleEdit
