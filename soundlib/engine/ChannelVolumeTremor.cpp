#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/EffectCommand.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>

// Tremor switches a voice between full volume for x ticks and silence for y ticks. FT2 and IT keep a phase
// counter in tremorCount (bit 7: running, bit 6 (IT) or bit 6 with bit 5 masked (FT2): in the "on" phase, low
// bits: ticks left in the phase); the other trackers count ticks through the whole on/off cycle.

namespace
{
constexpr uint8_t kRunning = 0x80;
constexpr uint8_t kOnPhase = 0x40;
constexpr uint8_t kInstrumentMuted = 0x2;

// One tick of the phase counter: at the end of a phase the other one starts with its length from the parameter.
uint8_t StepPhaseCounter(uint8_t count, uint8_t phaseBits, uint8_t param)
{
    if (phaseBits == kRunning)
    {
        return static_cast<uint8_t>((param >> 4) | kRunning | kOnPhase);
    }
    if (phaseBits == (kRunning | kOnPhase))
    {
        return static_cast<uint8_t>((param & 0x0F) | kRunning);
    }
    return static_cast<uint8_t>(count - 1);
}

bool IsTremorRow(const PlaybackChannel &chn)
{
    return chn.command == static_cast<uint8_t>(EffectCommand::Tremor);
}

void CountFT2Tremor(const CSoundFile &song, PlaybackChannel &chn, int32_t &volume)
{
    if (!(chn.tremorCount & kRunning))
    {
        return;
    }
    if (!(song.m_SongFlags & SongFlag::FirstTick) && IsTremorRow(chn))
    {
        chn.tremorCount = StepPhaseCounter(chn.tremorCount, chn.tremorCount & 0xDF, chn.tremorParam);
        chn.flags |= ChannelFlag::FastVolumeRamp;
    }
    if ((chn.tremorCount & 0xE0) == kRunning)
    {
        volume = 0;
    }
}

void CountITTremor(PlaybackChannel &chn, int32_t &volume)
{
    if ((chn.tremorCount & kRunning) && chn.length != 0)
    {
        chn.tremorCount = StepPhaseCounter(chn.tremorCount, chn.tremorCount, chn.tremorParam);
    }
    if ((chn.tremorCount & 0xC0) == kRunning)
    {
        volume = 0;
    }
}

// Ticks through an on/off cycle; most trackers count on + 1 "on" ticks and off + 1 "off" ticks.
void CountCycleTremor(const CSoundFile &song, PlaybackChannel &chn, int32_t &volume)
{
    uint32_t on = chn.tremorParam >> 4;
    uint32_t cycle = on + (chn.tremorParam & 0x0F);
    if (!((song.GetType() & EffectFormats::ITLike) && !(song.m_SongFlags & SongFlag::ITOldEffects)))
    {
        cycle += 2;
        on += 1;
    }
    if (song.GetType() == MOD_TYPE_XM)
    {
        uint32_t c = chn.tremorCount;
        if (song.m_SongFlags & SongFlag::FirstTick)
        {
            // The first tick shows what the last tick of the previous row showed.
            if (c != 0)
            {
                c--;
            }
        }
        else
        {
            chn.tremorCount++;
        }
        // A zero-length cycle cannot be counted through: it stays in the "off" phase.
        if (cycle == 0 || c % cycle >= on)
        {
            volume = 0;
        }
        return;
    }
    const uint32_t c = chn.tremorCount < cycle ? chn.tremorCount : 0;
    if (c >= on)
    {
        volume = 0;
    }
    chn.tremorCount = static_cast<uint8_t>(c + 1);
}
// Instrument plug-ins follow the tremor with note-offs and note-ons of the channel's last note.
void FollowTremorWithPluginNote(CSoundFile &song, CHANNELINDEX channel, int32_t volume)
{
    const PlaybackChannel &chn = song.m_PlayState.channels[channel];
    const Instrument *instrument = chn.instrument;
    if (instrument == nullptr || instrument->m_MixPlugin < 1 || instrument->m_MixPlugin > kMaxMixPlugins ||
        (instrument->m_Flags & kInstrumentMuted) || (chn.flags & (ChannelFlag::Mute | ChannelFlag::SyncMute)) ||
        chn.lastNote < 1 || chn.lastNote > 120)
        return;
    IMixPlugin *plugin = song.m_MixPlugins[instrument->m_MixPlugin - 1].instance;
    if (plugin == nullptr)
        return;
    const bool on = plugin->IsNoteOn(chn.lastNote, channel);
    if (volume == 0 && on)
        plugin->PlayMidiNote(*instrument, chn.lastNote + 255u, 0, channel);
    else if (volume != 0 && !on)
        plugin->PlayMidiNote(*instrument, chn.lastNote, static_cast<uint32_t>(std::max(chn.volume, 0)), channel);
}
} // namespace

void CSoundFile::ApplyTremor(CHANNELINDEX channel, int32_t &volume)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (m_CompatFlags[VolumeCompat::FT2Tremor])
    {
        CountFT2Tremor(*this, chn, volume);
    }
    else if (IsTremorRow(chn))
    {
        if (m_CompatFlags[VolumeCompat::ITTremor])
        {
            CountITTremor(chn, volume);
        }
        else
        {
            CountCycleTremor(*this, chn, volume);
        }
        chn.flags |= ChannelFlag::FastVolumeRamp;
    }
    if (IsTremorRow(chn))
        FollowTremorWithPluginNote(*this, channel, volume);
}
