/*
 * Measures peak level and clipping per channel of audio blocks, and wraps the device's output and
 * input so that audio passing through is metered on the way. Integer and float blocks end up on
 * one fixed-point scale, where 1 << 27 stands for a float value of 1.0. Peaks only rise while
 * blocks are measured and fall only through Decay or a reset, whereas a clip flag stays until it
 * is cleared. The wrappers advance offsets in a shared buffer context, so successive render blocks
 * line up within one device buffer.
 */
#include "zikdesk/mainwnd/VUMeter.h"

#include "soundlib/engine/SampleFormatConverters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

std::int32_t Saturate32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Float blocks are measured on the fixed-point scale, so that full scale reads the same in both forms.
std::int64_t FloatToFixed(float x)
{
    // Rounds to the nearest step: 0.5 becomes 67108864. NaN, the one value unequal to itself,
    // counts as silence. The clamp to 4.0e18 comes before the cast because converting a double
    // outside the 64-bit range is undefined; 20.0 then saturates to 2147483647.
    const double scaled = std::floor(static_cast<double>(x) * double(1 << 27) + 0.5);
    if (!(scaled == scaled))
        return 0;
    return Saturate32(static_cast<std::int64_t>(std::clamp(scaled, -4.0e18, 4.0e18)));
}

} // namespace

void VUMeterState::Reset()
{
    m_Peak.fill(0);
    for (auto &clip : m_Clip)
        clip.store(false, std::memory_order_relaxed);
    // The decay speed goes back to its default too, so a caller wanting another speed must set it
    // after Reset.
    SetDecaySpeedDecibelPerSecond(DefaultDecayDecibelPerSecond);
}

// Turns decibels per second into fixed-point units per second, a straight-line fall of the peak
// value. A speed of 48 gives about 1 << 27, so a peak of that height is gone after one second.
std::int32_t VUMeterState::DecayRateFor(float decibelPerSecond)
{
    const float rate = std::round(decibelPerSecond * 2796202.75f);
    if (!(rate == rate))
        return 0;
    // As a float this limit is 2147483648, the first value that no longer fits; the next smaller
    // float does, so the cast below stays in range.
    if (rate >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (rate <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rate);
}

void VUMeterState::Measure(std::size_t channel, std::int64_t value)
{
    // Negating in 64 bits matters for the lowest 32-bit value: -2147483648 becomes 2147483648,
    // which then saturates to 2147483647.
    const std::int64_t magnitude = value < 0 ? -value : value;
    m_Peak[channel] = std::max(m_Peak[channel], Saturate32(magnitude));
    // A sample exactly at full scale does not clip, only one beyond it. Nothing here clears the
    // flag, so one loud sample marks the channel until a reset.
    if (value < -FullScale || value > FullScale)
        m_Clip[channel].store(true, std::memory_order_relaxed);
}

// Channels the current block does not have lose their level and clip flag at once. Otherwise,
// going from four channels to two would leave the last two showing old values.
void VUMeterState::ClearFrom(std::size_t channels)
{
    for (std::size_t c = channels; c < Channels; c++)
    {
        m_Peak[c] = 0;
        m_Clip[c].store(false, std::memory_order_relaxed);
    }
}

namespace
{

// Lowest and highest value of each of the first N channels of an interleaved block: one pass the compiler can
// vectorise, where a peak-and-clip test per sample could not.
template <std::size_t N>
void MinMax(const std::int32_t *interleaved, std::size_t stride, std::size_t frames, std::int32_t (&low)[4],
            std::int32_t (&high)[4])
{
    // Working in local arrays lets the compiler keep the extremes in registers; low and high might
    // overlap the input as far as it can tell. Starting at 0 does no harm, since a peak is never
    // below 0.
    std::int32_t lo[N], hi[N];
    for (std::size_t c = 0; c < N; c++)
        lo[c] = hi[c] = 0;
    for (std::size_t f = 0; f < frames; f++)
    {
        for (std::size_t c = 0; c < N; c++)
        {
            const std::int32_t v = interleaved[f * stride + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    }
    for (std::size_t c = 0; c < N; c++)
    {
        low[c] = lo[c];
        high[c] = hi[c];
    }
}

} // namespace

void VUMeterState::Process(const std::int32_t *interleaved, std::size_t channels, std::size_t frames)
{
    const std::size_t measured = std::min(channels, Channels);
    std::int32_t low[4] = {}, high[4] = {};
    // The stride stays the real channel count even when fewer channels are measured, so extra
    // channels are stepped over. Zero channels match no branch, and ClearFrom then empties the
    // whole meter.
    if (channels == 2)
        MinMax<2>(interleaved, 2, frames, low, high);
    else if (channels == 1)
        MinMax<1>(interleaved, 1, frames, low, high);
    else if (measured == 4)
        MinMax<4>(interleaved, channels, frames, low, high);
    else if (measured == 3)
        MinMax<3>(interleaved, channels, frames, low, high);
    for (std::size_t c = 0; c < measured; c++)
    {
        if (frames == 0)
            break;
        // The two extremes give the same result as testing each sample: with a low of -300 and a
        // high of 200 the peak becomes 300, and any sample beyond full scale shows up in one of
        // them.
        Measure(c, low[c]);
        Measure(c, high[c]);
    }
    ClearFrom(measured);
}

void VUMeterState::Process(const float *interleaved, std::size_t channels, std::size_t frames)
{
    const std::size_t measured = std::min(channels, Channels);
    for (std::size_t f = 0; f < frames; f++)
        for (std::size_t c = 0; c < measured; c++)
            Measure(c, FloatToFixed(interleaved[f * channels + c]));
    ClearFrom(measured);
}

void VUMeterState::ProcessPlanar(const std::int32_t *const (&planar)[4], std::size_t channels, std::size_t frames)
{
    const std::size_t measured = std::min(channels, Channels);
    // Only the pointers of measured channels are read.
    for (std::size_t c = 0; c < measured; c++)
        for (std::size_t f = 0; f < frames; f++)
            Measure(c, planar[c][f]);
    ClearFrom(measured);
}

void VUMeterState::ProcessPlanar(const float *const (&planar)[4], std::size_t channels, std::size_t frames)
{
    const std::size_t measured = std::min(channels, Channels);
    for (std::size_t c = 0; c < measured; c++)
        for (std::size_t f = 0; f < frames; f++)
            Measure(c, FloatToFixed(planar[c][f]));
    ClearFrom(measured);
}

void VUMeterState::Decay(std::uint32_t frames, std::uint32_t mixRate)
{
    if (mixRate == 0)
        return;
    // Adding half the rate rounds to the nearest unit. At a decay rate of 134217728, 480 frames at
    // 48000 Hz take off 1342177, so a peak of 134217728 drops to 132875551. The product needs 64
    // bits, and a mix rate of 0 has to be turned away before the division.
    const std::int64_t decrement =
        Saturate32((static_cast<std::int64_t>(GetDecayRate()) * frames + mixRate / 2) / static_cast<std::int64_t>(mixRate));
    for (auto &peak : m_Peak)
        peak = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t(peak) - decrement));
}

std::uint32_t VUMeterState::Encode(std::size_t channel) const
{
    // The shift maps 1 << 27 to 65536, and higher peaks are held there, so the level fits bits 0
    // to 16 and leaves bit 31 for the clip flag. A peak of 67108864 gives 32768, or 0x80008000
    // when clipped.
    const std::uint32_t level = static_cast<std::uint32_t>(std::clamp(m_Peak[channel] >> 11, 0, 65536));
    return level | (Clipped(channel) ? 0x80000000u : 0u);
}

void VUMeterState::ResetClip()
{
    for (auto &clip : m_Clip)
        clip.store(false, std::memory_order_relaxed);
}

std::size_t StereoVuMeterTargetWrapper::Room(std::uint32_t frames) const
{
    // Never past the buffer the device gave us, whatever the renderer delivers.
    const std::size_t left = m_Context.frames > m_Context.outputOffset ? m_Context.frames - m_Context.outputOffset : 0;
    return std::min<std::size_t>(frames, left);
}

void StereoVuMeterTargetWrapper::DataCallbackFixed(std::int32_t *buffer, std::uint32_t channels, std::uint32_t frames)
{
    // The meter takes the whole block, including frames that do not fit the device buffer, and
    // sees the values before conversion to the device's format.
    m_VU.Process(buffer, channels, frames);
    const std::size_t count = Room(frames);
    ConvertFixedToDevice(m_Context.output, m_Context.outputOffset, AudioBlockView<std::int32_t>(buffer, channels),
                         count, m_Context.format.Channels, m_Context.dither, m_Context.format.sampleFormat,
                         m_Context.format.ClipFloat);
    // Moves on by what was written, not by what was delivered, so the next callback continues
    // right behind it and the offset stays within the buffer.
    m_Context.outputOffset += count;
}

void StereoVuMeterTargetWrapper::DataCallback(float *buffer, std::uint32_t channels, std::uint32_t frames)
{
    m_VU.Process(buffer, channels, frames);
    const std::size_t count = Room(frames);
    ConvertFloatToDevice(m_Context.output, m_Context.outputOffset, AudioBlockView<float>(buffer, channels), count,
                         m_Context.format.Channels, m_Context.dither, m_Context.format.sampleFormat,
                         m_Context.format.ClipFloat);
    m_Context.outputOffset += count;
}

bool StereoVuMeterSourceWrapper::CanCopy(std::uint32_t channels, std::uint32_t frames) const
{
    // The device's input frames are as wide as its input channel count; a renderer asking for another layout
    // (its settings changed under a running device) gets the silence it already has.
    return m_Context.input != nullptr && channels <= 4 && m_Context.format.InputChannels == channels &&
           m_Context.inputOffset + frames <= m_Context.frames;
}

void StereoVuMeterSourceWrapper::ProcessFixed(std::int32_t *const (&buffers)[4], std::uint32_t channels,
                                              std::uint32_t frames)
{
    if (CanCopy(channels, frames))
        ConvertDeviceToFixed(buffers, 0, m_Context.input, m_Context.inputOffset, frames, channels,
                             m_Context.format.sampleFormat);
    // The offset advances even when nothing was copied, so a later block still reads the input
    // belonging to its own place in the device buffer.
    m_Context.inputOffset += frames;
    const std::int32_t *const planar[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    // Metering follows the copy, so the input meter shows what the renderer will receive.
    m_VU.ProcessPlanar(planar, std::min<std::size_t>(channels, 4), frames);
}

void StereoVuMeterSourceWrapper::Process(float *const (&buffers)[4], std::uint32_t channels, std::uint32_t frames)
{
    if (CanCopy(channels, frames))
        ConvertDeviceToFloat(buffers, 0, m_Context.input, m_Context.inputOffset, frames, channels,
                             m_Context.format.sampleFormat);
    m_Context.inputOffset += frames;
    const float *const planar[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    m_VU.ProcessPlanar(planar, std::min<std::size_t>(channels, 4), frames);
}
