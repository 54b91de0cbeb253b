#pragma once

// Bass expansion: removes DC from every channel, then adds a low-shelf-filtered mono sum back to all of them.

#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/ShelfFilter.h"

#include <array>
#include <cstdint>

// DC removal as the bass expansion and the reverb output use it: y += (x - p) + (p - x) / 1024, out = y,
// y -= y / 512, p = x.
struct DCRemoval
{
    int32_t y = 0;
    int32_t p = 0;

    int32_t Process(int32_t x);
};

class BassExpansion
{
public:
    // Recomputes the filter for the rate; with reset also clears the filter and DC states.
    void Initialize(const BassExpansionSettings &settings, uint32_t mixRate, bool reset);

    void Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);

    uint32_t GetDepth() const { return m_Depth; }
    uint32_t GetCutoff() const { return m_Cutoff; }
    const ShelfCoefficients &GetCoefficients() const { return m_Coefficients; }

private:
    int32_t Filter(int32_t x);

    uint32_t m_Depth = 6;
    uint32_t m_Cutoff = 370;
    int32_t m_State = 0;     // previous output, scaled down
    int32_t m_PrevInput = 0; // previous filter input
    ShelfCoefficients m_Coefficients;
    std::array<DCRemoval, 4> m_DC{};
};
