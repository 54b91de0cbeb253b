#pragma once

// The player's master effects in the order the render loop applies them: surround, bass expansion, equaliser,
// automatic gain control and bit crusher, each switched by its bit of the DSP mask. Holds every stage's state; the
// song owns one.

#include "soundlib/dsp/AutoGain.h"
#include "soundlib/dsp/BassExpansion.h"
#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/Equalizer.h"
#include "soundlib/dsp/Surround.h"

#include <cstdint>

namespace DSPFlag
{
inline constexpr uint32_t BitCrush = 0x01;
inline constexpr uint32_t BassExpansion = 0x02;
inline constexpr uint32_t Surround = 0x08;
inline constexpr uint32_t Reverb = 0x20;
inline constexpr uint32_t AutoGain = 0x40;
inline constexpr uint32_t Equalizer = 0x80;
} // namespace DSPFlag

class PlayerDSP
{
public:
    // Takes new settings; they apply from the next Initialize (the equaliser bands go through SetEQBands).
    void SetSettings(const DSPSettings &settings) { m_Settings = settings; }
    const DSPSettings &GetSettings() const { return m_Settings; }

    void SetEQBands(const EQPreset &preset, bool reset, uint32_t mixRate)
    {
        m_Settings.eq = preset;
        m_Equalizer.SetBands(preset, reset, mixRate);
    }

    // Coefficients for the rate; reset also clears the histories and brings the gain control back to unity.
    void Initialize(uint32_t mixRate, bool reset);

    // Runs the stages whose bits are set over one chunk. Mono blocks hold one sample per frame; with four channels
    // the front and rear pairs are still separate buffers.
    void Process(uint32_t dspMask, int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);

    // The mixer's pre-amplification changes (the gain control only rescales while it is switched on).
    void OnPreAmpChange(uint32_t dspMask, uint32_t oldPreAmp, uint32_t newPreAmp);

    Surround m_Surround;
    BassExpansion m_Bass;
    Equalizer m_Equalizer;
    AutoGain m_AutoGain;

private:
    DSPSettings m_Settings;
};
