#pragma once

// The compressor: stereo-linked, feed-forward, with look-ahead. The level detector and the gain computer work on
// a fixed-point base-2 logarithm built from bit operations; the output is the input delayed by the predelay times
// the computed gain, so the predelay is the detector's look-ahead.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class Compressor final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        Gain = 0,
        Attack,
        Release,
        Threshold,
        Ratio,
        Predelay,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Compressor(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"Compressor"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    // The fixed-point logarithm of a level, about (log2 v + 1) x 2^26, and its inverse, about 2^(c / 2^26 - 1).
    static uint32_t LogCode(uint32_t value);
    static uint32_t PowerOfCode(int64_t code);

    uint32_t BufferFrames() const { return m_BufferFrames; }
    int32_t PredelayFrames() const { return m_Predelay; }
    float Envelope() const { return m_Envelope; }
    float MakeupGain() const { return m_MakeupGain; }

private:
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    float m_MakeupGain = 1.0f;
    float m_Attack = 0.0f, m_Release = 0.0f;
    float m_Threshold = 0.0f;
    float m_RatioFactor = 0.0f;
    int32_t m_Predelay = 0;
    std::vector<float> m_Buffer; // frames of left, right
    uint32_t m_BufferFrames = 0;
    uint32_t m_WritePos = 0;
    float m_Envelope = 0.0f;
};

} // namespace DMO
