#include "soundlib/mixer/MixLoops.h"

#include "soundlib/mixer/Resampler.h"

#include <utility>

// The 96 loops are one template: the interpolation is a small functor per (mode, width, channels); ramp and
// filter are compile-time switches. Every combination is its own function with a fixed shape.

namespace
{

template <typename T>
constexpr int32_t Scale8 = sizeof(T) == 1 ? 256 : 1;

inline int32_t Wrap(uint32_t v)
{
    return static_cast<int32_t>(v);
}

// frame p: raw samples of channel c at `p` (already pointing at frame p).
template <typename T, int Channels>
struct NearestInterp
{
    NearestInterp(const PlaybackChannel &, const Resampler &) {}
    void operator()(int32_t *out, const T *p, uint32_t) const
    {
        for (int c = 0; c < Channels; c++)
        {
            out[c] = int32_t(p[c]) * Scale8<T>;
        }
    }
};

template <typename T, int Channels>
struct LinearInterp
{
    LinearInterp(const PlaybackChannel &, const Resampler &) {}
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        const int32_t weight = static_cast<int32_t>(fraction >> 18);
        for (int c = 0; c < Channels; c++)
        {
            const int32_t a = int32_t(p[c]) * Scale8<T>, b = int32_t(p[c + Channels]) * Scale8<T>;
            out[c] = a + ((b - a) * weight) / 16384;
        }
    }
};

template <typename T, int Channels>
struct CubicInterp
{
    CubicInterp(const PlaybackChannel &, const Resampler &) {}
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        const int16_t *t = GetCubicTable().data() + (fraction >> 24) * 4;
        for (int c = 0; c < Channels; c++)
        {
            uint32_t sum = uint32_t(t[0] * int32_t(p[c - Channels])) + uint32_t(t[1] * int32_t(p[c])) +
                           uint32_t(t[2] * int32_t(p[c + Channels])) + uint32_t(t[3] * int32_t(p[c + 2 * Channels]));
            if constexpr (sizeof(T) == 1)
            {
                sum <<= 8;
            }
            out[c] = Wrap(sum) / 16384;
        }
    }
};

// Sum of taps k0..k0+count-1 of row `t` over frames p-3+k, 32-bit wrap-around.
template <typename T, int Channels>
inline uint32_t Taps(const int16_t *t, const T *p, int c, int k0, int count)
{
    uint32_t sum = 0;
    for (int k = k0; k < k0 + count; k++)
    {
        sum += uint32_t(t[k] * int32_t(p[c + (k - 3) * Channels]));
    }
    return sum;
}

template <typename T, int Channels>
struct SincLowPassInterp
{
    const int16_t *table;
    SincLowPassInterp(const PlaybackChannel &chn, const Resampler &)
        : table(SelectSincTable(SamplePosition{chn.increment}))
    {
    }
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        const int16_t *t = table + (fraction >> 20) * kSincTaps;
        for (int c = 0; c < Channels; c++)
        {
            uint32_t sum = Taps<T, Channels>(t, p, c, 0, 8);
            if constexpr (sizeof(T) == 1)
            {
                sum <<= 8;
            }
            out[c] = Wrap(sum) / 32768;
        }
    }
};

template <typename T, int Channels>
struct FIRInterp
{
    const int16_t *table;
    FIRInterp(const PlaybackChannel &, const Resampler &resampler) : table(resampler.m_WindowedFIR.data()) {}
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        const int16_t *t = table + (((fraction >> 16) + 4) >> 3) * kSincTaps;
        for (int c = 0; c < Channels; c++)
        {
            if constexpr (sizeof(T) == 1)
            {
                out[c] = Wrap(Taps<T, Channels>(t, p, c, 0, 8) << 7) / 16384;
            }
            else
            {
                // Halved separately so that a full-scale 16-bit sum stays inside 32 bits.
                const int32_t low = Wrap(Taps<T, Channels>(t, p, c, 0, 4)) / 2;
                const int32_t high = Wrap(Taps<T, Channels>(t, p, c, 4, 4)) / 2;
                out[c] = Wrap(uint32_t(low) + uint32_t(high)) / 16384;
            }
        }
    }
};

template <template <typename, int> class Interp, typename T, int Channels, bool Ramp, bool Filter>
void MixLoop(PlaybackChannel &chn, const Resampler &resampler, int32_t *output, uint32_t frames)
{
    const Interp<T, Channels> interpolate(chn, resampler);
    uint64_t position = static_cast<uint64_t>(chn.position);
    const uint64_t increment = static_cast<uint64_t>(chn.increment);
    const T *const base = static_cast<const T *>(chn.sampleData);
    int32_t gainLeft = chn.volumeLeft, gainRight = chn.volumeRight;
    uint32_t accumLeft = 0, accumRight = 0, stepLeft = 0, stepRight = 0;
    if constexpr (Ramp)
    {
        accumLeft = uint32_t(chn.rampAccumLeft);
        accumRight = uint32_t(chn.rampAccumRight);
        stepLeft = uint32_t(chn.rampStepLeft);
        stepRight = uint32_t(chn.rampStepRight);
    }
    int32_t history[2][2] = {};
    int32_t a0 = 0, b0 = 0, b1 = 0, highPass = 0;
    if constexpr (Filter)
    {
        for (int c = 0; c < Channels; c++)
        {
            history[c][0] = chn.filterHistory[c][0];
            history[c][1] = chn.filterHistory[c][1];
        }
        a0 = chn.filterA0;
        b0 = chn.filterB0;
        b1 = chn.filterB1;
        highPass = chn.filterHighPass;
    }

    for (uint32_t i = 0; i < frames; i++)
    {
        const int64_t frame = static_cast<int64_t>(position) >> 32;
        int32_t value[Channels];
        interpolate(value, base + frame * Channels, static_cast<uint32_t>(position));
        if constexpr (Filter)
        {
            for (int c = 0; c < Channels; c++)
            {
                value[c] = FilterStep(value[c], history[c], a0, b0, b1, highPass);
            }
        }
        if constexpr (Ramp)
        {
            accumLeft += stepLeft;
            accumRight += stepRight;
            gainLeft = Wrap(accumLeft) >> 12;
            gainRight = Wrap(accumRight) >> 12;
        }
        const int32_t left = value[0], right = value[Channels - 1];
        output[0] = Wrap(uint32_t(output[0]) + uint32_t(left) * uint32_t(gainLeft));
        output[1] = Wrap(uint32_t(output[1]) + uint32_t(right) * uint32_t(gainRight));
        output += 2;
        position += increment;
    }

    chn.position = static_cast<int64_t>(position);
    if constexpr (Ramp)
    {
        chn.rampAccumLeft = Wrap(accumLeft);
        chn.rampAccumRight = Wrap(accumRight);
        chn.volumeLeft = gainLeft;
        chn.volumeRight = gainRight;
    }
    if constexpr (Filter)
    {
        for (int c = 0; c < Channels; c++)
        {
            chn.filterHistory[c][0] = history[c][0];
            chn.filterHistory[c][1] = history[c][1];
        }
    }
}

template <template <typename, int> class Interp, uint32_t Bits>
constexpr MixFunction Entry()
{
    using T = std::conditional_t<(Bits & MixIndex::SixteenBit) != 0, int16_t, int8_t>;
    constexpr int channels = (Bits & MixIndex::Stereo) ? 2 : 1;
    return &MixLoop<Interp, T, channels, (Bits & MixIndex::Ramp) != 0, (Bits & MixIndex::Filter) != 0>;
}

template <uint32_t Index>
constexpr MixFunction EntryAt()
{
    constexpr uint32_t slot = Index / 16, bits = Index % 16;
    if constexpr (slot == 1)
    {
        return Entry<LinearInterp, bits>();
    }
    else if constexpr (slot == 2)
    {
        return Entry<CubicInterp, bits>();
    }
    else if constexpr (slot == 3)
    {
        return Entry<SincLowPassInterp, bits>();
    }
    else if constexpr (slot == 4)
    {
        return Entry<FIRInterp, bits>();
    }
    else
    {
        // Slot 5 (the Amiga output model) plays without interpolation until the model's state lives in the voice.
        return Entry<NearestInterp, bits>();
    }
}

template <uint32_t... I>
constexpr std::array<MixFunction, sizeof...(I)> MakeTable(std::integer_sequence<uint32_t, I...>)
{
    return {EntryAt<I>()...};
}

} // namespace

uint32_t ResamplingSlot(uint8_t mode)
{
    switch (mode)
    {
    case ResamplingMode::Linear:
        return 16;
    case ResamplingMode::Cubic:
        return 32;
    case ResamplingMode::SincLowPass:
        return 48;
    case ResamplingMode::Sinc:
        return 64;
    case ResamplingMode::Amiga:
        return 80;
    default:
        return 0;
    }
}

const std::array<MixFunction, MixIndex::Count> MixFunctionTable =
    MakeTable(std::make_integer_sequence<uint32_t, MixIndex::Count>{});
