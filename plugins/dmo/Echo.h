#pragma once

// The echo: a stereo feedback delay with separate left and right delay times and a pan-delay mode in which each
// channel reads and feeds back the other channel's line.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class Echo final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        WetDryMix = 0,
        Feedback,
        LeftDelay,
        RightDelay,
        PanDelay,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Echo(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"Echo"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    uint32_t BufferFrames() const { return m_BufferFrames; }
    int32_t DelayFrames(int channel) const { return m_Delay[channel & 1]; }
    float InputGain() const { return m_InputGain; }

private:
    float Quantise(uint32_t index, float value) const override;
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    std::vector<float> m_Buffer; // frames of left line, right line
    uint32_t m_BufferFrames = 0;
    uint32_t m_WritePos = 0;
    uint32_t m_SampleRate = 0;
    int32_t m_Delay[2] = {};
    float m_InputGain = 0.0f;
    bool m_PanDelay = false;
};

} // namespace DMO
