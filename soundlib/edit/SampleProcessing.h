#pragma once

// Value-level processing of the sample editor that the landed edits do not cover: normalising by the peak and
// the float conversions the stretchers use.

#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/Sample.h"

#include <cstddef>
#include <cstdint>

class CSoundFile;

namespace SampleEdit
{

// Scales the range (first >= end: the whole sample) so that its peak reaches full scale: every value v becomes
// v * 32768 / (peak + 1) for 16-bit data, v * 128 / (peak + 1) for 8-bit data, truncated. A range that already
// peaks within one step of full scale is left alone. True when a value could change; takes the audio mutex.
EditResult Normalize(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

// Interleaved values to floats on the -1..1 scale (v / 128, v / 32768) and back (clamped to -1..1, rounded half
// up, limited to the type's range).
void ToFloat(const int8_t *in, float *out, std::size_t count);
void ToFloat(const int16_t *in, float *out, std::size_t count);
void FromFloat(const float *in, int8_t *out, std::size_t count);
void FromFloat(const float *in, int16_t *out, std::size_t count);

// One channel of frames first..first+count-1 of interleaved data with `channels` channels, as floats, and back.
void ChannelToFloat(const Sample &sample, unsigned channel, uint32_t first, uint32_t count, float *out);
void ChannelFromFloat(void *data, bool sixteenBit, unsigned channels, unsigned channel, uint32_t first,
                      uint32_t count, const float *in);

} // namespace SampleEdit
