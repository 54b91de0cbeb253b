// The effect column: one handler per EffectCommand, dispatched through a table indexed by the command.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

#include <array>

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
using Handler = void (*)(ChannelTick &);

// Fills the table slots of commands without work here, so RunEffectColumn can call an entry
// without a null test.
void Nothing(ChannelTick &) {}

// True where a zero parameter means "no slide" because the format has no memory for it. Other
// formats pass the zero on to the slide functions.
bool ModWithZero(const ChannelTick &tick)
{
    return tick.Is(MOD_TYPE_MOD) && tick.param == 0;
}

// The parameter of the row's cell widened by the extension cells under it; the row's own parameter when the
// position names no cell (nothing to widen then).
uint32_t Widened(const ChannelTick &tick, bool &isExtended)
{
    // Set before the early return, so callers can read it whichever path is taken.
    isExtended = false;
    const PlaybackState &state = tick.state;
    const PatternList &patterns = tick.song.m_Patterns;
    // Pattern validity is tested first because the row and channel tests index the pattern list.
    if (!patterns.IsValidPat(state.pattern) || state.row >= patterns[state.pattern].GetNumRows() ||
        tick.channel >= patterns[state.pattern].GetNumChannels())
    {
        return tick.param;
    }
    return tick.song.WidenedParameter(state.pattern, state.row, tick.channel, isExtended);
}

void Arpeggio(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    // Uses the absolute tick, so the repeats of a delayed row don't set the arpeggio up again.
    if (tick.state.tickCount != 0)
    {
        return;
    }
    // Without ITArpeggio, IT-like formats need a period and a note to work on, unless the
    // instrument plays through a MIDI channel.
    if (tick.Is(EF::ITLike) && !tick.Flag(EC::ITArpeggio) && (chn.period == 0 || chn.note == Notes::None) &&
        !HasValidMidiChannel(chn.instrument))
    {
        return;
    }
    if (tick.param == 0 && tick.Is(MOD_TYPE_MOD | MOD_TYPE_XM))
    {
        return;
    }
    chn.command = static_cast<uint8_t>(EffectCommand::Arpeggio);
    // Other formats arrive here with a zero parameter too: the command is armed and the remembered
    // arpeggioParam stays in force. MOD and XM have already returned, since a zero there means no
    // effect.
    if (tick.param != 0)
    {
        chn.arpeggioParam = static_cast<uint8_t>(tick.param);
    }
}

void PortamentoUp(ChannelTick &tick)
{
    if (!ModWithZero(tick))
    {
        tick.song.SlidePitchUp(tick.channel, tick.param, false);
    }
}

void PortamentoDown(ChannelTick &tick)
{
    if (!ModWithZero(tick))
    {
        tick.song.SlidePitchDown(tick.channel, tick.param, false);
    }
}

void TonePortamento(ChannelTick &tick)
{
    tick.song.SlideToNote(tick.chn, tick.param);
}

void Vibrato(ChannelTick &tick)
{
    tick.song.SetVibratoParameters(tick.chn, tick.param);
}

// The parameter belongs to the volume slide alone, so the portamento is called with 0. A zero in
// MOD skips the volume part, yet the portamento goes on.
void TonePortaVolSlide(ChannelTick &tick)
{
    if (!ModWithZero(tick))
    {
        tick.song.SlideVolume(tick.chn, tick.param);
    }
    tick.song.SlideToNote(tick.chn, 0);
}

// Built like TonePortaVolSlide: the vibrato gets 0 because the parameter is the slide's, and it
// continues even when MOD skips the slide.
void VibratoVolSlide(ChannelTick &tick)
{
    if (!ModWithZero(tick))
    {
        tick.song.SlideVolume(tick.chn, tick.param);
    }
    tick.song.SetVibratoParameters(tick.chn, 0);
}

void Tremolo(ChannelTick &tick)
{
    tick.song.SetTremoloParameters(tick.chn, tick.param);
}

void SetPanning(ChannelTick &tick)
{
    if (tick.RowFirstTick())
    {
        tick.song.SetChannelPanning(tick.chn, tick.param, 8);
    }
}

void SampleOffset(ChannelTick &tick)
{
    // An offset matters only at the moment a note starts. In XM, a row that also has a tone
    // portamento ignores it.
    if (!tick.triggers || (tick.porta && tick.Is(MOD_TYPE_XM)))
    {
        return;
    }
    PlaybackChannel &chn = tick.chn;
    bool extended = false;
    uint32_t offset = Widened(tick, extended);
    // A plain parameter counts in steps of 256: 0x12 gives 4608, and a high offset of 1 raises
    // that to 70144. The memory is written before the high part is added, so the high part isn't
    // counted twice on recall. An extended parameter is used as it stands and neither reads nor
    // writes the memory.
    if (!extended)
    {
        offset *= 256;
        if (offset == 0)
        {
            offset = chn.offsetMemory;
        }
        else
        {
            chn.offsetMemory = offset;
        }
        offset += uint32_t(chn.highOffsetMemory) * 65536u;
    }
    tick.song.ApplySampleOffset(chn, offset);
}

void VolumeSlide(ChannelTick &tick)
{
    if (!ModWithZero(tick))
    {
        tick.song.SlideVolume(tick.chn, tick.param);
    }
}

void PositionJump(ChannelTick &tick)
{
    // Cleared so that a start row noted earlier for the next pattern doesn't carry over to the
    // jump target.
    tick.state.nextPatternStartRow = 0;
    bool extended = false;
    tick.navigation.jumpOrder = Widened(tick, extended);
    // Channels run in ascending order, so this affects breaks in lower channels only. A break to
    // row 32 followed by a jump in a higher channel lands on row 0; with the two swapped, row 32
    // stands.
    if (tick.Is(MOD_TYPE_MOD | MOD_TYPE_XM) && tick.navigation.breakRow != CSoundFile::kNoRow)
    {
        tick.navigation.breakRow = 0;
    }
}

void SetVolume(ChannelTick &tick)
{
    if (tick.RowFirstTick())
    {
        // Scales 0..64 to the internal 0..256, so 32 becomes 128; larger parameters are held at
        // 256.
        tick.chn.volume = tick.param < 64 ? int32_t(tick.param) * 4 : 256;
        tick.chn.flags |= ChannelFlag::FastVolumeRamp;
    }
}

void PatternBreak(ChannelTick &tick)
{
    const uint32_t row = tick.song.PatternBreakRow(tick.state, tick.channel, tick.param);
    // No row means this channel asks for no break, so a request from an earlier channel stays as
    // it was.
    if (row == CSoundFile::kNoRow)
    {
        return;
    }
    tick.navigation.breakRow = row;
    // Names the current order so that JumpTo sees a jump within the same order and keeps the loop
    // counters. Left unset, it would take the following order.
    if (tick.song.m_SongFlags & SongFlag::PatternLoop)
    {
        tick.navigation.jumpOrder = tick.state.order;
    }
}

void Retrigger(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    uint32_t param = tick.param;
    uint32_t form = 0;
    if (tick.Is(EF::XMLike))
    {
        // XM-like formats recall each nibble on its own: with 0x93 in memory, parameter 0x05
        // becomes 0x95.
        if ((param & 0xF0) == 0)
        {
            param |= chn.retriggerParam & 0xF0;
        }
        if ((param & 0x0F) == 0)
        {
            param |= chn.retriggerParam & 0x0F;
        }
        // Kept apart from param until the call, so the marker never enters the one-byte memory.
        form = 0x100;
    }
    if (param & 0xFF)
    {
        chn.retriggerParam = static_cast<uint16_t>(param & 0xFF);
    }
    // The memory was refreshed just above, so a nonzero parameter reads back its own low byte, and
    // a zero recalls the last one used.
    if (tick.Flag(EC::ITRetrigger) || (param & 0xFF) == 0)
    {
        param = chn.retriggerParam & 0xFF;
    }
    // Shifted by one so that 0 can stand for "no offset"; a volume column offset of 0 is passed as
    // 1.
    const uint32_t offset = tick.volcmd == VolumeCommand::Offset ? tick.vol + 1u : 0u;
    tick.song.RetriggerNote(tick.channel, param | form, offset);
}

void SetSpeed(ChannelTick &tick)
{
    if (tick.RowFirstTick())
    {
        tick.song.ApplySpeed(tick.state, tick.param);
    }
}

void SetTempo(ChannelTick &tick)
{
    // With this timing the parameter is a speed whatever its size, and a zero is ignored. The
    // tempo code below is never reached.
    if (tick.Flag(EC::VBlankTiming))
    {
        if (tick.RowFirstTick() && tick.param != 0)
        {
            tick.song.ApplySpeed(tick.state, tick.param);
        }
        return;
    }
    bool extended = false;
    uint32_t tempo = Widened(tick, extended);
    // In these formats a zero repeats the last tempo parameter of this channel. Elsewhere the zero
    // goes on to TempoOfCommand unchanged.
    if (tick.Is(EF::S3MITLike))
    {
        if (tempo == 0)
        {
            tempo = tick.chn.tempoMemory;
        }
        else
        {
            tick.chn.tempoMemory = static_cast<uint8_t>(tempo);
        }
    }
    // Tempos are compared in units of 1/10000 BPM, so 125 BPM is 1250000. The product is formed in
    // 64 bits so it can't wrap before the comparison.
    const uint64_t limit = uint64_t(tick.song.GetModSpecifications().tempoMaxBPM) * 10000u;
    tick.song.ApplyTempo(static_cast<uint32_t>(std::min<uint64_t>(
                             tick.song.TempoOfCommand(tempo, tick.state.pattern, tick.state.row, tick.channel), limit)),
                         false);
}

void Tremor(ChannelTick &tick)
{
    if (!tick.RowFirstTick())
    {
        return;
    }
    PlaybackChannel &chn = tick.chn;
    uint32_t param = tick.param;
    if (tick.Flag(EC::ITTremor))
    {
        // Parameter 0x31 becomes 0x20. A zero nibble is left alone; taking one from it would
        // borrow from its neighbour or wrap the value.
        if (!(tick.song.m_SongFlags & SongFlag::ITOldEffects))
        {
            // Impulse Tracker counts on and off times from one.
            if (param & 0xF0)
            {
                param -= 0x10;
            }
            if (param & 0x0F)
            {
                param -= 0x01;
            }
        }
        chn.tremorCount |= 0x80;
    }
    else if (tick.Flag(EC::FT2Tremor))
    {
        chn.tremorCount |= 0x80;
    }
    chn.command = static_cast<uint8_t>(EffectCommand::Tremor);
    // Tests the original parameter, not the adjusted one: 0x11 turns into 0 above and must still
    // be stored, whereas a true 0 keeps the old memory.
    if (tick.param != 0)
    {
        chn.tremorParam = static_cast<uint8_t>(param);
    }
}

void ModExtended(ChannelTick &tick)
{
    tick.song.RunModExtendedCommand(tick.channel, tick.param);
}

void S3MExtended(ChannelTick &tick)
{
    uint32_t param = tick.param;
    // Under shared memory arpeggioParam serves as the common slot, so a zero recalls the parameter
    // from there.
    if (tick.Flag(EC::SharedEffectMemory) && param == 0)
    {
        param = tick.chn.arpeggioParam;
    }
    tick.song.RunS3MExtendedCommand(tick.channel, param);
}

void ChannelVolume(ChannelTick &tick)
{
    // Values above 64 are ignored here, unlike in SetVolume, which holds them at the maximum.
    if (tick.RowFirstTick() && tick.param <= 64)
    {
        tick.chn.channelVolume = static_cast<int32_t>(tick.param);
        tick.chn.flags |= ChannelFlag::FastVolumeRamp;
    }
}

void ChannelVolumeSlide(ChannelTick &tick)
{
    tick.song.SlideChannelVolume(tick.chn, tick.param);
}

void GlobalVolume(ChannelTick &tick)
{
    if (!tick.RowFirstTick())
    {
        return;
    }
    uint32_t value = tick.param;
    // Brings both scales to 0..128 before the final doubling to 0..256: a full 64 in a 6-bit
    // format becomes 128, then 256.
    if (!tick.Is(EF::GlobalVolume7Bit))
    {
        value *= 2;
    }
    if (value <= 128)
    {
        tick.state.globalVolume = static_cast<int32_t>(value * 2);
    }
    else if (!tick.Is(EF::S3MITLike))
    {
        tick.state.globalVolume = 256;
    }
}

void GlobalVolumeSlide(ChannelTick &tick)
{
    const bool own = tick.Flag(EC::PerChannelGlobalVolSlideMemory);
    // Without the flag all channels use the slot of channel 0, so a slide in one channel can be
    // continued from another.
    uint8_t &memory = own ? tick.chn.globalVolumeSlideMemory : tick.state.channels[0].globalVolumeSlideMemory;
    tick.song.SlideGlobalVolume(tick.param, memory);
}

void KeyOff(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    if (!tick.Flag(EC::FT2KeyOff))
    {
        if (tick.RowFirstTick())
        {
            tick.song.ReleaseNote(chn);
        }
        return;
    }
    // In this mode the parameter is the tick of the release. Other formats, above, release on the
    // row's first tick and ignore it.
    if (tick.state.tickCount != tick.param)
    {
        return;
    }
    const bool envelope = chn.instrument != nullptr && (chn.instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
    if (!envelope)
    {
        // Without an active volume envelope the note is normally cut. Only a release at tick 0
        // beside an instrument number or a volume command fades it instead.
        if (tick.param != 0 || (chn.rowCell.instr == 0 && chn.rowCell.volcmd == VolumeCommand::None))
        {
            chn.volume = 0;
            chn.flags |= ChannelFlag::FastVolumeRamp;
        }
        else
        {
            chn.flags |= ChannelFlag::NoteFade;
        }
    }
    tick.song.ReleaseNote(chn);
}

void FineVibrato(ChannelTick &tick)
{
    tick.song.SetFineVibratoParameters(tick.chn, tick.param);
}

void Panbrello(ChannelTick &tick)
{
    tick.song.SetPanbrelloParameters(tick.chn, tick.param);
}

void ExtraFinePortamento(ChannelTick &tick)
{
    const uint32_t low = Nibble(tick.param, false);
    // The high nibble picks the action: 0x12 slides up by 2. The group from 0x5 to 0xA hands the
    // whole parameter to the S3M command set, and other values do nothing.
    switch (Nibble(tick.param, true))
    {
    case 0x1:
        tick.song.ExtraFineSlidePitchUp(tick.chn, low);
        break;
    case 0x2:
        tick.song.ExtraFineSlidePitchDown(tick.chn, low);
        break;
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x9:
    case 0xA:
        if (!tick.Flag(EC::NoExtendedXCommands))
        {
            tick.song.RunS3MExtendedCommand(tick.channel, tick.param);
        }
        break;
    default:
        break;
    }
}

void PanningSlide(ChannelTick &tick)
{
    tick.song.SlidePanning(tick.chn, tick.param, true);
}

void EnvelopePosition(ChannelTick &tick)
{
    if (!tick.RowFirstTick())
    {
        return;
    }
    PlaybackChannel &chn = tick.chn;
    chn.volumeEnvelope.position = tick.param;
    // The volume envelope has already moved. Under the flag the other two follow only if the
    // volume envelope has Sustain set, so it is that envelope's flag which decides for them.
    if (!tick.Flag(EC::EnvelopePositionNeedsSustain) || (chn.volumeEnvelope.flags & EnvelopeFlag::Sustain))
    {
        chn.panningEnvelope.position = tick.param;
        chn.pitchEnvelope.position = tick.param;
    }
}

// The four note slides share one function; its last two arguments choose the direction and whether
// the note retriggers.
void NoteSlideUp(ChannelTick &tick)
{
    tick.song.SlideNote(tick.chn, tick.param, true, false);
}

void NoteSlideDown(ChannelTick &tick)
{
    tick.song.SlideNote(tick.chn, tick.param, false, false);
}

void NoteSlideUpRetrigger(ChannelTick &tick)
{
    tick.song.SlideNote(tick.chn, tick.param, true, true);
}

void NoteSlideDownRetrigger(ChannelTick &tick)
{
    tick.song.SlideNote(tick.chn, tick.param, false, true);
}

void ReverseOffset(ChannelTick &tick)
{
    tick.song.ApplyReverseOffset(tick.chn, tick.param);
}

void EchoControl(ChannelTick &tick)
{
    // Leaves only 0x00 to 0x02 and 0x10 to 0x12. A low nibble of 1 bypasses the plugins, 0 or 2
    // turns them back on, and a high nibble of 1 applies this to all channels.
    if (tick.state.tickCount != 0 || tick.param > 31 || Nibble(tick.param, false) > 2)
    {
        return;
    }
    const bool bypass = Nibble(tick.param, false) == 1;
    const bool all = Nibble(tick.param, true) == 1;
    CSoundFile &song = tick.song;
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
    const CHANNELINDEX first = all ? CHANNELINDEX(0) : tick.channel;
    const CHANNELINDEX last = all ? channels : CHANNELINDEX(tick.channel + 1);
    for (CHANNELINDEX c = first; c < last; c++)
    {
        // Settings and playing state are changed together so that the two don't disagree about the
        // bypass.
        uint32_t &settings = song.m_ChannelSettings[c].flags;
        uint32_t &flags = tick.state.channels[c].flags;
        settings = bypass ? (settings | ChannelFlag::BypassPlugins) : (settings & ~ChannelFlag::BypassPlugins);
        flags = bypass ? (flags | ChannelFlag::BypassPlugins) : (flags & ~ChannelFlag::BypassPlugins);
    }
}

void OffsetPercentage(ChannelTick &tick)
{
    if (tick.triggers)
    {
        // The parameter is a fraction of 255: 128 on a length of 1000 gives 501. The product is
        // taken in 64 bits because a long sample would overflow 32.
        tick.song.ApplySampleOffset(tick.chn, static_cast<uint32_t>(uint64_t(tick.chn.length) * tick.param / 255u));
    }
}

// Indexed by EffectCommand. MIDI macros run in the row processing's macro step; DelayCut and the pattern
// delay, note delay and loop forms of the extended commands are handled before the note triggers.
constexpr std::array<Handler, kEffectCommandCount> kHandlers{
    Nothing,                // None
    Arpeggio,               // Arpeggio
    PortamentoUp,           // PortamentoUp
    PortamentoDown,         // PortamentoDown
    TonePortamento,         // TonePortamento
    Vibrato,                // Vibrato
    TonePortaVolSlide,      // TonePortaVolSlide
    VibratoVolSlide,        // VibratoVolSlide
    Tremolo,                // Tremolo
    SetPanning,             // SetPanning
    SampleOffset,           // SampleOffset
    VolumeSlide,            // VolumeSlide
    PositionJump,           // PositionJump
    SetVolume,              // SetVolume
    PatternBreak,           // PatternBreak
    Retrigger,              // Retrigger
    SetSpeed,               // SetSpeed
    SetTempo,               // SetTempo
    Tremor,                 // Tremor
    ModExtended,            // ModExtended
    S3MExtended,            // S3MExtended
    ChannelVolume,          // ChannelVolume
    ChannelVolumeSlide,     // ChannelVolumeSlide
    GlobalVolume,           // GlobalVolume
    GlobalVolumeSlide,      // GlobalVolumeSlide
    KeyOff,                 // KeyOff
    FineVibrato,            // FineVibrato
    Panbrello,              // Panbrello
    ExtraFinePortamento,    // ExtraFinePortamento
    PanningSlide,           // PanningSlide
    EnvelopePosition,       // EnvelopePosition
    Nothing,                // MidiMacro
    Nothing,                // SmoothMidiMacro
    Nothing,                // DelayCut
    Nothing,                // ParameterExtension
    NoteSlideUp,            // NoteSlideUp
    NoteSlideDown,          // NoteSlideDown
    NoteSlideUpRetrigger,   // NoteSlideUpRetrigger
    NoteSlideDownRetrigger, // NoteSlideDownRetrigger
    ReverseOffset,          // ReverseOffset
    EchoControl,            // EchoControl
    OffsetPercentage,       // OffsetPercentage
    Nothing,                // DummyCommand
};
} // namespace

namespace effects
{
void RunEffectColumn(ChannelTick &tick)
{
    const auto index = static_cast<std::size_t>(tick.command);
    // The bounds test must precede the table lookup. Entries are matched by position alone, so a
    // new command needs its handler at the same index; too few entries would leave null pointers
    // at the end of the table.
    if (tick.dropEffectCommand || index >= kHandlers.size())
    {
        return;
    }
    kHandlers[index](tick);
}
} // namespace effects
