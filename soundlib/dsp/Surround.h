#pragma once

// Surround: a decoder-style ambience. The mid signal is delayed, band-limited between about 200 Hz and 7 kHz and
// added in opposite phase to the two front channels (stereo) or in phase to the rear pair (four channels).

#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/ShelfFilter.h"

#include <array>
#include <cstdint>

class Surround
{
public:
    static constexpr uint32_t kMaxDelayFrames = 2048;

    // Recomputes the filters for the rate and clears the delay line and the filter states.
    void Initialize(const SurroundSettings &settings, uint32_t mixRate);

    // Mono output is left alone.
    void Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);

    uint32_t GetDelayFrames() const { return m_DelayFrames; }
    uint32_t GetDepth() const { return m_Depth; }
    uint32_t GetDelayMs() const { return m_DelayMs; }

private:
    int32_t Filter(int32_t delayed);

    uint32_t m_Depth = 12;
    uint32_t m_DelayMs = 20;
    uint32_t m_DelayFrames = 1;
    uint32_t m_Position = 0;
    int32_t m_HighPassY1 = 0;
    int32_t m_HighPassX1 = 0;
    int32_t m_LowPassState = 0;
    ShelfCoefficients m_HighPass;
    ShelfCoefficients m_LowPass;
    std::array<int32_t, kMaxDelayFrames> m_Delay{};
};
