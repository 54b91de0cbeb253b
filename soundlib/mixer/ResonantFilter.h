#pragma once

// The two-pole resonant filter of a voice: conversions between the 7-bit cutoff of pattern and instrument data
// and hertz, and the set-up that turns cutoff, resonance and mode into the fixed-point coefficients the inner
// mixing loops run (see FilterStep in MixLoops.h).

#include <cstdint>

class CSoundFile;
struct PlaybackChannel;

// Hertz for a cutoff 0..127 under a filter-envelope value -256..256 (256 when no envelope applies), limited to
// 120..20000 and to half the song's mix rate.
uint32_t FilterCutoffToHz(const CSoundFile &song, uint8_t cutoff, int32_t envModifier = 256);
// The nearest cutoff value for a frequency.
uint8_t HzToFilterCutoff(const CSoundFile &song, double hz);
// Sets up the voice's filter; returns the effective cutoff, or -1 when the filter stays or becomes off. `reset`
// clears the filter history.
int32_t ConfigureChannelFilter(CSoundFile &song, PlaybackChannel &chn, bool reset, int32_t envModifier = 256);
