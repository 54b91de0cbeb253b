#pragma once

// The fixed tables of the per-channel pitch pass: the oscillator waveforms that vibrato, tremolo and panbrello
// read through CSoundFile::GetVibratoDelta, and the finetuned-period row bounds of the Amiga limits.

#include <array>
#include <cstdint>

namespace VibratoTables
{
// round(64 x sin(2 pi i / 256)): IT's sine, also the auto-vibrato sine of every format.
extern const std::array<int8_t, 256> ITSine;
// round(127 x sin(2 pi i / 64)): the classic trackers' sine.
extern const std::array<int8_t, 64> ClassicSine;
// The classic trackers' fixed "random" waveform.
extern const std::array<int8_t, 64> ClassicRandom;
// The waveform DIGI Booster and DigiBooster Pro use for every type.
extern const std::array<int8_t, 32> Digi;
} // namespace VibratoTables
