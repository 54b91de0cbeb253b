/*
 * Feeds stereo input into four delay lines whose outputs pass in pairs through a lattice all-pass,
 * are damped and return to the lines. Resume derives the lengths from the mixing rate, then the
 * coefficients from lengths and parameters, and last clears the memory. ProcessFrames moves both
 * write positions downwards, so adding a delay to a position finds what was written that many
 * frames ago.
 */
#include "plugins/dmo/WavesReverb.h"

#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DMO
{
namespace
{

const Effect::ParameterInfo kParameters[] = {
    {u"InGain", u"dB", 1.0f},
    {u"ReverbMix", u"dB", 1.0f},
    {u"ReverbTime", u"ms", 1.0f / 3.0f},
    {u"HighFreqRTRatio", u"", 0.0f},
};

constexpr float kLattice = 0.618034f;
// The masks wrap positions only because both sizes are powers of two; stepping down from 0 lands
// on the last frame.
constexpr uint32_t kLineMask = WavesReverb::kLineFrames - 1;
constexpr uint32_t kAllPassMask = WavesReverb::kAllPassFrames - 1;

// To nearest, saturated to the unsigned 32-bit range.
int32_t RoundLength(double x)
{
    const double r = std::round(x);
    // Written this way round so that NaN gives 0 as well as negative values.
    if (!(r > 0.0))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(std::min(r, 4294967295.0)));
}

} // namespace

IMixPlugin *WavesReverb::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<WavesReverb>(library, song, slot);
}

WavesReverb::WavesReverb(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0x87FC0268, kParameters)
{
}

zik::ustring WavesReverb::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case InGain:
    case ReverbMix: return FormatValue(x * 96.0f - 96.0f);
    case ReverbTime: return FormatValue(x * 2999.999f + 0.001f);
    case HighFreqRTRatio: return FormatValue(x * 0.998f + 0.001f);
    default: return {};
    }
}

// Silences the tail. After a rate change the old contents would also lie at the wrong distances
// for the new delays.
void WavesReverb::PositionChanged()
{
    m_Write = 0;
    m_AllPassPos = 0;
    std::memset(m_Lines, 0, sizeof(m_Lines));
    std::memset(m_AllPass1, 0, sizeof(m_AllPass1));
    std::memset(m_AllPass2, 0, sizeof(m_AllPass2));
}

void WavesReverb::Resume()
{
    TakeMixRate();
    const double rate = m_MixRate;
    // Loop lengths a quarter octave apart, 45 ms and up.
    m_LoopLength[0] = RoundLength(rate * 0.045);
    for (int i = 1; i < 4; i++)
        m_LoopLength[i] = RoundLength(m_LoopLength[i - 1] * 1.1892071);
    // Each pair shares one all-pass, whose length is taken off both delays so that the whole loop
    // keeps its length. At 48000 Hz the loops are 2160, 2569, 3055 and 3633 frames, the all-passes
    // 602 and 716, and the delays 1558, 2453, 1853 and 2917.
    m_AllPass[0] = RoundLength((double(m_LoopLength[0]) + m_LoopLength[2]) * 0.11546667);
    m_AllPass[1] = RoundLength((double(m_LoopLength[1]) + m_LoopLength[3]) * 0.11546667);
    m_Delay[0] = m_LoopLength[0] - m_AllPass[0];
    m_Delay[1] = m_LoopLength[2] - m_AllPass[0];
    m_Delay[2] = m_LoopLength[1] - m_AllPass[1];
    m_Delay[3] = m_LoopLength[3] - m_AllPass[1];
    m_ResumedFlag = true;
    RecalculateParameters();
    PositionChanged();
}

void WavesReverb::RecalculateParameters()
{
    if (m_MixRate == 0)
        return;
    const float time = 2999.999f * Param(ReverbTime) + 0.001f;
    // Decimal exponent of the gain per frame: after the reverb time in ms it adds up to -3, which
    // is -60 dB. The 0.001 added to time and ratio keeps both divisions away from zero.
    const double k1 = -3000.0 / (static_cast<double>(static_cast<float>(m_MixRate)) * time);
    const double ratio = static_cast<float>(0.998f * Param(HighFreqRTRatio) + 0.001f);
    // The extra exponent at the top of the spectrum, where the decay lasts only ratio times the
    // reverb time.
    const double k2 = k1 / ratio - k1;
    m_Coeffs[2] = static_cast<float>(std::pow(10.0, m_AllPass[0] * k1));
    m_Coeffs[3] = static_cast<float>(std::pow(10.0, m_AllPass[1] * k1));
    double sum = 0.0;
    for (int i = 0; i < 4; i++)
    {
        const int j = i < 2 ? 0 : 1;
        const double g = std::pow(10.0, m_Delay[i] * k1);
        const double h = std::pow(10.0, (double(m_AllPass[j]) + m_Delay[i]) * k2);
        // The two taps add up to g at low frequencies and differ by h * g at half the mixing rate,
        // so h is the additional treble loss of one trip round the loop.
        const double e = (1.0 - h) * 0.5;
        m_Coeffs[4 + 2 * i] = static_cast<float>((1.0 - e) * g);
        m_Coeffs[5 + 2 * i] = static_cast<float>(e * g);
        const double q = m_Coeffs[2 + j] * g;
        // The first five terms of the loop's recirculating gain; a longer reverb raises the sum
        // and so lowers the feed in m_Coeffs[1].
        const double p = 1.0 + q + q * q + q * q * q + q * q * q * q;
        sum += p * p;
    }
    const double inGain = std::pow(10.0, (96.0 * Param(InGain) - 96.0) * 0.05);
    // A power ratio, hence 0.1 where the input gain has 0.05: the squares of dry and wet shares
    // add up to 1. At the default of 0 dB the dry share is 0.
    const double mix = std::pow(10.0, (96.0 * Param(ReverbMix) - 96.0) * 0.1);
    m_Coeffs[0] = static_cast<float>(std::sqrt(1.0 - mix) * inGain);
    m_Coeffs[1] = static_cast<float>(4.0 / std::sqrt(sum) * inGain * std::sqrt(mix));
}

bool WavesReverb::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                                uint32_t frames)
{
    const float *c = m_Coeffs;
    // Delays are masked once: every position below is a sum of in-range parts, masked again at use.
    const uint32_t d0 = uint32_t(m_Delay[0]), d1 = uint32_t(m_Delay[1]), d2 = uint32_t(m_Delay[2]),
                   d3 = uint32_t(m_Delay[3]);
    const uint32_t a1 = uint32_t(m_AllPass[0]), a2 = uint32_t(m_AllPass[1]);
    uint32_t w = m_Write, v = m_AllPassPos;
    // One frame behind the read position lies the previous all-pass output, which the loop wrote
    // back into the line; this lets the damping filter carry on across blocks.
    float p0 = m_Lines[(w + d0 + 1) & kLineMask][0];
    float p1 = m_Lines[(w + d1 + 1) & kLineMask][1];
    float p2 = m_Lines[(w + d2 + 1) & kLineMask][2];
    float p3 = m_Lines[(w + d3 + 1) & kLineMask][3];
    for (uint32_t i = 0; i < frames; i++)
    {
        // The tiny offset keeps the loops out of denormal numbers.
        const float l = inLeft[i] + 1e-30f, r = inRight[i] + 1e-30f;
        const uint32_t r0 = (w + d0) & kLineMask, r1 = (w + d1) & kLineMask, r2 = (w + d2) & kLineMask,
                       r3 = (w + d3) & kLineMask;
        const uint32_t s1 = (v + a1) & kAllPassMask, s2 = (v + a2) & kAllPassMask;

        // Both values must be read before a and b replace them in the same slots further down.
        float x = m_Lines[r0][0], y = m_Lines[r1][1];
        const float a = m_AllPass1[s1][0] * c[2] + y * kLattice;
        const float b = m_AllPass1[s1][1] * c[2] - x * kLattice;
        m_AllPass1[v][0] = b * kLattice + x;
        m_AllPass1[v][1] = y - a * kLattice;
        m_Lines[r0][0] = a;
        m_Lines[r1][1] = b;

        x = m_Lines[r2][2];
        y = m_Lines[r3][3];
        const float a_ = m_AllPass2[s2][0] * c[3] + y * kLattice;
        const float b_ = m_AllPass2[s2][1] * c[3] - x * kLattice;
        m_AllPass2[v][0] = b_ * kLattice + x;
        m_AllPass2[v][1] = y - a_ * kLattice;
        m_Lines[r2][2] = a_;
        m_Lines[r3][3] = b_;

        outLeft[i] = c[0] * l + a + a_;
        outRight[i] = c[0] * r + b + b_;

        // The second pair takes the input channels swapped, and one of them inverted.
        m_Lines[w][0] = a * c[4] + p0 * c[5] + c[1] * l;
        m_Lines[w][1] = b * c[6] + p1 * c[7] + c[1] * r;
        m_Lines[w][2] = a_ * c[8] + p2 * c[9] - c[1] * r;
        m_Lines[w][3] = b_ * c[10] + p3 * c[11] + c[1] * l;
        p0 = a;
        p1 = b;
        p2 = a_;
        p3 = b_;
        w = (w - 1) & kLineMask;
        v = (v - 1) & kAllPassMask;
    }
    m_Write = w;
    m_AllPassPos = v;
    return true;
}

} // namespace DMO
