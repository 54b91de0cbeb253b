// The MIDI output step of instrument plug-ins: the row's note and volume of a channel whose instrument plays
// through a plug-in on a MIDI channel become note-ons, controllers or the slot's dry/wet ratio. Runs on the
// rendering thread.

#include "soundlib/engine/ChannelPitchDetail.h"
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/EffectCommand.h"

#include <algorithm>

namespace
{
constexpr uint32_t kNoLevel = 255;
constexpr uint8_t kMidiVolumeController = 7;
constexpr uint8_t kVolumeLevelController = 39;

uint32_t MappedNote(const Instrument &instrument, uint32_t note)
{
    return note >= 1 && note <= 120 ? instrument.m_NoteMap[note - 1] : note;
}
} // namespace

void CSoundFile::SendInstrumentMidi(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    const Instrument *instrument = chn.instrument;
    if ((chn.flags & (ChannelFlag::Mute | ChannelFlag::SyncMute)) || instrument == nullptr ||
        instrument->m_MidiChannel < 1 || instrument->m_MidiChannel > 17 ||
        (instrument->m_Flags & ChannelPitch::InstrumentMuted))
        return;
    uint32_t plugin = instrument->m_MixPlugin;
    if ((chn.sample != nullptr && (chn.sample->m_Flags & SampleFlag::Muted)) || plugin == 0)
        plugin = ChannelPluginIndex(channel, true);
    if (plugin < 1 || plugin > kMaxMixPlugins || m_MixPlugins[plugin - 1].instance == nullptr)
        return;
    IMixPlugin &target = *m_MixPlugins[plugin - 1].instance;

    const PatternCell &cell = chn.rowCell;
    const uint32_t note = cell.note;
    uint32_t level = kNoLevel;
    if (cell.volcmd == VolumeCommand::Volume)
        level = std::min<uint32_t>(cell.vol, 64);
    else if (cell.command == EffectCommand::SetVolume)
        level = std::min<uint32_t>(cell.param, 64);

    auto play = [&](uint32_t mapped, uint32_t velocity)
    {
        target.PlayMidiNote(*instrument, mapped, velocity, channel);
        if (mapped < 251)
            chn.leftVU = chn.rightVU = 255;
    };

    if (m_CompatFlags[VolumeCompat::PluginVolumeControllerBug])
    {
        if (note != 0)
            play(MappedNote(*instrument, note), static_cast<uint32_t>(std::max(chn.volume, 0)));
        else if (level != kNoLevel)
            target.SendMidiController(kVolumeLevelController, static_cast<uint8_t>(level), channel);
        return;
    }

    // The compatibility flag decides only whether a note-off row counts as a note for the level below; the
    // note-off, cut or fade itself always reaches the plug-in, or its note would sound on to the next note.
    const bool hasNote = m_CompatFlags[VolumeCompat::PluginNoteOffCounts] ? note != 0 : (note >= 1 && note <= 120);
    if (note != 0)
    {
        int32_t velocity = instrument->m_PluginVelocityHandling != 0 ? int32_t(instrument->m_GlobalVolume) * 4
                                                                     : chn.volume;
        velocity += chn.volumeSwing * (m_CompatFlags[VolumeCompat::ITRandomVariation] ? 4 : 1);
        play(MappedNote(*instrument, note), static_cast<uint32_t>(std::clamp(velocity, 0, 256)));
    }
    if ((level != kNoLevel && !hasNote) || (hasNote && instrument->m_PluginVelocityHandling == 1))
    {
        const uint32_t value = std::min<uint32_t>((level != kNoLevel ? level : instrument->m_GlobalVolume) * 2, 127);
        if (instrument->m_PluginVolumeHandling == 0)
            target.SendMidiController(kMidiVolumeController, static_cast<uint8_t>(value), channel);
        else if (instrument->m_PluginVolumeHandling == 1)
            m_MixPlugins[plugin - 1].dryWetRatio = 1.0f - static_cast<float>(value) / 127.0f;
    }
}
