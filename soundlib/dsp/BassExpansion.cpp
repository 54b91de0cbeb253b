/*
 * Strips the DC offset from each channel, runs a mono mix through a first-order shelf filter and
 * adds the result back to all channels in place. Initialize derives the coefficients and must
 * precede Process. Filter history and DC states carry over between blocks, so consecutive calls
 * form one continuous signal.
 */
#include "soundlib/dsp/BassExpansion.h"

#include "soundlib/dsp/DSPMath.h"

#include <algorithm>

int32_t DCRemoval::Process(int32_t x)
{
    // Widened because the difference of two 32-bit values can overflow.
    const int64_t diff = int64_t(x) - p;
    y = dspmath::Wrap32(int64_t(y) + diff - diff / 1024);
    const int32_t out = y;
    // The leak is applied after the output is taken. A step from 0 to a constant 10240 outputs
    // 10230, then 10211, and decays until the division truncates to zero below 512.
    y -= y / 512;
    p = x;
    return out;
}

void BassExpansion::Initialize(const BassExpansionSettings &settings, uint32_t mixRate, bool reset)
{
    m_Depth = std::clamp(settings.depth, uint32_t(2), uint32_t(8));
    const uint64_t r = uint64_t(settings.range) * 20;
    m_Cutoff = r < 510 ? static_cast<uint32_t>(r) + 90 : 600;
    // A larger depth means less boost: depth 2 gives a DC gain of 13, depth 6 gives 1.75.
    const float gainDC = 1.0f + static_cast<float>(768 >> m_Depth) / 16.0f;
    m_Coefficients =
        ShelfFilterCoefficients(static_cast<float>(m_Cutoff), static_cast<float>(mixRate), gainDC, 1.0f, 0.0000001f);
    // Only the input coefficients are reduced, so a1 and with it the decay of the filter stay
    // unchanged. Depth 8 divides them by 8.
    if (m_Depth > 5)
    {
        m_Coefficients.b0 >>= m_Depth - 5;
        m_Coefficients.b1 >>= m_Depth - 5;
    }
    if (reset)
    {
        m_State = m_PrevInput = 0;
        m_DC.fill({});
    }
}

// Updates m_PrevInput but not m_State; the caller must store the scaled-down output before the
// next call. The input is 1/256 of sample scale, and the shift by 2 makes a coefficient of 1024
// restore it.
inline int32_t BassExpansion::Filter(int32_t x)
{
    const int64_t o = (int64_t(m_Coefficients.b1) * m_PrevInput + int64_t(m_Coefficients.b0) * x +
                       int64_t(m_Coefficients.a1) * m_State) >>
                      2;
    m_PrevInput = x;
    return dspmath::Wrap32(o);
}

void BassExpansion::Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    using dspmath::Wrap32;
    if (channels == 1)
    {
        for (uint32_t i = 0; i < frames; i++)
        {
            const int32_t s = m_DC[0].Process(front[i]);
            const int32_t o = Filter(static_cast<int32_t>((int64_t(s) + 128) >> 8));
            front[i] = Wrap32(int64_t(s) + o);
            m_State = static_cast<int32_t>((int64_t(o) + 64) >> 8);
        }
        return;
    }
    const bool quad = channels > 2 && rear != nullptr;
    for (uint32_t i = 0; i < frames; i++)
    {
        int32_t *f = front + 2 * i;
        f[0] = m_DC[0].Process(f[0]);
        f[1] = m_DC[1].Process(f[1]);
        int64_t sum = int64_t(f[0]) + f[1];
        int32_t *r = quad ? rear + 2 * i : nullptr;
        if (r)
        {
            r[0] = m_DC[2].Process(r[0]);
            r[1] = m_DC[3].Process(r[1]);
            sum += int64_t(r[0]) + r[1];
        }
        // The shift by 9 averages two channels and divides by 256: two samples of 51200 give 200.
        // Four channels use the same shift, so equal levels drive the filter twice as hard.
        const int32_t o = Filter(static_cast<int32_t>((sum + 256) >> 9));
        f[0] = Wrap32(int64_t(f[0]) + o);
        f[1] = Wrap32(int64_t(f[1]) + o);
        if (r)
        {
            r[0] = Wrap32(int64_t(r[0]) + o);
            r[1] = Wrap32(int64_t(r[1]) + o);
        }
        m_State = static_cast<int32_t>((int64_t(o) + 128) >> 8);
    }
}
