/*
 * Of these note methods only ReleaseNote changes a voice.
 */
#include "soundlib/Sndfile.h"

void CSoundFile::ApplyInstrument(PlaybackChannel &, uint32_t, bool, bool, bool)
{
}

void CSoundFile::StartNote(PlaybackChannel &, uint32_t, bool, bool, bool, CHANNELINDEX)
{
}

void CSoundFile::UseInstrumentPanning(PlaybackChannel &, const Instrument *, const Sample *) const
{
}

// Only marks the voice; its position, volume and sample data stay untouched.
void CSoundFile::ReleaseNote(PlaybackChannel &chn) const
{
    chn.flags |= ChannelFlag::KeyOff;
}

void CSoundFile::ScheduleNoteCut(CHANNELINDEX, uint32_t, bool)
{
}
