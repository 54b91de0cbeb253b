#pragma once

// How long the song of a WAV file opened as a module runs: at 125 BPM (50 ticks a second), one order of 64 rows
// at a speed below 32 per 64 x speed ticks.

#include <cstdint>

struct WavModuleTiming
{
    uint32_t speed;
    uint32_t orders;
};

WavModuleTiming ComputeWavModuleTiming(uint32_t frames, uint32_t sampleRate);
