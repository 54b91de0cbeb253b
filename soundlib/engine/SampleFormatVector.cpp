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
std::atomic<bool> g_VectorPaths{true};
}

#if defined(__SSE2__)

bool UseVectorPaths()
{
    return g_VectorPaths.load(std::memory_order_relaxed);
}

namespace
{
// ((x >> 1) + 2^(shift-2)) >> (shift - 1): the rounding of FixedToInt without the risk of overflow.
template <int Shift>
inline __m128i FixedRound(__m128i x)
{
    const __m128i half = _mm_set1_epi32(1 << (Shift - 2));
    return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(x, 1), half), Shift - 1);
}

// floor(v + 0.5) for |v| below 2^30, exactly: truncate, then correct by the exact fractional part.
inline __m128i RoundHalfUp(__m128 v)
{
    __m128i t = _mm_cvttps_epi32(v);
    const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128 up = _mm_cmpge_ps(frac, _mm_set1_ps(0.5f));
    const __m128 down = _mm_cmplt_ps(frac, _mm_set1_ps(-0.5f));
    t = _mm_sub_epi32(t, _mm_castps_si128(up));
    return _mm_add_epi32(t, _mm_castps_si128(down));
}

// Clamp to -1..1 with NaN becoming +1, like ClampUnit.
inline __m128 ClampUnitVector(__m128 v)
{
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
    const __m256i half = _mm256_set1_epi32(1 << 10);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 8));
        const __m256i packed =
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), half), 11),
                               _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(b, 1), half), 11));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

std::size_t FixedToInt16Vector(int16_t *dst, const int32_t *src, std::size_t count)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    std::size_t i = 0;
    if (avx2 && zik::ProcessorInfo::HasFeatures(zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::AVX2))
    {
        i = FixedToInt16AVX2(dst, src, count);
    }
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = FixedRound<12>(LoadI(src + i));
        const __m128i b = FixedRound<12>(LoadI(src + i + 4));
        StoreI(dst + i, _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t FixedToInt8Vector(uint8_t *dst, const int32_t *src, std::size_t count, bool offsetBinary)
{
    const __m128i flip = _mm_set1_epi8(offsetBinary ? char(0x80) : 0);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m128i a = _mm_packs_epi32(FixedRound<20>(LoadI(src + i)), FixedRound<20>(LoadI(src + i + 4)));
        const __m128i b = _mm_packs_epi32(FixedRound<20>(LoadI(src + i + 8)), FixedRound<20>(LoadI(src + i + 12)));
        StoreI(dst + i, _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    return i;
}

std::size_t FixedToInt32Vector(int32_t *dst, const int32_t *src, std::size_t count)
{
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

#else

bool UseVectorPaths()
{
    return false;
}
std::size_t FixedToInt16Vector(int16_t *, const int32_t *, std::size_t)
{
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

#endif

void SetVectorPathsEnabled(bool enabled)
{
    g_VectorPaths.store(enabled, std::memory_order_relaxed);
}

void FillSilence(void *base, std::size_t deviceChannels, std::size_t firstChannel, std::size_t frames,
                 SampleFormat format)
{
    if (firstChannel >= deviceChannels || !IsValid(format))
    {
        return;
    }
    const std::size_t bytes = GetBytesPerSample(format);
    const int fill = format == SampleFormat::Unsigned8 ? 0x80 : 0; // all-zero bytes are 0.0 in IEEE floats
    auto *p = static_cast<uint8_t *>(base);
    for (std::size_t f = 0; f < frames; f++)
    {
        std::memset(p + (f * deviceChannels + firstChannel) * bytes, fill, (deviceChannels - firstChannel) * bytes);
    }
}

} // namespace SampleConvert
