#pragma once

// The gargle: both channels modulated in amplitude by a triangle or square wave whose period is a whole number of
// frames. Frames are handled in runs up to the next half-period boundary (SSE2 within a run).

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class Gargle final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        Rate = 0,
        WaveShape,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    Gargle(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    zik::ustring GetDefaultEffectName() override { return u"Gargle"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    uint32_t Period() const { return m_Period; }
    uint32_t HalfPeriod() const { return m_HalfPeriod; }
    uint32_t Position() const { return m_Position; }

private:
    float Quantise(uint32_t index, float value) const override;
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;

    uint32_t m_Period = 2, m_HalfPeriod = 1, m_Position = 0;
};

namespace GargleKernels
{
// One run of frames [0, frames) whose positions go up from p: gain (p + i) x g, or (t - p - i) x g when falling.
void RampScalar(const float *inL, const float *inR, float *outL, float *outR, uint32_t frames, int32_t p,
                int32_t step, float g);
void RampVector(const float *inL, const float *inR, float *outL, float *outR, uint32_t frames, int32_t p,
                int32_t step, float g);
} // namespace GargleKernels

} // namespace DMO
