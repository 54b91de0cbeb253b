/*
 * Adds a delayed, band-limited mono echo of the front pair to the mix. Each frame is mixed down to
 * one value, put through a circular delay line and filtered by a high-pass and a low-pass in
 * series. With rear channels the echo goes equally to both of them; in plain stereo it goes to the
 * front pair with opposite signs. Initialize must run before Process, as it sets the delay length
 * and coefficients and clears the state.
 */
#include "soundlib/dsp/Surround.h"

#include "soundlib/dsp/DSPMath.h"

#include <algorithm>

void Surround::Initialize(const SurroundSettings &settings, uint32_t mixRate)
{
    m_DelayMs = settings.delayMs ? settings.delayMs : 20;
    m_Depth = std::clamp(settings.depth, uint32_t(1), uint32_t(16));
    // 64-bit, so that a high rate times a long delay can't overflow: 48000 Hz and 20 ms give 960
    // frames.
    const uint64_t frames = uint64_t(mixRate) * m_DelayMs / 1000;
    // A line of no length would read what it has just written; one frame is the shortest delay there is.
    m_DelayFrames = static_cast<uint32_t>(std::clamp(frames, uint64_t(1), uint64_t(kMaxDelayFrames)));
    m_Position = 0;
    m_Delay.fill(0);
    m_HighPassY1 = m_HighPassX1 = m_LowPassState = 0;

    const float rate = static_cast<float>(mixRate);
    m_HighPass = ShelfFilterCoefficients(200.0f, rate, 0.0f, 0.5f, 1.0f);
    // Scales by depth / 32, so 16 means half. Only the feed-forward terms are scaled; touching a1
    // would move the corner frequency.
    m_HighPass.b0 = static_cast<int32_t>((int64_t(m_HighPass.b0) * m_Depth) >> 5);
    m_HighPass.b1 = static_cast<int32_t>((int64_t(m_HighPass.b1) * m_Depth) >> 5);
    m_LowPass = ShelfFilterCoefficients(7000.0f, rate, 1.0f, 0.75f, 0.0f);
    m_LowPass.b0 = dspmath::Sat32(int64_t(m_LowPass.b0) * 2);
    m_LowPass.b1 = dspmath::Sat32(int64_t(m_LowPass.b1) * 2);
}

// One frame of the band-limited echo from the value read out of the delay line.
inline int32_t Surround::Filter(int32_t delayed)
{
    // High-pass, back at the delay line's scale after the shift by 10.
    const int64_t h = (int64_t(m_HighPass.a1) * m_HighPassY1 + int64_t(m_HighPass.b0) * delayed +
                       int64_t(m_HighPass.b1) * m_HighPassX1) >>
                      10;
    m_HighPassX1 = delayed;
    const int32_t high = dspmath::Wrap32(h);
    // m_HighPassY1 still holds the previous high-pass output, which is the previous input of the
    // low-pass. It may be replaced only after this line.
    const int64_t o = (int64_t(m_LowPass.b1) * m_HighPassY1 + int64_t(m_LowPass.a1) * m_LowPassState +
                       int64_t(m_LowPass.b0) * high) >>
                      2;
    // Shifting by 2 instead of 10 leaves the echo 256 times larger, at the scale of the mix. The
    // stored state goes back down by 8 bits to match the next input.
    const int32_t out = dspmath::Wrap32(o);
    m_LowPassState = out >> 8;
    m_HighPassY1 = high;
    return out;
}

void Surround::Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    if (channels < 2)
        return;
    // Without a rear buffer, even more than two channels are handled as stereo.
    const bool quad = channels > 2 && rear != nullptr;
    for (uint32_t i = 0; i < frames; i++)
    {
        int32_t *f = front + 2 * i;
        int32_t mid;
        if (quad)
        {
            // The rear pair keeps its own mix and gets half of the front on top of it.
            int32_t *r = rear + 2 * i;
            const int32_t left = f[0] >> 1, right = f[1] >> 1;
            r[0] = dspmath::Wrap32(int64_t(r[0]) + left);
            r[1] = dspmath::Wrap32(int64_t(r[1]) + right);
            mid = static_cast<int32_t>((int64_t(right) + left + 256) >> 9);
        }
        else
        {
            // Average of both channels divided by 256, rounded: 25600 on each side gives 100. It
            // is taken before the echo is added, so the echo never feeds itself.
            mid = static_cast<int32_t>((int64_t(f[0]) + f[1] + 256) >> 9);
        }
        // Read before write: the slot holds the value from m_DelayFrames frames ago.
        const int32_t delayed = m_Delay[m_Position];
        m_Delay[m_Position] = mid;
        if (++m_Position >= m_DelayFrames)
            m_Position = 0;

        const int32_t echo = Filter(delayed);
        if (quad)
        {
            int32_t *r = rear + 2 * i;
            r[0] = dspmath::Wrap32(int64_t(r[0]) + echo);
            r[1] = dspmath::Wrap32(int64_t(r[1]) + echo);
        }
        else
        {
            f[0] = dspmath::Wrap32(int64_t(f[0]) + echo);
            // The opposite sign makes the echo cancel when left and right are summed to mono.
            f[1] = dspmath::Wrap32(int64_t(f[1]) - echo);
        }
    }
}
