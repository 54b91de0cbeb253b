#pragma once

// The vector kernels of the inner mixing loops, included by MixLoops.cpp only. A vector loop renders a run in
// blocks: the interpolation fills a block of values (several frames at a time where the shape allows it), the
// resonant filter runs over it frame by frame (it is recursive), and the gain stage multiplies and adds the block
// into the output. Every kernel computes exactly what the plain loop computes, wrap-arounds and truncations
// included; frames that do not fill a whole vector go through the plain per-frame step.
//
// The AVX2 kernels carry the target attribute themselves, so this file builds for any x86-64 processor and the
// mixer calls them only where the processor has AVX2. They are called once per block, never inlined into code
// built for the baseline.

#include "soundlib/engine/PlayState.h"
#include "soundlib/mixer/Resampler.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define ZIK_TARGET_AVX2 __attribute__((target("avx2")))
// The small AVX2 helpers must melt into their callers, which are built for AVX2 too.
#define ZIK_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace MixVector
{

// Frames per block: the values of a block stay in the first-level cache between the stages.
inline constexpr uint32_t kBlockFrames = 64;

enum class Shape
{
    PerFrame, // no vector form: the plain step per frame
    Nearest,
    Linear,
    Cubic,
    SincLowPass,
    WindowedFIR,
};

struct GainState
{
    int32_t gainLeft, gainRight;
    uint32_t accumLeft, accumRight, stepLeft, stepRight;
};

template <typename T>
inline uint32_t LoadBytes(const T *p, int64_t index)
{
    uint32_t v = 0;
    std::memcpy(&v, p + index, 2 * sizeof(T));
    return v;
}

// ---------------------------------------------------------------------------------------------------------------
// SSE2

namespace SSE2
{

// Low 32 bits of the lane products; SSE2 multiplies only the even lanes, so the odd ones go separately.
inline __m128i MulLo32(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// x / 2^Shift truncated toward zero.
template <int Shift>
inline __m128i DivPow2(__m128i x)
{
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32((1 << Shift) - 1));
    return _mm_srai_epi32(_mm_add_epi32(x, bias), Shift);
}

// Low and high halves (taps 0..3 and 4..7) of the 8-tap sums of four mono frames, each wrapping in 32 bits.
template <typename T>
inline __m128i LoadEightTaps(const T *p)
{
    if constexpr (sizeof(T) == 1)
    {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 3));
        return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    }
    else
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 3));
    }
}

inline void TransposeSums(__m128i m0, __m128i m1, __m128i m2, __m128i m3, __m128i &low, __m128i &high)
{
    const __m128i a = _mm_unpacklo_epi32(m0, m1), b = _mm_unpackhi_epi32(m0, m1);
    const __m128i c = _mm_unpacklo_epi32(m2, m3), d = _mm_unpackhi_epi32(m2, m3);
    low = _mm_add_epi32(_mm_unpacklo_epi64(a, c), _mm_unpackhi_epi64(a, c));
    high = _mm_add_epi32(_mm_unpacklo_epi64(b, d), _mm_unpackhi_epi64(b, d));
}

// The finishing arithmetic of the 8-tap modes on four frames of sums.
template <Shape S, typename T>
inline __m128i FinishEightTaps(__m128i low, __m128i high)
{
    if constexpr (S == Shape::SincLowPass)
    {
        __m128i sum = _mm_add_epi32(low, high);
        if constexpr (sizeof(T) == 1)
            sum = _mm_slli_epi32(sum, 8);
        return DivPow2<15>(sum);
    }
    else if constexpr (sizeof(T) == 1)
    {
        return DivPow2<14>(_mm_slli_epi32(_mm_add_epi32(low, high), 7));
    }
    else
    {
        // Halved separately so that a full-scale 16-bit sum stays inside 32 bits.
        return DivPow2<14>(_mm_add_epi32(DivPow2<1>(low), DivPow2<1>(high)));
    }
}

// Fills `frames` mono values from `position` (advanced), four frames at a time; returns the frames done.
template <Shape S, typename T>
inline uint32_t FillMono(int32_t *values, const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                         const int16_t *table)
{
    uint32_t i = 0;
    if constexpr (S == Shape::Nearest)
    {
        for (; i + 4 <= frames; i += 4)
        {
            const auto next = [&]
            {
                const __m128i v = _mm_cvtsi32_si128(base[static_cast<int64_t>(position) >> 32]);
                position += increment;
                return v;
            };
            const __m128i v0 = next(), v1 = next(), v2 = next(), v3 = next();
            const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(v0, v1), _mm_unpacklo_epi32(v2, v3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), sizeof(T) == 1 ? _mm_slli_epi32(v, 8) : v);
        }
    }
    else if constexpr (S == Shape::Linear)
    {
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        for (; i + 4 <= frames; i += 4)
        {
            // Built in registers: four scalar stores read back as one vector would stall the store forwarding.
            const auto next = [&](__m128i &pair, __m128i &weight)
            {
                pair = _mm_cvtsi32_si128(int32_t(LoadBytes(base, static_cast<int64_t>(position) >> 32)));
                weight = _mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(position) >> 18));
                position += increment;
            };
            __m128i x0, x1, x2, x3, w0, w1, w2, w3;
            next(x0, w0);
            next(x1, w1);
            next(x2, w2);
            next(x3, w3);
            __m128i x = _mm_unpacklo_epi64(_mm_unpacklo_epi32(x0, x1), _mm_unpacklo_epi32(x2, x3));
            const __m128i w = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w0, w1), _mm_unpacklo_epi32(w2, w3));
            if constexpr (sizeof(T) == 1)
            {
                // Bytes a, b become the words a x 256, b x 256, which still fit in 16 bits.
                const __m128i a = _mm_and_si128(_mm_slli_epi32(x, 8), _mm_set1_epi32(0xFF00));
                const __m128i b = _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0xFF00)), 16);
                x = _mm_or_si128(a, b);
            }
            // Word pairs (a, b) times (-w, w): (b - a) x w in one multiply-add.
            const __m128i y = _mm_or_si128(_mm_slli_epi32(w, 16), _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), w), low16));
            const __m128i step = DivPow2<14>(_mm_madd_epi16(x, y));
            const __m128i a = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), _mm_add_epi32(a, step));
        }
    }
    else if constexpr (S == Shape::Cubic)
    {
        for (; i + 4 <= frames; i += 4)
        {
            __m128i m[2];
            for (int k = 0; k < 2; k++)
            {
                __m128i data[2], taps[2];
                for (int j = 0; j < 2; j++)
                {
                    const T *p = base + (static_cast<int64_t>(position) >> 32);
                    const int16_t *t = GetCubicTable().data() + (static_cast<uint32_t>(position) >> 24) * 4;
                    if constexpr (sizeof(T) == 1)
                    {
                        int32_t raw;
                        std::memcpy(&raw, p - 1, 4);
                        const __m128i bytes = _mm_cvtsi32_si128(raw);
                        data[j] = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
                    }
                    else
                    {
                        data[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 1));
                    }
                    taps[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t));
                    position += increment;
                }
                m[k] = _mm_madd_epi16(_mm_unpacklo_epi64(data[0], data[1]), _mm_unpacklo_epi64(taps[0], taps[1]));
            }
            const __m128 a = _mm_castsi128_ps(m[0]), b = _mm_castsi128_ps(m[1]);
            __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
            if constexpr (sizeof(T) == 1)
                sum = _mm_slli_epi32(sum, 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), DivPow2<14>(sum));
        }
    }
    else if constexpr (S == Shape::SincLowPass || S == Shape::WindowedFIR)
    {
        for (; i + 4 <= frames; i += 4)
        {
            __m128i m[4];
            for (int k = 0; k < 4; k++)
            {
                const T *p = base + (static_cast<int64_t>(position) >> 32);
                const uint32_t fraction = static_cast<uint32_t>(position);
                const uint32_t row = S == Shape::SincLowPass ? (fraction >> 20) : (((fraction >> 16) + 4) >> 3);
                const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + row * kSincTaps));
                m[k] = _mm_madd_epi16(LoadEightTaps(p), taps);
                position += increment;
            }
            __m128i low, high;
            TransposeSums(m[0], m[1], m[2], m[3], low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), FinishEightTaps<S, T>(low, high));
        }
    }
    return i;
}

// Fills `frames` stereo values (left, right) from `position` (advanced), two frames at a time where the shape has
// a stereo form (linear, cubic); returns the frames done.
template <Shape S, typename T>
inline uint32_t FillStereo(int32_t *values, const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                           const int16_t *)
{
    uint32_t i = 0;
    if constexpr (S == Shape::Linear)
    {
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        for (; i + 2 <= frames; i += 2)
        {
            __m128i pairs[2], weights[2];
            for (int k = 0; k < 2; k++)
            {
                const T *p = base + 2 * (static_cast<int64_t>(position) >> 32);
                // Frames p and p + 1 as the words left a, right a, left b, right b (8-bit: x 256).
                __m128i words;
                if constexpr (sizeof(T) == 1)
                {
                    int32_t raw;
                    std::memcpy(&raw, p, 4);
                    words = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128(raw));
                }
                else
                {
                    words = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
                }
                // Word pairs (a, b) per channel, as the mono form has them.
                pairs[k] = _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 1, 2, 0));
                weights[k] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(position) >> 18));
                position += increment;
            }
            const __m128i x = _mm_unpacklo_epi64(pairs[0], pairs[1]);
            const __m128i w = _mm_unpacklo_epi64(weights[0], weights[1]);
            const __m128i y = _mm_or_si128(_mm_slli_epi32(w, 16), _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), w), low16));
            const __m128i step = DivPow2<14>(_mm_madd_epi16(x, y));
            const __m128i a = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + 2 * i), _mm_add_epi32(a, step));
        }
    }
    else if constexpr (S == Shape::Cubic)
    {
        for (; i + 2 <= frames; i += 2)
        {
            __m128i m[2];
            for (int k = 0; k < 2; k++)
            {
                const T *p = base + 2 * (static_cast<int64_t>(position) >> 32);
                const int16_t *t = GetCubicTable().data() + (static_cast<uint32_t>(position) >> 24) * 4;
                // Frames p - 1 .. p + 2 of both channels as words: left -1, right -1, left 0, right 0, ...
                __m128i words;
                if constexpr (sizeof(T) == 1)
                {
                    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 2));
                    words = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
                }
                else
                {
                    words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 2));
                }
                // Word pairs left -1, 0 | left 1, 2 | right -1, 0 | right 1, 2, against the weights t0 t1 | t2 t3.
                words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
                words = _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 1, 2, 0));
                const __m128i taps = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t));
                m[k] = _mm_madd_epi16(words, _mm_unpacklo_epi64(taps, taps));
                position += increment;
            }
            const __m128 a = _mm_castsi128_ps(m[0]), b = _mm_castsi128_ps(m[1]);
            __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
            if constexpr (sizeof(T) == 1)
                sum = _mm_slli_epi32(sum, 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + 2 * i), DivPow2<14>(sum));
        }
    }
    return i;
}

// Adds values x gains into the output; the ramp moves the gains every frame first, as the plain loop does.
template <int Channels, bool Ramp>
inline void Gains(const int32_t *values, int32_t *output, uint32_t frames, GainState &g)
{
    uint32_t i = 0;
    __m128i accum = _mm_setzero_si128(), step2 = _mm_setzero_si128();
    __m128i gains = _mm_setr_epi32(g.gainLeft, g.gainRight, g.gainLeft, g.gainRight);
    if constexpr (Ramp)
    {
        accum = _mm_setr_epi32(int32_t(g.accumLeft + g.stepLeft), int32_t(g.accumRight + g.stepRight),
                               int32_t(g.accumLeft + 2 * g.stepLeft), int32_t(g.accumRight + 2 * g.stepRight));
        step2 = _mm_setr_epi32(int32_t(2 * g.stepLeft), int32_t(2 * g.stepRight), int32_t(2 * g.stepLeft),
                               int32_t(2 * g.stepRight));
    }
    for (; i + 2 <= frames; i += 2)
    {
        __m128i v;
        if constexpr (Channels == 1)
        {
            const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + i));
            v = _mm_unpacklo_epi32(pair, pair);
        }
        else
        {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + 2 * i));
        }
        if constexpr (Ramp)
        {
            gains = _mm_srai_epi32(accum, 12);
            accum = _mm_add_epi32(accum, step2);
        }
        __m128i *out = reinterpret_cast<__m128i *>(output + 2 * i);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), MulLo32(v, gains)));
    }
    if constexpr (Ramp)
    {
        g.accumLeft += i * g.stepLeft;
        g.accumRight += i * g.stepRight;
        if (i > 0)
        {
            g.gainLeft = static_cast<int32_t>(g.accumLeft) >> 12;
            g.gainRight = static_cast<int32_t>(g.accumRight) >> 12;
        }
    }
    for (; i < frames; i++)
    {
        if constexpr (Ramp)
        {
            g.accumLeft += g.stepLeft;
            g.accumRight += g.stepRight;
            g.gainLeft = static_cast<int32_t>(g.accumLeft) >> 12;
            g.gainRight = static_cast<int32_t>(g.accumRight) >> 12;
        }
        const int32_t left = values[i * Channels], right = values[i * Channels + Channels - 1];
        output[2 * i] = static_cast<int32_t>(uint32_t(output[2 * i]) + uint32_t(left) * uint32_t(g.gainLeft));
        output[2 * i + 1] =
            static_cast<int32_t>(uint32_t(output[2 * i + 1]) + uint32_t(right) * uint32_t(g.gainRight));
    }
}

} // namespace SSE2

// ---------------------------------------------------------------------------------------------------------------
// AVX2: eight frames at a time; the sample reads are gathers.

namespace AVX2
{

template <int Shift>
ZIK_INLINE_AVX2 __m256i DivPow2(__m256i x)
{
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32((1 << Shift) - 1));
    return _mm256_srai_epi32(_mm256_add_epi32(x, bias), Shift);
}

// Positions of eight consecutive frames relative to the first frame's integer part: the frame offsets and the
// fractions of each, then on to the next eight.
struct Positions
{
    __m256i first, second, step;

    ZIK_INLINE_AVX2 Positions(uint64_t start, uint64_t increment)
    {
        const auto at = [&](int k) { return static_cast<long long>(start + uint64_t(k) * increment); };
        first = _mm256_setr_epi64x(at(0), at(1), at(2), at(3));
        second = _mm256_setr_epi64x(at(4), at(5), at(6), at(7));
        step = _mm256_set1_epi64x(static_cast<long long>(8 * increment));
    }

    ZIK_INLINE_AVX2 void Next(__m256i &frames, __m256i &fractions)
    {
        const __m256i order = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
        const __m256i a = _mm256_permutevar8x32_epi32(first, order), b = _mm256_permutevar8x32_epi32(second, order);
        frames = _mm256_permute2x128_si256(a, b, 0x20);
        fractions = _mm256_permute2x128_si256(a, b, 0x31);
        first = _mm256_add_epi64(first, step);
        second = _mm256_add_epi64(second, step);
    }
};

template <typename T>
ZIK_INLINE_AVX2 __m128i LoadEightTaps(const T *p)
{
    if constexpr (sizeof(T) == 1)
        return _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 3)));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 3));
}

// Tap products of frames k and k + 4 in one register, so that the transpose of four of them keeps the frames in
// order: frames 0..3 in the low half, 4..7 in the high half.
template <typename T>
ZIK_INLINE_AVX2 __m256i EightTapProducts(const T *origin, const int16_t *table, const int32_t *index,
                                                const int32_t *row, int a, int b)
{
    const __m256i data =
        _mm256_inserti128_si256(_mm256_castsi128_si256(LoadEightTaps(origin + index[a])), LoadEightTaps(origin + index[b]), 1);
    const __m256i taps = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table + row[a]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + row[b])), 1);
    return _mm256_madd_epi16(data, taps);
}

// The tap products of one stereo frame: sixteen samples from frame p - 3 on, split into the left and right
// channel and each multiplied by the row; left pairs in the low half, right pairs in the high half.
template <typename T>
ZIK_INLINE_AVX2 __m256i StereoTapProducts(const T *first, const int16_t *row)
{
    __m256i data;
    if constexpr (sizeof(T) == 1)
        data = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first)));
    else
        data = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first));
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    data = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(data, split), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i taps = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
    return _mm256_madd_epi16(data, taps);
}

template <Shape S, typename T>
ZIK_INLINE_AVX2 __m256i FinishEightTaps(__m256i low, __m256i high)
{
    if constexpr (S == Shape::SincLowPass)
    {
        __m256i sum = _mm256_add_epi32(low, high);
        if constexpr (sizeof(T) == 1)
            sum = _mm256_slli_epi32(sum, 8);
        return DivPow2<15>(sum);
    }
    else if constexpr (sizeof(T) == 1)
    {
        return DivPow2<14>(_mm256_slli_epi32(_mm256_add_epi32(low, high), 7));
    }
    else
    {
        return DivPow2<14>(_mm256_add_epi32(DivPow2<1>(low), DivPow2<1>(high)));
    }
}

// Below these increments (frames per output frame) the frame pairs of four consecutive output frames, from the
// first one's frame on, fit in 16 bytes: 3 x increment + 1 frames after the first, and the pair's second frame.
// The 16-byte reads may reach a few frames past the last one a run uses; every sample block has padding frames
// after its data (and its loop wrap buffers) for that, as the 8-tap loops' reads already assume.
template <typename T>
inline constexpr uint64_t kLinearWindowIncrement = uint64_t(sizeof(T) == 1 ? 4 : 2) << 32;

// Linear interpolation of eight frames from their word pairs (a, b) and position fractions: a + (b - a) x w / 2^14
// with w the top 14 bits of the fraction, truncated toward zero as the plain loop has it.
ZIK_INLINE_AVX2 __m256i LinearFromPairs(__m256i x, __m256i fraction)
{
    const __m256i w = _mm256_srli_epi32(fraction, 18);
    // Word pairs (a, b) times (-w, w): (b - a) x w in one multiply-add.
    const __m256i y = _mm256_or_si256(_mm256_slli_epi32(w, 16),
                                      _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), w),
                                                       _mm256_set1_epi32(0xFFFF)));
    const __m256i step = DivPow2<14>(_mm256_madd_epi16(x, y));
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
    return _mm256_add_epi32(a, step);
}

// Interpolates eight frames at a time and hands each vector of values to `sink` (frame index, values).
template <Shape S, typename T, typename Sink>
ZIK_INLINE_AVX2 uint32_t FillMonoWith(const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                                             const int16_t *table, Sink &sink)
{
    uint32_t i = 0;
    if constexpr (S == Shape::Nearest)
    {
        if (frames < 8)
            return 0;
        const T *origin = base + (static_cast<int64_t>(position) >> 32);
        Positions positions(position & 0xFFFFFFFFu, increment);
        for (; i + 8 <= frames; i += 8)
        {
            __m256i frameIndex, fraction;
            positions.Next(frameIndex, fraction);
            alignas(32) int32_t index[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), frameIndex);
            const __m256i v = _mm256_setr_epi32(origin[index[0]], origin[index[1]], origin[index[2]], origin[index[3]],
                                                origin[index[4]], origin[index[5]], origin[index[6]], origin[index[7]]);
            sink(i, sizeof(T) == 1 ? _mm256_slli_epi32(v, 8) : v);
        }
        position += uint64_t(i) * increment;
    }
    else if constexpr (S == Shape::Linear)
    {
        if (frames < 8)
            return 0;
        // Offsets from the first frame stay small: a run is at most 16384 output frames of at most that many
        // sample frames each.
        const T *origin = base + (static_cast<int64_t>(position) >> 32);
        Positions positions(position & 0xFFFFFFFFu, increment);
        if (increment < kLinearWindowIncrement<T>)
        {
            // Slow enough that four frames' pairs lie within 16 bytes: each half of the vector loads those
            // bytes once and picks its pairs with one byte shuffle, off the shuffle port's busiest road.
            for (; i + 8 <= frames; i += 8)
            {
                __m256i frameIndex, fraction;
                positions.Next(frameIndex, fraction);
                const __m256i rel = _mm256_sub_epi32(frameIndex, _mm256_shuffle_epi32(frameIndex, 0));
                const int32_t low = _mm256_cvtsi256_si32(frameIndex), high = _mm256_extract_epi32(frameIndex, 4);
                const __m256i window = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + low))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + high)), 1);
                // 8-bit: bytes (zero, a, zero, b), the words a x 256, b x 256; 16-bit: the words a, b.
                const __m256i pick =
                    sizeof(T) == 1
                        ? _mm256_add_epi32(_mm256_mullo_epi32(rel, _mm256_set1_epi32(0x01000100)),
                                           _mm256_set1_epi32(0x01800080))
                        : _mm256_add_epi32(_mm256_mullo_epi32(rel, _mm256_set1_epi32(0x02020202)),
                                           _mm256_set1_epi32(0x03020100));
                sink(i, LinearFromPairs(_mm256_shuffle_epi8(window, pick), fraction));
            }
            position += uint64_t(i) * increment;
            return i;
        }
        for (; i + 8 <= frames; i += 8)
        {
            __m256i frameIndex, fraction;
            positions.Next(frameIndex, fraction);
            // Scalar reads beat the gather instruction on the processors we measured.
            alignas(32) int32_t index[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), frameIndex);
            const auto pairs = [&](int k)
            {
                const __m128i a = _mm_cvtsi32_si128(int32_t(LoadBytes(origin, index[k])));
                const __m128i b = _mm_cvtsi32_si128(int32_t(LoadBytes(origin, index[k + 1])));
                const __m128i c = _mm_cvtsi32_si128(int32_t(LoadBytes(origin, index[k + 2])));
                const __m128i d = _mm_cvtsi32_si128(int32_t(LoadBytes(origin, index[k + 3])));
                return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
            };
            __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs(0)), pairs(4), 1);
            if constexpr (sizeof(T) == 1)
            {
                const __m256i a = _mm256_and_si256(_mm256_slli_epi32(x, 8), _mm256_set1_epi32(0xFF00));
                const __m256i b = _mm256_slli_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0xFF00)), 16);
                x = _mm256_or_si256(a, b);
            }
            sink(i, LinearFromPairs(x, fraction));
        }
        position += uint64_t(i) * increment;
    }
    else if constexpr (S == Shape::Cubic)
    {
        if (frames < 8)
            return 0;
        const T *origin = base + (static_cast<int64_t>(position) >> 32);
        Positions positions(position & 0xFFFFFFFFu, increment);
        const int *cubic = reinterpret_cast<const int *>(GetCubicTable().data());
        for (; i + 8 <= frames; i += 8)
        {
            __m256i frameIndex, fraction;
            positions.Next(frameIndex, fraction);
            // Taps p-1, p and p+1, p+2 as two word pairs, and the row's weights likewise.
            const __m256i rows = _mm256_slli_epi32(_mm256_srli_epi32(fraction, 24), 1);
            const __m256i w01 = _mm256_i32gather_epi32(cubic, rows, 4);
            const __m256i w23 = _mm256_i32gather_epi32(cubic + 1, rows, 4);
            __m256i s01, s23;
            if constexpr (sizeof(T) == 1)
            {
                const __m256i bytes = _mm256_i32gather_epi32(reinterpret_cast<const int *>(origin - 1), frameIndex, 1);
                // Sign-extended bytes 0, 1 and 2, 3 of each lane as word pairs.
                s01 = _mm256_or_si256(_mm256_srli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 8), 16),
                                      _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 8),
                                                       _mm256_set1_epi32(int32_t(0xFFFF0000u))));
                s23 = _mm256_or_si256(_mm256_srli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(bytes, 8), 8), 16),
                                      _mm256_and_si256(_mm256_srai_epi32(bytes, 8), _mm256_set1_epi32(int32_t(0xFFFF0000u))));
            }
            else
            {
                s01 = _mm256_i32gather_epi32(reinterpret_cast<const int *>(origin - 1), frameIndex, 2);
                s23 = _mm256_i32gather_epi32(reinterpret_cast<const int *>(origin + 1), frameIndex, 2);
            }
            __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(s01, w01), _mm256_madd_epi16(s23, w23));
            if constexpr (sizeof(T) == 1)
                sum = _mm256_slli_epi32(sum, 8);
            sink(i, DivPow2<14>(sum));
        }
        position += uint64_t(i) * increment;
    }
    else if constexpr (S == Shape::SincLowPass || S == Shape::WindowedFIR)
    {
        if (frames < 8)
            return 0;
        const T *origin = base + (static_cast<int64_t>(position) >> 32);
        Positions positions(position & 0xFFFFFFFFu, increment);
        for (; i + 8 <= frames; i += 8)
        {
            __m256i frameIndex, fraction;
            positions.Next(frameIndex, fraction);
            const __m256i rows = S == Shape::SincLowPass
                                     ? _mm256_srli_epi32(fraction, 20)
                                     : _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(fraction, 16),
                                                                          _mm256_set1_epi32(4)),
                                                         3);
            alignas(32) int32_t index[8], row[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), frameIndex);
            _mm256_store_si256(reinterpret_cast<__m256i *>(row), _mm256_slli_epi32(rows, 3));
            // Frames k and k + 4 share a register, so the transpose leaves frames 0..3 in the low half; a sink
            // that takes the paired order (0, 1, 4, 5 | 2, 3, 6, 7) gets frames k and k + 2 instead.
            constexpr int second = Sink::kPaired ? 2 : 4, third = Sink::kPaired ? 4 : 2;
            const __m256i m0 = EightTapProducts(origin, table, index, row, 0, second);
            const __m256i m1 = EightTapProducts(origin, table, index, row, 1, second + 1);
            const __m256i m2 = EightTapProducts(origin, table, index, row, third, third + second);
            const __m256i m3 = EightTapProducts(origin, table, index, row, third + 1, third + second + 1);
            const __m256i a = _mm256_unpacklo_epi32(m0, m1), b = _mm256_unpackhi_epi32(m0, m1);
            const __m256i c = _mm256_unpacklo_epi32(m2, m3), d = _mm256_unpackhi_epi32(m2, m3);
            const __m256i low = _mm256_add_epi32(_mm256_unpacklo_epi64(a, c), _mm256_unpackhi_epi64(a, c));
            const __m256i high = _mm256_add_epi32(_mm256_unpacklo_epi64(b, d), _mm256_unpackhi_epi64(b, d));
            if constexpr (Sink::kPaired)
                sink.Paired(i, FinishEightTaps<S, T>(low, high));
            else
                sink(i, FinishEightTaps<S, T>(low, high));
        }
        position += uint64_t(i) * increment;
    }
    return i;
}

// Sinks take the vector of values that starts at frame i: eight mono frames, or four stereo frames (left, right).
template <int Channels>
struct StoreSink
{
    static constexpr bool kPaired = false;
    int32_t *values;
    ZIK_INLINE_AVX2 void operator()(uint32_t i, __m256i v) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + i * Channels), v);
    }
};

// Multiplies the values by the (ramping) gains and adds them into the output, without a trip through memory.
template <int Channels, bool Ramp>
struct MixSink
{
    // Mono values may come in the paired order, frames 0, 1, 4, 5 | 2, 3, 6, 7 (see Paired).
    static constexpr bool kPaired = Channels == 1;
    int32_t *output;
    __m256i gains, accum, step4;

    ZIK_INLINE_AVX2 MixSink(int32_t *output_, const GainState &g) : output(output_)
    {
        gains = _mm256_setr_epi32(g.gainLeft, g.gainRight, g.gainLeft, g.gainRight, g.gainLeft, g.gainRight,
                                  g.gainLeft, g.gainRight);
        const auto l = [&](uint32_t k) { return int32_t(g.accumLeft + k * g.stepLeft); };
        const auto r = [&](uint32_t k) { return int32_t(g.accumRight + k * g.stepRight); };
        accum = _mm256_setr_epi32(l(1), r(1), l(2), r(2), l(3), r(3), l(4), r(4));
        const int32_t left = int32_t(4 * g.stepLeft), right = int32_t(4 * g.stepRight);
        step4 = _mm256_setr_epi32(left, right, left, right, left, right, left, right);
    }

    // Four frames of left and right values into the output.
    ZIK_INLINE_AVX2 void Add(__m256i *out, __m256i v)
    {
        __m256i g = gains;
        if constexpr (Ramp)
        {
            g = _mm256_srai_epi32(accum, 12);
            accum = _mm256_add_epi32(accum, step4);
        }
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_mullo_epi32(v, g)));
    }

    // Eight mono frames from frame i in the paired order: doubling them for left and right is an in-lane unpack.
    ZIK_INLINE_AVX2 void Paired(uint32_t i, __m256i v)
    {
        __m256i *out = reinterpret_cast<__m256i *>(output + 2 * i);
        Add(out, _mm256_unpacklo_epi32(v, v));
        Add(out + 1, _mm256_unpackhi_epi32(v, v));
    }

    ZIK_INLINE_AVX2 void operator()(uint32_t i, __m256i v)
    {
        __m256i *out = reinterpret_cast<__m256i *>(output + 2 * i);
        if constexpr (Channels == 1)
        {
            Add(out, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
            Add(out + 1, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)));
        }
        else
        {
            Add(out, v);
        }
    }
};

// Frames p - 1 .. p + 2 of stereo frames a (low half) and b (high half) as the left words, then the right words,
// times their rows' four cubic weights: the sums of left and right in two pairs each.
template <typename T>
ZIK_INLINE_AVX2 __m256i CubicStereoProducts(const T *origin, const int16_t *cubic, const int32_t *index,
                                            const int32_t *row, int a, int b)
{
    __m256i data;
    if constexpr (sizeof(T) == 1)
    {
        data = _mm256_cvtepi8_epi16(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + index[a] - 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + index[b] - 2))));
    }
    else
    {
        data = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + index[a] - 2))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + index[b] - 2)), 1);
    }
    const __m128i ta = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cubic + row[a]));
    const __m128i tb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cubic + row[b]));
    const __m256i weights =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(ta, ta)), _mm_unpacklo_epi64(tb, tb), 1);
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_madd_epi16(_mm256_shuffle_epi8(data, split), weights);
}

// Stereo frames, four to a vector: interpolates eight frames at a time (in two vectors) where the shape has a
// stereo form, and returns the frames done (0 for the other shapes).
template <Shape S, typename T, typename Sink>
ZIK_INLINE_AVX2 uint32_t FillStereoWith(const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                                        const int16_t *table, Sink &sink)
{
    uint32_t i = 0;
    if constexpr (S == Shape::Linear || S == Shape::Cubic || S == Shape::SincLowPass || S == Shape::WindowedFIR)
    {
        if (frames < 8)
            return 0;
        const T *origin = base + 2 * (static_cast<int64_t>(position) >> 32);
        Positions positions(position & 0xFFFFFFFFu, increment);
        // Below two frames per output frame the pairs of four 8-bit stereo frames fit in 16 bytes.
        [[maybe_unused]] const bool windowed = increment < (uint64_t(2) << 32);
        for (; i + 8 <= frames; i += 8)
        {
            __m256i frameIndex, fraction;
            positions.Next(frameIndex, fraction);
            alignas(32) int32_t index[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(index), _mm256_slli_epi32(frameIndex, 1));
            if constexpr (S == Shape::Linear)
            {
                const __m256i w = _mm256_srli_epi32(fraction, 18);
                for (int half = 0; half < 2; half++)
                {
                    const int32_t *at = index + 4 * half;
                    // Frames p and p + 1 of both channels: left a, right a, left b, right b.
                    __m256i x;
                    if constexpr (sizeof(T) == 1)
                    {
                        if (windowed)
                        {
                            // The four frames' pairs lie within 16 bytes: one load, and one byte shuffle picks
                            // the words a x 256, b x 256 of each channel straight into place.
                            const __m256i relative = _mm256_sub_epi32(frameIndex, _mm256_shuffle_epi32(frameIndex, 0));
                            const __m256i frameOf = half == 0 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)
                                                              : _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
                            const __m256i pick = _mm256_add_epi32(
                                _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(relative, frameOf),
                                                   _mm256_set1_epi32(0x02000200)),
                                _mm256_setr_epi32(0x02800080, 0x03800180, 0x02800080, 0x03800180, 0x02800080,
                                                  0x03800180, 0x02800080, 0x03800180));
                            const __m256i window = _mm256_broadcastsi128_si256(
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + at[0])));
                            x = _mm256_shuffle_epi8(window, pick);
                        }
                        else
                        {
                            int32_t quad[4];
                            for (int k = 0; k < 4; k++)
                                std::memcpy(&quad[k], origin + at[k], 4);
                            const __m128i bytes = _mm_unpacklo_epi64(
                                _mm_unpacklo_epi32(_mm_cvtsi32_si128(quad[0]), _mm_cvtsi32_si128(quad[1])),
                                _mm_unpacklo_epi32(_mm_cvtsi32_si128(quad[2]), _mm_cvtsi32_si128(quad[3])));
                            x = _mm256_slli_epi16(_mm256_cvtepi8_epi16(bytes), 8);
                            x = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)),
                                                       _MM_SHUFFLE(3, 1, 2, 0));
                        }
                    }
                    else
                    {
                        const __m128i f01 = _mm_unpacklo_epi64(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + at[0])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + at[1])));
                        const __m128i f23 = _mm_unpacklo_epi64(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + at[2])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + at[3])));
                        x = _mm256_inserti128_si256(_mm256_castsi128_si256(f01), f23, 1);
                        x = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
                    }
                    // x: word pairs (a, b) per channel, as the mono form has them.
                    const __m256i frameWeights = _mm256_permutevar8x32_epi32(
                        w, half == 0 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)
                                     : _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
                    const __m256i y = _mm256_or_si256(
                        _mm256_slli_epi32(frameWeights, 16),
                        _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), frameWeights),
                                         _mm256_set1_epi32(0xFFFF)));
                    const __m256i step = DivPow2<14>(_mm256_madd_epi16(x, y));
                    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
                    sink(i + 4 * half, _mm256_add_epi32(a, step));
                }
            }
            else if constexpr (S == Shape::Cubic)
            {
                alignas(32) int32_t row[8];
                _mm256_store_si256(reinterpret_cast<__m256i *>(row),
                                   _mm256_slli_epi32(_mm256_srli_epi32(fraction, 24), 2));
                const int16_t *cubic = GetCubicTable().data();
                for (int half = 0; half < 2; half++)
                {
                    const int j = 4 * half;
                    // Frames j, j + 2 and j + 1, j + 3: the pairwise sums come out as L, R of j, j + 1 | j + 2, j + 3.
                    __m256i sum = _mm256_hadd_epi32(CubicStereoProducts(origin, cubic, index, row, j, j + 2),
                                                     CubicStereoProducts(origin, cubic, index, row, j + 1, j + 3));
                    if constexpr (sizeof(T) == 1)
                        sum = _mm256_slli_epi32(sum, 8);
                    sink(i + 4 * half, DivPow2<14>(sum));
                }
            }
            else
            {
                const __m256i rows =
                    S == Shape::SincLowPass
                        ? _mm256_srli_epi32(fraction, 20)
                        : _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(fraction, 16), _mm256_set1_epi32(4)),
                                            3);
                alignas(32) int32_t row[8];
                _mm256_store_si256(reinterpret_cast<__m256i *>(row), _mm256_slli_epi32(rows, 3));
                for (int half = 0; half < 2; half++)
                {
                    __m256i m[4];
                    for (int k = 0; k < 4; k++)
                    {
                        const int j = 4 * half + k;
                        m[k] = StereoTapProducts(origin + index[j] - 6, table + row[j]);
                    }
                    // Per 128-bit half the transpose of the mono form: left sums low, right sums high.
                    const __m256i a = _mm256_unpacklo_epi32(m[0], m[1]), b = _mm256_unpackhi_epi32(m[0], m[1]);
                    const __m256i c = _mm256_unpacklo_epi32(m[2], m[3]), d = _mm256_unpackhi_epi32(m[2], m[3]);
                    const __m256i low = _mm256_add_epi32(_mm256_unpacklo_epi64(a, c), _mm256_unpackhi_epi64(a, c));
                    const __m256i high = _mm256_add_epi32(_mm256_unpacklo_epi64(b, d), _mm256_unpackhi_epi64(b, d));
                    const __m256i v = FinishEightTaps<S, T>(low, high);
                    sink(i + 4 * half, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
                }
            }
        }
        position += uint64_t(i) * increment;
    }
    return i;
}

template <Shape S, typename T>
ZIK_TARGET_AVX2 __attribute__((noinline)) uint32_t FillMono(int32_t *values, const T *base, uint64_t &position,
                                                           uint64_t increment, uint32_t frames, const int16_t *table)
{
    StoreSink<1> sink{values};
    return FillMonoWith<S>(base, position, increment, frames, table, sink);
}

template <Shape S, typename T>
ZIK_TARGET_AVX2 __attribute__((noinline)) uint32_t FillStereo(int32_t *values, const T *base, uint64_t &position,
                                                             uint64_t increment, uint32_t frames, const int16_t *table)
{
    StoreSink<2> sink{values};
    return FillStereoWith<S>(base, position, increment, frames, table, sink);
}

// Below these increments the frames of six consecutive output frames, and the second frame of the last one's
// pair, fit in 16 bytes: 5 x increment + 1 frames after the first.
template <typename T>
inline constexpr uint64_t kPairedIncrement = sizeof(T) == 1 ? (uint64_t(5) << 31) : (uint64_t(6) << 32) / 5;

// Mono linear for slow voices, straight into the output. The eight frames of a step sit in the lanes as 0, 1, 4, 5
// | 2, 3, 6, 7, so that each half loads its frames' pairs with one 16-byte read and doubling the values for left
// and right is an in-lane unpack; the frame numbers and fractions move as separate 32-bit lanes with a carry. All
// of it stays off the cross-lane shuffles, which are what the general road waits on.
template <typename T, bool Ramp>
ZIK_INLINE_AVX2 uint32_t MixLinearMonoPaired(const T *base, uint64_t &position, uint64_t increment, uint32_t frames,
                                             MixSink<1, Ramp> &sink)
{
    if (frames < 8)
        return 0;
    const T *origin = base + (static_cast<int64_t>(position) >> 32);
    uint64_t at = position & 0xFFFFFFFFu; // from the first frame on; a run stays far inside 32 bits of frames
    const auto lane = [&](int k) { return at + uint64_t(k) * increment; };
    __m256i frameNumbers = _mm256_setr_epi32(
        int32_t(lane(0) >> 32), int32_t(lane(1) >> 32), int32_t(lane(4) >> 32), int32_t(lane(5) >> 32),
        int32_t(lane(2) >> 32), int32_t(lane(3) >> 32), int32_t(lane(6) >> 32), int32_t(lane(7) >> 32));
    __m256i fractions = _mm256_setr_epi32(int32_t(uint32_t(lane(0))), int32_t(uint32_t(lane(1))),
                                          int32_t(uint32_t(lane(4))), int32_t(uint32_t(lane(5))),
                                          int32_t(uint32_t(lane(2))), int32_t(uint32_t(lane(3))),
                                          int32_t(uint32_t(lane(6))), int32_t(uint32_t(lane(7))));
    const uint64_t step = 8 * increment;
    const __m256i stepFrames = _mm256_set1_epi32(int32_t(step >> 32));
    const __m256i stepFraction = _mm256_set1_epi32(int32_t(uint32_t(step)));
    const __m256i sign = _mm256_set1_epi32(int32_t(0x80000000u));
    // 8-bit: bytes (zero, a, zero, b), the words a x 256, b x 256; 16-bit: the words a, b.
    const __m256i pickScale = _mm256_set1_epi32(sizeof(T) == 1 ? 0x01000100 : 0x02020202);
    const __m256i pickBase = _mm256_set1_epi32(sizeof(T) == 1 ? 0x01800080 : 0x03020100);
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8)
    {
        const int64_t first = static_cast<int64_t>(at >> 32), third = static_cast<int64_t>((at + 2 * increment) >> 32);
        const __m256i relative = _mm256_sub_epi32(frameNumbers, _mm256_shuffle_epi32(frameNumbers, 0));
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(origin + third)), 1);
        const __m256i pick = _mm256_add_epi32(_mm256_mullo_epi32(relative, pickScale), pickBase);
        sink.Paired(i, LinearFromPairs(_mm256_shuffle_epi8(window, pick), fractions));
        // Unsigned overflow of a fraction carries into its frame number (the compare is -1 there).
        const __m256i nextFractions = _mm256_add_epi32(fractions, stepFraction);
        const __m256i carry =
            _mm256_cmpgt_epi32(_mm256_xor_si256(fractions, sign), _mm256_xor_si256(nextFractions, sign));
        frameNumbers = _mm256_sub_epi32(_mm256_add_epi32(frameNumbers, stepFrames), carry);
        fractions = nextFractions;
        at += step;
    }
    position += uint64_t(i) * increment;
    return i;
}

// Interpolates, multiplies and adds as many frames as fill whole vectors and returns how many; the gain state
// moves on by as many frames. The filter is recursive, so filtered voices take the block road instead.
template <Shape S, typename T, int Channels, bool Ramp>
ZIK_TARGET_AVX2 __attribute__((noinline)) uint32_t MixDirect(const T *base, uint64_t &position, uint64_t increment,
                                                            uint32_t frames, const int16_t *table, int32_t *output,
                                                            GainState &g)
{
    MixSink<Channels, Ramp> sink(output, g);
    uint32_t done;
    if constexpr (Channels == 1 && S == Shape::Linear)
        done = increment < kPairedIncrement<T>
                   ? MixLinearMonoPaired<T, Ramp>(base, position, increment, frames, sink)
                   : FillMonoWith<S>(base, position, increment, frames, table, sink);
    else if constexpr (Channels == 1)
        done = FillMonoWith<S>(base, position, increment, frames, table, sink);
    else
        done = FillStereoWith<S>(base, position, increment, frames, table, sink);
    if constexpr (Ramp)
    {
        g.accumLeft += done * g.stepLeft;
        g.accumRight += done * g.stepRight;
        if (done > 0)
        {
            g.gainLeft = static_cast<int32_t>(g.accumLeft) >> 12;
            g.gainRight = static_cast<int32_t>(g.accumRight) >> 12;
        }
    }
    return done;
}

template <int Channels, bool Ramp>
ZIK_TARGET_AVX2 __attribute__((noinline)) void Gains(const int32_t *values, int32_t *output, uint32_t frames,
                                                    GainState &g)
{
    uint32_t i = 0;
    __m256i accum = _mm256_setzero_si256(), step4 = _mm256_setzero_si256();
    __m256i gains = _mm256_setr_epi32(g.gainLeft, g.gainRight, g.gainLeft, g.gainRight, g.gainLeft, g.gainRight,
                                      g.gainLeft, g.gainRight);
    if constexpr (Ramp)
    {
        const auto l = [&](uint32_t k) { return int32_t(g.accumLeft + k * g.stepLeft); };
        const auto r = [&](uint32_t k) { return int32_t(g.accumRight + k * g.stepRight); };
        accum = _mm256_setr_epi32(l(1), r(1), l(2), r(2), l(3), r(3), l(4), r(4));
        step4 = _mm256_setr_epi32(int32_t(4 * g.stepLeft), int32_t(4 * g.stepRight), int32_t(4 * g.stepLeft),
                                  int32_t(4 * g.stepRight), int32_t(4 * g.stepLeft), int32_t(4 * g.stepRight),
                                  int32_t(4 * g.stepLeft), int32_t(4 * g.stepRight));
    }
    const __m256i duplicate = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (; i + 4 <= frames; i += 4)
    {
        __m256i v;
        if constexpr (Channels == 1)
        {
            v = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i))), duplicate);
        }
        else
        {
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 2 * i));
        }
        if constexpr (Ramp)
        {
            gains = _mm256_srai_epi32(accum, 12);
            accum = _mm256_add_epi32(accum, step4);
        }
        __m256i *out = reinterpret_cast<__m256i *>(output + 2 * i);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_mullo_epi32(v, gains)));
    }
    if constexpr (Ramp)
    {
        g.accumLeft += i * g.stepLeft;
        g.accumRight += i * g.stepRight;
        if (i > 0)
        {
            g.gainLeft = static_cast<int32_t>(g.accumLeft) >> 12;
            g.gainRight = static_cast<int32_t>(g.accumRight) >> 12;
        }
    }
    for (; i < frames; i++)
    {
        if constexpr (Ramp)
        {
            g.accumLeft += g.stepLeft;
            g.accumRight += g.stepRight;
            g.gainLeft = static_cast<int32_t>(g.accumLeft) >> 12;
            g.gainRight = static_cast<int32_t>(g.accumRight) >> 12;
        }
        const int32_t left = values[i * Channels], right = values[i * Channels + Channels - 1];
        output[2 * i] = static_cast<int32_t>(uint32_t(output[2 * i]) + uint32_t(left) * uint32_t(g.gainLeft));
        output[2 * i + 1] =
            static_cast<int32_t>(uint32_t(output[2 * i + 1]) + uint32_t(right) * uint32_t(g.gainRight));
    }
}

} // namespace AVX2

} // namespace MixVector
