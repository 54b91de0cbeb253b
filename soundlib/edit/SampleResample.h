#pragma once

// Resampling of a sample or of part of it to a new rate. The new frames are made in a private buffer, either by
// the song's own mixer loops running a private voice over the data (the interpolation modes 0..4 and the Amiga
// model) or by libsoxr (mode 5, "High Quality"); the sample changes only in ApplyResample, which swaps the
// buffer in under the audio mutex and moves the loops to the new time base.

#include "soundlib/edit/SampleBuffer.h"
#include "soundlib/model/Sample.h"

#include <cstdint>
#include <optional>

class CSoundFile;
class Resampler;

namespace SampleEdit
{

inline constexpr uint8_t HighQualityResampling = 5;

struct ResampledData
{
    SampleBufferPtr data;
    uint32_t length = 0;   // frames of the whole new sample
    uint32_t first = 0;    // the resampled range: first..end of the old data became first..newEnd
    uint32_t end = 0;
    uint32_t newEnd = 0;
    bool selection = false; // only part of the sample was resampled
};

// The new length of n frames: (n * newRate + oldRate / 2) / oldRate, 0xFFFFFFFF when that does not fit.
uint32_t ScaleFrames(uint64_t frames, uint32_t oldRate, uint32_t newRate);

// Resamples frames first..end-1 (first >= end: the whole sample) from oldRate to newRate. Nothing (and no
// change) for a sample without data, an OPL sample, a zero rate, a result of one frame or less or without
// memory, and when `progress` stops the run.
std::optional<ResampledData> Resample(const Sample &sample, uint32_t first, uint32_t end, uint32_t oldRate,
                                      uint32_t newRate, uint8_t mode, const Resampler &resampler,
                                      const Progress &progress = {});

// Swaps the new data in, moves and clamps the loop points, and for a whole-sample change outside MOD sets the
// rate (with transpose and finetune that give the same pitch) so that the sound keeps its pitch.
void ApplyResample(Sample &sample, ResampledData &&result, uint32_t oldRate, uint32_t newRate, CSoundFile &song);

} // namespace SampleEdit
