#pragma once

// The chorus, and the flanger made of the same algorithm: the mono sum of the input runs through a delay line with
// feedback, and each output channel reads the line at a delay that a low-frequency oscillator moves, with a
// selectable phase between the channels, mixed with its dry input.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class Chorus : public Effect
{
public:
    enum Parameters : uint32_t
    {
        WetDryMix = 0,
        Depth,
        Frequency,
        WaveShape,
        Phase,
        Feedback,
        Delay,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Chorus(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"Chorus"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    // The delay line's length in frames (0 = none).
    uint32_t LineLength() const { return m_LineLength; }
    int32_t BaseDelay() const { return m_BaseDelay; }
    float DepthAmount() const { return m_DepthAmount; }

    // The parameters as the algorithm reads them; the flanger keeps them in another order and range.
    virtual float GetWetDryMix() const { return Param(WetDryMix); }
    virtual bool IsTriangle() const { return Param(WaveShape) < 1.0f; }
    virtual float GetDepth() const { return Param(Depth); }
    virtual float GetFeedback() const { return Param(Feedback) * 198.0f - 99.0f; }
    virtual float GetDelay() const { return Param(Delay) * 20.0f; }
    virtual float GetFrequency() const { return Param(Frequency) * 10.0f; }
    virtual uint32_t GetPhase() const;

protected:
    Chorus(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, uint32_t uid,
           std::span<const ParameterInfo> parameters);
    float Quantise(uint32_t index, float value) const override;
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;
    static zik::ustring PhaseText(float value);

    uint32_t m_WaveShapeIndex = WaveShape;
    uint32_t m_PhaseIndex = Phase;

private:
    float m_LfoX = 0.0f, m_LfoY = 0.0f;
    float m_LfoIncrement = 0.0f;
    float m_DepthAmount = 0.0f; // in 1/4096 frames
    int32_t m_BaseDelay = 0;    // in 1/4096 frames
    std::vector<float> m_Line;
    int64_t m_WritePos = 0; // in 1/4096 frames
    uint32_t m_LineLength = 0;
    int32_t m_LeftOffset[2] = {}, m_RightOffset[2] = {};
};

class Flanger final : public Chorus
{
public:
    enum Parameters : uint32_t
    {
        WetDryMix = 0,
        WaveShape,
        Frequency,
        Depth,
        Phase,
        Feedback,
        Delay,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Flanger(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    zik::ustring GetDefaultEffectName() override { return u"Flanger"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    float GetWetDryMix() const override { return Param(WetDryMix); }
    bool IsTriangle() const override { return Param(WaveShape) < 1.0f; }
    float GetDepth() const override { return Param(Depth); }
    float GetFeedback() const override { return Param(Feedback) * 198.0f - 99.0f; }
    float GetDelay() const override { return Param(Delay) * 4.0f; }
    float GetFrequency() const override { return Param(Frequency) * 10.0f; }
    uint32_t GetPhase() const override;
};

} // namespace DMO
