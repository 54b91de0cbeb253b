// The instrument's routing to a mix plug-in and to MIDI, and its tuning, as the instrument pane edits them. The
// scalars are single stores the player may read at any time; the tuning is a pointer the player follows while a
// note plays, so it changes under the audio mutex.

#include "zikdesk/instrument/InstrumentPaneModel.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>

namespace
{
// "Plugin volume MIDI CC bug emulation": volume commands then always go out as MIDI volume.
constexpr std::size_t kPluginVolumeBugEmulation = 2;
// Inclusive upper bounds: the setters turn away only values above them, so the bound itself is a
// legal setting. The bank bound also serves LeaveMidiProgram as a cap instead of a test.
constexpr int kMaxMidiProgram = 128, kMaxMidiBank = 16384, kMaxMidiChannel = 17;
} // namespace

bool InstrumentPaneModel::SetPlugin(int plugin)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || plugin < 0 || plugin > kMaxMixPlugins || plugin == instrument->m_MixPlugin)
        return false;
    // Has to come before the store, because the step copies the instrument as it stands and must
    // still hold the old plug-in. The equality test above keeps a repeated choice from leaving an
    // empty undo step.
    PrepareUndo("Set Plugin");
    StoreShared(instrument->m_MixPlugin, plugin);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::PrepareForInstrumentPlugin()
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // Read before the store below; afterwards the channel is no longer 0 and the caller could not
    // be told that it changed.
    const bool channelSet = instrument->m_MidiChannel == 0;
    if (channelSet)
        StoreShared(instrument->m_MidiChannel, 1);
    if (instrument->m_MidiPitchWheelDepth == 0)
        StoreShared(instrument->m_MidiPitchWheelDepth, 2);
    bool withData = false;
    for (const std::uint16_t sample : instrument->ReferencedSamples())
    {
        // The range test comes first because the sample map may name slot 0 or a slot beyond the
        // song's count, and neither may be used to look for data.
        if (sample >= 1 && sample <= m_Song.GetNumSamples() && m_Song.m_Samples[sample].HasData())
        {
            withData = true;
            break;
        }
    }
    // The question comes up only when a referenced sample holds data; otherwise the map is emptied
    // silently. Answering No keeps the map, but the channel and depth set above stay.
    if (!withData || m_Host.ConfirmYesNo(u"Remove sample associations of this instrument?"))
    {
        // Taken after the question is answered, so the player is not held up while the user
        // decides, and kept for the whole fill so that no note sees a half-emptied map.
        AudioCriticalSection lock;
        instrument->m_SampleMap.fill(0);
    }
    return channelSet;
}

bool InstrumentPaneModel::SetMidiChannel(int channel)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || channel < 0 || channel > kMaxMidiChannel || channel == instrument->m_MidiChannel)
        return false;
    PrepareUndo("Set MIDI Channel");
    StoreShared(instrument->m_MidiChannel, channel);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetMidiProgram(int program)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || program < 0 || program > kMaxMidiProgram || program == instrument->m_MidiProgram)
        return false;
    // A typed field calls this at each change, so it uses the field form of undo: entering 1, 12
    // and 127 in one visit to the field gives one step, not three.
    PrepareFieldUndo("Set MIDI Program");
    StoreShared(instrument->m_MidiProgram, program);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::LeaveMidiProgram(int typed)
{
    Instrument *instrument = CurrentInstrument();
    // Numbers up to 128 are plain programs that SetMidiProgram handles. Past this test typed - 1
    // is at least 128, so the division and remainder below never meet a negative number.
    if (!instrument || typed <= kMaxMidiProgram)
        return false;
    // Program and bank numbers count from 1, each bank holding 128 programs; a bank beyond the last one MIDI can
    // address is held at that one rather than wrapping round.
    const int program = (typed - 1) % 128 + 1;
    // Typing 300 gives program 299 % 128 + 1 = 44 in bank 299 / 128 + 1 = 3; typing 256 gives
    // program 128 in bank 2, the last program of that bank.
    const int bank = std::min((typed - 1) / 128 + 1, kMaxMidiBank);
    StoreShared(instrument->m_MidiProgram, program);
    StoreShared(instrument->m_MidiBank, bank);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetMidiBank(int bank)
{
    Instrument *instrument = CurrentInstrument();
    // The field is read as an unsigned 16-bit number.
    const int value = bank & 0xFFFF;
    // A bank of -1 has become 65535 by now and is refused here as too large.
    if (!instrument || value > kMaxMidiBank || value == instrument->m_MidiBank)
        return false;
    PrepareFieldUndo("Set MIDI Bank");
    StoreShared(instrument->m_MidiBank, value);
    Broadcast(0x190);
    return true;
}

int InstrumentPaneModel::PitchWheelDepthMin() const
{
    return m_Song.GetType() == MOD_TYPE_XM ? 0 : -128;
}

int InstrumentPaneModel::PitchWheelDepthMax() const
{
    return m_Song.GetType() == MOD_TYPE_XM ? 36 : 127;
}

bool InstrumentPaneModel::SetPitchWheelDepth(int depth)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // Clamped before the comparison: typing 50 in an XM song that already stores 36 yields 36
    // again, so there is no undo step and no broadcast.
    const int value = std::clamp(depth, PitchWheelDepthMin(), PitchWheelDepthMax());
    if (value == instrument->m_MidiPitchWheelDepth)
        return false;
    PrepareFieldUndo("Set Pitch Wheel Depth");
    StoreShared(instrument->m_MidiPitchWheelDepth, value);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetVelocityFromVolume(bool velocities)
{
    Instrument *instrument = CurrentInstrument();
    // The stored flag has the opposite sense of the box: ticked stores 0, cleared stores 1. The
    // comparison below treats every nonzero stored value as 1.
    const std::uint8_t notVelocities = velocities ? 0 : 1;
    if (!instrument || notVelocities == (instrument->m_PluginVelocityHandling != 0 ? 1 : 0))
        return false;
    PrepareUndo("Set Velocity Handling");
    StoreShared(instrument->m_PluginVelocityHandling, notVelocities);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetVolumeHandling(int handling)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || handling < 0 || handling > 2 || handling == instrument->m_PluginVolumeHandling)
        return false;
    PrepareUndo("Set Volume Handling");
    StoreShared(instrument->m_PluginVolumeHandling, handling);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::VolumeHandlingEnabled(int plugin) const
{
    // Judges the plug-in number passed in, not the one stored in the instrument, so it also works
    // without a current instrument.
    return plugin > 0 && !m_Song.m_CompatFlags.Test(kPluginVolumeBugEmulation);
}

bool InstrumentPaneModel::SetTuning(Tuning *tuning)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // The undo step copies the instrument and tells the views: beside the player, before the swap.
    PrepareUndo(tuning ? "Set Tuning" : "Reset Tuning");
    {
        AudioCriticalSection lock;
        instrument->m_Tuning = tuning;
    }
    // Sent after the lock is released, so the views do not update while the player waits. Passing
    // false includes the pane itself among the receivers.
    Broadcast(0x190, false);
    return true;
}

std::uint32_t InstrumentPaneModel::TempoLockMin() const
{
    return m_Song.GetModSpecifications().tempoMinBPM;
}

std::uint32_t InstrumentPaneModel::TempoLockMax() const
{
    return m_Song.GetModSpecifications().tempoMaxBPM;
}

std::uint32_t InstrumentPaneModel::SwitchTempoLock(bool on, std::uint32_t typed, bool allInstruments)
{
    // A stored tempo of 0 means unlocked, which is why switching off writes 0 and a typed 0 is
    // replaced by the song's default when switching on.
    const std::uint32_t tempo = !on ? 0 : typed != 0 ? typed : m_Song.m_DefaultTempo;
    const INSTRUMENTINDEX first = allInstruments ? 1 : m_Instrument;
    const INSTRUMENTINDEX last = allInstruments ? m_Song.GetNumInstruments() : m_Instrument;
    // Without a current instrument first is 0 and the loop does not run. The last condition keeps
    // the index inside the instrument array.
    for (INSTRUMENTINDEX i = first; i >= 1 && i <= last && i < kMaxInstruments; i++)
    {
        Instrument *instrument = m_Song.m_Instruments[i];
        // Skips empty slots and instruments already in the wanted state: switching on passes over
        // locked ones, switching off over unlocked ones.
        if (!instrument || (instrument->m_PitchTempoLock != 0) == on)
            continue;
        // Goes to the host directly because the model's own PrepareUndo covers the current
        // instrument only; here each changed slot gets a step of its own.
        m_Host.PrepareUndo(i, "Set Pitch/Tempo Lock");
        StoreShared(instrument->m_PitchTempoLock, tempo);
        m_Host.SetModified();
    }
    m_Host.UpdateAllViews(UpdateHint(UpdateHint::Category::Instruments, 0, 0x190 & UpdateHint::TypeMask), true);
    return tempo;
}

bool InstrumentPaneModel::SetTempoLock(std::uint32_t typed)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    std::uint32_t tempo = typed;
    // std::clamp is undefined when the lower bound exceeds the upper one, so an unordered range
    // leaves the typed tempo as it is. With a range of 320000 to 2550000, a typed 200000 would
    // become 320000.
    if (TempoLockMax() >= TempoLockMin())
        tempo = std::clamp(tempo, TempoLockMin(), TempoLockMax());
    if (tempo == instrument->m_PitchTempoLock)
        return false;
    PrepareFieldUndo("Set Pitch/Tempo Lock");
    StoreShared(instrument->m_PitchTempoLock, tempo);
    m_Host.SetModified();
    return true;
}
