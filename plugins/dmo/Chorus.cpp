/*
 * Runs chorus and flanger through one ProcessFrames: the flanger only supplies its own parameter
 * order, ranges and texts through virtual getters. Resume takes the mix rate, sizes the line, has
 * RecalculateParameters turn the settings into fixed-point delays and an oscillator step, and
 * resets the running state. ProcessFrames then writes the line backwards, so that a larger offset
 * from the write position reads an older frame, and carries oscillator, position and tap offsets
 * from one block to the next.
 */
#include "plugins/dmo/Chorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DMO
{
namespace
{

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int64_t kOne = 4096; // one frame in the line's fixed-point positions

// Entries stand in the order of Chorus::Parameters, with numbers on the 0 to 1 scale that the
// getters expand: 124/198 is a feedback of 124 - 99 = 25 %, and 0.8 a delay of 16 ms.
const Effect::ParameterInfo kChorusParameters[] = {
    {u"WetDryMix", u"%", 0.5f},    {u"Depth", u"%", 0.1f},      {u"Frequency", u"Hz", 0.11f},
    {u"WaveShape", u"", 1.0f},     {u"Phase", u"\u00B0", 0.75f}, {u"Feedback", u"%", 124.0f / 198.0f},
    {u"Delay", u"ms", 0.8f},
};

// Follows Flanger::Parameters, where WaveShape and Depth have changed places. Here 49/198 is a
// feedback of -50 %, and 0.5 a delay of 2 ms.
const Effect::ParameterInfo kFlangerParameters[] = {
    {u"WetDryMix", u"%", 0.5f},    {u"WaveShape", u"", 1.0f},  {u"Frequency", u"Hz", 0.025f},
    {u"Depth", u"%", 1.0f},        {u"Phase", u"\u00B0", 0.5f}, {u"Feedback", u"%", 49.0f / 198.0f},
    {u"Delay", u"ms", 0.5f},
};

// Converting a float outside the target's range is undefined in C++, so the limits are tested
// first. INT32_MAX has no exact float; 2^31 is the first float above the range.
int32_t SaturateInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Turns the 0 to 1 scale into steps of 90 degrees: 0 is -180, 0.5 is 0 and 1 gives 4, which is
// 180. The test keeps negative values out of the unsigned conversion.
uint32_t PhaseIndex(float value)
{
    const float k = RoundHalfAway(value * 4.0f);
    return k <= 0.0f ? 0u : static_cast<uint32_t>(k);
}

} // namespace

IMixPlugin *Chorus::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Chorus>(library, song, slot);
}

Chorus::Chorus(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Chorus(library, song, slot, 0xEFE6629C, kChorusParameters)
{
}

Chorus::Chorus(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, uint32_t uid,
               std::span<const ParameterInfo> parameters)
    : Effect(library, song, slot, uid, parameters)
{
}

uint32_t Chorus::GetPhase() const
{
    return PhaseIndex(Param(Phase));
}

// Snaps the two stepped parameters and passes the rest through: a wave shape below 1 becomes 0,
// and a phase of 0.6 becomes 2.4, then 2, then 0.5. The indices are members because the flanger
// numbers its parameters differently.
float Chorus::Quantise(uint32_t index, float value) const
{
    if (index == m_WaveShapeIndex)
        return value < 1.0f ? 0.0f : 1.0f;
    if (index == m_PhaseIndex)
        return RoundHalfAway(value * 4.0f) / 4.0f;
    return value;
}

zik::ustring Chorus::PhaseText(float value)
{
    static const char16_t *const texts[] = {u"-180", u"-90", u"0", u"90", u"180"};
    return texts[std::min(PhaseIndex(value), 4u)];
}

// The factors repeat those of the getters in the header, so a range has to be changed in both
// places.
zik::ustring Chorus::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case WetDryMix:
    case Depth: return FormatValue(x * 100.0f);
    case Frequency: return FormatValue(x * 10.0f);
    case WaveShape: return x < 0.5f ? u"Triangle" : u"Sine";
    case Phase: return PhaseText(x);
    case Feedback: return FormatValue(x * 198.0f - 99.0f);
    case Delay: return FormatValue(x * 20.0f);
    default: return {};
    }
}

void Chorus::RecalculateParameters()
{
    const float rate = static_cast<float>(m_MixRate);
    const float delayFrames = GetDelay() * rate * 0.001f;
    // 2048 is half a frame in these units, so full depth swings the delay by half its length
    // either way and an offset stays positive.
    m_DepthAmount = GetDepth() * delayFrames * 2048.0f;
    // The extra 8192 is two frames, which keeps the feedback tap behind the write position even at
    // zero delay. 16 ms at 44100 Hz gives about 705.6 + 2 frames.
    m_BaseDelay = SaturateInt32(RoundHalfAway(delayFrames * 4096.0f + 8192.0f));
    const float frequency = GetFrequency();
    if (rate <= 0.0f)
        m_LfoIncrement = 0.0f;
    else if (IsTriangle())
        m_LfoIncrement = 2.0f * frequency / rate;
    else
        m_LfoIncrement = 2.0f * std::sin(kPi * frequency / rate);
}

void Chorus::PositionChanged()
{
    // Silences the echoes still in the line; the oscillator and the write position run on.
    if (!m_Line.empty())
        std::fill(m_Line.begin(), m_Line.end(), 0.0f);
}

void Chorus::Resume()
{
    // Comes first, because the line's size and the parameters are both worked out from m_MixRate.
    TakeMixRate();
    // 3.84 seconds of line, the reach of the longest delay with the deepest modulation.
    m_LineLength = SizeLine(m_Line, uint64_t(m_MixRate) * 3840 / 1000, 1);
    RecalculateParameters();
    m_ResumedFlag = true;
    m_LfoX = 0.0f;
    // Puts the second oscillator a quarter cycle from the first: 0.5 is a quarter of the
    // triangle's span of 2, and 1 is the cosine beside a sine of 0.
    m_LfoY = IsTriangle() ? 0.5f : 1.0f;
    m_LeftOffset[0] = m_RightOffset[0] = m_BaseDelay;
    m_LeftOffset[1] = m_RightOffset[1] = m_BaseDelay;
    m_WritePos = 0;
}

bool Chorus::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                           uint32_t frames)
{
    const int64_t length = m_LineLength;
    if (length == 0)
        return false;
    float *line = m_Line.data();
    const int64_t span = kOne * length;
    // Positions of the line in 1/4096 frames; every one the loop builds lies within [-span, 2 * span).
    auto at = [&](int64_t position) -> float &
    {
        if (position < 0)
            position += span;
        int64_t index = position / kOne;
        if (index >= length)
            index %= length;
        return line[index];
    };
    const float mix = GetWetDryMix();
    const float feedback = GetFeedback() * 0.01f;
    const bool triangle = IsTriangle();
    const uint32_t phase = GetPhase();
    const float increment = m_LfoIncrement, depth = m_DepthAmount;
    const int32_t base = m_BaseDelay;
    float x = m_LfoX, y = m_LfoY;
    int64_t w = m_WritePos;
    int32_t l1 = m_LeftOffset[0], l2 = m_LeftOffset[1], r1 = m_RightOffset[0], r2 = m_RightOffset[1];

    for (uint32_t i = 0; i < frames; i++)
    {
        // Both inputs are read before either output is written, so the output may share the
        // input's buffers.
        const float l = inLeft[i], r = inRight[i];
        // Feedback is taken at the unmodulated delay; the oscillator moves only the output taps.
        // The factor stays within -0.99 to 0.99, so echoes die away.
        at(w) = at(w + base) * feedback + (l + r) * 0.5f;

        float lfoW, lfoV;
        if (triangle)
        {
            x += increment;
            y += increment;
            if (x > 1.0f)
                x -= 2.0f;
            if (y > 1.0f)
                y -= 2.0f;
            // Folds the phase into a triangle: 0 gives -1, 0.5 gives 0, and 1 gives 1.
            lfoW = 2.0f * std::fabs(x) - 1.0f;
            lfoV = 2.0f * std::fabs(y) - 1.0f;
        }
        else
        {
            x = x + increment * y;
            // Uses the x just updated. With the old x, the oscillation would grow a little on each
            // frame.
            y = y - increment * x;
            lfoW = x;
            lfoV = y;
        }

        const float la = at(w + l1), lb = at(w + l2);
        // The write position is a whole number of frames, so the low 12 bits of the offset alone
        // are the fraction. An offset of 10 frames and 1024 goes a quarter of the way from the tap
        // 10 frames back to the one 11 back.
        const float lwet = la + (lb - la) * (static_cast<float>(l1 & 0xFFF) * (1.0f / 4096.0f));
        outLeft[i] = l + (lwet - l) * mix;
        const float ra = at(w + r1), rb = at(w + r2);
        const float rwet = ra + (rb - ra) * (static_cast<float>(r1 & 0xFFF) * (1.0f / 4096.0f));
        outRight[i] = r + (rwet - r) * mix;

        const int32_t t = static_cast<int32_t>(depth * lfoW);
        // Offsets computed here serve the next frame. Phase 2 moves both channels alike, 0 and 4
        // move them in opposite directions, and the odd phases give the right channel the
        // quarter-cycle wave, negated for 1.
        l1 = phase < 4 ? base + t : base - t;
        l2 = l1 + 4096;
        const int32_t u = static_cast<int32_t>(depth * ((phase & 1) ? lfoV : lfoW));
        r1 = phase < 2 ? base - u : base + u;
        r2 = r1 + 4096;

        // Steps one frame back and stays within 0 to span - kOne: after 0 comes the last frame of
        // the line.
        w = (w <= 0 ? w + span : w) - kOne;
    }
    m_LfoX = x;
    m_LfoY = y;
    m_WritePos = w;
    m_LeftOffset[0] = l1;
    m_LeftOffset[1] = l2;
    m_RightOffset[0] = r1;
    m_RightOffset[1] = r2;
    return true;
}

IMixPlugin *Flanger::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<Flanger>(library, song, slot);
}

Flanger::Flanger(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Chorus(library, song, slot, 0xEFCA3D92, kFlangerParameters)
{
    // Without this the inherited Quantise would use the chorus's index 3, which is Depth here, and
    // snap the depth to 0 or 1.
    m_WaveShapeIndex = WaveShape;
    m_PhaseIndex = Phase;
}

// Gives the same steps as PhaseIndex, read through the flanger's own index.
uint32_t Flanger::GetPhase() const
{
    const float k = RoundHalfAway(Param(Phase) * 4.0f);
    return k <= 0.0f ? 0u : static_cast<uint32_t>(k);
}

zik::ustring Flanger::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case WetDryMix:
    case Depth: return FormatValue(x * 100.0f);
    case Frequency: return FormatValue(x * 10.0f);
    case WaveShape: return x < 1.0f ? u"Triangle" : u"Sine";
    case Phase: return PhaseText(x);
    case Feedback: return FormatValue(x * 198.0f - 99.0f);
    case Delay: return FormatValue(x * 4.0f);
    default: return {};
    }
}

} // namespace DMO
