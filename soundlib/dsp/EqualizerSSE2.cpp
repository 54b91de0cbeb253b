// The equaliser's SIMD form: both channels of a pair share one vector, lane 0 left and lane 1 right.

#include "soundlib/dsp/Equalizer.h"

#include "soundlib/dsp/FloatEnvironment.h"

#include <emmintrin.h>

namespace
{

// One band for two channels, holding coefficients and history side by side. Lanes 2 and 3 stay
// zero.
struct PairBand
{
    __m128 b0, b1, b2, a1, a2;
    __m128 x1, x2, y1, y2;
};

// Lanes of a bypassed band pass the signal through unchanged.
PairBand LoadPair(const EQBand &left, const EQBand &right)
{
    // The bypass test is made per lane, as one channel may need a band that the other skips.
    auto coef = [](const EQBand &b, float EQBand::*field, float through)
    { return b.IsBypassed() ? through : b.*field; };
    auto vec = [&](float EQBand::*field, float through)
    { return _mm_setr_ps(coef(left, field, through), coef(right, field, through), 0.0f, 0.0f); };
    PairBand p;
    // With b0 = 1 and the rest 0, a bypassed lane computes y = x.
    p.b0 = vec(&EQBand::b0, 1.0f);
    p.b1 = vec(&EQBand::b1, 0.0f);
    p.b2 = vec(&EQBand::b2, 0.0f);
    p.a1 = vec(&EQBand::a1, 0.0f);
    p.a2 = vec(&EQBand::a2, 0.0f);
    p.x1 = _mm_setr_ps(left.x1, right.x1, 0.0f, 0.0f);
    p.x2 = _mm_setr_ps(left.x2, right.x2, 0.0f, 0.0f);
    p.y1 = _mm_setr_ps(left.y1, right.y1, 0.0f, 0.0f);
    p.y2 = _mm_setr_ps(left.y2, right.y2, 0.0f, 0.0f);
    return p;
}

// Hands the history back to the band state for the next chunk. A bypassed lane returns the plain
// recent signal as its history, in contrast to the scalar form, which leaves such a band
// untouched.
void StorePair(const PairBand &p, EQBand &left, EQBand &right)
{
    // _mm_store_ps requires 16-byte alignment.
    alignas(16) float v[4][4];
    _mm_store_ps(v[0], p.x1);
    _mm_store_ps(v[1], p.x2);
    _mm_store_ps(v[2], p.y1);
    _mm_store_ps(v[3], p.y2);
    left.x1 = v[0][0], right.x1 = v[0][1];
    left.x2 = v[1][0], right.x2 = v[1][1];
    left.y1 = v[2][0], right.y1 = v[2][1];
    left.y2 = v[3][0], right.y2 = v[3][1];
}

} // namespace

void Equalizer::ProcessSIMD(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    if (channels == 1)
    {
        // One channel gains nothing from a pair pass.
        ProcessScalar(front, rear, frames, channels);
        return;
    }
    // Must be alive before the pair passes: the final conversion to integers takes its rounding
    // mode from here. Flushing denormals also spares this form the clean-up sweep that ends the
    // scalar one.
    FloatEnvironmentScope environment;
    ProcessPairSIMD(front, frames, 0);
    if (channels > 2 && rear != nullptr)
        ProcessPairSIMD(rear, frames, 2);
}

void Equalizer::ProcessPairSIMD(int32_t *samples, uint32_t frames, size_t firstChannel)
{
    auto &left = m_Bands[firstChannel];
    auto &right = m_Bands[firstChannel + 1];
    // Bands in use are packed to the front so that the frame loop has no bypass test. With only
    // bands 1 and 4 in use, activeIndex starts with 1, 4 and active is 2.
    PairBand bands[kBands];
    size_t active = 0;
    size_t activeIndex[kBands];
    for (size_t i = 0; i < kBands; i++)
    {
        if (left[i].IsBypassed() && right[i].IsBypassed())
            continue;
        bands[active] = LoadPair(left[i], right[i]);
        activeIndex[active++] = i;
    }
    if (active == 0)
        return;

    const __m128 toFloat = _mm_set1_ps(1.0f / 134217728.0f);
    const __m128 toFixed = _mm_set1_ps(134217728.0f);
    // The largest float below 2^31; the next one up would no longer fit an int32. Positive
    // overload therefore ends 127 below the INT32_MAX that the scalar form gives.
    const __m128 upper = _mm_set1_ps(2147483520.0f);
    const __m128 lower = _mm_set1_ps(-2147483648.0f);
    for (uint32_t i = 0; i < frames; i++)
    {
        // Only the low 8 bytes are loaded and stored, exactly one stereo frame, so the last frame
        // does not touch memory past the block and no alignment is needed.
        __m128i *frame = reinterpret_cast<__m128i *>(samples + 2 * i);
        __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadl_epi64(frame)), toFloat);
        for (size_t j = 0; j < active; j++)
        {
            PairBand &b = bands[j];
            // The products are summed in the same order as in ProcessChannelScalar.
            __m128 y = _mm_mul_ps(b.b0, x);
            y = _mm_add_ps(y, _mm_mul_ps(b.b1, b.x1));
            y = _mm_add_ps(y, _mm_mul_ps(b.b2, b.x2));
            y = _mm_add_ps(y, _mm_mul_ps(b.a1, b.y1));
            y = _mm_add_ps(y, _mm_mul_ps(b.a2, b.y2));
            b.x2 = b.x1;
            b.x1 = x;
            b.y2 = b.y1;
            b.y1 = y;
            x = y;
        }
        // Rounds toward zero under the scope's control word; clamped first, as out-of-range conversions give the
        // most negative value.
        const __m128 scaled = _mm_max_ps(_mm_min_ps(_mm_mul_ps(x, toFixed), upper), lower);
        _mm_storel_epi64(frame, _mm_cvtps_epi32(scaled));
    }
    // Without this write-back the next chunk would resume from stale history and click.
    for (size_t j = 0; j < active; j++)
        StorePair(bands[j], left[activeIndex[j]], right[activeIndex[j]]);
}
