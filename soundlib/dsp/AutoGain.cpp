/*
 * Applies a 10-bit fixed-point gain to a mix buffer in place and adapts it to the level. Run hands
 * the current gain to Process, which lowers it frame by frame, and then decides from the result
 * whether to store a drop or count towards recovery.
 */
#include "soundlib/dsp/AutoGain.h"

#include <algorithm>

void AutoGain::Initialize(bool reset, uint32_t mixRate)
{
    if (reset)
    {
        m_Gain = kUnity;
        m_Counter = 0;
    }
    m_Period = mixRate / 8;
}

namespace
{

// Scales one sample; true when it is still out of bounds.
inline bool Scale(int32_t &sample, uint32_t gain)
{
    // 1024 is unity, so a gain of 512 halves the sample. The limit is tested on the 64-bit value,
    // before clamping.
    const int64_t v = (int64_t(sample) * gain) >> 10;
    sample = static_cast<int32_t>(std::clamp(v, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    return v > AutoGain::kLimit || v < -AutoGain::kLimit;
}

} // namespace

uint32_t AutoGain::Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels, uint32_t gain)
{
    const uint32_t perBuffer = channels == 1 ? 1 : 2;
    const bool quad = channels > 2 && rear != nullptr;
    for (uint32_t i = 0; i < frames; i++)
    {
        bool hot = false;
        // The non-short-circuiting |= matters: every channel must be scaled even after one was
        // found hot.
        for (uint32_t c = 0; c < perBuffer; c++)
            hot |= Scale(front[i * perBuffer + c], gain);
        if (quad)
        {
            hot |= Scale(rear[2 * i], gain);
            hot |= Scale(rear[2 * i + 1], gain);
        }
        // One step per frame however many channels are hot; the test for zero prevents unsigned
        // wrap-around.
        if (hot && gain > 0)
            gain--;
    }
    return gain;
}

void AutoGain::Run(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    const uint32_t gain = Process(front, rear, frames, channels, m_Gain);
    if (gain < m_Gain || m_Gain >= kUnity)
    {
        m_Gain = gain;
        m_Counter = 0;
        return;
    }
    // Counts frames since the last change. Recovery is at most one step per call and the excess is
    // dropped: with a period of 6000, blocks of 512 frames raise the gain on the twelfth call.
    m_Counter += frames;
    if (m_Counter >= m_Period)
    {
        m_Counter = 0;
        m_Gain++;
    }
}

void AutoGain::AdjustForPreAmp(uint32_t oldPreAmp, uint32_t newPreAmp)
{
    // The lower bound of 1 also protects the division. Going from 200 to 150 lifts a gain of 512
    // to 682.
    const uint32_t clamped = std::clamp(newPreAmp, uint32_t(1), uint32_t(512));
    if (clamped < oldPreAmp)
        m_Gain = static_cast<uint32_t>(std::min<uint64_t>(kUnity, uint64_t(m_Gain) * oldPreAmp / clamped));
}
