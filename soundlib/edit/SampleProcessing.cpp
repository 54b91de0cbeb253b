// Normalising by the peak and the float conversions of the stretchers.

#include "soundlib/edit/SampleProcessing.h"

#include "soundlib/edit/SampleEditDetail.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>

namespace SampleEdit
{

namespace
{
// The peak of the values, or -1 when they already reach full scale and normalising changes nothing.
template <typename T>
int NormalizePeak(const T *values, std::size_t count)
{
    constexpr int fullScale = Detail::FullScale<T>;
    int minimum = 0, maximum = 0;
    for (std::size_t i = 0; i < count; i++)
    {
        // Both extremes start at 0, so an empty or silent range gives peak 0 and not -1.
        minimum = std::min<int>(minimum, values[i]);
        maximum = std::max<int>(maximum, values[i]);
    }
    // The negation happens in int, so a 16-bit minimum of -32768 becomes 32768 where int16_t could
    // not hold it.
    const int peak = std::max(maximum, -minimum);
    return peak > fullScale - 2 ? -1 : peak;
}

template <typename T>
void NormalizeValues(T *values, std::size_t count, int peak)
{
    constexpr int fullScale = Detail::FullScale<T>;
    // The divisor is peak + 1 so that a peak of -fullScale + 1 .. fullScale - 2 never overshoots.
    for (std::size_t i = 0; i < count; i++)
    {
        // With 8-bit data and peak 63, the value 63 becomes 63 * 128 / 64 = 126. The product fits
        // an int because no value exceeds the peak, at most 32766. Peak 0 divides by 1 and leaves
        // silence as it is.
        values[i] = static_cast<T>(int(values[i]) * fullScale / (peak + 1));
    }
}

template <typename T>
float ValueToFloat(T value)
{
    // The divisor is a power of two, so the float is exact and FloatToValue gives the same integer
    // back.
    return float(value) / float(Detail::FullScale<T>);
}

template <typename T>
T FloatToValue(float x)
{
    constexpr int fullScale = Detail::FullScale<T>;
    const double clamped = std::clamp(double(x), -1.0, 1.0);
    const double scaled = std::floor(clamped * fullScale + 0.5);
    // An input of 1.0 scales to fullScale, one more than T can hold, so it ends at fullScale - 1;
    // -1.0 fits unchanged.
    return static_cast<T>(std::clamp(scaled, double(-fullScale), double(fullScale - 1)));
}
} // namespace

EditResult Normalize(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    const FrameRange range = ResolveRange(sample, first, end);
    const std::size_t channels = sample.ChannelCount();
    // Counted in values, not frames: in stereo, frame 10 begins at value 20. One peak covers both
    // channels, which keeps their balance.
    const std::size_t begin = std::size_t(range.first) * channels, count = std::size_t(range.Count()) * channels;
    // Reading beside the player needs no lock; only the swap of the normalised copy does.
    const int peak = Detail::WithValues(sample, [&](const auto *values) { return NormalizePeak(values + begin, count); });
    if (peak < 0)
    {
        return false;
    }
    return Detail::EditCopy(sample, song, [&](auto *values) { NormalizeValues(values + begin, count, peak); });
}

void ToFloat(const int8_t *in, float *out, std::size_t count)
{
    std::transform(in, in + count, out, ValueToFloat<int8_t>);
}
void ToFloat(const int16_t *in, float *out, std::size_t count)
{
    std::transform(in, in + count, out, ValueToFloat<int16_t>);
}
void FromFloat(const float *in, int8_t *out, std::size_t count)
{
    std::transform(in, in + count, out, FloatToValue<int8_t>);
}
void FromFloat(const float *in, int16_t *out, std::size_t count)
{
    std::transform(in, in + count, out, FloatToValue<int16_t>);
}

// Nothing is checked against the sample here: the caller keeps first + count within its length and
// channel below its channel count.
void ChannelToFloat(const Sample &sample, unsigned channel, uint32_t first, uint32_t count, float *out)
{
    const std::size_t channels = sample.ChannelCount();
    auto copy = [&](const auto *values)
    {
        for (uint32_t i = 0; i < count; i++)
        {
            // Widening before the multiplication keeps the index of a long sample from wrapping at
            // 32 bits. Channel 1 of stereo frame 3 is value 7.
            out[i] = ValueToFloat(values[(std::size_t(first) + i) * channels + channel]);
        }
    };
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        copy(sample.GetSample16());
    }
    else
    {
        copy(sample.GetSample8());
    }
}

// The buffer carries no type, so sixteenBit must match what was allocated.
void ChannelFromFloat(void *data, bool sixteenBit, unsigned channels, unsigned channel, uint32_t first,
                      uint32_t count, const float *in)
{
    auto copy = [&](auto *values)
    {
        using T = std::remove_pointer_t<decltype(values)>;
        for (uint32_t i = 0; i < count; i++)
        {
            // Only this channel's values are written; the others in each frame stay, so
            // interleaved data takes one call per channel.
            values[(std::size_t(first) + i) * channels + channel] = FloatToValue<T>(in[i]);
        }
    };
    if (sixteenBit)
    {
        copy(static_cast<int16_t *>(data));
    }
    else
    {
        copy(static_cast<int8_t *>(data));
    }
}

} // namespace SampleEdit
