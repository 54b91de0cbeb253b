/*
 * Renders one run of a voice into an interleaved stereo buffer: read the sample at a 32.32
 * position, interpolate, optionally filter, multiply by the left and right gains and add. An
 * interpolation functor, the sample type, the channel count and the ramp and filter switches are
 * template arguments, and function tables indexed by the same choices hold the instances. MixLoop
 * does this frame by frame; MixLoopVector does it in blocks with SSE2 or AVX2 kernels. Both load
 * the voice's position, gains and filter history into locals and store them back at the end, so
 * successive runs join up. The loops make no boundary tests, so the caller must limit the frame
 * count and point sampleData at readable memory, including the neighbours the interpolation reads.
 */
#include "soundlib/mixer/MixLoops.h"

#include "common/ProcessorInfo.h"
#include "soundlib/amiga/AmigaMix.h"
#include "soundlib/amiga/AmigaStepTables.h"
#include "soundlib/mixer/MixLoopsVector.h"
#include "soundlib/mixer/Resampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <utility>

// The 96 loops are one template: the interpolation is a small functor per (mode, width, channels); ramp and
// filter are compile-time switches. Every combination is its own function with a fixed shape.

// The channel and tap loops have two and at most eight turns: unrolled, their arrays live in registers.
#define ZIK_UNROLL_CHANNELS _Pragma("GCC unroll 2")
#define ZIK_UNROLL_TAPS _Pragma("GCC unroll 8")

namespace
{

// Brings 8-bit samples to the 16-bit range, so that later stages see one scale: -128 becomes
// -32768 and 127 becomes 32512.
template <typename T>
constexpr int32_t Scale8 = sizeof(T) == 1 ? 256 : 1;

// Sums are built in uint32_t, where overflow wraps by definition, and read back as signed here.
inline int32_t Wrap(uint32_t v)
{
    return static_cast<int32_t>(v);
}

// frame p: raw samples of channel c at `p` (already pointing at frame p).
template <typename T, int Channels>
struct NearestInterp
{
    // Shape tells the vector loop which kernel replaces this functor, and Table() hands that
    // kernel the coefficients. The functors share these members and a constructor signature, so
    // the loops can build any of them alike.
    static constexpr MixVector::Shape Shape = MixVector::Shape::Nearest;
    const int16_t *Table() const { return nullptr; }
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

// Blends frame p with the one after it, so one frame past the position must be readable.
template <typename T, int Channels>
struct LinearInterp
{
    static constexpr MixVector::Shape Shape = MixVector::Shape::Linear;
    const int16_t *Table() const { return nullptr; }
    LinearInterp(const PlaybackChannel &, const Resampler &) {}
    void operator()(int32_t *out, const T *p, uint32_t fraction) const
    {
        // The top 14 bits of the fraction give a weight of 0 to 16383, never a full 16384. The
        // product below then stays inside 32 bits even for a difference of 65535.
        const int32_t weight = static_cast<int32_t>(fraction >> 18);
        ZIK_UNROLL_CHANNELS
        for (int c = 0; c < Channels; c++)
        {
            const int32_t a = int32_t(p[c]) * Scale8<T>, b = int32_t(p[c + Channels]) * Scale8<T>;
            // Halfway between 100 and 300 the weight is 8192, so the result is 100 + 200 * 8192 /
            // 16384 = 200. The division truncates toward zero, unlike a shift.
            out[c] = a + ((b - a) * weight) / 16384;
        }
    }
};

// Weighs four frames, from p - 1 to p + 2, with a table row picked by the top 8 bits of the
// fraction.
template <typename T, int Channels>
struct CubicInterp
{
    static constexpr MixVector::Shape Shape = MixVector::Shape::Cubic;
    const int16_t *Table() const { return nullptr; }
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
                // Scaling the sum once by 256 gives the same value modulo 2^32 as scaling the four
                // samples.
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
        // Tap 3 falls on the frame at the position: tap 0 reads three frames before it and tap 7
        // four frames after.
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
            // Loads exactly the eight bytes needed. Pairing a byte with itself and shifting right
            // by 8 sign-extends it: 0x80 becomes 0x8080, then 0xFF80, still -128.
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 3));
            data = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        }
        else
        {
            data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 3));
        }
        const __m128i products = _mm_madd_epi16(data, taps);
        // The products are sums of taps 0+1, 2+3, 4+5 and 6+7. Swapping neighbours and adding
        // leaves taps 0..3 in lane 0 and taps 4..7 in lane 2, which the 8-byte shift below brings
        // down.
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
        // Puts a zero beside every tap, so that pmaddwd multiplies the low sample of a lane by its
        // tap and cancels the high one. This keeps left and right from being summed together.
        const __m128i tapsLow = _mm_unpacklo_epi16(taps, zero), tapsHigh = _mm_unpackhi_epi16(taps, zero);
        // Left samples sit in the low halves of the 32-bit lanes; shifting brings the right ones there.
        const __m128i lowL = _mm_madd_epi16(a, tapsLow), highL = _mm_madd_epi16(b, tapsHigh);
        const __m128i lowR = _mm_madd_epi16(_mm_srli_epi32(a, 16), tapsLow);
        const __m128i highR = _mm_madd_epi16(_mm_srli_epi32(b, 16), tapsHigh);
        // Transpose-and-add: lanes become lowL, highL, lowR, highR.
        const __m128i l = _mm_add_epi32(_mm_unpacklo_epi32(lowL, highL), _mm_unpackhi_epi32(lowL, highL));
        const __m128i r = _mm_add_epi32(_mm_unpacklo_epi32(lowR, highR), _mm_unpackhi_epi32(lowR, highR));
        // l holds two partial sums of lowL and highL in turn, and r the same for the right side.
        // Joining their halves and adding finishes four sums at once, in the order the reads below
        // rely on.
        const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(l, r), _mm_unpackhi_epi64(l, r));
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), sums);
        low[0] = lanes[0];
        high[0] = lanes[1];
        low[1] = lanes[2];
        high[1] = lanes[3];
    }
}

// The two halves stay separate because WindowedFIR halves them one by one for 16-bit data before
// adding.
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

// The outer template fixes Vector, which leaves Interp with the two parameters (type, channels)
// that the mix loops expect of a functor.
template <bool Vector>
struct SincLowPass
{
    template <typename T, int Channels>
    struct Interp
    {
        static constexpr MixVector::Shape Shape = MixVector::Shape::SincLowPass;
        const int16_t *table;
        // The table is chosen from the increment once, when the loop starts, so the increment has
        // to stay the same for the whole run.
        Interp(const PlaybackChannel &chn, const Resampler &) : table(SelectSincTable(SamplePosition{chn.increment})) {}
        const int16_t *Table() const { return table; }
        void operator()(int32_t *out, const T *p, uint32_t fraction) const
        {
            int32_t low[Channels], high[Channels];
            // The top 12 bits of the fraction select one of 4096 rows of kSincTaps coefficients; a
            // fraction of one half gives row 2048.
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

// Same nesting as SincLowPass, but the coefficients belong to the resampler, which must outlive
// the functor's pointer to them.
template <bool Vector>
struct WindowedFIR
{
    template <typename T, int Channels>
    struct Interp
    {
        static constexpr MixVector::Shape Shape = MixVector::Shape::WindowedFIR;
        const int16_t *table;
        Interp(const PlaybackChannel &, const Resampler &resampler) : table(resampler.WindowedFIR().data()) {}
        const int16_t *Table() const { return table; }
        void operator()(int32_t *out, const T *p, uint32_t fraction) const
        {
            int32_t low[Channels], high[Channels];
            // Rounds the 16-bit fraction to the nearest of 8192 steps instead of truncating. The
            // highest fractions round up to row 8192, so the table needs one row more than there
            // are steps: (65535 + 4) >> 3 = 8192.
            TapSums<Vector, T, Channels>(table + (((fraction >> 16) + 4) >> 3) * kSincTaps, p, low, high);
            ZIK_UNROLL_CHANNELS
            for (int c = 0; c < Channels; c++)
            {
                if constexpr (sizeof(T) == 1)
                {
                    // Shifting by 7 rather than 8 is the 8-bit scaling with the halving of the
                    // 16-bit branch already included, so both branches divide by 16384.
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
    // PerFrame has no vector kernel: the model's state carries over from one output frame to the
    // next, so the frames have to be rendered one by one and in order.
    static constexpr MixVector::Shape Shape = MixVector::Shape::PerFrame;
    const int16_t *Table() const { return nullptr; }
    // Points into the voice itself. The call operator is const, yet it advances the voice's state
    // through this pointer, and nothing needs copying back after the run.
    AmigaState *state;
    const int32_t *table;
    // Derived once from the model state and the increment, and passed unchanged to the frames of
    // the run.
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

// The plain form of the loop. The position is kept unsigned so that adding a negative increment,
// as in backward playback, wraps to the right result instead of risking signed overflow.
template <template <typename, int> class Interp, typename T, int Channels, bool Ramp, bool Filter>
void MixLoop(PlaybackChannel &chn, const Resampler &resampler, int32_t *output, uint32_t frames)
{
    const Interp<T, Channels> interpolate(chn, resampler);
    uint64_t position = static_cast<uint64_t>(chn.position);
    const uint64_t increment = static_cast<uint64_t>(chn.increment);
    const T *const base = static_cast<const T *>(chn.sampleData);
    // Without a ramp these gains hold for the whole run; with one they are recomputed from the
    // accumulators before first use.
    int32_t gainLeft = chn.volumeLeft, gainRight = chn.volumeRight;
    uint32_t accumLeft = 0, accumRight = 0, stepLeft = 0, stepRight = 0;
    if constexpr (Ramp)
    {
        accumLeft = uint32_t(chn.rampAccumLeft);
        accumRight = uint32_t(chn.rampAccumRight);
        stepLeft = uint32_t(chn.rampStepLeft);
        stepRight = uint32_t(chn.rampStepRight);
    }
    // Always sized for two channels, so that FilterBlock and the voice share one layout; a mono
    // loop touches just the first row.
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
        // The arithmetic shift rounds down, so the fraction always counts forward from the frame,
        // whatever the direction. From 2.5 with an increment of -0.75 the next position is 1.75:
        // frame 1, fraction 0xC0000000.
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
            // Steps before it derives the gain, so the first frame already carries one step. The
            // accumulators have 12 fractional bits: from 409600 (gain 100) with a step of 2048,
            // the first two frames get gains of 100 and 101.
            accumLeft += stepLeft;
            accumRight += stepRight;
            gainLeft = Wrap(accumLeft) >> 12;
            gainRight = Wrap(accumRight) >> 12;
        }
        // For mono, Channels - 1 is 0, so both sides take the same value and differ by gain alone.
        const int32_t left = value[0], right = value[Channels - 1];
        output[0] = Wrap(uint32_t(output[0]) + uint32_t(left) * uint32_t(gainLeft));
        output[1] = Wrap(uint32_t(output[1]) + uint32_t(right) * uint32_t(gainRight));
        output += 2;
        position += increment;
    }

    chn.position = static_cast<int64_t>(position);
    if constexpr (Ramp)
    {
        // Keeps the fractional accumulator as well as the last gain: a further ramp run continues
        // without rounding drift, and a run without a ramp starts from the gain just reached.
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


// The vector forms of the same loop: a run in blocks of values, interpolated several frames at a time where the
// shape allows it, filtered frame by frame, then multiplied and added. Kernels is MixVector::SSE2 or ::AVX2.
enum class Form
{
    SSE2,
    AVX2,
};

// Chooses the kernel at compile time. It returns how many frames it filled, which may be fewer
// than asked, and advances position past them; the caller interpolates the rest.
template <Form F, MixVector::Shape S, typename T, int Channels>
inline uint32_t FillVector(int32_t *values, const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                           const int16_t *table)
{
    if constexpr (F == Form::AVX2 && Channels == 1)
        return MixVector::AVX2::FillMono<S, T>(values, base, position, increment, frames, table);
    else if constexpr (F == Form::AVX2)
        return MixVector::AVX2::FillStereo<S, T>(values, base, position, increment, frames, table);
    else if constexpr (Channels == 1)
        return MixVector::SSE2::FillMono<S, T>(values, base, position, increment, frames, table);
    else
        return MixVector::SSE2::FillStereo<S, T>(values, base, position, increment, frames, table);
}

// Multiplies a block of values by the gains and adds it to the output. The gain state is passed by
// reference, so a ramp continues from block to block.
template <Form F, int Channels, bool Ramp>
inline void GainsVector(const int32_t *values, int32_t *output, uint32_t frames, MixVector::GainState &gains)
{
    if constexpr (F == Form::AVX2)
        MixVector::AVX2::Gains<Channels, Ramp>(values, output, frames, gains);
    else
        MixVector::SSE2::Gains<Channels, Ramp>(values, output, frames, gains);
}

// The resonant filter over a block: FilterStep's arithmetic with the sum taken in another order (64-bit, so the
// total is the same), so that only y1 x b0 waits for the previous frame. Stereo runs both channels side by side.
template <int Channels>
inline void FilterBlock(int32_t *values, uint32_t frames, int32_t (&history)[2][2], int32_t a0, int32_t b0, int32_t b1,
                        int32_t highPass)
{
    // The bounds are twice the 16-bit range with 8 fractional bits: -16777216 to 16776704.
    constexpr int64_t minimum = -2 * 32768 * 256, maximum = 2 * 32767 * 256;
    const auto clamp = [](int32_t v) { return v < minimum ? minimum : (v > maximum ? maximum : int64_t(v)); };
    int32_t y1[Channels], y2[Channels];
    ZIK_UNROLL_CHANNELS
    for (int c = 0; c < Channels; c++)
    {
        y1[c] = history[c][0];
        y2[c] = history[c][1];
    }
    for (uint32_t i = 0; i < frames; i++)
    {
        ZIK_UNROLL_CHANNELS
        for (int c = 0; c < Channels; c++)
        {
            int32_t &value = values[i * Channels + c];
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
            // Adding 2^23 before the shift by 24 rounds the total to nearest. With a0 = 16777216
            // and b0 = b1 = 0, a value of 1000 becomes x = 256000, y = 256000 and comes out as
            // 1000 again.
            const int64_t partial = int64_t(x) * a0 + clamp(y2[c]) * b1 + (int64_t(1) << 23);
            // The history is nearly always inside the clamp range: keep the clamp off the frame-to-frame path.
            int64_t feedback = int64_t(y1[c]) * b0;
            if (y1[c] < minimum || y1[c] > maximum) [[unlikely]]
            {
                feedback = clamp(y1[c]) * b0;
            }
            const int32_t y = static_cast<int32_t>((partial + feedback) >> 24);
            // y2 must take the old y1 before the next line replaces it.
            y2[c] = y1[c];
            // highPass is a mask: 0 stores the output itself, while -1 stores the output minus the
            // input. The stored value is not clamped; that happens when it is read.
            y1[c] = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(x & highPass));
            value = y / 256;
        }
    }
    ZIK_UNROLL_CHANNELS
    for (int c = 0; c < Channels; c++)
    {
        history[c][0] = y1[c];
        history[c][1] = y2[c];
    }
}

// The block form of MixLoop, with the same voice fields loaded and stored. Interpolation, filter
// and gain run as separate passes over up to kBlockFrames frames.
template <Form F, template <typename, int> class Interp, typename T, int Channels, bool Ramp, bool Filter>
void MixLoopVector(PlaybackChannel &chn, const Resampler &resampler, int32_t *output, uint32_t frames)
{
    using Step = Interp<T, Channels>;
    const Step interpolate(chn, resampler);
    uint64_t position = static_cast<uint64_t>(chn.position);
    const uint64_t increment = static_cast<uint64_t>(chn.increment);
    const T *const base = static_cast<const T *>(chn.sampleData);
    // The four ramp fields stay zero unless Ramp fills them in below.
    MixVector::GainState gains{chn.volumeLeft, chn.volumeRight, 0, 0, 0, 0};
    if constexpr (Ramp)
    {
        gains.accumLeft = uint32_t(chn.rampAccumLeft);
        gains.accumRight = uint32_t(chn.rampAccumRight);
        gains.stepLeft = uint32_t(chn.rampStepLeft);
        gains.stepRight = uint32_t(chn.rampStepRight);
    }
    int32_t history[2][2] = {};
    if constexpr (Filter)
    {
        for (int c = 0; c < Channels; c++)
        {
            history[c][0] = chn.filterHistory[c][0];
            history[c][1] = chn.filterHistory[c][1];
        }
    }
    const int32_t a0 = chn.filterA0, b0 = chn.filterB0, b1 = chn.filterB1, highPass = chn.filterHighPass;

    // Holds one block of interpolated values between the passes, aligned to the width of an AVX2
    // register.
    alignas(32) int32_t values[MixVector::kBlockFrames * Channels];
    // Filtered voices cannot take this route, because the filter has to see the values before the
    // gains are applied, and PerFrame shapes have no kernel.
    if constexpr (F == Form::AVX2 && !Filter && Step::Shape != MixVector::Shape::PerFrame)
    {
        // Straight through to the output; only the frames short of a whole vector go the block road below.
        const uint32_t done = MixVector::AVX2::MixDirect<Step::Shape, T, Channels, Ramp>(
            base, position, increment, frames, interpolate.Table(), output, gains);
        output += 2 * done;
        frames -= done;
    }
    while (frames > 0)
    {
        const uint32_t n = std::min(frames, MixVector::kBlockFrames);
        uint32_t done = 0;
        if constexpr (Step::Shape != MixVector::Shape::PerFrame)
        {
            done = FillVector<F, Step::Shape, T, Channels>(values, base, position, increment, n, interpolate.Table());
        }
        // Covers the frames the kernel left over and, for PerFrame shapes, the whole block. The
        // position already stands at the first of them.
        for (uint32_t i = done; i < n; i++)
        {
            interpolate(values + i * Channels, base + (static_cast<int64_t>(position) >> 32) * Channels,
                        static_cast<uint32_t>(position));
            position += increment;
        }
        if constexpr (Filter)
        {
            // Filters all n values, whether kernel or functor produced them; history carries the
            // filter on into the next block.
            FilterBlock<Channels>(values, n, history, a0, b0, b1, highPass);
        }
        GainsVector<F, Channels, Ramp>(values, output, n, gains);
        output += 2 * n;
        frames -= n;
    }

    chn.position = static_cast<int64_t>(position);
    if constexpr (Ramp)
    {
        chn.rampAccumLeft = Wrap(gains.accumLeft);
        chn.rampAccumRight = Wrap(gains.accumRight);
        chn.volumeLeft = gains.gainLeft;
        chn.volumeRight = gains.gainRight;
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

// Plain: the per-frame loop without any vector code, the fallback and the oracle of the tests.
enum class TableKind
{
    Plain,
    SSE2,
    AVX2,
};

// Turns the four low index bits into template arguments and yields the address of the matching
// loop.
template <TableKind K, template <typename, int> class Interp, uint32_t Bits>
constexpr MixFunction Entry()
{
    using T = std::conditional_t<(Bits & MixIndex::SixteenBit) != 0, int16_t, int8_t>;
    constexpr int channels = (Bits & MixIndex::Stereo) ? 2 : 1;
    constexpr bool ramp = (Bits & MixIndex::Ramp) != 0, filter = (Bits & MixIndex::Filter) != 0;
    if constexpr (K == TableKind::Plain)
        return &MixLoop<Interp, T, channels, ramp, filter>;
    else if constexpr (K == TableKind::SSE2)
        return &MixLoopVector<Form::SSE2, Interp, T, channels, ramp, filter>;
    else
        return &MixLoopVector<Form::AVX2, Interp, T, channels, ramp, filter>;
}

// An index is 16 times the interpolation slot plus the four option bits: index 37 is slot 2,
// cubic, with option bits 5. Whoever computes an index has to use this same layout.
template <uint32_t Index, TableKind K>
constexpr MixFunction EntryAt()
{
    constexpr uint32_t slot = Index / 16, bits = Index % 16;
    // The vector tables' per-frame steps (stereo 8-tap frames) use the SSE2 tap sums.
    constexpr bool vector = K != TableKind::Plain;
    if constexpr (slot == 1)
    {
        return Entry<K, LinearInterp, bits>();
    }
    else if constexpr (slot == 2)
    {
        // Four taps of one mono frame cost the wide form a gather per frame, which loses to the SSE2 loads.
        constexpr bool mono = (bits & MixIndex::Stereo) == 0;
        // Mono cubic entries of the AVX2 table therefore point at the SSE2 loops.
        return Entry<(K == TableKind::AVX2 && mono) ? TableKind::SSE2 : K, CubicInterp, bits>();
    }
    else if constexpr (slot == 3)
    {
        return Entry<K, SincLowPass<vector>::template Interp, bits>();
    }
    else if constexpr (slot == 4)
    {
        return Entry<K, WindowedFIR<vector>::template Interp, bits>();
    }
    else if constexpr (slot == 5)
    {
        return Entry<K, AmigaInterp, bits>();
    }
    else
    {
        // Takes slot 0, as well as any slot not named above.
        return Entry<K, NearestInterp, bits>();
    }
}

// Expands the sequence in order, so element i holds EntryAt<i>. The arrays are built from constant
// expressions and need no set-up at run time.
template <TableKind K, uint32_t... I>
constexpr std::array<MixFunction, sizeof...(I)> MakeTable(std::integer_sequence<uint32_t, I...>)
{
    return {EntryAt<I, K>()...};
}

} // namespace

// The SSE2 set, despite the neutral name.
const std::array<MixFunction, MixIndex::Count> MixFunctionTable =
    MakeTable<TableKind::SSE2>(std::make_integer_sequence<uint32_t, MixIndex::Count>{});
const std::array<MixFunction, MixIndex::Count> MixFunctionTableAVX2 =
    MakeTable<TableKind::AVX2>(std::make_integer_sequence<uint32_t, MixIndex::Count>{});
// Its functors use the scalar tap sums too, because EntryAt sets vector to false for this kind.
const std::array<MixFunction, MixIndex::Count> MixFunctionTablePlain =
    MakeTable<TableKind::Plain>(std::make_integer_sequence<uint32_t, MixIndex::Count>{});

bool CanRunAVX2()
{
    // The feature word tells what the processor has; the run-time library also knows whether the system saves
    // the wide registers, without which the instructions fault.
    static const bool osSupport = __builtin_cpu_supports("avx2");
    // The system check is made once and kept, while the feature word is asked again on every call,
    // so a change to it takes effect at the next call.
    return osSupport && zik::ProcessorInfo::HasFeatures(zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::AVX2);
}

// Prefers AVX2, then SSE2, then plain. The tables share one index layout, so an index stays valid
// whichever is returned, and they live as long as the program, so the reference may be kept.
const std::array<MixFunction, MixIndex::Count> &GetMixFunctionTable()
{
    if (CanRunAVX2())
    {
        return MixFunctionTableAVX2;
    }
    constexpr uint32_t sse2 = zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::SSE2;
    return zik::ProcessorInfo::HasFeatures(sse2) ? MixFunctionTable : MixFunctionTablePlain;
}
