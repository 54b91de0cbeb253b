/*
 * Converts contiguous blocks of fixed or float mix samples to the output formats with SSE2, finds
 * peaks, scales samples and writes silence. Each vector function handles as many whole vectors as
 * fit in count and returns the number of samples done, so the caller must continue from that index
 * with the scalar rule. The integer conversions follow one path: clamp or quantise, add noise if
 * dithered, round by shifting, then narrow with saturation. Loads and stores are unaligned, so
 * buffers need no special alignment. The on/off flag is only reported through UseVectorPaths; the
 * conversions do not test it themselves. Without SSE2 the same functions exist but do no samples.
 */
#include "soundlib/engine/SampleFormatKernels.h"

#include <atomic>

#include "common/ProcessorInfo.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace SampleConvert
{

namespace
{
// Declared outside the SSE2 condition because SetVectorPathsEnabled is built either way.
std::atomic<bool> g_VectorPaths{true};
}

#if defined(__SSE2__)

bool UseVectorPaths()
{
    // Relaxed order is enough: the flag publishes no other data, and a late reading only selects
    // the other path for a block.
    return g_VectorPaths.load(std::memory_order_relaxed);
}

namespace
{
// ((x >> 1) + 2^(shift-2)) >> (shift - 1): the rounding of FixedToInt without the risk of overflow.
template <int Shift>
inline __m128i FixedRound(__m128i x)
{
    // With Shift 12, 2047 gives (1023 + 1024) >> 11 = 0 and 2048 gives (1024 + 1024) >> 11 = 1,
    // while -2048 gives 0, so halves go up. Nothing is clamped here; the saturating packs in the
    // callers do that.
    const __m128i half = _mm_set1_epi32(1 << (Shift - 2));
    return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(x, 1), half), Shift - 1);
}

// floor(v + 0.5) for |v| below 2^30, exactly: truncate, then correct by the exact fractional part.
inline __m128i RoundHalfUp(__m128 v)
{
    // Adding 0.5 in float first would be wrong just below a half: 0.49999997 + 0.5 rounds to 1.0.
    // From 2^23 up floats are whole numbers, so the fraction is zero and the truncated value
    // stands.
    __m128i t = _mm_cvttps_epi32(v);
    const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128 up = _mm_cmpge_ps(frac, _mm_set1_ps(0.5f));
    const __m128 down = _mm_cmplt_ps(frac, _mm_set1_ps(-0.5f));
    // A true comparison is all ones, which is -1 as an integer, so subtracting the mask adds one
    // and adding it takes one off. 2.5 goes to 3, -2.5 stays at -2 and -2.7 goes to -3.
    t = _mm_sub_epi32(t, _mm_castps_si128(up));
    return _mm_add_epi32(t, _mm_castps_si128(down));
}

// Clamp to -1..1 with NaN becoming +1, like ClampUnit.
inline __m128 ClampUnitVector(__m128 v)
{
    // The operand order matters: minps returns its second operand when either is NaN, so v must
    // come first for NaN to become 1.0.
    return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(1.0f)), _mm_set1_ps(-1.0f));
}

inline __m128i LoadI(const int32_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void StoreI(void *p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}
} // namespace

// Sixteen samples at a time; the packs work within each 128-bit half, so the quarters are put back in order.
__attribute__((target("avx2"), noinline)) std::size_t FixedToInt16AVX2(int16_t *dst, const int32_t *src,
                                                                       std::size_t count)
{
    // The same rounding as FixedRound<12>, written out in 256 bits: offset 2^10, final shift 11.
    // The target attribute allows AVX2 in this function alone, so it may only be called after a
    // processor check.
    const __m256i half = _mm256_set1_epi32(1 << 10);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 8));
        const __m256i packed =
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), half), 11),
                               _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(b, 1), half), 11));
        // The pack leaves the quarters as a-low, b-low, a-high, b-high; 0xD8 selects 0, 2, 1, 3
        // and so restores sample order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

std::size_t FixedToInt16Vector(int16_t *dst, const int32_t *src, std::size_t count)
{
    // The processor is queried once, on the first call, while the ProcessorInfo features are asked
    // for again on later calls if AVX2 is present.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    std::size_t i = 0;
    if (avx2 && zik::ProcessorInfo::HasFeatures(zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::AVX2))
    {
        i = FixedToInt16AVX2(dst, src, count);
    }
    // Picks up where the AVX2 loop stopped: of 30 samples, AVX2 does 16, this loop 8, and the
    // remaining 6 are left to the caller.
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = FixedRound<12>(LoadI(src + i));
        const __m128i b = FixedRound<12>(LoadI(src + i + 4));
        // The pack saturates to 16 bits, so fixed 1.0, which rounds to 32768, is stored as 32767.
        StoreI(dst + i, _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t FixedToInt8Vector(uint8_t *dst, const int32_t *src, std::size_t count, bool offsetBinary)
{
    // Flipping the top bit of a signed byte adds 128 modulo 256: -128 becomes 0x00, 0 becomes 0x80
    // and 127 becomes 0xFF.
    const __m128i flip = _mm_set1_epi8(offsetBinary ? char(0x80) : 0);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // After a shift of 20 any 32-bit input lies within about +-2048, so the first pack loses
        // nothing and the second, to 8 bits, does the real clamping.
        const __m128i a = _mm_packs_epi32(FixedRound<20>(LoadI(src + i)), FixedRound<20>(LoadI(src + i + 4)));
        const __m128i b = _mm_packs_epi32(FixedRound<20>(LoadI(src + i + 8)), FixedRound<20>(LoadI(src + i + 12)));
        StoreI(dst + i, _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    return i;
}

std::size_t FixedToInt32Vector(int32_t *dst, const int32_t *src, std::size_t count)
{
    // The limits stop one short of full scale because 2^27 << 4 would be 2^31 and wrap to the most
    // negative value. The largest output is 2^31 - 16.
    const __m128i hi = _mm_set1_epi32(FixedOne - 1);
    const __m128i lo = _mm_set1_epi32(-(FixedOne - 1));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i x = LoadI(src + i);
        const __m128i above = _mm_cmpgt_epi32(x, hi);
        x = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, x));
        const __m128i below = _mm_cmplt_epi32(x, lo);
        x = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, x));
        StoreI(dst + i, _mm_slli_epi32(x, 4));
    }
    return i;
}

std::size_t FixedToFloatVector(float *dst, const int32_t *src, std::size_t count, bool clip)
{
    // Rounding to float is monotonic, so clamping after the conversion equals clamping before it.
    const __m128 scale = _mm_set1_ps(1.0f / FixedOne);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(LoadI(src + i)), scale);
        // Without clip, samples beyond full scale are kept, up to a magnitude of 16.0.
        if (clip)
        {
            v = ClampUnitVector(v);
        }
        _mm_storeu_ps(dst + i, v);
    }
    return i;
}

std::size_t FloatToInt16Vector(int16_t *dst, const float *src, std::size_t count)
{
    const __m128 scale = _mm_set1_ps(32768.0f);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // Clamping before scaling keeps the product within +-32768, well inside what RoundHalfUp
        // can truncate. Both +1.0 and NaN reach 32768 and are packed to 32767.
        const __m128i a = RoundHalfUp(_mm_mul_ps(ClampUnitVector(_mm_loadu_ps(src + i)), scale));
        const __m128i b = RoundHalfUp(_mm_mul_ps(ClampUnitVector(_mm_loadu_ps(src + i + 4)), scale));
        StoreI(dst + i, _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t FloatToInt8Vector(uint8_t *dst, const float *src, std::size_t count, bool offsetBinary)
{
    const __m128 scale = _mm_set1_ps(128.0f);
    const __m128i flip = _mm_set1_epi8(offsetBinary ? char(0x80) : 0);
    auto load = [&](std::size_t at) { return RoundHalfUp(_mm_mul_ps(ClampUnitVector(_mm_loadu_ps(src + at)), scale)); };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // +1.0 arrives here as 128 and becomes 127 only in the pack to bytes; the flip must follow
        // that pack, since it works on finished signed bytes.
        const __m128i a = _mm_packs_epi32(load(i), load(i + 4));
        const __m128i b = _mm_packs_epi32(load(i + 8), load(i + 12));
        StoreI(dst + i, _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    return i;
}

std::size_t FloatClampVector(float *dst, const float *src, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        _mm_storeu_ps(dst + i, ClampUnitVector(_mm_loadu_ps(src + i)));
    }
    return i;
}

namespace
{
// QuantizeToFixed on four floats: floor(x * 2^27 + 0.5) saturated to i32, NaN giving 0. The product is exact in
// float as in double; the clamp keeps the truncation defined and lanes at or above 2^31 saturate afterwards.
inline __m128i QuantizeToFixedVector(__m128 x)
{
    const __m128 v = _mm_mul_ps(x, _mm_set1_ps(float(FixedOne)));
    // The mask is zero in NaN lanes, so the AND below turns them into 0.0 before the clamp could
    // make them large.
    const __m128 ordered = _mm_cmpord_ps(v, v);
    const __m128 top = _mm_set1_ps(2147483648.0f);
    // Taken from v before the clamp, which would hide the overflow. An x of 20.0 is clamped to
    // 2147483520 and then replaced by INT32_MAX; NaN compares false and stays 0.
    const __m128 over = _mm_cmpge_ps(v, top);
    // 2147483520 is the largest float below 2^31; -2^31 converts exactly.
    const __m128 clamped =
        _mm_max_ps(_mm_min_ps(_mm_and_ps(v, ordered), _mm_set1_ps(2147483520.0f)), _mm_set1_ps(-2147483648.0f));
    const __m128i rounded = RoundHalfUp(clamped);
    return _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(over), rounded),
                        _mm_and_si128(_mm_castps_si128(over), _mm_set1_epi32(INT32_MAX)));
}

// SSE2 has no 32-bit signed minimum or maximum, so each bound is a compare and a masked select. lo
// must not exceed hi.
inline __m128i ClampI32(__m128i x, __m128i lo, __m128i hi)
{
    const __m128i above = _mm_cmpgt_epi32(x, hi);
    x = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, x));
    const __m128i below = _mm_cmplt_epi32(x, lo);
    return _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, x));
}

// The dithered fixed sample, clamped to full scale: the float conversion of the scalar rule clamps there before
// it scales, and the noise is far smaller than the 2^28 taken first, so 32 bits hold the sum.
inline __m128i DitheredFixed(const float *src, const int32_t *noise)
{
    const __m128i wide = _mm_set1_epi32(2 * FixedOne);
    // The first clamp is at twice full scale, not at full scale, so that noise smaller than 2^27
    // cannot pull an overloaded sample back into range: 3.0 becomes 2^28 and still ends at 2^27
    // after the second clamp.
    const __m128i q = ClampI32(QuantizeToFixedVector(_mm_loadu_ps(src)), _mm_sub_epi32(_mm_setzero_si128(), wide), wide);
    const __m128i one = _mm_set1_epi32(FixedOne);
    return ClampI32(_mm_add_epi32(q, LoadI(noise)), _mm_sub_epi32(_mm_setzero_si128(), one), one);
}
} // namespace

std::size_t FloatToInt16DitheredVector(int16_t *dst, const float *src, const int32_t *noise, std::size_t count)
{
    // Half of the 2^12 output step. It can be added directly, without the halving of FixedRound,
    // because DitheredFixed never exceeds 2^27 in magnitude.
    const __m128i half = _mm_set1_epi32(1 << 11);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(DitheredFixed(src + i, noise + i), half), 12);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(DitheredFixed(src + i + 4, noise + i + 4), half), 12);
        StoreI(dst + i, _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t FloatToInt8DitheredVector(uint8_t *dst, const float *src, const int32_t *noise, std::size_t count,
                                      bool offsetBinary)
{
    const __m128i half = _mm_set1_epi32(1 << 19);
    const __m128i flip = _mm_set1_epi8(offsetBinary ? char(0x80) : 0);
    // One offset indexes both arrays, so every sample keeps its own noise word; the packs below
    // rely on the four groups being loaded in ascending order.
    auto load = [&](std::size_t at)
    { return _mm_srai_epi32(_mm_add_epi32(DitheredFixed(src + at, noise + at), half), 20); };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m128i a = _mm_packs_epi32(load(i), load(i + 4));
        const __m128i b = _mm_packs_epi32(load(i + 8), load(i + 12));
        StoreI(dst + i, _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    return i;
}

std::size_t FloatToInt24DitheredVector(int32_t *dst, const float *src, const int32_t *noise, std::size_t count)
{
    // The 32-bit form of full scale saturates one step below 2^31, so +1.0 gives the top code, not 2^23.
    const __m128i top = _mm_set1_epi32(8388607);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // No half step is added, so this rounds down, as the >> 8 in FloatToInt24 does. Only the
        // top needs a limit: -2^27 >> 4 is -8388608, already a valid code, while 2^27 >> 4 is
        // 8388608, one too many.
        const __m128i v = _mm_srai_epi32(DitheredFixed(src + i, noise + i), 4);
        const __m128i above = _mm_cmpgt_epi32(v, top);
        StoreI(dst + i, _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, v)));
    }
    return i;
}

namespace
{
// A fixed sample with its dither noise and the rounding offset, in 32 bits: the sample is clamped first to
// +-2^29, which every output format saturates from anyway, so the sum cannot overflow.
template <int Shift>
inline __m128i DitheredFixedRound(const int32_t *src, const int32_t *noise)
{
    // 2^29 is four times full scale. Clamping to 2^27 here instead would let negative noise lower
    // samples that should stay saturated.
    const __m128i limit = _mm_set1_epi32(1 << 29);
    const __m128i x = ClampI32(LoadI(src), _mm_sub_epi32(_mm_setzero_si128(), limit), limit);
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(x, LoadI(noise)), _mm_set1_epi32(1 << (Shift - 1))), Shift);
}
} // namespace

std::size_t FixedToInt16DitheredVector(int16_t *dst, const int32_t *src, const int32_t *noise, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // Clamped samples are at most 131072 in magnitude after the shift, and the pack brings
        // them to the 16-bit limits.
        StoreI(dst + i, _mm_packs_epi32(DitheredFixedRound<12>(src + i, noise + i),
                                        DitheredFixedRound<12>(src + i + 4, noise + i + 4)));
    }
    return i;
}

std::size_t FixedToInt8DitheredVector(uint8_t *dst, const int32_t *src, const int32_t *noise, std::size_t count,
                                      bool offsetBinary)
{
    const __m128i flip = _mm_set1_epi8(offsetBinary ? char(0x80) : 0);
    auto load = [&](std::size_t at) { return DitheredFixedRound<20>(src + at, noise + at); };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // The clamp limits the shifted values to about +-512, so they pass the 16-bit pack intact
        // and saturate in the 8-bit one.
        const __m128i a = _mm_packs_epi32(load(i), load(i + 4));
        const __m128i b = _mm_packs_epi32(load(i + 8), load(i + 12));
        StoreI(dst + i, _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    return i;
}

std::size_t FixedToInt24DitheredVector(int32_t *dst, const int32_t *src, const int32_t *noise, std::size_t count)
{
    // The results stay in 32-bit lanes, so no pack saturates them and the 24-bit limits must be
    // applied explicitly. Fixed 1.0 rounds to 8388608 and is cut to 8388607.
    const __m128i lo = _mm_set1_epi32(-8388608), hi = _mm_set1_epi32(8388607);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        StoreI(dst + i, ClampI32(DitheredFixedRound<4>(src + i, noise + i), lo, hi));
    }
    return i;
}

std::size_t FloatQuantizeVector(float *dst, const float *src, std::size_t count, bool clip)
{
    const __m128 scale = _mm_set1_ps(1.0f / FixedOne);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // NaN comes out as 0.0 even with clip set, because quantising removes it before the clamp;
        // FloatClampVector gives 1.0 instead. Converting back to float rounds large fixed values
        // to 24 significant bits.
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(QuantizeToFixedVector(_mm_loadu_ps(src + i))), scale);
        if (clip)
        {
            v = ClampUnitVector(v);
        }
        _mm_storeu_ps(dst + i, v);
    }
    return i;
}

std::size_t PeakMagnitudeVector(const float *src, std::size_t count, float &peak)
{
    // Clears the sign bit, which gives the absolute value without a branch.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Starting every lane from the incoming peak lets a caller carry it across blocks; with fewer
    // than four samples it comes back unchanged.
    __m128 best = _mm_set1_ps(peak);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // maxps keeps its second operand when the first is NaN: a NaN sample is skipped.
        best = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(src + i), magnitude), best);
    }
    // Folds the four lanes into one: swapping halves and then neighbours leaves the maximum in
    // every lane. Lanes 1, 4, 2, 3 become 2, 4, 2, 4 and then all 4.
    best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
    peak = _mm_cvtss_f32(best);
    return i;
}

std::size_t ScaleVector(float *samples, std::size_t count, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Nothing is clamped here. The caller must apply the same factor to the up to three
        // samples left over, or they keep their old level.
        _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), f));
    }
    return i;
}

#else

bool UseVectorPaths()
{
    // Independent of the flag, so enabling vector paths has no effect in a build without SSE2.
    return false;
}
std::size_t FixedToInt16Vector(int16_t *, const int32_t *, std::size_t)
{
    // Zero samples done means the caller's scalar loop starts at index 0 and covers the whole
    // block; the functions below work the same way.
    return 0;
}
std::size_t FixedToInt8Vector(uint8_t *, const int32_t *, std::size_t, bool)
{
    return 0;
}
std::size_t FixedToInt32Vector(int32_t *, const int32_t *, std::size_t)
{
    return 0;
}
std::size_t FixedToFloatVector(float *, const int32_t *, std::size_t, bool)
{
    return 0;
}
std::size_t FloatToInt16Vector(int16_t *, const float *, std::size_t)
{
    return 0;
}
std::size_t FloatToInt8Vector(uint8_t *, const float *, std::size_t, bool)
{
    return 0;
}
std::size_t FloatClampVector(float *, const float *, std::size_t)
{
    return 0;
}

std::size_t FloatToInt16DitheredVector(int16_t *, const float *, const int32_t *, std::size_t)
{
    return 0;
}
std::size_t FloatToInt8DitheredVector(uint8_t *, const float *, const int32_t *, std::size_t, bool)
{
    return 0;
}
std::size_t FloatToInt24DitheredVector(int32_t *, const float *, const int32_t *, std::size_t)
{
    return 0;
}
std::size_t FixedToInt16DitheredVector(int16_t *, const int32_t *, const int32_t *, std::size_t)
{
    return 0;
}
std::size_t FixedToInt8DitheredVector(uint8_t *, const int32_t *, const int32_t *, std::size_t, bool)
{
    return 0;
}
std::size_t FixedToInt24DitheredVector(int32_t *, const int32_t *, const int32_t *, std::size_t)
{
    return 0;
}
std::size_t FloatQuantizeVector(float *, const float *, std::size_t, bool)
{
    return 0;
}
std::size_t PeakMagnitudeVector(const float *, std::size_t, float &)
{
    // peak is left as it was, so a scalar scan can continue from it.
    return 0;
}
std::size_t ScaleVector(float *, std::size_t, float)
{
    return 0;
}

#endif

void SetVectorPathsEnabled(bool enabled)
{
    g_VectorPaths.store(enabled, std::memory_order_relaxed);
}

void FillSilence(void *base, std::size_t deviceChannels, std::size_t firstChannel, std::size_t frames,
                 SampleFormat format)
{
    // Besides skipping empty work, this keeps the unsigned subtraction below from wrapping to a
    // huge length.
    if (firstChannel >= deviceChannels || !IsValid(format))
    {
        return;
    }
    const std::size_t bytes = GetBytesPerSample(format);
    // Unsigned 8-bit audio is centred on 128, so zero bytes there would be negative full scale.
    const int fill = format == SampleFormat::Unsigned8 ? 0x80 : 0; // all-zero bytes are 0.0 in IEEE floats
    auto *p = static_cast<uint8_t *>(base);
    for (std::size_t f = 0; f < frames; f++)
    {
        // Each frame is filled separately so that channels below firstChannel keep their samples.
        // With four Int16 channels and firstChannel 2, frame 1 gets 4 bytes from byte 12.
        std::memset(p + (f * deviceChannels + firstChannel) * bytes, fill, (deviceChannels - firstChannel) * bytes);
    }
}

} // namespace SampleConvert
