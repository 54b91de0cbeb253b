#pragma once

// The parametric equaliser: one peaking band per channel, a second-order filter from the audio-equaliser
// cookbook with its bandwidth in semitones. The centre may not rise above a third of the mixing rate, so the
// filter stays stable at low rates.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class ParamEq final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        Center = 0,
        Bandwidth,
        Gain,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    ParamEq(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"ParamEq"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    // The highest centre parameter the current rate allows.
    float MaxCenter() const { return m_MaxCenter.load(std::memory_order_relaxed); }

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    const Coefficients &GetCoefficients() const { return m_Coefficients; }

private:
    float Quantise(uint32_t index, float value) const override;
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    struct History
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    std::atomic<float> m_MaxCenter{1.0f};
    Coefficients m_Coefficients;
    History m_History[2];
};

} // namespace DMO
