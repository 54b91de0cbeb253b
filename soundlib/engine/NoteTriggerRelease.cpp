#include "soundlib/engine/NoteTriggerDetail.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/opl/OPL.h"

// Key-off and scheduled note cuts.

using namespace NoteTrigger;

namespace
{
// The key is released while a sustain loop plays: the sample's normal loop (or none) takes over.
void LeaveSustainLoop(PlaybackChannel &chn, const Sample &sample)
{
    chn.length = sample.m_Length;
    if (!(sample.m_Flags & SampleFlag::Loop))
    {
        chn.flags &= ~(ChannelFlag::Loop | ChannelFlag::PingPongLoop | ChannelFlag::Backwards);
        return;
    }
    if (sample.m_Flags & SampleFlag::PingPongLoop)
    {
        chn.flags |= ChannelFlag::PingPongLoop;
    }
    else
    {
        chn.flags &= ~(ChannelFlag::PingPongLoop | ChannelFlag::Backwards);
    }
    chn.flags |= ChannelFlag::Loop;
    chn.loopStart = sample.m_LoopStart;
    chn.loopEnd = sample.m_LoopEnd;
    if (chn.loopEnd < chn.length)
    {
        chn.length = chn.loopEnd;
    }
    const int64_t frame = chn.position >> 32;
    if (frame >= int64_t(chn.length) && chn.loopEnd > chn.loopStart)
    {
        const int64_t wrapped = chn.loopStart + (frame - chn.loopStart) % (chn.loopEnd - chn.loopStart);
        chn.position = wrapped << 32;
    }
}

void ReleaseEnvelope(const CSoundFile &song, PlaybackChannel &chn, const Instrument &instrument)
{
    const Envelope &volume = instrument.m_VolumeEnvelope;
    if (instrument.m_FadeOut != 0 &&
        ((volume.m_Flags & EnvelopeFlag::Loop) || (song.GetType() & (MOD_TYPE_XM | MOD_TYPE_MT2 | MOD_TYPE_MDL))))
    {
        chn.flags |= ChannelFlag::NoteFade;
    }
    if (volume.m_ReleaseNode != Envelope::NoReleaseNode && volume.m_ReleaseNode < volume.size() &&
        chn.volumeEnvelope.valueAtRelease == -1)
    {
        chn.volumeEnvelope.valueAtRelease = volume.ValueAt(chn.volumeEnvelope.position, 256);
        chn.volumeEnvelope.position = volume[volume.m_ReleaseNode].m_Tick;
    }
}
} // namespace

void CSoundFile::ReleaseNote(PlaybackChannel &chn) const
{
    const bool wasReleased = (chn.flags & ChannelFlag::KeyOff) != 0;
    chn.flags |= ChannelFlag::KeyOff;
    if (chn.instrument != nullptr && !(chn.instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On))
    {
        chn.flags |= ChannelFlag::NoteFade;
    }
    if (chn.length == 0)
    {
        return;
    }
    if ((chn.flags & ChannelFlag::SustainLoop) && !wasReleased && chn.sample != nullptr)
    {
        LeaveSustainLoop(chn, *chn.sample);
    }
    if (chn.instrument != nullptr)
    {
        ReleaseEnvelope(*this, chn, *chn.instrument);
    }
}

void CSoundFile::ScheduleNoteCut(CHANNELINDEX channel, uint32_t tick, bool reallyStop)
{
    if (m_PlayState.tickCount != tick || channel >= kMaxPlaybackChannels)
    {
        return;
    }
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (reallyStop)
    {
        chn.increment = 0;
        chn.fadeOutLevel = 0;
        chn.flags |= ChannelFlag::NoteFade;
    }
    else
    {
        chn.volume = 0;
    }
    chn.flags |= ChannelFlag::FastVolumeRamp;
    // An instrument plug-in hears the cut as a key-off: its note would sound on through a silenced channel, and
    // a recording of the plug-in's MIDI (the MIDI export) would hold it to the next note.
    SendPluginNote(channel, Notes::KeyOff, 0);
    if ((chn.flags & ChannelFlag::OPL) && m_OPL)
    {
        m_OPL->SilenceVoice(channel, false); // an FM note would ring on through its release otherwise
    }
}
