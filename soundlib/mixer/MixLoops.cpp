#include "soundlib/mixer/MixLoops.h"

#include "common/ProcessorInfo.h"
#include "soundlib/amiga/AmigaMix.h"
#include "soundlib/amiga/AmigaStepTables.h"
#include "soundlib/mixer/Resampler.h"

#include <emmintrin.h>

#include <utility>

// The 96 loops are one template: the interpolation is a small functor per (mode, width, channels); ramp and
// filter are compile-time switches. Every combination is its own function with a fixed shape.

// The channel and tap loops have two and at most eight turns: unrolled, their arrays live in registers.
#define ZIK_UNROLL_CHANNELS _Pragma("GCC unroll 2")
#define ZIK_UNROLL_TAPS _Pragma("GCC unroll 8")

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
        ZIK_UNROLL_CHANNELS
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
        ZIK_UNROLL_CHANNELS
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
        ZIK_UNROLL_CHANNELS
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
    ZIK_UNROLL_TAPS
    for (int k = k0; k < k0 + count; k++)
    {
        sum += uint32_t(t[k] * int32_t(p[c + (k - 3) * Channels]));
    }
    return sum;
}

// SSE2 form of the 8-tap sums: low = taps 0..3, high = taps 4..7 of each channel, both wrapping in 32 bits like
// the plain sums (pmaddwd adds each pair of 16 x 16 products in 32 bits).
template <typename T, int Channels>
inline void TapSumsSSE2(const int16_t *t, const T *p, int32_t *low, int32_t *high)
{
    const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
    if constexpr (Channels == 1)
    {
        __m128i data;
        if constexpr (sizeof(T) == 1)
        {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 3));
            data = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        }
        else
        {
            data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 3));
        }
        const __m128i products = _mm_madd_epi16(data, taps);
        const __m128i pairs = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(2, 3, 0, 1)));
        low[0] = _mm_cvtsi128_si32(pairs);
        high[0] = _mm_cvtsi128_si32(_mm_srli_si128(pairs, 8));
    }
    else
    {
        __m128i a, b; // frames p-3..p and p+1..p+4, left and right interleaved
        if constexpr (sizeof(T) == 1)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 6));
            a = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
            b = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
        }
        else
        {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 6));
            b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2));
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i tapsLow = _mm_unpacklo_epi16(taps, zero), tapsHigh = _mm_unpackhi_epi16(taps, zero);
        // Left samples sit in the low halves of the 32-bit lanes; shifting brings the right ones there.
        const __m128i lowL = _mm_madd_epi16(a, tapsLow), highL = _mm_madd_epi16(b, tapsHigh);
        const __m128i lowR = _mm_madd_epi16(_mm_srli_epi32(a, 16), tapsLow);
        const __m128i highR = _mm_madd_epi16(_mm_srli_epi32(b, 16), tapsHigh);
        // Transpose-and-add: lanes become lowL, highL, lowR, highR.
        const __m128i l = _mm_add_epi32(_mm_unpacklo_epi32(lowL, highL), _mm_unpackhi_epi32(lowL, highL));
        const __m128i r = _mm_add_epi32(_mm_unpacklo_epi32(lowR, highR), _mm_unpackhi_epi32(lowR, highR));
        const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(l, r), _mm_unpackhi_epi64(l, r));
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), sums);
        low[0] = lanes[0];
        high[0] = lanes[1];
        low[1] = lanes[2];
        high[1] = lanes[3];
    }
}

template <bool Vector, typename T, int Channels>
inline void TapSums(const int16_t *t, const T *p, int32_t *low, int32_t *high)
{
    if constexpr (Vector)
    {
        TapSumsSSE2<T, Channels>(t, p, low, high);
    }
    else
    {
        ZIK_UNROLL_CHANNELS
        for (int c = 0; c < Channels; c++)
        {
            low[c] = Wrap(Taps<T, Channels>(t, p, c, 0, 4));
            high[c] = Wrap(Taps<T, Channels>(t, p, c, 4, 4));
        }
    }
}

template <bool Vector>
struct SincLowPass
{
    template <typename T, int Channels>
    struct Interp
    {
        const int16_t *table;
        Interp(const PlaybackChannel &chn, const Resampler &) : table(SelectSincTable(SamplePosition{chn.increment})) {}
        void operator()(int32_t *out, const T *p, uint32_t fraction) const
        {
            int32_t low[Channels], high[Channels];
            TapSums<Vector, T, Channels>(table + (fraction >> 20) * kSincTaps, p, low, high);
            ZIK_UNROLL_CHANNELS
            for (int c = 0; c < Channels; c++)
            {
                uint32_t sum = uint32_t(low[c]) + uint32_t(high[c]);
                if constexpr (sizeof(T) == 1)
                {
                    sum <<= 8;
                }
                out[c] = Wrap(sum) / 32768;
            }
        }
    };
};

template <bool Vector>
struct WindowedFIR
{
    template <typename T, int Channels>
    struct Interp
    {
        const int16_t *table;
        Interp(const PlaybackChannel &, const Resampler &resampler) : table(resampler.WindowedFIR().data()) {}
        void operator()(int32_t *out, const T *p, uint32_t fraction) const
        {
            int32_t low[Channels], high[Channels];
            TapSums<Vector, T, Channels>(table + (((fraction >> 16) + 4) >> 3) * kSincTaps, p, low, high);
            ZIK_UNROLL_CHANNELS
            for (int c = 0; c < Channels; c++)
            {
                if constexpr (sizeof(T) == 1)
                {
                    out[c] = Wrap((uint32_t(low[c]) + uint32_t(high[c])) << 7) / 16384;
                }
                else
                {
                    // Halved separately so that a full-scale 16-bit sum stays inside 32 bits.
                    out[c] = Wrap(uint32_t(low[c] / 2) + uint32_t(high[c] / 2)) / 16384;
                }
            }
        }
    };
};

// The Amiga output model: the voice's own model state is fed and read once per output frame. Its single output
// serves both channels, so a stereo source is heard mixed down, as Paula would play it.
template <typename T, int Channels>
struct AmigaInterp
{
    AmigaState *state;
    const int32_t *table;
    int64_t subIncrement;
    AmigaInterp(PlaybackChannel &chn, const Resampler &resampler)
        : state(&chn.amigaState), table(AmigaStepTables::Get().Select(resampler.m_Settings.emulateAmiga,
                                                                      (chn.flags & ChannelFlag::AmigaFilter) != 0)),
          subIncrement(AmigaSubIncrement(chn.amigaState, chn.increment))
    {
    }
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        const int32_t value = AmigaRenderFrame<T, Channels>(*state, table, p, int64_t(fraction), subIncrement);
        ZIK_UNROLL_CHANNELS
        for (int c = 0; c < Channels; c++)
        {
            out[c] = value;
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
        ZIK_UNROLL_CHANNELS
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
            ZIK_UNROLL_CHANNELS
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
        ZIK_UNROLL_CHANNELS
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

template <uint32_t Index, bool Vector>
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
        return Entry<SincLowPass<Vector>::template Interp, bits>();
    }
    else if constexpr (slot == 4)
    {
        return Entry<WindowedFIR<Vector>::template Interp, bits>();
    }
    else if constexpr (slot == 5)
    {
        return Entry<AmigaInterp, bits>();
    }
    else
    {
        return Entry<NearestInterp, bits>();
    }
}

template <bool Vector, uint32_t... I>
constexpr std::array<MixFunction, sizeof...(I)> MakeTable(std::integer_sequence<uint32_t, I...>)
{
    return {EntryAt<I, Vector>()...};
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
    MakeTable<true>(std::make_integer_sequence<uint32_t, MixIndex::Count>{});
const std::array<MixFunction, MixIndex::Count> MixFunctionTablePlain =
    MakeTable<false>(std::make_integer_sequence<uint32_t, MixIndex::Count>{});

const std::array<MixFunction, MixIndex::Count> &GetMixFunctionTable()
{
    constexpr uint32_t sse2 = zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::SSE2;
    return zik::ProcessorInfo::HasFeatures(sse2) ? MixFunctionTable : MixFunctionTablePlain;
}
