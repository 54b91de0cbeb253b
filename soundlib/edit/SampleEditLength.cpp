// Edits that change a sample's length: inserting silence, removing a range, cutting and extending.

#include "soundlib/edit/SampleEdit.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace SampleEdit
{

namespace
{

// Caps at the largest 32-bit value instead of wrapping, so a point near the top of the range can't
// jump back to the start of the sample.
uint32_t AddSaturated(uint32_t value, uint32_t add)
{
    return uint32_t(std::min<uint64_t>(uint64_t(value) + add, std::numeric_limits<uint32_t>::max()));
}

// Stops at 0 where a plain unsigned subtraction would wrap to a huge frame number.
uint32_t SubtractSaturated(uint32_t value, uint32_t subtract)
{
    return value > subtract ? value - subtract : 0;
}

// An OPL sample keeps its patch where the cue points of other samples live.
bool HasCuePoints(const Sample &sample)
{
    return !sample.IsOPL();
}

// Points at or after the insertion move, points before it stay. With a loop of 100 to 200 and 50
// new frames, inserting at 100 moves the loop to 150 to 250. Inserting at 200 moves just the end,
// so the loop becomes 100 to 250 and takes in the silence.
void ShiftPointsForInsertion(Sample &sample, uint32_t position, uint32_t count)
{
    for (uint32_t *point : {&sample.m_LoopStart, &sample.m_LoopEnd, &sample.m_SustainStart, &sample.m_SustainEnd})
    {
        if (*point >= position)
        {
            *point = AddSaturated(*point, count);
        }
    }
    if (HasCuePoints(sample))
    {
        for (uint32_t &cue : sample.m_CuePoints)
        {
            if (cue >= position)
            {
                cue = AddSaturated(cue, count);
            }
        }
    }
}

// Both length edits run this inside SwapData's callback, with the audio mutex already held.
// RefreshChannelLoops takes that mutex again on the same thread, so the lock has to allow nesting.
// Clamping comes first because the voices and the loop padding are both set from the clamped
// bounds.
void FinishLengthChange(Sample &sample, CSoundFile &song)
{
    // An emptied sample has no bounds to hand to voices and no buffer to pad.
    if (sample.HasData())
    {
        sample.ClampLoops();
        RefreshChannelLoops(sample, song);
        sample.PrepareLoops(song.m_CompatFlags);
    }
}

} // namespace

// Returns the length the sample has afterwards. A refused request and a failed allocation both
// give back the old length with the sample untouched.
uint32_t InsertSilentFrames(Sample &sample, uint32_t count, uint32_t position, CSoundFile &song)
{
    const uint32_t length = sample.m_Length;
    // The sum is taken in 64 bits because two 32-bit counts could wrap and slip under the limit. A
    // position equal to the length is accepted and appends.
    if (count == 0 || uint64_t(length) + count > Sample::MaxFrames || position > length)
    {
        return length;
    }
    const uint32_t newLength = length + count;
    const std::size_t frameBytes = sample.GetBytesPerFrame();
    void *buffer = Sample::AllocateBuffer(newLength, unsigned(frameBytes));
    if (buffer == nullptr)
    {
        return length;
    }
    // Remembered before the swap, since inside the callback the sample already owns the new buffer
    // and HasData would no longer tell the two cases apart.
    const bool hadData = sample.HasData();
    if (hadData)
    {
        // Reading the old buffer needs no lock: the mixer only reads it too.
        const char *source = static_cast<const char *>(sample.GetData());
        char *dest = static_cast<char *>(buffer);
        // With 10 frames, position 4 and count 3, frames 0 to 3 keep their place and frames 4 to 9
        // land at 7 to 12. Frames 4 to 6 are not written here, so their silence depends on
        // AllocateBuffer returning zeroed memory.
        std::memcpy(dest, source, position * frameBytes);
        std::memcpy(dest + (std::size_t(position) + count) * frameBytes, source + position * frameBytes,
                    (length - position) * frameBytes);
    }

    SwapData(sample, buffer, newLength, sample.m_Flags, song,
             [&]
             {
                 if (hadData)
                 {
                     ShiftPointsForInsertion(sample, position, count);
                 }
                 else
                 {
                     // A sample that had no data has no points worth shifting; the whole new
                     // stretch becomes its loop.
                     sample.m_LoopStart = 0;
                     sample.m_LoopEnd = newLength;
                     sample.m_Flags |= SampleFlag::Loop;
                 }
                 FinishLengthChange(sample, song);
             });
    return newLength;
}

// Both ranges exclude their end frame. For a loop of 100 to 200, removing 150 to 170 gives 100 to
// 180, removing 150 to 250 gives 100 to 150, removing 20 to 50 gives 70 to 170, and removing 80 to
// 120 gives 80 to 160. An empty range skips these cases and just applies the final checks.
void AdjustLoopForRemoval(uint32_t first, uint32_t end, uint32_t &loopStart, uint32_t &loopEnd, uint32_t newLength)
{
    if (first < end)
    {
        const uint32_t last = end - 1;
        const uint32_t removed = end - first;
        if (first >= loopStart)
        {
            if (last < loopEnd)
            {
                loopEnd -= removed;
            }
            else if (first < loopEnd)
            {
                loopEnd = first;
            }
        }
        else if (last < loopStart)
        {
            loopStart -= removed;
            // The end may lie below the start in an unset loop, for example start 100 and end 0,
            // so this subtraction must not wrap.
            loopEnd = SubtractSaturated(loopEnd, removed);
        }
        else if (last < loopEnd)
        {
            // The loop's first surviving frame slides down to where the removed range began.
            loopStart = first;
            loopEnd -= removed;
        }
        else
        {
            // Every frame of the loop is gone: so is the loop.
            loopStart = loopEnd = 0;
        }
    }
    loopEnd = std::min(loopEnd, newLength);
    // A loop needs at least three frames to survive: 10 to 13 stays, 10 to 12 is cleared. This
    // also catches a removal that ends exactly at the loop end, such as 50 to 200 on a loop of 100
    // to 200, which arrives here as 50 to 50. The 64-bit sum keeps a very high start from
    // wrapping.
    if (uint64_t(loopStart) + 2 >= loopEnd)
    {
        loopStart = loopEnd = 0;
    }
}

namespace
{
void AdjustPointsForRemoval(Sample &sample, uint32_t first, uint32_t end, uint32_t newLength, CSoundFile &song)
{
    const uint32_t removed = end - first;
    AdjustLoopForRemoval(first, end, sample.m_LoopStart, sample.m_LoopEnd, newLength);
    // An end of 0 is how AdjustLoopForRemoval reports that no loop is left, so the flags must go
    // with it.
    if (sample.m_LoopEnd == 0)
    {
        sample.m_Flags &= ~(SampleFlag::Loop | SampleFlag::PingPongLoop);
    }
    AdjustLoopForRemoval(first, end, sample.m_SustainStart, sample.m_SustainEnd, newLength);
    if (sample.m_SustainEnd == 0)
    {
        sample.m_Flags &= ~(SampleFlag::SustainLoop | SampleFlag::PingPongSustain);
    }
    if (HasCuePoints(sample))
    {
        for (uint32_t &cue : sample.m_CuePoints)
        {
            if (cue >= end)
            {
                // Can't wrap, because the cue is at least the range's end, which is never less
                // than the number of frames removed.
                cue -= removed;
            }
        }
    }
    FinishLengthChange(sample, song);
}
} // namespace

uint32_t RemoveRange(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    const uint32_t length = sample.m_Length;
    end = std::min(end, length);
    if (!sample.HasData() || first >= end)
    {
        return length;
    }
    const uint32_t removed = end - first;
    const uint32_t newLength = length - removed;
    const std::size_t frameBytes = sample.GetBytesPerFrame();
    // The shorter data are built beside the song; the player goes on with the old buffer until the swap.
    void *buffer = nullptr;
    // Removing everything leaves the buffer null on purpose, and SwapData turns that into an empty
    // sample. A null from a failed allocation returns early instead, so the two can't be confused.
    if (newLength > 0)
    {
        buffer = Sample::AllocateBuffer(newLength, unsigned(frameBytes));
        if (buffer == nullptr)
        {
            return length;
        }
        const char *source = static_cast<const char *>(sample.GetData());
        char *dest = static_cast<char *>(buffer);
        // With 10 frames and the range 2 to 5, frames 0 and 1 stay and frames 5 to 9 move to 2 to
        // 6.
        std::memcpy(dest, source, first * frameBytes);
        std::memcpy(dest + first * frameBytes, source + end * frameBytes, (length - end) * frameBytes);
    }
    // Nothing left: the voices stop instead of playing the removed frames, and the buffer goes.
    SwapData(sample, buffer, newLength, sample.m_Flags, song,
             [&] { AdjustPointsForRemoval(sample, first, end, newLength, song); }, true);
    return newLength;
}

uint32_t SetLength(Sample &sample, uint32_t newLength, CSoundFile &song)
{
    const uint32_t length = sample.m_Length;
    if (newLength > Sample::MaxFrames || newLength == length)
    {
        return length;
    }
    if (newLength > length)
    {
        // Growing appends at the old end, so a loop that ended exactly there is stretched over the
        // new silence.
        return InsertSilentFrames(sample, newLength - length, length, song);
    }
    void *buffer = nullptr;
    if (newLength > 0)
    {
        const unsigned frameBytes = sample.GetBytesPerFrame();
        buffer = Sample::AllocateBuffer(newLength, frameBytes);
        if (buffer == nullptr)
        {
            return length;
        }
        // A sample may carry a length without data; the new buffer then stays as it was allocated.
        if (sample.GetData() != nullptr)
        {
            std::memcpy(buffer, sample.GetData(), std::size_t(newLength) * frameBytes);
        }
    }
    SwapData(sample, buffer, newLength, sample.m_Flags, song,
             [&]
             {
                 // Needed for a cut to 0 frames, where FinishLengthChange does nothing because the
                 // data are gone.
                 sample.ClampLoops();
                 FinishLengthChange(sample, song);
             });
    return sample.m_Length;
}

} // namespace SampleEdit
