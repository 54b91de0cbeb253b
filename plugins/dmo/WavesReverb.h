#pragma once

// The waves reverb: four recirculating delay lines in two cross-coupled pairs, each pair joined by a lattice
// all-pass, with a two-tap damping filter in every loop that follows the reverb time and the high-frequency
// ratio. Its memory is fixed inside the object (4096 frames of lines, 1024 of all-pass): above about 67 kHz the
// longest delays no longer fit and wrap, which shortens the loops but never reaches outside the arrays.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class WavesReverb final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        InGain = 0,
        ReverbMix,
        ReverbTime,
        HighFreqRTRatio,
        NumParameters
    };

    static constexpr uint32_t kLineFrames = 4096;
    static constexpr uint32_t kAllPassFrames = 1024;

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    WavesReverb(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"WavesReverb"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    int32_t LoopLength(uint32_t line) const { return m_LoopLength[line & 3]; }
    int32_t Delay(uint32_t line) const { return m_Delay[line & 3]; }
    int32_t AllPassLength(uint32_t pair) const { return m_AllPass[pair & 1]; }
    float Coefficient(uint32_t index) const { return m_Coeffs[index % 12]; }

private:
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    float m_Coeffs[12] = {};
    int32_t m_LoopLength[4] = {};
    int32_t m_Delay[4] = {};
    int32_t m_AllPass[2] = {};
    uint32_t m_Write = 0;
    uint32_t m_AllPassPos = 0;
    alignas(16) float m_Lines[kLineFrames][4] = {};
    float m_AllPass1[kAllPassFrames][2] = {};
    float m_AllPass2[kAllPassFrames][2] = {};
};

} // namespace DMO
