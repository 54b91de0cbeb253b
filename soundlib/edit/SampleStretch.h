#pragma once

// Time stretch (through the SoundTouch interface) and pitch shift (through the phase vocoder) of a sample. Both
// build the new data in a private buffer while playback goes on over the old data; the sample changes only when
// the caller applies the result, so a stopped run leaves nothing behind.

#include "soundlib/edit/SampleBuffer.h"
#include "soundlib/edit/SoundTouchApi.h"
#include "soundlib/model/ModType.h"
#include "soundlib/model/Sample.h"

#include <cstdint>

class CSoundFile;

namespace SampleEdit
{

// The outcome codes the pane reports.
enum class StretchResult : int32_t
{
    Done = 1,
    Nothing = 2, // nothing to do, or stopped
    RatioTooLow = 4,
    RatioTooHigh = 5,
    OutOfMemory = 6,
    TooShort = 7,
    RateTooHigh = 8,
    Incomplete = 9,       // the library gave back fewer frames than the ratio asks for
    OverlapTooLong = 10,  // longer than a quarter of the sequence
    SequenceTooLong = 11, // longer than a quarter of the range
};

// Sequence length, seek window and overlap in milliseconds; 0 leaves the library's default, and each comes back
// as the value the library uses. Larger values are lowered to the Max* limits first: the library counts these
// windows in frames in plain ints, and at high rates a window of many seconds overflows them and never returns.
// An overlap longer than a quarter of the sequence leaves the library's sequences nothing but cross-fades, and the
// end of the result fades out where they meet what follows the range; a sequence longer than a quarter of the range
// plays on past its end, since within a sequence the sound runs at its own speed. Both are refused before anything
// is stretched (OverlapTooLong, SequenceTooLong); `usedSequenceMs` then tells the sequence they were measured
// against, the library's own choice when `sequenceMs` is 0, and `rangeMs` the range.
struct StretchParameters
{
    static constexpr uint32_t MaxSequenceMs = 2000, MaxSeekWindowMs = 2000, MaxOverlapMs = 500;
    uint32_t sequenceMs = 0, seekWindowMs = 0, overlapMs = 0;
    uint32_t usedSequenceMs = 0, rangeMs = 0; // filled in by TimeStretch
};

struct StretchedData
{
    SampleBufferPtr data;
    uint32_t length = 0;       // frames of the whole new sample
    uint32_t stretchedEnd = 0; // the stretched part runs from the range's start to here
};

// Stretches frames first..end-1 (no selection: the whole sample) by `ratio` (0.5..2) without changing the pitch.
// The stretched part is always exactly round(frames x ratio) long and runs from the range's start to its end: the
// library gets silence before the range for the lead of its seek window, and the range's mirror image after it
// until it has given that much back. A range shorter than the library's windows (its seek window included) is
// TooShort, as is one of which it gives back nothing; when it gives back less, Incomplete; in these cases nothing
// is kept.
StretchResult TimeStretch(const SoundTouchApi &api, const Sample &sample, MODTYPE type, uint32_t first, uint32_t end,
                          bool selection, float ratio, StretchParameters &parameters, const Progress &progress,
                          StretchedData &result);
// Swaps the stretched data in and scales both loops by the ratio.
void ApplyTimeStretch(Sample &sample, StretchedData &&result, float ratio, CSoundFile &song);

// Re-pitches the whole sample by `factor` (0.5..2) keeping its length: frames of 256 << fftItem (at most 8192)
// samples, oversampling 4 + qualityItem.
StretchResult PitchShift(const Sample &sample, MODTYPE type, float factor, int qualityItem, int fftItem,
                         const Progress &progress, SampleBufferPtr &result);

// The factor of a pitch shift by `semitones`: 1 + s / 24 downwards, 1 + s / 12 upwards (so -12 halves and +12
// doubles); linear in semitones.
float PitchShiftFactor(float semitones);

} // namespace SampleEdit
