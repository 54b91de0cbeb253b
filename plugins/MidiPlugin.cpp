/*
 * Turns tracker notes, bends and controllers into short MIDI messages. The playing methods first
 * resolve the tracker channel to a MIDI channel, then consult or update that channel's state and
 * send through SendShort. Tracker channels that share a MIDI channel therefore share its wheel,
 * bank and program, while held notes are counted for each tracker channel separately. Messages
 * coming from the plug-in itself take another path, through ReceiveMidi and ReceiveSysex to the
 * routed plug-in.
 */
#include "plugins/MidiPlugin.h"

#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/engine/ChannelVolume.h"

#include <algorithm>

namespace
{

// The low four bits of a status byte are left zero here because the MIDI channel, 0 to 15, is ORed
// into them.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kPitchBendStatus = 0xE0;

constexpr uint8_t kBankSelect = 0;
constexpr uint8_t kBankSelectFine = 32;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

// The wheel scale: 2^19 per semitone of depth (64ths of a semitone in, 14-bit wheel << 12 out).
int32_t BendDelta(int32_t amount, int8_t depth)
{
    if (depth == 0)
        return 0;
    // The shift is done in 64 bits because large amounts would overflow 32. One semitone (64) at
    // depth 2 gives 0x1000000, half the way from the centre to the top.
    return static_cast<int32_t>((int64_t(amount) << 19) / depth);
}

int32_t ClampBend(int64_t position)
{
    // Clearing bit 0 keeps the vibrato mark out of the position, so storing this result also drops
    // the mark.
    return static_cast<int32_t>(std::clamp<int64_t>(position & ~int64_t(1), 0, IMidiPlugin::kPitchBendMax));
}

} // namespace

IMidiPlugin::IMidiPlugin() : IMidiPlugin(nullptr, nullptr, nullptr) {}

IMidiPlugin::IMidiPlugin(PluginLibraryInfo *library, CSoundFile *song, MixPluginSlot *slot)
    : IMixPlugin(library, song, slot)
{
}

void IMidiPlugin::SendShort(uint8_t status, uint8_t data1, uint8_t data2)
{
    SendMidiMessage(uint32_t(status) | (uint32_t(data1) << 8) | (uint32_t(data2) << 16));
}

void IMidiPlugin::SendPitchBend(uint8_t channel, int32_t position)
{
    // The shift drops the low 12 bits, the vibrato mark among them. The centre 0x2000000 becomes
    // 0x2000 and goes out as 0x00, 0x40, low seven bits first.
    const uint32_t wheel = static_cast<uint32_t>(position) >> 12;
    SendShort(kPitchBendStatus | channel, wheel & 0x7F, (wheel >> 7) & 0x7F);
}

uint8_t IMidiPlugin::GetMidiChannel(uint16_t trackerChannel) const
{
    if (m_Song == nullptr || trackerChannel >= m_Song->m_PlayState.channels.size())
        return 0;
    const PlaybackChannel &chn = m_Song->m_PlayState.channels[trackerChannel];
    if (chn.instrument == nullptr)
        return 0;
    const uint8_t setting = chn.instrument->m_MidiChannel;
    // Settings 1 to 16 name a MIDI channel directly, counted from one.
    if (setting >= 1 && setting <= 16)
        return setting - 1;
    if (setting == 17)
    {
        // Setting 17 spreads tracker channels over the 16 MIDI channels. parentChannel counts from
        // one with zero for none, so a channel with a parent uses the parent's MIDI channel: 18
        // gives 17 % 16 = 1.
        const uint32_t channel = chn.parentChannel != 0 ? chn.parentChannel - 1u : trackerChannel;
        return static_cast<uint8_t>(channel % 16);
    }
    return 0;
}

void IMidiPlugin::SendMidiController(uint8_t controller, uint8_t value, uint16_t trackerChannel)
{
    // MIDI data bytes have seven bits; a larger value would have the high bit that marks a status
    // byte.
    controller = std::min<uint8_t>(controller, 127);
    value = std::min<uint8_t>(value, 127);
    const uint8_t channel = GetMidiChannel(trackerChannel);
    // Older songs were made when the value went first.
    if (m_Song != nullptr && m_Song->m_CompatFlags[VolumeCompat::PluginVolumeControllerBug])
        SendShort(kController | channel, value, controller);
    else
        SendShort(kController | channel, controller, value);
}

void IMidiPlugin::ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel)
{
    const uint8_t channel = GetMidiChannel(trackerChannel);
    int32_t delta = 0;
    if (m_Song != nullptr && m_Song->m_CompatFlags[EffectCompat::OldPitchWheel])
    {
        // Dividing before the multiplication by 4096 truncates to whole wheel steps, so the order
        // matters. Increment 64 at depth 2 gives 3341 steps here, against 4096 from BendDelta.
        if (depth != 0)
            delta = static_cast<int32_t>(((int64_t(increment) * 0x6800) / (int32_t(depth) * 255)) * 4096);
    }
    else
    {
        delta = BendDelta(increment, depth);
    }
    MidiChannelState &state = m_MidiChannels[channel];
    // The clamped result becomes the new base position, so successive bends add up and later
    // vibrato swings around it.
    state.pitchBend = ClampBend(int64_t(state.pitchBend) + delta);
    SendPitchBend(channel, state.pitchBend);
}

void IMidiPlugin::ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel)
{
    const uint8_t channel = GetMidiChannel(trackerChannel);
    MidiChannelState &state = m_MidiChannels[channel];
    // A zero offset matters only while the mark is set: one more message must then bring the wheel
    // back to its base position.
    if (offset == 0 && !(state.pitchBend & 1))
        return;
    const int32_t v = BendDelta(offset, depth);
    // The sum is sent but not stored; otherwise each vibrato step would shift the base and the
    // pitch would drift.
    SendPitchBend(channel, ClampBend(int64_t(state.pitchBend) + v));
    if (v != 0)
        state.pitchBend |= 1;
    else
        state.pitchBend &= ~1;
}

void IMidiPlugin::PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel)
{
    const uint8_t channel = GetMidiChannel(trackerChannel);
    MidiChannelState &state = m_MidiChannels[channel];
    // Bank and program count from one in the instrument. Zero, meaning none set, wraps to 0xFFFF
    // or 0xFF and fails the range checks below, so nothing is sent for it.
    const uint16_t bank = static_cast<uint16_t>(instrument.m_MidiBank - 1);
    const uint8_t program = static_cast<uint8_t>(instrument.m_MidiProgram - 1);
    bool bankSent = false;
    if (bank <= 0x3FFF && bank != state.bank)
    {
        // The 14-bit bank goes out in two halves, upper first: bank 300 is sent as 2 and 44.
        SendShort(kController | channel, kBankSelect, static_cast<uint8_t>(bank >> 7));
        SendShort(kController | channel, kBankSelectFine, static_cast<uint8_t>(bank & 0x7F));
        state.bank = bank;
        bankSent = true;
    }
    // A MIDI bank select takes effect with the next program change, so an unchanged program is
    // sent again after a new bank.
    if (program <= 127 && (program != state.program || bankSent))
    {
        SendShort(kProgramChange | channel, program, 0);
        state.program = program;
    }
    // Volume 256 halves to 128 and is capped at 127.
    const uint8_t velocity = static_cast<uint8_t>(std::min<uint32_t>(volume / 2, 127));
    const uint16_t tracker = static_cast<uint16_t>(trackerChannel & 0xFF);
    if (trackerChannel > 0xFF)
        return; // no note bookkeeping exists for it
    if (note >= 1 && note <= 120)
    {
        // A note starts with the wheel centred. The comparison includes the mark bit, so a vibrato
        // still in effect at the centre position is undone too.
        if (state.pitchBend != kPitchBendCentre)
        {
            state.pitchBend = kPitchBendCentre;
            SendShort(kPitchBendStatus | channel, 0x00, 0x40);
        }
        uint8_t &count = state.noteOnCount[note - 1][tracker];
        // Stopping at 255 keeps the count from wrapping to zero, which would make held notes look
        // released.
        if (count < 255)
            count++;
        SendShort(kNoteOn | channel, static_cast<uint8_t>(note - 1), velocity);
    }
    else if (note == 254)
    {
        // These messages address the whole MIDI channel, but only this tracker channel's counts
        // are cleared.
        SendShort(kController | channel, kAllNotesOff, 0);
        SendShort(kController | channel, kAllSoundOff, 0);
        for (uint8_t midiNote = 0; midiNote < 128; midiNote++)
        {
            state.noteOnCount[midiNote][tracker] = 0;
            SendShort(kNoteOff | channel, midiNote, velocity);
        }
    }
    else if (note == 253 || note == 255)
    {
        for (uint8_t midiNote = 0; midiNote < 128; midiNote++)
        {
            // The loop counts the stored value itself down to zero, sending one note-off for each
            // counted note-on. Notes held by other tracker channels are left alone.
            for (uint8_t &count = state.noteOnCount[midiNote][tracker]; count > 0; count--)
                SendShort(kNoteOff | channel, midiNote, velocity);
        }
    }
    else if (note > 255)
    {
        // Above 255 the low byte is a MIDI note counted from zero: 0x13C releases one note-on of
        // note 60, and nothing is sent if none is held.
        const uint32_t midiNote = note & 0xFF;
        if (midiNote < 128 && state.noteOnCount[midiNote][tracker] > 0)
        {
            state.noteOnCount[midiNote][tracker]--;
            SendShort(kNoteOff | channel, static_cast<uint8_t>(midiNote), 0);
        }
    }
}

bool IMidiPlugin::IsNoteOn(uint32_t note, uint16_t trackerChannel) const
{
    if (note < 1 || note > 120 || trackerChannel > 0xFF)
        return false;
    return m_MidiChannels[GetMidiChannel(trackerChannel)].noteOnCount[note - 1][trackerChannel] != 0;
}

IMixPlugin *IMidiPlugin::RoutedPlugin() const
{
    if (m_Song == nullptr || m_Slot == nullptr)
        return nullptr;
    const uint32_t routing = m_Slot->info.outputRouting;
    // Routing values from 0x80 up hold a slot index, so 0x83 means slot 3. The range check must
    // come before the array access, and the slot found may still have no instance.
    if (routing < 0x80 || routing - 0x80 >= kMaxMixPlugins)
        return nullptr;
    return m_Song->m_MixPlugins[routing - 0x80].instance;
}

void IMidiPlugin::ReceiveMidi(uint32_t message)
{
    ResetSilence();
    if (IMixPlugin *target = RoutedPlugin())
        target->SendMidiMessage(message);
    // Recording does not depend on the routing: the host gets the message even when no plug-in is
    // fed.
    if (m_RecordMidiOut)
        PluginHost().PostMidiToReceiver(message, *this);
}

void IMidiPlugin::ReceiveSysex(std::span<const uint8_t> sysex)
{
    ResetSilence();
    if (IMixPlugin *target = RoutedPlugin())
        target->SendMidiSysex(sysex);
}
