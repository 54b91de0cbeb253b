/*
 * Turns normalised parameters into the coefficients of one second-order filter and runs left and
 * right through it, each with its own history. Resume sets the centre limit for the mixing rate,
 * derives the coefficients and clears the histories; ProcessFrames then carries the histories from
 * block to block. Parameters are stored from 0 to 1 and scaled to units where they are shown or
 * used.
 */
#include "plugins/dmo/ParamEq.h"

#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DMO
{
namespace
{

// In the order of the Parameters enum; the defaults read as 8000 Hz, 12 semitones and 0 dB.
const Effect::ParameterInfo kParameters[] = {
    {u"Center", u"Hz", 7920.0f / 15920.0f},
    {u"Bandwidth", u"Semitones", 11.0f / 35.0f},
    {u"Gain", u"dB", 0.5f},
};

// One channel of the peaking filter; the coefficients stay in registers for the whole block.
void Filter(const float *in, float *out, uint32_t frames, const ParamEq::Coefficients &c, float &x1, float &x2,
            float &y1, float &y2)
{
    float px1 = x1, px2 = x2, py1 = y1, py2 = y2;
    for (uint32_t i = 0; i < frames; i++)
    {
        const float x = in[i];
        const float y = c.b1 * px1 + c.b0 * x + c.b2 * px2 - c.a1 * py1 - c.a2 * py2;
        px2 = px1;
        px1 = x;
        py2 = py1;
        py1 = y;
        out[i] = y;
    }
    x1 = px1;
    x2 = px2;
    y1 = py1;
    y2 = py2;
}

} // namespace

IMixPlugin *ParamEq::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<ParamEq>(library, song, slot);
}

ParamEq::ParamEq(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0x120CED89, kParameters)
{
}

float ParamEq::Quantise(uint32_t index, float value) const
{
    return index == Center ? std::min(value, MaxCenter()) : value;
}

zik::ustring ParamEq::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case Center: return FormatValue(x * 15920.0f + 80.0f);
    case Bandwidth: return FormatValue(x * 35.0f + 1.0f);
    case Gain: return FormatValue((x - 0.5f) * 30.0f);
    default: return {};
    }
}

void ParamEq::RecalculateParameters()
{
    // A centre stored before the rate dropped is lowered now, and the lowered value is what the parameter reads.
    if (Param(Center) > MaxCenter())
        SetParameter(Center, MaxCenter());
    // Before the first resume there is no rate to tune to: the filter stays as it was.
    if (m_MixRate == 0)
        return;
    const float rate = static_cast<float>(m_MixRate);
    // The exponent is dB / 40, so a is the square root of the peak's amplitude gain: +15 dB gives
    // about 2.37.
    const float a = std::pow(10.0f, (Param(Gain) - 0.5f) * 0.75f);
    const float w0 = (15920.0f * Param(Center) + 80.0f) / rate * 2.0f * std::numbers::pi_v<float>;
    const float sn = std::sin(w0);
    // The semitones, 35 * x + 1, are folded into the two constants together with ln 2 / 24.
    const float alpha = std::sinh((1.0108397f * Param(Bandwidth) + 0.028881133f) * w0 / sn) * sn;
    const float h = 1.0f / (1.0f + alpha / a);
    m_Coefficients.b0 = (1.0f + alpha * a) * h;
    m_Coefficients.b1 = -2.0f * std::cos(w0) * h;
    m_Coefficients.b2 = (1.0f - alpha * a) * h;
    m_Coefficients.a1 = m_Coefficients.b1;
    m_Coefficients.a2 = (1.0f - alpha / a) * h;
}

void ParamEq::PositionChanged()
{
    m_History[0] = {};
    m_History[1] = {};
}

void ParamEq::Resume()
{
    m_ResumedFlag = true;
    TakeMixRate();
    // A third of the rate as a parameter value: 44100 Hz gives about 0.918, which is 14700 Hz, and
    // from 48000 Hz up the full range is open. It must be stored before RecalculateParameters,
    // which lowers the centre to it.
    m_MaxCenter.store(std::clamp(static_cast<float>(m_MixRate) * 0.000020938023f - 0.0050251256f, 0.0f, 1.0f),
                      std::memory_order_relaxed);
    RecalculateParameters();
    PositionChanged();
}

bool ParamEq::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                            uint32_t frames)
{
    // At 0 dB a is 1 and numerator and denominator coincide, so the filter would change nothing.
    if (Param(Gain) == 0.5f)
    {
        std::copy_n(inLeft, frames, outLeft);
        std::copy_n(inRight, frames, outRight);
        return true;
    }
    History &l = m_History[0], &r = m_History[1];
    Filter(inLeft, outLeft, frames, m_Coefficients, l.x1, l.x2, l.y1, l.y2);
    Filter(inRight, outRight, frames, m_Coefficients, r.x1, r.x2, r.y1, r.y2);
    return true;
}

} // namespace DMO
