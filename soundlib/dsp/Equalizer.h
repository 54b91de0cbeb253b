#pragma once

// Six-band peaking equaliser over the front pair and, with four output channels, the rear pair. Bands are designed
// in single precision; the SIMD form filters both channels of a pair in one pass.

#include "soundlib/dsp/DSPSettings.h"

#include <array>
#include <cstdint>

struct EQBand
{
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float gain = 1.0f;
    uint32_t frequency = 0;
    bool enabled = false;

    // Filtering does nothing for this band.
    bool IsBypassed() const { return !enabled || gain == 1.0f; }
};

class Equalizer
{
public:
    static constexpr size_t kBands = EQPreset::kBands;
    static constexpr size_t kChannels = 4; // front left, front right, rear left, rear right
    static constexpr uint32_t kUnityGainIndex = 16;

    // Gain (times 64) of a gain index 0..32; larger indexes count as 32.
    static uint32_t GainFromIndex(uint32_t index);

    // Sets gain and frequency of band i of every channel (frequency 0 without a frequency list); a band at 20 Hz or
    // below is disabled. Then designs the bands for the rate.
    void SetBands(const uint32_t *gainIndexes, const uint32_t *frequencies, bool reset, uint32_t mixRate);
    void SetBands(const EQPreset &preset, bool reset, uint32_t mixRate)
    {
        SetBands(preset.gains.data(), preset.freqs.data(), reset, mixRate);
    }

    // Designs every band for the rate; a band whose coefficients change (or all, with reset) starts from silence.
    void Initialize(bool reset, uint32_t mixRate);

    // Chooses the SIMD form when the processor features allow it.
    void Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);
    void ProcessScalar(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);
    void ProcessSIMD(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);

    const EQBand &GetBand(size_t channel, size_t band) const { return m_Bands[channel][band]; }

private:
    void ProcessChannelScalar(int32_t *samples, uint32_t frames, uint32_t stride, size_t channel);
    void ProcessPairSIMD(int32_t *samples, uint32_t frames, size_t firstChannel);

    std::array<std::array<EQBand, kBands>, kChannels> m_Bands{};
};
