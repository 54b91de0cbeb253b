/*
 * Passes notes and pitch-wheel offsets to the plug-in of a channel's instrument. ReachablePlugin
 * decides for both senders whether a plug-in can be used, and they do nothing when it returns
 * null.
 */
#include "soundlib/engine/ChannelPitchDetail.h"

// Instrument plug-ins follow arpeggio and vibrato through MIDI: notes for the arpeggio steps and pitch-wheel
// offsets for the vibrato.

IMixPlugin *ChannelPitch::ReachablePlugin(const CSoundFile &song, const PlaybackChannel &chn)
{
    const Instrument *instrument = chn.instrument;
    // Slot 0 means no plug-in, since slots count from 1.
    if (instrument == nullptr || instrument->m_MixPlugin < 1 || instrument->m_MixPlugin > kMaxMixPlugins ||
        (instrument->m_Flags & InstrumentMuted) || (chn.flags & (ChannelFlag::Mute | ChannelFlag::SyncMute)) ||
        instrument->m_MidiChannel < 1 || instrument->m_MidiChannel > 17)
    {
        return nullptr;
    }
    // An empty slot gives null here too, so callers have to test the result even when all the
    // conditions hold.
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
    plugin->PlayMidiNote(*chn.instrument, note, velocity, channel);
    // Only notes numbered below PCSmooth light the channel's meters.
    if (note < Notes::PCSmooth)
    {
        chn.leftVU = chn.rightVU = 255;
    }
}

void CSoundFile::SendPluginPitchVibrato(CHANNELINDEX channel, int16_t amount)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (IMixPlugin *plugin = ChannelPitch::ReachablePlugin(*this, chn))
        plugin->ApplyPitchVibrato(amount, chn.instrument->m_MidiPitchWheelDepth, channel);
}
