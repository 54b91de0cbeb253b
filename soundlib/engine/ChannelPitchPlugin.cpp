#include "soundlib/engine/ChannelPitchDetail.h"

// Instrument plug-ins follow arpeggio and vibrato through MIDI: notes for the arpeggio steps and pitch-wheel
// offsets for the vibrato.

IMixPlugin *ChannelPitch::ReachablePlugin(const CSoundFile &song, const PlaybackChannel &chn)
{
    const Instrument *instrument = chn.instrument;
    if (instrument == nullptr || instrument->m_MixPlugin < 1 || instrument->m_MixPlugin > kMaxMixPlugins ||
        (instrument->m_Flags & InstrumentMuted) || (chn.flags & (ChannelFlag::Mute | ChannelFlag::SyncMute)) ||
        instrument->m_MidiChannel < 1 || instrument->m_MidiChannel > 17)
    {
        return nullptr;
    }
    return song.m_MixPlugins[instrument->m_MixPlugin - 1].instance;
}

void CSoundFile::SendPluginNote(CHANNELINDEX channel, uint32_t note, uint32_t velocity)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    IMixPlugin *plugin = ChannelPitch::ReachablePlugin(*this, chn);
    if (plugin == nullptr)
    {
        return;
    }
    // The plug-in interface has no note call yet; the meters show the note all the same.
    static_cast<void>(velocity);
    if (note < Notes::PCSmooth)
    {
        chn.leftVU = chn.rightVU = 255;
    }
}

void CSoundFile::SendPluginPitchVibrato(CHANNELINDEX channel, int16_t amount)
{
    // The plug-in interface has no pitch-vibrato call yet.
    static_cast<void>(channel);
    static_cast<void>(amount);
}
