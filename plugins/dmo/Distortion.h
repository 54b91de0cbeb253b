#pragma once

// The distortion: per channel a one-pole low-pass, a waveshaper of integer bit operations that compresses the
// magnitude logarithmically above a level the edge sets, and a second-order post filter around a centre frequency,
// scaled by the output gain.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class Distortion final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        Gain = 0,
        Edge,
        PreLowpassCutoff,
        PostEQCenterFrequency,
        PostEQBandwidth,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Distortion(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"Distortion"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    // The waveshaper with edge steps e and mantissa shift s.
    static float Shape(float value, uint32_t edge, uint32_t shift);

    struct Coefficients
    {
        float lpA, lpB, gain, centre, bandwidth;
        uint8_t edge, shift;
    };
    const Coefficients &GetCoefficients() const { return m_Coefficients; }

private:
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    Coefficients m_Coefficients{};
    float m_Lowpass[2] = {}, m_S1[2] = {}, m_S2[2] = {};
};

} // namespace DMO
