#pragma once

// Changes of a sample's data while the song may be playing. A playing voice holds raw pointers into the
// sample's buffer and its own copy of the length and loop bounds, so every change here that a voice can read
// (buffer, length, loops, values) happens under the global audio mutex; the mixer then never sees a voice
// whose data pointer, length and loop disagree, nor a value that is being written.

#include "soundlib/model/Sample.h"

#include <cstdint>
#include <functional>

class CSoundFile;

namespace SampleEdit
{

// A range of frames: first frame and end frame (exclusive). An end of 0, a first or end frame beyond the
// length, or a first frame after the end all mean the whole sample.
struct FrameRange
{
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t Count() const { return end - first; }
};
FrameRange ResolveRange(const Sample &sample, uint32_t first, uint32_t end);

// What an edit did: changed the sample, found nothing to change, or could not have the memory for its copy or
// new buffer (the sample is then exactly as it was). Tests as true only when the sample changed, so that callers
// that only ask "did it change" read it as the plain bool it replaces.
class EditResult
{
public:
    enum Kind : uint8_t
    {
        Unchanged,
        Changed,
        NoMemory,
    };
    constexpr EditResult(bool changed) noexcept : m_Kind(changed ? Changed : Unchanged) {}
    constexpr EditResult(Kind kind) noexcept : m_Kind(kind) {}
    constexpr operator bool() const noexcept { return m_Kind == Changed; }
    constexpr bool OutOfMemory() const noexcept { return m_Kind == NoMemory; }

private:
    Kind m_Kind;
};

// Swaps in a buffer from Sample::AllocateBuffer (or null) holding `length` frames in the sample's current
// format; the voices playing the sample follow it, and the old buffer is freed. Takes the audio mutex.
void ReplaceData(Sample &sample, void *newData, uint32_t length, CSoundFile &song);

// Edits of a long sample must not keep the player waiting: they are made beside the song, on a copy or a new
// buffer, and the audio mutex is held only for the swap. CopyData gives a copy of the sample's data (null when
// there is no memory for it, or no data); SwapData swaps in a buffer from Sample::AllocateBuffer holding
// `length` frames in the format `format` (SampleFlag::SixteenBit and SampleFlag::Stereo), hands the voices the new
// buffer, runs `underLock` (the header fields the player reads with the data) and refills the loop padding, all in
// one hold of the mutex, and frees the old buffer after it. With `headerFirst`, `underLock` runs before the voices
// follow: a voice past the new end then goes where the new loop bounds send it (RefreshChannelLoops) instead of
// back to the start.
void *CopyData(const Sample &sample);
void SwapData(Sample &sample, void *newData, uint32_t length, uint32_t format, CSoundFile &song,
              const std::function<void()> &underLock = {}, bool headerFirst = false);

// Points every voice playing the sample at new data of a new length: positions beyond it restart at 0, play
// ends and loop bounds are cut to it, flags are updated and the pitch follows the sample's C-5 rate. Only
// with the audio mutex held.
void RetargetVoices(CSoundFile &song, const Sample &sample, const void *newData, uint32_t length, uint32_t flagsToSet,
                    uint32_t flagsToClear);

// Hands the sample's current loop bounds to the voices playing it (after loop points changed). False for a
// sample without data. Takes the audio mutex.
bool RefreshChannelLoops(const Sample &sample, CSoundFile &song);

// Bitwise complement of every value in the range.
EditResult Invert(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song);

// Fades the last `fadeLength` frames of the loop into the audio that precedes the loop start, so that the
// loop wraps smoothly. `fadeLaw` 0 is linear, 100000 uses square-root weights. With `afterLoopEnd` the
// frames after the loop end are faded from the loop start's audio back into their own. False unless the loop
// is valid and starts at least `fadeLength` frames into the sample.
EditResult CrossfadeLoop(Sample &sample, uint32_t fadeLength, int fadeLaw, bool afterLoopEnd, bool useSustainLoop,
                   CSoundFile &song);

// Stereo to mono in place: mode 0 the average, 1 and 3 the left channel, others the right channel.
EditResult MixDownToMono(Sample &sample, CSoundFile &song, int mode);

// Mono to stereo with both channels holding the mono data. False for a stereo sample or without memory.
EditResult DuplicateToStereo(Sample &sample, CSoundFile &song);

} // namespace SampleEdit
