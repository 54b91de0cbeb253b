#include "plugins/dmo/Distortion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DMO
{
namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

const Effect::ParameterInfo kParameters[] = {
    {u"Gain", u"dB", 0.7f},
    {u"Edge", u"", 0.15f},
    {u"PreLowpassCutoff", u"Hz", 1.0f},
    {u"PostEQCenterFrequency", u"Hz", 0.291f},
    {u"PostEQBandwidth", u"", 0.291f},
};

// The gain that evens out the loudness of each edge setting.
constexpr float kEdgeGain[32] = {
    1.0f,  1.0f,  1.5f,  1.0f,  1.75f, 1.4f,  1.17f, 1.0f,  1.88f, 1.76f, 1.5f,
    1.36f, 1.25f, 1.15f, 1.07f, 1.0f,  1.94f, 1.82f, 1.72f, 1.63f, 1.55f, 1.48f,
    1.41f, 1.35f, 1.29f, 1.24f, 1.19f, 1.15f, 1.11f, 1.07f, 1.03f, 1.0f,
};

float Frequency(float x)
{
    return x * 7900.0f + 100.0f;
}

} // namespace

IMixPlugin *Distortion::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Distortion>(library, song, slot);
}

Distortion::Distortion(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0xEF114C90, kParameters)
{
}

zik::ustring Distortion::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case Gain: return FormatValue(x * 60.0f - 60.0f);
    case Edge: return FormatValue(x * 100.0f);
    case PreLowpassCutoff:
    case PostEQCenterFrequency:
    case PostEQBandwidth: return FormatValue(Frequency(x));
    default: return {};
    }
}

float Distortion::Shape(float value, uint32_t edge, uint32_t shift)
{
    // Saturated symmetrically: a magnitude of 2^31 would overflow the step count into the sign bit, so a full
    // negative sample would come out as silence at the highest edge.
    int32_t n;
    if (std::isnan(value))
        n = 0;
    else if (value >= 2147483647.0f)
        n = INT32_MAX;
    else if (value <= -2147483647.0f)
        n = -INT32_MAX;
    else
        n = static_cast<int32_t>(value);
    const bool negative = n < 0;
    uint32_t a = negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // Normalise by at most `edge` steps: each step is one doubling of the magnitude.
    const uint32_t steps = a == 0 ? edge : std::min<uint32_t>(edge, static_cast<uint32_t>(__builtin_clz(a)));
    uint32_t k = edge - steps;
    a <<= steps;
    uint32_t high = k, low = a;
    if (a >= 0x80000000u)
    {
        high = k + 1;
        low = a & 0x7FFFFFFFu;
    }
    uint32_t q = (high << (31 - shift)) | (low >> shift);
    if (negative)
        q = ~q | 0x80000000u;
    return static_cast<float>(static_cast<int32_t>(q));
}

void Distortion::RecalculateParameters()
{
    const float rate = static_cast<float>(std::max<uint32_t>(m_MixRate, 1));
    Coefficients c;
    const float a = std::min(Frequency(Param(PreLowpassCutoff)) / rate, 0.5f);
    c.lpA = std::sqrt(std::cos(2.0f * kPi * a) * 0.4f + 0.6f);
    c.lpB = std::sqrt(1.0f - c.lpA * c.lpA);
    const uint32_t edge = static_cast<uint32_t>(Param(Edge) * 29.0f + 2.0f);
    c.edge = static_cast<uint8_t>(edge);
    c.shift = edge <= 3 ? 2 : edge <= 7 ? 3 : edge <= 15 ? 4 : 5;
    const float h = std::min(Frequency(Param(PostEQBandwidth)) * (1.0f / rate), 0.5f);
    const float t = std::tan(kPi * h);
    c.bandwidth = (1.0f - t) / (1.0f + t);
    const float centre = std::min(Frequency(Param(PostEQCenterFrequency)) * (1.0f / rate), 0.5f);
    c.centre = -std::cos(2.0f * kPi * centre);
    // At a bandwidth of half the mix rate (low rates), tan(pi/2) rounds so that |bandwidth| ends a hair above 1:
    // the gain must come out 0 there, not the square root of a negative number.
    c.gain = std::pow(10.0f, Param(Gain) * 3.0f - 3.0f) * std::sqrt(std::max(0.0f, 1.0f - c.centre * c.centre)) *
             std::sqrt(std::max(0.0f, 1.0f - c.bandwidth * c.bandwidth)) * kEdgeGain[edge & 31];
    m_Coefficients = c;
}

void Distortion::PositionChanged()
{
    for (int c = 0; c < 2; c++)
        m_Lowpass[c] = m_S1[c] = m_S2[c] = 0.0f;
}

void Distortion::Resume()
{
    m_ResumedFlag = true;
    TakeMixRate();
    RecalculateParameters();
    PositionChanged();
}

bool Distortion::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                               uint32_t frames)
{
    const Coefficients c = m_Coefficients;
    const float *in[2] = {inLeft, inRight};
    float *out[2] = {outLeft, outRight};
    for (int channel = 0; channel < 2; channel++)
    {
        float lp = m_Lowpass[channel], s1 = m_S1[channel], s2 = m_S2[channel];
        const float *input = in[channel];
        float *output = out[channel];
        for (uint32_t i = 0; i < frames; i++)
        {
            lp = c.lpB * input[i] + c.lpA * lp;
            const float d = Shape(lp * 1073741824.0f, c.edge, c.shift);
            const float y = d * c.gain - s1 * c.bandwidth - s2 * c.centre;
            s1 = c.centre * y + s2;
            s2 = y;
            output[i] = y * (1.0f / 1073741824.0f);
        }
        // A NaN or infinity from upstream would otherwise ring in the filters until playback jumps.
        const bool finite = std::isfinite(lp) && std::isfinite(s1) && std::isfinite(s2);
        m_Lowpass[channel] = finite ? lp : 0.0f;
        m_S1[channel] = finite ? s1 : 0.0f;
        m_S2[channel] = finite ? s2 : 0.0f;
    }
    return true;
}

} // namespace DMO
