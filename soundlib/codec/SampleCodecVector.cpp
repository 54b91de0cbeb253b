/*
 * Converts raw sample bytes to signed 8-bit or 16-bit values in SSE2 blocks of 16 or 8, and
 * compiles to stubs returning 0 where SSE2 is missing. Each SSE2 converter first checks a shared
 * atomic switch, then runs whole blocks only, so it never reads or writes past count. The returned
 * index is where the caller has to continue. The delta converters also pass their running sum back
 * by reference, which must go into that continuation.
 */
#include "soundlib/codec/SampleCodecVector.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SampleCodecDetail
{

namespace
{
// Relaxed access is enough because no other data is published through this flag.
std::atomic<bool> g_VectorPaths{true};
}

// Takes effect at the next converter call, as the flag is read once on entry. Without SSE2 the
// value is stored but UseVectorPaths still answers false.
void SetVectorPathsEnabled(bool enabled)
{
    g_VectorPaths.store(enabled, std::memory_order_relaxed);
}

#if defined(__SSE2__)

bool UseVectorPaths()
{
    return g_VectorPaths.load(std::memory_order_relaxed);
}

namespace
{

// The unaligned forms are needed because sample data may start at any byte address.
inline __m128i Load(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}
inline void Store(void *p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

inline __m128i Swap16(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// floor(v + 0.5) of floats that hold an exact product: truncate, then correct by the exact fraction.
inline __m128i RoundHalfUp(__m128 v)
{
    // Truncation goes towards zero, so the fraction has the sign of v. The comparison masks are -1
    // where true: subtracting up adds one, adding down takes one off. 2.5 becomes 3, -2.5 stays at
    // -2, and -2.75 becomes -3.
    __m128i t = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmplt_ps(fraction, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}

inline __m128i FloatsToInt32(__m128 v)
{
    // This must come before the clamp, since _mm_max_ps returns its second operand for a NaN,
    // which would turn it into -1.0, full negative scale.
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // NaN becomes 0
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    // Multiplying by a power of two keeps the product exact, as RoundHalfUp requires. An input of
    // 1.0 yields 32768, which the caller's saturating pack has to bring into range.
    return RoundHalfUp(_mm_mul_ps(v, _mm_set1_ps(32768.0f)));
}

} // namespace

std::size_t XorBytesVector(int8_t *dst, const uint8_t *src, std::size_t count, uint8_t mask)
{
    if (!UseVectorPaths())
        return 0;
    const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
        Store(dst + i, _mm_xor_si128(Load(src + i), m));
    return i;
}

std::size_t Convert16Vector(int16_t *dst, const uint8_t *src, std::size_t count, bool swap, uint16_t mask)
{
    if (!UseVectorPaths())
        return 0;
    // The mask is applied after any swap, so it refers to the decoded value: big-endian bytes 80
    // 00 become 0x8000, and mask 0x8000 turns that into 0.
    const __m128i m = _mm_set1_epi16(static_cast<short>(mask));
    std::size_t i = 0;
    if (swap)
    {
        for (; i + 8 <= count; i += 8)
            Store(dst + i, _mm_xor_si128(Swap16(Load(src + i * 2)), m));
    }
    else
    {
        for (; i + 8 <= count; i += 8)
            Store(dst + i, _mm_xor_si128(Load(src + i * 2), m));
    }
    return i;
}

std::size_t Delta8Vector(int8_t *dst, const uint8_t *src, std::size_t count, uint8_t &sum)
{
    if (!UseVectorPaths())
        return 0;
    __m128i carry = _mm_set1_epi8(static_cast<char>(sum));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        __m128i x = Load(src + i);
        // Builds the prefix sum by doubling: after the four steps a byte holds the sum of up to 2,
        // 4, 8 and 16 deltas. Deltas 1 1 1 1 become 1 2 2 2, then 1 2 3 4. The carry then adds
        // everything before this block.
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        Store(dst + i, x);
        // Broadcast the last byte as the next block's start.
        const __m128i last = _mm_unpackhi_epi8(x, x);
        // The unpack doubled the last byte into the top word; the two shuffles copy that word over
        // the upper half, then over the whole register.
        carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(last, 0xFF), 0xFF);
    }
    // With no block done, sum must stay as it was and dst[i - 1] would lie before the buffer.
    if (i != 0)
        sum = static_cast<uint8_t>(dst[i - 1]);
    return i;
}

std::size_t Delta16Vector(int16_t *dst, const uint8_t *src, std::size_t count, uint16_t &sum)
{
    if (!UseVectorPaths())
        return 0;
    __m128i carry = _mm_set1_epi16(static_cast<short>(sum));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m128i x = Load(src + i * 2);
        // Same doubling as in Delta8Vector, but eight lanes need only three steps.
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi16(x, carry);
        Store(dst + i, x);
        carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    }
    if (i != 0)
        sum = static_cast<uint16_t>(dst[i - 1]);
    return i;
}

std::size_t Top16Of32Vector(int16_t *dst, const uint8_t *src, std::size_t count)
{
    if (!UseVectorPaths())
        return 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // The arithmetic shift keeps the sign and leaves values that fit 16 bits, so the pack
        // below only narrows them.
        const __m128i a = _mm_srai_epi32(Load(src + i * 4), 16);
        const __m128i b = _mm_srai_epi32(Load(src + i * 4 + 16), 16);
        Store(dst + i, _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t Float32Vector(int16_t *dst, const uint8_t *src, std::size_t count)
{
    if (!UseVectorPaths())
        return 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = FloatsToInt32(_mm_castsi128_ps(Load(src + i * 4)));
        const __m128i b = FloatsToInt32(_mm_castsi128_ps(Load(src + i * 4 + 16)));
        Store(dst + i, _mm_packs_epi32(a, b)); // saturates +32768 to 32767
    }
    return i;
}

#else

bool UseVectorPaths()
{
    return false;
}
std::size_t XorBytesVector(int8_t *, const uint8_t *, std::size_t, uint8_t)
{
    return 0;
}
std::size_t Convert16Vector(int16_t *, const uint8_t *, std::size_t, bool, uint16_t)
{
    return 0;
}
std::size_t Delta8Vector(int8_t *, const uint8_t *, std::size_t, uint8_t &)
{
    return 0;
}
std::size_t Delta16Vector(int16_t *, const uint8_t *, std::size_t, uint16_t &)
{
    return 0;
}
std::size_t Top16Of32Vector(int16_t *, const uint8_t *, std::size_t)
{
    return 0;
}
std::size_t Float32Vector(int16_t *, const uint8_t *, std::size_t)
{
    return 0;
}

#endif

} // namespace SampleCodecDetail
