/*
 * Keeps a circular buffer of interleaved left and right samples and mixes what it reads back from
 * some frames ago with the dry input. Resume takes the mixing rate, derives the delays, sizes the
 * buffer for two seconds and clears it; without a buffer ProcessFrames returns false.
 * RecalculateParameters turns the parameters into frame counts, an input gain and the pan flag,
 * while mix and feedback are read at the start of a block. The write position carries over between
 * blocks, so the echoes run on across them.
 */
#include "plugins/dmo/Echo.h"

#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>

namespace DMO
{
namespace
{

const Effect::ParameterInfo kParameters[] = {
    {u"WetDryMix", u"", 0.5f}, {u"Feedback", u"", 0.5f}, {u"LeftDelay", u"ms", 0.25f},
    {u"RightDelay", u"ms", 0.25f}, {u"PanDelay", u"", 0.0f},
};

} // namespace

IMixPlugin *Echo::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Echo>(library, song, slot);
}

Echo::Echo(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0xEF3E932C, kParameters), m_SampleRate(song.m_MixerSettings.mixRate)
{
}

float Echo::Quantise(uint32_t index, float value) const
{
    return index == PanDelay ? RoundHalfAway(value) : value;
}

zik::ustring Echo::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case WetDryMix:
    case Feedback: return FormatValue(x * 100.0f);
    case LeftDelay:
    case RightDelay: return FormatValue(x * 2000.0f);
    case PanDelay: return x <= 0.5f ? u"No" : u"Yes";
    default: return {};
    }
}

void Echo::RecalculateParameters()
{
    const float feedback = Param(Feedback);
    // For a feedback f below 1 the squared gains of the successive echoes then sum to 1, so more
    // feedback does not build up the level of noise-like input. A feedback of 0.5 gives 0.866; at
    // 1 the gain is 0 and the line just recirculates what it holds.
    m_InputGain = std::sqrt(1.0f - feedback * feedback);
    const float twoSeconds = static_cast<float>(2 * m_SampleRate);
    // A full parameter is two seconds: 0.25 at 44100 Hz gives 0.25 x 88200 = 22050 frames, or 500
    // ms.
    m_Delay[0] = static_cast<int32_t>(Param(LeftDelay) * twoSeconds);
    m_Delay[1] = static_cast<int32_t>(Param(RightDelay) * twoSeconds);
    m_PanDelay = Param(PanDelay) > 0.5f;
}

void Echo::PositionChanged()
{
    if (!m_Buffer.empty())
        std::fill(m_Buffer.begin(), m_Buffer.end(), 0.0f);
    m_WritePos = 0;
}

void Echo::Resume()
{
    m_ResumedFlag = true;
    TakeMixRate();
    // The rate has to be stored before the recalculation, which counts the delays in its frames.
    m_SampleRate = m_MixRate;
    RecalculateParameters();
    m_BufferFrames = SizeLine(m_Buffer, uint64_t(2) * m_SampleRate, 2);
    PositionChanged();
}

bool Echo::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                         uint32_t frames)
{
    const uint32_t n = m_BufferFrames;
    if (n == 0)
        return false;
    float *buffer = m_Buffer.data();
    const float mix = Param(WetDryMix), dry = 1.0f - mix;
    const float feedback = Param(Feedback), inputGain = m_InputGain;
    // Which line each channel reads and how far back (a delay can reach the whole buffer, never beyond).
    const uint32_t source[2] = {m_PanDelay ? 1u : 0u, m_PanDelay ? 0u : 1u};
    // The delay time belongs to the line, not to the listener: with pan delay the left channel
    // reads the right line at the right delay.
    const uint32_t back[2] = {static_cast<uint32_t>(std::clamp<int32_t>(m_Delay[source[0]], 0, int32_t(n))),
                              static_cast<uint32_t>(std::clamp<int32_t>(m_Delay[source[1]], 0, int32_t(n)))};
    const uint32_t sl = source[0], sr = source[1];
    uint32_t w = m_WritePos;
    // Read positions walk with the write position, each wrapping on its own.
    uint32_t pl = w >= back[0] ? w - back[0] : w + n - back[0];
    // A delay of 0 and one of the whole buffer both start at the write position, whose slot holds
    // the frame of n frames ago until it is overwritten.
    uint32_t pr = w >= back[1] ? w - back[1] : w + n - back[1];
    if (pl >= n)
        pl -= n;
    if (pr >= n)
        pr -= n;
    for (uint32_t i = 0; i < frames; i++)
    {
        const float xl = inLeft[i], xr = inRight[i];
        const float dl = buffer[2 * pl + sl];
        float vl = feedback * dl + inputGain * xl;
        // Denormals and what an upstream plug-in's NaN or infinity made of it stay out of the line.
        vl = std::fabs(vl) >= 1e-24f && std::isfinite(vl) ? vl : 0.0f;
        buffer[2 * w] = vl;
        // Read after the left write: with pan delay and a delay of 0 the right channel hears this frame's left.
        const float dr = buffer[2 * pr + sr];
        float vr = feedback * dr + inputGain * xr;
        vr = std::fabs(vr) >= 1e-24f && std::isfinite(vr) ? vr : 0.0f;
        buffer[2 * w + 1] = vr;
        outLeft[i] = xl * dry + dl * mix;
        outRight[i] = xr * dry + dr * mix;
        if (++w == n)
            w = 0;
        if (++pl == n)
            pl = 0;
        if (++pr == n)
            pr = 0;
    }
    m_WritePos = w;
    return true;
}

} // namespace DMO
