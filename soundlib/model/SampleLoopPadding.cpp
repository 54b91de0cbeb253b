// The interpolation padding of a sample buffer: copies of the end frames on both sides of the data, and one
// 64-frame wrap buffer per loop holding the 32 frames a player meets up to and including the loop's last frame
// and the 32 it meets after it. With these the mixer's interpolators read across the data ends and loop points
// without a single bounds check.

#include "soundlib/model/Sample.h"

#include <cstddef>
#include <cstdint>

namespace
{

template <typename T>
void CopyFrame(T *data, int64_t to, int64_t from, unsigned channels)
{
    for (unsigned c = 0; c < channels; c++)
    {
        data[to * channels + c] = data[from * channels + c];
    }
}

// One walk through the loop as a player would go, writing wrap-buffer frames from index 31 onwards in the
// given direction of the buffer.
template <typename T>
void WalkLoop(T *data, int64_t wrapStart, unsigned channels, uint32_t loopStart, uint32_t loopEnd, bool pingPong,
              bool noRepeatLast, int bufferStep)
{
    const int64_t last = int64_t(loopEnd) - 1;
    int64_t pos = last;
    int direction = bufferStep;
    for (int i = 31; i >= 0 && i < int(Sample::WrapFrames); i += bufferStep)
    {
        CopyFrame(data, wrapStart + i, pos, channels);
        if (pos == last && direction > 0)
        {
            if (!pingPong)
            {
                pos = loopStart;
            }
            else
            {
                direction = -1;
                // Skipping the repeated frame is only possible when the loop has another one.
                if (noRepeatLast && pos > loopStart)
                {
                    pos--;
                }
            }
        }
        else if (pos == loopStart && direction < 0)
        {
            if (!pingPong)
            {
                pos = last;
            }
            else
            {
                direction = 1;
            }
        }
        else
        {
            pos += direction;
        }
    }
}

template <typename T>
void FillPadding(Sample &sample, const PlaybackCompatFlags &compat)
{
    if (!sample.HasData())
    {
        return;
    }
    T *data = static_cast<T *>(sample.GetData());
    const unsigned channels = sample.ChannelCount();
    const int64_t length = sample.m_Length;
    for (int64_t i = 0; i < int64_t(Sample::EndPaddingFrames); i++)
    {
        CopyFrame(data, length + i, length - 1, channels);
        CopyFrame(data, -1 - i, 0, channels);
    }

    const bool noRepeatLast = compat[PlaybackCompatFlags::NoRepeatLastPingPongPoint];
    auto fillWrap = [&](uint32_t start, uint32_t end, bool pingPong, uint32_t offset)
    {
        // Loops outside the data would make the walks read past it; ClampLoops normally rules them out.
        if (start >= end || end > sample.m_Length)
        {
            return;
        }
        WalkLoop(data, length + offset, channels, start, end, pingPong, noRepeatLast, +1);
        WalkLoop(data, length + offset, channels, start, end, pingPong, noRepeatLast, -1);
    };
    if (sample.m_Flags & SampleFlag::Loop)
    {
        fillWrap(sample.m_LoopStart, sample.m_LoopEnd, (sample.m_Flags & SampleFlag::PingPongLoop) != 0,
                 Sample::WrapLoopOffset);
    }
    if (sample.m_Flags & SampleFlag::SustainLoop)
    {
        fillWrap(sample.m_SustainStart, sample.m_SustainEnd, (sample.m_Flags & SampleFlag::PingPongSustain) != 0,
                 Sample::WrapSustainOffset);
    }
}

} // namespace

// Each variant leaves data of the other width alone: writing 16-bit padding into an 8-bit buffer would run past
// its end.
void Sample::FillLoopPadding16(const PlaybackCompatFlags &compat)
{
    if (m_Flags & SampleFlag::SixteenBit)
    {
        FillPadding<int16_t>(*this, compat);
    }
}

void Sample::FillLoopPadding8(const PlaybackCompatFlags &compat)
{
    if (!(m_Flags & SampleFlag::SixteenBit))
    {
        FillPadding<int8_t>(*this, compat);
    }
}
