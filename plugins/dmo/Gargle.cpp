/*
 * Multiplies both channels by a periodic gain, cutting a block into runs so that within one run
 * the gain is constant or a straight ramp. RecalculateParameters turns the rate into a period and
 * half period in frames, and ProcessFrames walks the position through them and keeps it for the
 * next block. Triangle runs go to the ramp kernels, square runs are copied or silenced. Resume has
 * to take the mixing rate before it recalculates, because the period is counted in its frames.
 */
#include "plugins/dmo/Gargle.h"

#include "common/NumberText.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace DMO
{
namespace
{

const Effect::ParameterInfo kParameters[] = {
    {u"Rate", u"Hz", 0.02f},
    {u"WaveShape", u"", 0.0f},
};

// Maps 0 to 1 onto whole rates of 1 to 1000 Hz: 0.02 gives 19.98, rounded to 20, plus 1 = 21 Hz.
// The result is at least 1, so it can be divided by.
uint32_t RateHz(float x)
{
    const float rounded = RoundHalfAway(x * 999.0f);
    return (rounded <= 0.0f ? 0u : static_cast<uint32_t>(rounded)) + 1;
}

} // namespace

namespace GargleKernels
{

// The gain of frame i is float(p + step x i) x g; the input is multiplied by it in the order (in x p') x g.
void RampScalar(const float *inL, const float *inR, float *outL, float *outR, uint32_t frames, int32_t p,
                int32_t step, float g)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        const float position = static_cast<float>(p + step * static_cast<int32_t>(i));
        // Float products depend on their order, so this one has to match the vector loop for both
        // to give the same samples.
        outL[i] = inL[i] * position * g;
        outR[i] = inR[i] * position * g;
    }
}

void RampVector(const float *inL, const float *inR, float *outL, float *outR, uint32_t frames, int32_t p,
                int32_t step, float g)
{
    const uint32_t whole = frames & ~3u;
    const __m128 gain = _mm_set1_ps(g);
    // Positions stay below 2^24, so they convert to float exactly, as in the scalar loop.
    __m128i position = _mm_set_epi32(p + 3 * step, p + 2 * step, p + step, p);
    // Four lanes hold four consecutive frames, hence a stride of four steps.
    const __m128i advance = _mm_set1_epi32(4 * step);
    for (uint32_t i = 0; i < whole; i += 4)
    {
        const __m128 pf = _mm_cvtepi32_ps(position);
        _mm_storeu_ps(outL + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(inL + i), pf), gain));
        _mm_storeu_ps(outR + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(inR + i), pf), gain));
        position = _mm_add_epi32(position, advance);
    }
    // The last 0 to 3 frames continue the ramp where the vector loop stopped: of 10 frames, 8 are
    // done above and 2 start at p + 8 x step.
    RampScalar(inL + whole, inR + whole, outL + whole, outR + whole, frames - whole,
               p + step * static_cast<int32_t>(whole), step, g);
}

} // namespace GargleKernels

IMixPlugin *Gargle::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Gargle>(library, song, slot);
}

Gargle::Gargle(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0xDAFD8210, kParameters)
{
}

float Gargle::Quantise(uint32_t index, float value) const
{
    return index == WaveShape ? RoundHalfAway(value) : value;
}

zik::ustring Gargle::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case Rate: return zik::ToText(RateHz(x));
    case WaveShape: return x < 0.5f ? u"Triangle" : u"Square";
    default: return {};
    }
}

void Gargle::RecalculateParameters()
{
    const uint32_t rate = RateHz(Param(Rate));
    // At least 2, so that the half period is at least 1 and its reciprocal stays finite. At 44100
    // Hz a rate of 21 Hz gives 2100 frames.
    m_Period = std::max(m_MixRate / rate, 2u);
    m_HalfPeriod = m_Period / 2;
    // A position beyond a shortened period is pulled back to its end, where ProcessFrames spends
    // one frame and then wraps to 0.
    m_Position = std::min(m_Position, m_Period);
}

void Gargle::PositionChanged()
{
    m_Position = 0;
}

void Gargle::Resume()
{
    TakeMixRate();
    RecalculateParameters();
    m_Position = 0;
    m_ResumedFlag = true;
}

bool Gargle::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                           uint32_t frames)
{
    const uint32_t t = m_Period, h = m_HalfPeriod;
    // Scales the ramp to a peak of 1 at the middle of an even period: for 4 frames the gains are
    // 0, 0.5, 1 and 0.5.
    const float g = 1.0f / static_cast<float>(h);
    const bool square = Param(WaveShape) >= 0.5f;
    uint32_t p = m_Position;
    uint32_t i = 0;
    while (i < frames)
    {
        // Up to the next boundary: the middle of the period, its end, or (after a shortened period) one frame.
        const uint32_t end = p < h ? h : std::max(t, p + 1);
        const uint32_t run = std::min(frames - i, end - p);
        if (p < h)
        {
            if (square)
            {
                std::copy_n(inLeft + i, run, outLeft + i);
                std::copy_n(inRight + i, run, outRight + i);
            }
            else
            {
                GargleKernels::RampVector(inLeft + i, inRight + i, outLeft + i, outRight + i, run,
                                          static_cast<int32_t>(p), 1, g);
            }
        }
        else if (square)
        {
            std::fill_n(outLeft + i, run, 0.0f);
            std::fill_n(outRight + i, run, 0.0f);
        }
        else
        {
            // The falling half counts the frames left in the period, so it starts at t - p and
            // steps by -1.
            GargleKernels::RampVector(inLeft + i, inRight + i, outLeft + i, outRight + i, run,
                                      static_cast<int32_t>(t - p), -1, g);
        }
        i += run;
        p += run;
        if (p >= t)
            p = 0;
    }
    m_Position = p;
    return true;
}

} // namespace DMO
