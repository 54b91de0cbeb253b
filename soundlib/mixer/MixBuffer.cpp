/*
 * Fills, converts and re-interleaves stereo mix buffers of signed 32-bit samples. StereoFill
 * overwrites a buffer with a decaying pair of offsets, while EndChannelOffsets adds a channel's
 * own pair to what is already there; both store the decayed pair back, so the next call carries on
 * where this one stopped. The float conversions split frames into separate left and right arrays
 * and join them again, scaled by the caller's factor. The global functions at the end pick a
 * plain, fast or SSE2 body and pass their arguments straight through; the bodies keep no state of
 * their own.
 */
#include "soundlib/mixer/MixBuffer.h"

#include "common/ProcessorInfo.h"
#include "soundlib/engine/PlayState.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr float kFixedToFloat = 1.0f / 134217728.0f; // 2^-27
// Scales 1.0 to 2^27, so 0.5 becomes 67108864.
constexpr float kFloatToFixed = 134217728.0f;

// Truncation toward zero; out-of-range and NaN values (a misbehaving plug-in) saturate instead of being undefined.
int32_t TruncateToI32(float v)
{
    // 2^31 is exact as a float and 2^31 - 1 is not, so the bound is tested with >= against 2^31;
    // the largest float below it still fits the cast.
    if (v >= 2147483648.0f)
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (v > -2147483648.0f)
    {
        return static_cast<int32_t>(v);
    }
    // NaN fails both comparisons above and lands here, where v != v tells it apart. Exactly -2^31
    // also lands here and gets the value a cast would give.
    return v != v ? 0 : std::numeric_limits<int32_t>::min();
}

bool Has(uint32_t mask)
{
    return zik::ProcessorInfo::HasFeatures(mask);
}

// The SSE2 forms need the general permission bit for optimised paths as well as the processor's
// own SSE2 bit.
constexpr uint32_t kSSE2 = zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::SSE2;

} // namespace

namespace mixbuffer
{

// The decay runs before the write, so the first frame already holds a reduced value: an offset of
// 1000 writes 996, since (1000 + 255) >> 8 is 4.
void plain::StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset)
{
    int32_t left = leftOffset, right = rightOffset;
    if (left == 0 && right == 0)
    {
        std::memset(buffer, 0, size_t(frames) * 2 * sizeof(int32_t));
        return;
    }
    for (uint32_t i = 0; i < frames; i++)
    {
        left = DecayOffset(left);
        right = DecayOffset(right);
        buffer[2 * i] = left;
        buffer[2 * i + 1] = right;
    }
    leftOffset = left;
    rightOffset = right;
}

// left | right is 0 only when both are 0, so one side may run out earlier and keep writing zeros.
// Offsets 2 and -1 write (1, 0), then (0, 0), and memset clears what remains.
void fast::StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset)
{
    int32_t left = leftOffset, right = rightOffset;
    uint32_t i = 0;
    for (; i < frames && (left | right) != 0; i++)
    {
        left = DecayOffset(left);
        right = DecayOffset(right);
        buffer[2 * i] = left;
        buffer[2 * i + 1] = right;
    }
    // When the decay used up the whole chunk, i equals frames and the length is 0.
    std::memset(buffer + 2 * i, 0, size_t(frames - i) * 2 * sizeof(int32_t));
    leftOffset = left;
    rightOffset = right;
}

// Adds the channel's remaining offset to a buffer that already holds mixed audio. The sums go
// through uint32_t so that an overflow wraps instead of being undefined.
void plain::EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames)
{
    int32_t left = chn.leftOffset, right = chn.rightOffset;
    for (uint32_t i = 0; i < frames; i++)
    {
        left = DecayOffset(left);
        right = DecayOffset(right);
        buffer[2 * i] = static_cast<int32_t>(uint32_t(buffer[2 * i]) + uint32_t(left));
        buffer[2 * i + 1] = static_cast<int32_t>(uint32_t(buffer[2 * i + 1]) + uint32_t(right));
    }
    chn.leftOffset = left;
    chn.rightOffset = right;
}

// Stopping early leaves the rest of the buffer as it is, which equals adding zeros to it.
void fast::EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames)
{
    int32_t left = chn.leftOffset, right = chn.rightOffset;
    for (uint32_t i = 0; i < frames && (left | right) != 0; i++)
    {
        left = DecayOffset(left);
        right = DecayOffset(right);
        buffer[2 * i] = static_cast<int32_t>(uint32_t(buffer[2 * i]) + uint32_t(left));
        buffer[2 * i + 1] = static_cast<int32_t>(uint32_t(buffer[2 * i + 1]) + uint32_t(right));
    }
    chn.leftOffset = left;
    chn.rightOffset = right;
}

void plain::MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        left[i] = static_cast<float>(source[2 * i]) * factor;
        right[i] = static_cast<float>(source[2 * i + 1]) * factor;
    }
}

void sse2::MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    for (uint32_t i = 0; i < frames; i += 4)
    {
        // a holds L0 R0 L1 R1 and b holds L2 R2 L3 R3; the shuffles below gather the even lanes
        // into L0..L3 and the odd lanes into R0..R3. With 5 frames the loop runs twice and writes
        // 8 floats per side.
        const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * i)));
        const __m128 b = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * i + 4)));
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), f));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), f));
    }
}

void plain::FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        dest[2 * i] = TruncateToI32(left[i] * factor);
        dest[2 * i + 1] = TruncateToI32(right[i] * factor);
    }
}

void sse2::FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    for (uint32_t i = 0; i < frames; i += 4)
    {
        // Rounds by the current SSE rounding mode, nearest by default, where the plain form
        // truncates: 1.75 becomes 2 here and 1 there.
        const __m128i l = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(left + i), f));
        const __m128i r = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(right + i), f));
        // The low unpack yields L0 R0 L1 R1 and the high one L2 R2 L3 R3, which restores the
        // interleaved order.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 2 * i), _mm_unpacklo_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 2 * i + 4), _mm_unpackhi_epi32(l, r));
    }
}

void plain::FixedToFloat(const int32_t *source, float *dest, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
    {
        dest[i] = static_cast<float>(source[i]) * kFixedToFloat;
    }
}

void plain::FloatToFixed(const float *source, int32_t *dest, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
    {
        dest[i] = TruncateToI32(source[i] * kFloatToFixed);
    }
}

void fast::FloatToFixed(const float *source, int32_t *dest, uint32_t count)
{
    const __m128 f = _mm_set1_ps(kFloatToFixed);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i),
                         _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(source + i), f)));
    }
    // The last one to three values go through the scalar conversion, which rounds as the vector
    // one does, so nothing past count is read or written.
    for (; i < count; i++)
    {
        dest[i] = _mm_cvtss_si32(_mm_set_ss(source[i] * kFloatToFixed));
    }
}

void plain::InterleaveFrontRear(int32_t *frontBuffer, const int32_t *rearBuffer, uint32_t frames)
{
    // Spreads stereo to four channels in place, so frontBuffer needs room for 4 * frames values.
    // Going from the last frame down keeps unread front samples intact: frame 1 writes slots 4 to
    // 7 from front slots 2 and 3, which frame 0 overwrites afterwards with rear samples.
    for (uint32_t i = frames; i-- > 0;)
    {
        frontBuffer[4 * i + 3] = rearBuffer[2 * i + 1];
        frontBuffer[4 * i + 2] = rearBuffer[2 * i];
        frontBuffer[4 * i + 1] = frontBuffer[2 * i + 1];
        frontBuffer[4 * i] = frontBuffer[2 * i];
    }
}

} // namespace mixbuffer

void StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset)
{
    if (Has(zik::ProcessorFeatures::Asm))
    {
        mixbuffer::fast::StereoFill(buffer, frames, leftOffset, rightOffset);
    }
    else
    {
        mixbuffer::plain::StereoFill(buffer, frames, leftOffset, rightOffset);
    }
}

void EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames)
{
    if (Has(zik::ProcessorFeatures::Asm))
    {
        mixbuffer::fast::EndChannelOffsets(chn, buffer, frames);
    }
    else
    {
        mixbuffer::plain::EndChannelOffsets(chn, buffer, frames);
    }
}

void MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor)
{
    if (Has(kSSE2))
    {
        mixbuffer::sse2::MixToFloat(source, left, right, frames, factor);
    }
    else
    {
        mixbuffer::plain::MixToFloat(source, left, right, frames, factor);
    }
}

void FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor)
{
    if (Has(kSSE2))
    {
        mixbuffer::sse2::FloatToMix(left, right, dest, frames, factor);
    }
    else
    {
        mixbuffer::plain::FloatToMix(left, right, dest, frames, factor);
    }
}

// Has one form, so the feature word is not asked.
void FixedToFloat(const int32_t *source, float *dest, uint32_t count)
{
    mixbuffer::plain::FixedToFloat(source, dest, count);
}

void FloatToFixed(const float *source, int32_t *dest, uint32_t count)
{
    if (Has(zik::ProcessorFeatures::Asm))
    {
        mixbuffer::fast::FloatToFixed(source, dest, count);
    }
    else
    {
        mixbuffer::plain::FloatToFixed(source, dest, count);
    }
}

void InterleaveFrontRear(int32_t *frontBuffer, const int32_t *rearBuffer, uint32_t frames)
{
    mixbuffer::plain::InterleaveFrontRear(frontBuffer, rearBuffer, frames);
}
