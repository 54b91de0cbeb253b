/*
 * Measures both channels as one level, smooths its logarithm into an envelope and turns the excess
 * over the threshold into a single gain for both. Resume takes the mix rate, sizes the look-ahead
 * buffer, clears the state and derives the coefficients; ProcessFrames needs all of these. Levels,
 * threshold and envelope share one scale, LogCode divided by 2^31, on which 1/32 is a doubling of
 * amplitude, about 6 dB.
 */
#include "plugins/dmo/Compressor.h"

#include <algorithm>
#include <cmath>

namespace DMO
{
namespace
{

const Effect::ParameterInfo kParameters[] = {
    {u"Gain", u"dB", 0.5f},       {u"Attack", u"ms", 0.02f}, {u"Release", u"ms", 150.0f / 2950.0f},
    {u"Threshold", u"dB", 2.0f / 3.0f}, {u"Ratio", u"", 0.02f},  {u"Predelay", u"ms", 1.0f},
};

constexpr float k2Pow31 = 2147483648.0f;

} // namespace

IMixPlugin *Compressor::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Compressor>(library, song, slot);
}

Compressor::Compressor(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0xEF011F79, kParameters)
{
}

uint32_t Compressor::LogCode(uint32_t value)
{
    // Zero has no highest bit, and __builtin_clz is undefined for it.
    if (value == 0)
        return 0;
    const uint32_t k = 31u - static_cast<uint32_t>(__builtin_clz(value));
    // The highest bit's place gives the whole part and the bits below it stand in for the
    // fraction: 3 gives 2.5 x 2^26, where the exact logarithm would give about 2.585.
    return ((k + 1) << 26) + (((value << (31 - k)) & 0x7FFFFFFFu) >> 5);
}

uint32_t Compressor::PowerOfCode(int64_t code)
{
    // Below 2^26 the exponent is 0, and the shift by 32 further down would be undefined.
    if (code < (int64_t(1) << 26))
        return 0;
    const uint32_t c = static_cast<uint32_t>(std::min<int64_t>(code, INT32_MAX));
    const uint32_t exponent = c >> 26;
    // Puts back the leading bit that LogCode removed. The code 2.5 x 2^26 has exponent 2 and
    // mantissa 0xC0000000, which shifted by 30 is 3 again.
    const uint32_t mantissa = (c << 5) | 0x80000000u;
    return mantissa >> (32 - exponent);
}

zik::ustring Compressor::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case Gain: return FormatValue(x * 120.0f - 60.0f);
    case Attack: return FormatValue(x * 499.99f + 0.01f);
    case Release: return FormatValue(x * 2950.0f + 50.0f);
    case Threshold: return FormatValue(x * 60.0f - 60.0f);
    case Ratio: return FormatValue(x * 99.0f + 1.0f);
    case Predelay: return FormatValue(x * 4.0f);
    default: return {};
    }
}

void Compressor::RecalculateParameters()
{
    const float perMs = static_cast<float>(m_MixRate) * 0.001f;
    m_MakeupGain = std::pow(10.0f, Param(Gain) * 6.0f - 3.0f);
    // After the set number of milliseconds, a tenth of the distance to a steady level is left; the
    // release works the same way.
    m_Attack = std::pow(10.0f, -1.0f / ((Param(Attack) * 499.99f + 0.01f) * perMs));
    m_Release = std::pow(10.0f, -1.0f / ((Param(Release) * 2950.0f + 50.0f) * perMs));
    // (log2(threshold amplitude x 2^31) + 1) / 32, in the detector's normalised log levels.
    const float threshold = std::pow(10.0f, Param(Threshold) * 3.0f - 3.0f) * k2Pow31;
    m_Threshold = std::min(std::log(threshold) * 96817624.0f + 67108864.0f, k2Pow31) * (1.0f / k2Pow31);
    // The share of the excess to remove: none at a ratio of 1, three quarters at 4.
    m_RatioFactor = 1.0f - 1.0f / (Param(Ratio) * 99.0f + 1.0f);
    // 4 ms at 44100 Hz is 176.4 + 2, cut to 178 frames.
    m_Predelay = static_cast<int32_t>(Param(Predelay) * 4.0f * perMs + 2.0f);
}

void Compressor::PositionChanged()
{
    if (!m_Buffer.empty())
        std::fill(m_Buffer.begin(), m_Buffer.end(), 0.0f);
    m_WritePos = 0;
    m_Envelope = 0.0f;
}

void Compressor::Resume()
{
    m_ResumedFlag = true;
    TakeMixRate();
    // 200 ms of look-ahead room.
    m_BufferFrames = SizeLine(m_Buffer, uint64_t(m_MixRate) * 200 / 1000, 2);
    // Follows SizeLine, so that the write position starts inside a buffer that may have become
    // shorter.
    PositionChanged();
    RecalculateParameters();
}

bool Compressor::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                               uint32_t frames)
{
    const uint32_t n = m_BufferFrames;
    if (n == 0)
        return false;
    float *buffer = m_Buffer.data();
    const float attack = m_Attack, release = m_Release, threshold = m_Threshold, ratio = m_RatioFactor;
    const float makeup = m_MakeupGain * (1.0f / k2Pow31);
    // The frame written predelay - 1 frames ago; the line runs backwards.
    const uint32_t lag = static_cast<uint32_t>(std::max<int64_t>(m_Predelay - 1, 0) % n);
    uint32_t w = m_WritePos;
    float envelope = m_Envelope;
    for (uint32_t i = 0; i < frames; i++)
    {
        const float l = inLeft[i], r = inRight[i];
        buffer[2 * w] = l;
        buffer[2 * w + 1] = r;

        const float level = (std::fabs(l) + std::fabs(r)) * 536870912.0f;
        // A NaN fails both comparisons and counts as silence, which keeps it out of the envelope.
        // Both channels at 1.0 give 2^30, and t is then 31/32.
        const uint32_t v = level < k2Pow31 ? static_cast<uint32_t>(level) : (level >= k2Pow31 ? 0x7FFFFFFFu : 0u);
        const float t = static_cast<float>(LogCode(v)) * (1.0f / k2Pow31);
        // Moves towards t, at the attack's pace when the level is at or above the envelope and at
        // the release's pace when below.
        envelope = (envelope - t) * (t >= envelope ? attack : release) + t;

        const float over = threshold - std::max(threshold, envelope);
        // The excess is zero or negative, so the code starts just under 2^31 and only falls. At a
        // ratio of 4, an excess of 1/32 takes off 0.75 x 2^26, and the gain becomes about 0.625 of
        // the makeup gain.
        const int64_t code = static_cast<int64_t>(over * ratio * k2Pow31 + 2147483392.0f);
        const float gain = static_cast<float>(PowerOfCode(code)) * makeup;

        uint32_t read = w + lag;
        // Both w and lag are below n, so one subtraction is enough to wrap.
        if (read >= n)
            read -= n;
        outLeft[i] = buffer[2 * read] * gain;
        outRight[i] = buffer[2 * read + 1] * gain;
        w = w == 0 ? n - 1 : w - 1;
    }
    m_WritePos = w;
    m_Envelope = envelope;
    return true;
}

} // namespace DMO
