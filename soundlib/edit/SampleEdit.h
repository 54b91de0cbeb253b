#pragma once

// The destructive edits of the sample editor, on the song model so that the editor, the undo system and
// batch tools share them. All of them keep the loops and cue points consistent and refresh the loop padding;
// changes of buffer or length go through ReplaceData / RefreshChannelLoops so that playing voices stay safe,
// and every change of values is made on a copy swapped in under the audio mutex (SwapData). No sample grows beyond
// Sample::MaxFrames. Ranges follow ResolveRange unless an operation says otherwise.

#include "soundlib/edit/SampleOperations.h"

#include <cstdint>

namespace SampleEdit
{

// Inserts `count` silent frames before frame `position`; returns the new length. A sample without data
// becomes a silent looped sample of `count` frames. Nothing changes (the old length is returned) when the
// result would exceed Sample::MaxFrames, the position lies beyond the length or memory runs out.
uint32_t InsertSilentFrames(Sample &sample, uint32_t count, uint32_t position, CSoundFile &song);

// Removes frames first..end-1 (end lowered to the length); returns the new length, or the old one (and nothing
// changed) when there is no memory for the shorter buffer.
uint32_t RemoveRange(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

// Moves a loop so that it keeps covering the same audio after frames first..end-1 were removed; a loop
// that ends up 2 frames long or shorter, or whose frames were all removed, becomes 0..0.
void AdjustLoopForRemoval(uint32_t first, uint32_t end, uint32_t &loopStart, uint32_t &loopEnd, uint32_t newLength);

// Cuts or extends (with silence at the end) the sample; 0 leaves the slot without data. Returns the length
// afterwards.
uint32_t SetLength(Sample &sample, uint32_t newLength, CSoundFile &song);

// Fade curves 0..5: linear, square, square root, logarithmic, quarter sine, raised cosine. Each maps 0 to 0
// and 1 to 1; other numbers give the linear curve.
using FadeCurveFunction = double (*)(double);
FadeCurveFunction GetFadeCurve(int curve);

// Multiplies the range by a gain running from `startGain` to `endGain` along a fade curve; with
// `curveAtStart` the curve's shape sits at the start of the range, else at its end. Equal gains multiply by
// curve(gain). False for less than 2 frames. A first frame equal to the end frame means the whole sample.
EditResult Amplify(Sample &sample, uint32_t first, uint32_t end, bool curveAtStart, int curve, CSoundFile &song,
                   double startGain, double endGain);

struct RangeAnalysis
{
    double maximum = 0.0; // largest value, full scale 1.0
    double minimum = 0.0;
    double offset = 0.0; // what must be added to centre the values
};
RangeAnalysis AnalyzeRange16(const int16_t *values, std::size_t count);
RangeAnalysis AnalyzeRange8(const int8_t *values, std::size_t count);

// Removes the DC offset of the range and normalises it to full scale; returns the offset removed (0 when
// there was none). For IT and native songs a whole-sample change also lowers the sample's global volume so
// that the loudness stays the same. `result`, when given, tells a range without offset from a lack of memory.
double RemoveDCOffset(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song, EditResult *result = nullptr);

// Replaces the range (end lowered to the length) by a straight line between its outer values per channel,
// and by true silence where it touches the ends of the sample.
EditResult SilenceRange(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

EditResult Reverse(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

// Swaps signed and unsigned representation of every value in the range.
EditResult FlipSignBit(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

// Invert, Reverse and FlipSignBit on a buffer in the sample's format and length (a copy built beside the song,
// e.g. by an undo step); the range is resolved against the sample, and nothing else changes. ReverseData is
// false, and leaves the data alone, for a range of fewer than 2 frames.
void InvertData(const Sample &sample, void *data, uint32_t first, uint32_t end);
bool ReverseData(const Sample &sample, void *data, uint32_t first, uint32_t end);
void FlipSignBitData(const Sample &sample, void *data, uint32_t first, uint32_t end);

// Changes the stereo width of a stereo sample's range (end lowered to the length): 100 % leaves it as it is,
// 0 % makes both channels their average, 200 % widens. The sample editor passes its stored setting.
EditResult StereoSeparation(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song,
                            double separationPercent);

// 8-bit data to 16-bit (each value x 256). False for 16-bit samples or without memory.
EditResult WidenTo16Bit(Sample &sample, CSoundFile &song);

// Resets sample settings of slots first..last (last -1: up to the song's sample count; first 0 or -1: from
// 1). Mode 0: auto-vibrato, panning, volumes and the panning / ignore-volume flags; mode 1: also name, file
// name and C-5 rate; mode 2: only the auto-vibrato; other modes nothing.
void ResetSampleSettings(CSoundFile &song, int mode, int first, int last);

} // namespace SampleEdit
