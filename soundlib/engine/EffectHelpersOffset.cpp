// Sample offsets: where a note starts, and what each tracker does with an offset past the sample's end.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

using namespace effects;
namespace EC = EffectCompat;

namespace
{
// Positions are fixed point with the frame in the upper 32 bits and the fraction in the lower 32.
int64_t FramePosition(uint32_t frame)
{
    return int64_t(frame) << 32;
}

void HandleOffsetPastEnd(const CSoundFile &song, PlaybackChannel &chn)
{
    const MODTYPE type = song.GetType();
    const bool oldEffects = song.m_SongFlags & SongFlag::ITOldEffects;
    if (song.m_CompatFlags.Test(EC::OffsetPastEndStops) || type == MOD_TYPE_MTM)
    {
        // A period of zero marks the channel as having no pitch, and the pitch slides skip such a
        // channel.
        chn.flags |= ChannelFlag::FastVolumeRamp;
        chn.period = 0;
    }
    else if (type & (MOD_TYPE_XM | MOD_TYPE_MT2))
    {
        // FastTracker II leaves the position where it is: the note simply ends.
    }
    else if (type == MOD_TYPE_MOD)
    {
        if (chn.flags & ChannelFlag::Loop)
        {
            chn.position = FramePosition(chn.loopStart);
        }
    }
    else if (song.m_CompatFlags.Test(EC::ITOffsetPastEnd))
    {
        // With old effects the note starts at its end; otherwise the offset is dropped and it
        // plays from the start.
        chn.position = oldEffects ? FramePosition(chn.length) : 0;
    }
    else
    {
        chn.position = (oldEffects && chn.length > 4) ? FramePosition(chn.length - 2) : FramePosition(chn.loopStart);
    }
}

// An instrument that maps the row's note to no sample ignores the offset.
bool NoteHasSample(const CSoundFile &song, const PlaybackChannel &chn, uint32_t note)
{
    if (song.GetNumInstruments() == 0 || chn.instrument == nullptr)
    {
        return true;
    }
    // The map is indexed from note 1, so the caller must have checked for a real note first.
    const uint32_t sample = chn.instrument->m_SampleMap[note - 1];
    return sample != 0 && sample <= song.GetNumSamples() && sample < kMaxSamples;
}
} // namespace

// Applies an offset in frames to the row's note. lastNoteOffset keeps a running sum, which only
// ProTracker mode uses as the start; with ReuseSampleOffset it is cleared first.
void CSoundFile::ApplySampleOffset(PlaybackChannel &chn, uint32_t offset) const
{
    if (m_CompatFlags.Test(EC::ReuseSampleOffset))
    {
        chn.lastNoteOffset = 0;
    }
    const uint32_t accumulated = chn.lastNoteOffset + offset;
    chn.lastNoteOffset = accumulated;
    const MODTYPE type = GetType();
    const bool looping = chn.flags & ChannelFlag::Loop;
    if ((type & (MOD_TYPE_S3M | MOD_TYPE_MTM)) && looping && offset >= chn.length && chn.length > chn.loopStart &&
        offset >= chn.loopStart)
    {
        // Folds the offset into the loop. With loopStart 100, length 300 and offset 550 it becomes
        // 100 + 450 % 200 = 150. The test for length > loopStart also prevents a division by zero.
        offset = chn.loopStart + (offset - chn.loopStart) % (chn.length - chn.loopStart);
    }
    if (type == MOD_TYPE_MDL && chn.sample != nullptr && (chn.sample->m_Flags & SampleFlag::SixteenBit))
    {
        offset /= 2;
    }
    const uint32_t note = chn.rowCell.note;
    if (!IsRealNote(note))
    {
        // Without a note, only these formats move the sample already playing, and only to a frame
        // inside it.
        if ((type & (MOD_TYPE_MTM | MOD_TYPE_MDL | MOD_TYPE_DMF | MOD_TYPE_PLM)) && offset < chn.length)
        {
            chn.position = FramePosition(offset);
        }
        return;
    }
    if (!NoteHasSample(*this, chn, note))
    {
        return;
    }
    if (m_SongFlags & SongFlag::ProTrackerMode)
    {
        // ProTracker adds the offset to the running offset once more when the note starts.
        chn.lastNoteOffset = accumulated + offset;
        // From a sum of 0, an offset of 256 starts at 256 and leaves 512 behind, so the same
        // command next starts at 768.
        offset = accumulated;
    }
    // Set before the end check because some branches of HandleOffsetPastEnd leave the position as
    // it is.
    chn.position = FramePosition(offset);
    if (offset >= chn.length || (looping && offset > chn.loopEnd))
    {
        HandleOffsetPastEnd(*this, chn);
    }
}

void CSoundFile::ApplyReverseOffset(PlaybackChannel &chn, uint32_t param) const
{
    if (chn.sample == nullptr || chn.sample->m_Length == 0)
    {
        return;
    }
    chn.flags &= ~ChannelFlag::Loop;
    chn.flags |= ChannelFlag::Backwards;
    // With the loop off, the whole sample is playable again, so the length is taken from the
    // sample.
    chn.length = chn.sample->m_Length;
    const uint32_t last = chn.length - 1;
    // Counts back from the last frame and stops at 0: for 1000 frames, param 2 gives 487 and param
    // 4 gives 0.
    chn.position = FramePosition(last - std::min<uint32_t>(last, param * 256));
}
