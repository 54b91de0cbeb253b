// The length search's passes over one row: speed and row repeats first, then tempo and, when the search hands its
// state to the song, everything later playback needs from the row; last breaks, jumps and pattern loops.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/LengthSearchWalk.h"

#include <algorithm>
#include <functional>

namespace lengthsearch
{
namespace
{
// A sample flag of the engine's: a note of this sample keeps the channel's volume.
constexpr uint16_t kIgnoreDefaultVolume = 0x8000;

uint32_t Nibble(uint32_t param, bool high)
{
    return high ? (param >> 4) & 0x0F : param & 0x0F;
}

uint8_t TakeMemory(uint8_t &memory, uint32_t param)
{
    if (param != 0)
    {
        memory = static_cast<uint8_t>(param);
    }
    return memory;
}

// How often a slide acts over a whole row, as playback's ticks run it: its fine form on each of the row's first
// ticks, its regular form on the ticks the format slides on.
struct SlideTicks
{
    uint32_t first;   // the row's first ticks: one, or one per repetition where a delayed row is read anew
    uint32_t regular; // the ticks a regular slide acts on
};

// What a volume-style slide does over a whole row: the signed step count. `fine`: the parameter has fine forms
// (xF and Fx); `bothIgnored`: a parameter with both nibbles set does nothing, else it slides down.
int32_t RowSlideSteps(uint32_t param, SlideTicks ticks, bool fine, bool bothIgnored)
{
    const uint32_t high = Nibble(param, true), low = Nibble(param, false);
    if (fine && low == 0xF && high != 0)
    {
        return int32_t(high * ticks.first);
    }
    if (fine && high == 0xF && low != 0)
    {
        return -int32_t(low * ticks.first);
    }
    if (low != 0 && high != 0 && bothIgnored)
    {
        return 0;
    }
    return (low != 0 ? -int32_t(low) : int32_t(high)) * int32_t(ticks.regular);
}

// The row's extended command parameter as playback reads it: S3M and IT repeat the last one for a parameter of 0.
uint32_t ExtendedParameter(const CSoundFile &song, const PlaybackChannel &chn, const PatternCell &cell)
{
    if ((song.GetType() & EffectFormats::S3MITLike) && cell.param == 0)
    {
        return chn.extendedCommandMemory;
    }
    return cell.param;
}

bool IsExtended(const PatternCell &cell)
{
    return cell.command == EffectCommand::ModExtended || cell.command == EffectCommand::S3MExtended;
}

// One tick of the volume column's volume slides, with the column's memory rules, as the player runs it: from the
// tick the row's note starts on (FastTracker II: on every tick but the first and, with an instrument, the note's).
void VolumeColumnTick(const CSoundFile &song, PlaybackChannel &chn, const PatternCell &cell, uint32_t tick,
                      uint32_t startTick, uint32_t speed)
{
    const VolumeCommand command = cell.volcmd;
    const bool slide = command == VolumeCommand::VolSlideUp || command == VolumeCommand::VolSlideDown;
    const bool fine = command == VolumeCommand::FineVolUp || command == VolumeCommand::FineVolDown;
    if (!slide && !fine)
    {
        return;
    }
    if (song.m_CompatFlags.Test(EffectCompat::FT2VolColDelay) && startTick > 0)
    {
        if (tick == 0 || (tick == startTick && cell.instr != 0))
        {
            return;
        }
    }
    else if (tick < startTick)
    {
        return;
    }
    const bool up = command == VolumeCommand::VolSlideUp || command == VolumeCommand::FineVolUp;
    const bool shared = song.m_CompatFlags.Test(EffectCompat::VolColSharesEffectMemory);
    uint32_t vol = cell.vol;
    if (song.m_CompatFlags.Test(EffectCompat::NoVolColMemory))
    {
        if (vol == 0)
        {
            return; // without a memory, a slide by nothing is dropped
        }
    }
    else if (!shared)
    {
        vol = TakeMemory(chn.volumeColumnMemory, vol);
    }
    if (slide)
    {
        if (shared)
        {
            vol = TakeMemory(chn.volumeColumnMemory, vol);
            if (vol == 0)
            {
                return;
            }
        }
        effects::SlideVolumeAtSpeed(song, chn, up ? vol * 16 : vol, speed);
    }
    else if (!shared || tick == startTick)
    {
        // Where the column shares the effects' memory, a fine step acts on the note's tick only.
        up ? song.FineVolumeStepUp(chn, vol, shared) : song.FineVolumeStepDown(chn, vol, shared);
    }
}

// One tick of the effect column's volume commands, as the player runs them.
void EffectColumnVolumeTick(const CSoundFile &song, PlaybackChannel &chn, const PatternCell &cell, uint32_t param,
                            uint32_t speed, bool rowFirstTick, uint8_t &lastVolume)
{
    switch (cell.command)
    {
    case EffectCommand::SetVolume:
        if (rowFirstTick)
        {
            chn.volume = std::min<int32_t>(param, 64) * 4;
            lastVolume = static_cast<uint8_t>(std::min<uint32_t>(param, 64));
        }
        break;
    case EffectCommand::VolumeSlide:
    case EffectCommand::TonePortaVolSlide:
    case EffectCommand::VibratoVolSlide:
        if (!(song.GetType() == MOD_TYPE_MOD && param == 0)) // ProTracker's slides have no memory
        {
            effects::SlideVolumeAtSpeed(song, chn, param, speed);
        }
        break;
    case EffectCommand::ModExtended:
        if (const uint32_t y = Nibble(param, false); y != 0 || (song.GetType() & EffectFormats::XMLike))
        {
            // Fine volume slides, on the row's first tick (FastTracker II's with their memory).
            if (Nibble(param, true) == 0xA)
            {
                song.FineVolumeStepUp(chn, y, false);
            }
            else if (Nibble(param, true) == 0xB)
            {
                song.FineVolumeStepDown(chn, y, false);
            }
        }
        break;
    default:
        break;
    }
}

bool SetsVolume(const PatternCell &cell)
{
    switch (cell.command)
    {
    case EffectCommand::SetVolume:
    case EffectCommand::VolumeSlide:
    case EffectCommand::TonePortaVolSlide:
    case EffectCommand::VibratoVolSlide:
        return true;
    case EffectCommand::ModExtended:
        return Nibble(cell.param, true) == 0xA || Nibble(cell.param, true) == 0xB;
    default:
        return false;
    }
}

bool HasPanningSlide(const PatternCell &cell)
{
    return cell.volcmd == VolumeCommand::PanSlideLeft || cell.volcmd == VolumeCommand::PanSlideRight ||
           cell.command == EffectCommand::PanningSlide;
}
} // namespace

bool Walk::ChannelSkipped(CHANNELINDEX c) const
{
    return song.m_CompatFlags.Test(NoEffectsOnMutedChannels) &&
           (song.m_ChannelSettings[c].flags & ChannelSettings::FlagMute);
}

void Walk::ReadRowCells(const Pattern &pattern, RowInfo &row)
{
    const CHANNELINDEX channels =
        std::min<CHANNELINDEX>({song.GetNumChannels(), kMaxPatternChannels, pattern.GetNumChannels()});
    const MODTYPE type = song.GetType();
    // As playback: with tempo changes on the second tick, a speed-1 row's tempo takes effect as the next row is
    // read.
    if (song.m_CompatFlags.Test(EffectCompat::TempoChangeOnSecondTick) && !song.m_CompatFlags.Test(VBlankTiming) &&
        state.speed == 1)
    {
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            if (state.channels[c].rowCell.command == EffectCommand::SetTempo)
            {
                state.tempo = state.channels[c].rowCell.param * 10000u;
            }
        }
    }
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        PlaybackChannel &chn = state.channels[c];
        const PatternCell &cell = pattern.GetCell(state.row, c);
        if (cell.IsPcNote())
        {
            if (!ChannelSkipped(c))
            {
                chn.rowCell.Clear();
                if (adjust != ScanLengthAdjust::None && cell.instr >= 1 && cell.instr <= kMaxMixPlugins)
                {
                    scan.pluginParameters[{cell.instr, cell.GetValueVolCol()}] = cell.GetValueEffectCol();
                }
            }
            continue;
        }
        // The row delay counts on a muted channel too: playback reads it before it looks at the mute.
        uint32_t param = cell.param;
        if (IsExtended(cell))
        {
            param = ExtendedParameter(song, chn, cell);
            chn.extendedCommandMemory = static_cast<uint8_t>(param);
            const uint32_t rows = Nibble(param, false);
            const bool firstDelayOnly = (type & EffectFormats::S3MITLike) != 0 && row.repeats != 0;
            if (Nibble(param, true) == 0xE && !firstDelayOnly && !(rows == 0 && type == MOD_TYPE_S3M))
            {
                row.repeats = rows + 1;
            }
        }
        if (ChannelSkipped(c))
        {
            continue;
        }
        chn.rowCell = cell;
        switch (cell.command)
        {
        case EffectCommand::SetSpeed:
            song.ApplySpeed(state, param);
            break;
        case EffectCommand::SetTempo:
            if (song.m_CompatFlags.Test(VBlankTiming) && param != 0)
            {
                song.ApplySpeed(state, param);
            }
            break;
        case EffectCommand::S3MExtended:
            if (Nibble(param, true) == 0x6)
            {
                row.extraTicks += Nibble(param, false);
            }
            break;
        case EffectCommand::ExtraFinePortamento:
            // XMs of our older versions run X6x as S6x.
            if (Nibble(param, true) == 0x6 && !song.m_CompatFlags.Test(EffectCompat::NoExtendedXCommands))
            {
                row.extraTicks += Nibble(param, false);
            }
            break;
        default:
            break;
        }
    }
    state.patternDelayRows = row.repeats;
    state.fineDelayTicks = row.extraTicks;
}

void Walk::RunRowEffects(const Pattern &pattern, RowInfo &row)
{
    const CHANNELINDEX channels =
        std::min<CHANNELINDEX>({song.GetNumChannels(), kMaxPatternChannels, pattern.GetNumChannels()});
    row.tempoCount = 0;
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        if (ChannelSkipped(c))
        {
            continue;
        }
        PlaybackChannel &chn = state.channels[c];
        const PatternCell &cell = chn.rowCell;
        bool extended = false;
        switch (cell.command)
        {
        case EffectCommand::SetTempo:
            if (!song.m_CompatFlags.Test(VBlankTiming))
            {
                uint32_t tempo = song.WidenedParameter(state.pattern, state.row, c, extended);
                if (song.GetType() & EffectFormats::S3MITLike)
                {
                    if (tempo == 0)
                    {
                        tempo = chn.tempoMemory;
                    }
                    else
                    {
                        chn.tempoMemory = static_cast<uint8_t>(tempo);
                    }
                }
                // Applied tick by tick as the row's time is counted: playback changes the tempo on the tick
                // the command acts on, and a slide does nothing on a row of one tick.
                const uint64_t limit = uint64_t(song.GetModSpecifications().tempoMaxBPM) * 10000u;
                row.tempos[row.tempoCount++] = static_cast<uint32_t>(
                    std::min<uint64_t>(song.TempoOfCommand(tempo, state.pattern, state.row, c), limit));
            }
            break;
        default:
            break;
        }
        if (adjust != ScanLengthAdjust::None)
        {
            RunRemembered(c, cell, row);
        }
    }
    if (adjust != ScanLengthAdjust::None)
    {
        RunGlobalVolumeTicks(channels, row);
    }
}

// Everything a later start of playback needs from the row: notes and instruments, effect memories, volumes,
// panning and the oscillators' positions.
void Walk::RunRemembered(CHANNELINDEX c, const PatternCell &cell, const RowInfo &row)
{
    PlaybackChannel &chn = state.channels[c];
    const MODTYPE type = song.GetType();
    const uint32_t ticks = std::max<uint32_t>(row.repeats, 1) * (state.speed + row.extraTicks);
    const uint32_t firstTicks = std::min(ticks, RepetitionsReadAnew() ? std::max<uint32_t>(row.repeats, 1) : 1u);
    // The ticks after the first of each reading of the row: where slides and oscillators act.
    const uint32_t slideTicks = ticks - firstTicks;
    const SlideTicks slides{firstTicks, slideTicks};
    // S3M and Impulse Tracker repeat the last extended command for a parameter of 0.
    const uint32_t param = IsExtended(cell) ? ExtendedParameter(song, chn, cell) : cell.param;

    const Instrument *noteInstrument = nullptr;
    const Sample *noteSample = nullptr;
    if (cell.instr != 0)
    {
        chn.newInstrument = cell.instr;
        const uint32_t note = cell.IsNote() ? cell.note : chn.lastNote;
        noteInstrument =
            song.GetNumInstruments() != 0 && cell.instr < kMaxInstruments ? song.m_Instruments[cell.instr] : nullptr;
        noteSample = effects::SampleForInstrumentNote(song, cell.instr, note);
    }
    // A delayed note beside a panning slide brings its panning on its own tick, over what the slides did before.
    const uint32_t startTick = NoteStartTick(chn, cell);
    const bool notePanningLater =
        HasPanningSlide(cell) && startTick != kNoTick && startTick > 0 && NoteStartsOnRow(startTick, ticks);
    const std::function<void()> notePanning = [&]
    {
        if (noteSample != nullptr)
        {
            song.UseInstrumentPanning(chn, noteInstrument, noteSample);
        }
    };
    if (!notePanningLater)
    {
        notePanning();
    }
    if (cell.IsNote())
    {
        chn.lastNote = cell.note;
    }

    if (cell.volcmd == VolumeCommand::Panning)
    {
        song.SetChannelPanning(chn, cell.vol, 6);
    }
    budget.Spend(RunVolumeTicks(c, cell, param, ticks, row));

    // The panning the effect column sets on the row's first tick; the panning slides run it again on each reading.
    std::function<void()> setPanning;
    switch (cell.command)
    {
    case EffectCommand::PortamentoUp:
    case EffectCommand::PortamentoDown:
        if (param != 0)
        {
            const bool up = cell.command == EffectCommand::PortamentoUp;
            (up ? chn.portaUpMemory : chn.portaDownMemory) = static_cast<uint8_t>(param);
            if (!song.m_CompatFlags.Test(SeparatePortaMemory))
            {
                (up ? chn.portaDownMemory : chn.portaUpMemory) = static_cast<uint8_t>(param);
            }
        }
        break;
    case EffectCommand::TonePortamento:
        if (param != 0)
        {
            chn.portamentoSpeed = static_cast<int32_t>(param) * (type == MOD_TYPE_669 ? 40 : 4);
        }
        break;
    case EffectCommand::VibratoVolSlide:
        chn.flags |= ChannelFlag::Vibrato;
        break;
    case EffectCommand::Vibrato:
        song.SetVibratoParameters(chn, param);
        break;
    case EffectCommand::FineVibrato:
        song.SetFineVibratoParameters(chn, param);
        break;
    case EffectCommand::Tremolo:
        song.SetTremoloParameters(chn, param);
        break;
    case EffectCommand::Panbrello:
        song.SetPanbrelloParameters(chn, param);
        break;
    case EffectCommand::SampleOffset:
        if (param != 0)
        {
            chn.offsetMemory = param * 256u;
        }
        break;
    case EffectCommand::ChannelVolume:
        if (param <= 64)
        {
            chn.channelVolume = static_cast<int32_t>(param);
        }
        break;
    case EffectCommand::ChannelVolumeSlide:
    {
        const uint32_t value = TakeMemory(chn.channelVolumeSlideMemory, param);
        const bool bothIgnored = (type & EffectFormats::StrictChannelVolumeSlide) != 0;
        chn.channelVolume = std::clamp(chn.channelVolume + RowSlideSteps(value, slides, true, bothIgnored), 0, 64);
        break;
    }
    case EffectCommand::SetPanning:
        setPanning = [&] { song.SetChannelPanning(chn, param, 8); };
        break;
    case EffectCommand::S3MExtended:
        switch (Nibble(param, true))
        {
        case 0x8:
            setPanning = [&] { song.SetChannelPanning(chn, Nibble(param, false), 4); };
            break;
        case 0x9:
            if (Nibble(param, false) == 1)
            {
                setPanning = [&]
                {
                    chn.flags |= ChannelFlag::Surround;
                    chn.pan = 128;
                };
            }
            else if (Nibble(param, false) == 0)
            {
                chn.flags &= ~ChannelFlag::Surround;
            }
            break;
        case 0xA:
            chn.highOffsetMemory = static_cast<uint8_t>(Nibble(param, false));
            break;
        case 0xF:
            chn.activeMacro = static_cast<uint8_t>(Nibble(param, false));
            break;
        default:
            break;
        }
        break;
    case EffectCommand::ModExtended:
        if (Nibble(param, true) == 0x8)
        {
            setPanning = [&] { song.SetChannelPanning(chn, Nibble(param, false), 4); };
        }
        else if (Nibble(param, true) == 0x0 && type == MOD_TYPE_MOD)
        {
            chn.flags = (param & 1) ? (chn.flags & ~ChannelFlag::AmigaFilter) : (chn.flags | ChannelFlag::AmigaFilter);
        }
        break;
    default:
        break;
    }
    if (setPanning)
    {
        setPanning();
    }
    budget.Spend(RunPanningTicks(c, cell, ticks, row, setPanning, notePanningLater ? notePanning : nullptr));
    if (song.m_CompatFlags.Test(EffectCompat::SharedEffectMemory) && param != 0)
    {
        song.ShareEffectMemory(chn, param);
    }
    // The oscillators run on every tick but the first of each repetition.
    if (chn.flags & ChannelFlag::Vibrato)
    {
        chn.vibratoPhase = static_cast<uint8_t>(chn.vibratoPhase + chn.vibratoSpeed * slideTicks);
    }
    if (chn.flags & ChannelFlag::Tremolo)
    {
        chn.tremoloPhase = static_cast<uint8_t>(chn.tremoloPhase + chn.tremoloSpeed * slideTicks);
    }
    if (cell.command == EffectCommand::Panbrello)
    {
        chn.panbrelloPhase = static_cast<uint8_t>(chn.panbrelloPhase + chn.panbrelloSpeed * slideTicks);
    }
}

// The tick the row's note starts on, as the player reads the row's note delay; kNoTick when the player skips the
// channel's pass on the row (Scream Tracker's SD0, a delay past the row where it only queues the instrument).
uint32_t Walk::NoteStartTick(const PlaybackChannel &chn, const PatternCell &cell) const
{
    if (cell.command == EffectCommand::DelayCut)
    {
        return Nibble(cell.param, true);
    }
    if (!IsExtended(cell) || (song.GetType() == MOD_TYPE_MTM && cell.command == EffectCommand::ModExtended))
    {
        return 0; // MultiTracker plays EDx as a retrigger
    }
    const uint32_t param = ExtendedParameter(song, chn, cell);
    if (Nibble(param, true) != 0xD)
    {
        return 0;
    }
    uint32_t delay = Nibble(param, false);
    if (delay == 0)
    {
        if (song.GetType() & EffectFormats::ITLike)
        {
            delay = 1;
        }
        else if (song.GetType() == MOD_TYPE_S3M)
        {
            return kNoTick;
        }
    }
    if (song.m_CompatFlags.Test(EffectCompat::LateDelayQueuesInstrument) && delay >= state.speed + state.fineDelayTicks)
    {
        return kNoTick;
    }
    return delay;
}

// Whether the row's note, starting on `startTick`, starts within the row's `ticks` as the player triggers it.
bool Walk::NoteStartsOnRow(uint32_t startTick, uint32_t ticks) const
{
    return startTick < ticks &&
           !(song.m_CompatFlags.Test(EffectCompat::NoOutOfRangeNoteDelay) && startTick >= state.speed);
}

// The row's panning, tick by tick as the player runs it: on the note's tick the panning its sample or instrument
// brings (`notePanning`, when the caller leaves it to the note's tick); then the volume column's slide, from the
// tick the note starts on (FastTracker II's on every tick but the first and, with an instrument, the note's); on
// each first tick a panning the effect column sets, which a row read anew sets again; last the effect column's
// slide. Memories are taken as the player takes them: once per row, since every tick takes the same. Returns the
// ticks run.
uint32_t Walk::RunPanningTicks(CHANNELINDEX c, const PatternCell &cell, uint32_t ticks, const RowInfo &row,
                               const std::function<void()> &setPanning, const std::function<void()> &notePanning)
{
    PlaybackChannel &chn = state.channels[c];
    const VolumeCommand command = cell.volcmd;
    bool column = command == VolumeCommand::PanSlideLeft || command == VolumeCommand::PanSlideRight;
    const bool effect = cell.command == EffectCommand::PanningSlide;
    const uint32_t startTick = NoteStartTick(chn, cell);
    if ((!column && !effect) || ticks == 0 || startTick == kNoTick)
    {
        return 0;
    }
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const bool noMemory = compat.Test(EffectCompat::NoVolColMemory);
    uint32_t vol = cell.vol;
    // Without a memory, a slide by nothing is dropped, but FastTracker II's left slide by nothing pans hard left
    // on the ticks after the first.
    bool zeroesPan = false;
    if (column && noMemory && vol == 0)
    {
        column = false;
        zeroesPan = command == VolumeCommand::PanSlideLeft;
    }
    else if (column && !noMemory && !compat.Test(EffectCompat::VolColSharesEffectMemory))
    {
        vol = TakeMemory(chn.volumeColumnMemory, vol);
    }
    const uint32_t columnParam = command == VolumeCommand::PanSlideLeft ? vol : vol * 16;
    const bool ft2Delay = compat.Test(EffectCompat::FT2VolColDelay) && startTick > 0;
    const auto columnRuns = [&](uint32_t t)
    { return ft2Delay ? t != 0 && (t != startTick || cell.instr == 0) : t >= startTick; };
    const bool noteStarts = notePanning && NoteStartsOnRow(startTick, ticks);
    const bool repeatedDelay = compat.Test(EffectCompat::RepeatNoteDelayOnRowDelay) && startTick > 0;
    const uint32_t perReading = std::max<uint32_t>(state.speed + row.extraTicks, 1);
    uint32_t steps = 0;
    for (uint32_t t = 0; t < ticks;)
    {
        const uint32_t tickInRow = t % perReading;
        const bool first = RowFirstTick(t, row);
        const int32_t before = chn.pan;
        if (noteStarts && (repeatedDelay ? tickInRow == startTick : t == startTick))
        {
            notePanning();
        }
        if (columnRuns(t))
        {
            if (column)
            {
                song.SlidePanningOnTick(chn, columnParam, !noMemory, first);
            }
            else if (zeroesPan && !first)
            {
                chn.pan = 0;
            }
        }
        if (first && setPanning)
        {
            setPanning();
        }
        if (effect)
        {
            song.SlidePanningOnTick(chn, cell.param, true, first);
        }
        steps++;
        // Past the note's tick, every tick up to the next first tick does the same to the pan alone: one that
        // leaves it as it was stands for all of them, so a row of thousands of ticks costs no more than the steps
        // that cross the whole range.
        const bool plain = !first && t > startTick && tickInRow > startTick;
        t = (plain && chn.pan == before) ? NextFirstTick(t, row, ticks) : t + 1;
    }
    return steps;
}

// The channel's volume over the row, tick by tick as the player runs it: the volume the row's note starts with on
// the note's tick, and on every tick the volume column's command, then the effect column's, each clamping as it
// goes. Returns the ticks run.
uint32_t Walk::RunVolumeTicks(CHANNELINDEX c, const PatternCell &cell, uint32_t param, uint32_t ticks,
                              const RowInfo &row)
{
    PlaybackChannel &chn = state.channels[c];
    uint8_t &lastVolume = scan.channels[c].lastVolume;
    const uint32_t startTick = NoteStartTick(chn, cell);
    if (startTick == kNoTick)
    {
        return 0;
    }
    const auto startNote = [&]
    {
        // A note or an instrument number alone starts at the sample's default volume.
        const bool special = cell.note != Notes::None && !cell.IsNote();
        if (cell.instr != 0 && !special)
        {
            const uint32_t note = cell.IsNote() ? cell.note : chn.lastNote;
            const Sample *sample = effects::SampleForInstrumentNote(song, cell.instr, note);
            const bool silentFormat = (song.GetType() & (MOD_TYPE_MOD | MOD_TYPE_S3M)) != 0;
            if (sample != nullptr && !(sample->m_Flags & kIgnoreDefaultVolume) && (!silentFormat || sample->HasData()))
            {
                chn.volume = sample->m_Volume;
                lastVolume = 0xFF;
            }
        }
        if (cell.volcmd == VolumeCommand::Volume)
        {
            chn.volume = std::min<int32_t>(cell.vol, 64) * 4;
            lastVolume = cell.vol;
        }
    };
    const VolumeCommand column = cell.volcmd;
    const bool columnSlides = column == VolumeCommand::VolSlideUp || column == VolumeCommand::VolSlideDown ||
                              column == VolumeCommand::FineVolUp || column == VolumeCommand::FineVolDown;
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const bool noteStarts = NoteStartsOnRow(startTick, ticks);
    if (!noteStarts && cell.volcmd == VolumeCommand::Volume)
    {
        // The note waits for a later row; the column's volume is the one it was given.
        chn.volume = std::min<int32_t>(cell.vol, 64) * 4;
        lastVolume = cell.vol;
    }
    if (!columnSlides && !SetsVolume(cell))
    {
        if (noteStarts)
        {
            startNote();
        }
        return 0;
    }
    const uint32_t perReading = std::max<uint32_t>(state.speed + row.extraTicks, 1);
    const bool repeatedDelay = compat.Test(EffectCompat::RepeatNoteDelayOnRowDelay) && startTick > 0;
    const bool itFirstTick = compat.Test(EffectCompat::ITFirstTick);
    const bool wasFirstTick = chn.firstTick;
    uint32_t steps = 0;
    for (uint32_t t = 0; t < ticks;)
    {
        const uint32_t tickInRow = t % perReading;
        const bool rowFirstTick = RowFirstTick(t, row);
        // Impulse Tracker's channel starts its row on the note's tick.
        chn.firstTick = itFirstTick ? tickInRow == startTick : rowFirstTick;
        const int32_t before = chn.volume;
        if (noteStarts && (repeatedDelay ? tickInRow == startTick : t == startTick))
        {
            startNote();
        }
        VolumeColumnTick(song, chn, cell, t, startTick, state.speed);
        EffectColumnVolumeTick(song, chn, cell, param, state.speed, rowFirstTick, lastVolume);
        steps++;
        // Past the note's tick, every tick up to the next first tick does the same to the volume alone: one that
        // leaves it as it was stands for all of them.
        const bool plain = !rowFirstTick && !chn.firstTick && t > startTick && tickInRow > startTick;
        t = (plain && chn.volume == before) ? NextFirstTick(t, row, ticks) : t + 1;
    }
    chn.firstTick = wasFirstTick;
    if (lastVolume != 0xFF && chn.volume != std::min<int32_t>(lastVolume, 64) * 4)
    {
        // The volume a command set is no longer the channel's: what the slides left stands.
        lastVolume = 0xFF;
    }
    return steps;
}

// The row's global volume commands, tick by tick across the channels as the player runs them: each channel's
// command acts on what the channels before it left on that tick.
void Walk::RunGlobalVolumeTicks(CHANNELINDEX channels, const RowInfo &row)
{
    std::array<CHANNELINDEX, kMaxPatternChannels> users{};
    CHANNELINDEX count = 0;
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        const EffectCommand command = state.channels[c].rowCell.command;
        if (!ChannelSkipped(c) &&
            (command == EffectCommand::GlobalVolume || command == EffectCommand::GlobalVolumeSlide))
        {
            users[count++] = c;
        }
    }
    if (count == 0)
    {
        return;
    }
    const MODTYPE type = song.GetType();
    const bool ownMemory = song.m_CompatFlags.Test(EffectCompat::PerChannelGlobalVolSlideMemory);
    const uint32_t ticks = std::max<uint32_t>(row.repeats, 1) * (state.speed + row.extraTicks);
    uint64_t steps = 0;
    for (uint32_t t = 0; t < ticks;)
    {
        const bool firstTick = RowFirstTick(t, row);
        const int32_t before = state.globalVolume;
        for (CHANNELINDEX i = 0; i < count; i++)
        {
            PlaybackChannel &chn = state.channels[users[i]];
            const uint32_t param = chn.rowCell.param;
            if (chn.rowCell.command == EffectCommand::GlobalVolumeSlide)
            {
                uint8_t &memory = ownMemory ? chn.globalVolumeSlideMemory : state.channels[0].globalVolumeSlideMemory;
                effects::SlideGlobalVolumeOnTick(song, state.globalVolume, param, memory, firstTick);
                continue;
            }
            if (!firstTick)
            {
                continue;
            }
            const uint32_t value = (type & EffectFormats::GlobalVolume7Bit) ? param : param * 2;
            if (value <= 128)
            {
                state.globalVolume = static_cast<int32_t>(value * 2);
            }
            else if (!(type & EffectFormats::S3MITLike))
            {
                state.globalVolume = 256;
            }
        }
        steps += count;
        t = (!firstTick && state.globalVolume == before) ? NextFirstTick(t, row, ticks) : t + 1;
    }
    budget.Spend(steps);
}

// Whether playback reads a row repeated by a row delay anew on each repetition, with a first tick of its own: not
// FastTracker II, nor MOD players outside ProTracker mode.
bool Walk::RepetitionsReadAnew() const
{
    const MODTYPE type = song.GetType();
    return !((type & (MOD_TYPE_XM | MOD_TYPE_MT2)) || (type == MOD_TYPE_MOD && !proTrackerMode));
}

// Playback's first-tick flag on tick `tick` of a row: the row's first tick and, where the format repeats a delayed
// row note by note, the first tick of each repetition.
bool Walk::RowFirstTick(uint32_t tick, const RowInfo &row) const
{
    if (tick == 0)
    {
        return true;
    }
    const uint32_t repetition = std::max<uint32_t>(state.speed + row.extraTicks, 1);
    return RepetitionsReadAnew() && tick % repetition == 0;
}

// The first tick after `tick` on which the row's commands are read again (`ticks` when there is none).
uint32_t Walk::NextFirstTick(uint32_t tick, const RowInfo &row, uint32_t ticks) const
{
    if (!RepetitionsReadAnew())
    {
        return ticks;
    }
    const uint32_t repetition = std::max<uint32_t>(state.speed + row.extraTicks, 1);
    return std::min<uint32_t>((tick / repetition + 1) * repetition, ticks);
}

void Walk::AdvanceTime(const RowInfo &row)
{
    const uint32_t ticks = row.ticks;
    const Pattern &pattern = song.m_Patterns[state.pattern];
    state.rowsPerBeat = pattern.HasOwnSignature() ? pattern.GetRowsPerBeat() : song.m_DefaultRowsPerBeat;
    uint64_t frames = 0;
    if (row.tempoCount != 0)
    {
        // Each tick runs the row's tempo commands, then lasts as long as the tempo they leave. The commands act
        // on the tempo alone: once a tick after the first leaves it as it was (a set, or a slide at its clamp),
        // so does every tick up to the next first tick, which are then counted without running them. A row of
        // many ticks and many tempo commands would otherwise cost their product.
        const bool modern = song.m_TempoMode == TempoMode::Modern;
        uint32_t tickFrames = 0, framesAtTempo = 0;
        bool steady = false;
        for (uint32_t t = 0; t < ticks;)
        {
            const bool firstTick = RowFirstTick(t, row);
            if (steady && !firstTick && !modern)
            {
                const uint32_t next = NextFirstTick(t, row, ticks);
                frames += uint64_t(tickFrames) * (next - t);
                budget.Spend(1);
                t = next;
                continue;
            }
            if (!steady || firstTick)
            {
                const uint32_t before = state.tempo;
                for (uint32_t i = 0; i < row.tempoCount; i++)
                {
                    effects::ApplyTempoOnTick(song, state, row.tempos[i], firstTick);
                }
                budget.Spend(row.tempoCount);
                steady = !firstTick && state.tempo == before;
            }
            if (modern || t == 0 || state.tempo != framesAtTempo)
            {
                tickFrames = song.ComputeTickSamples(state);
                framesAtTempo = state.tempo;
            }
            frames += tickFrames;
            budget.Spend(1);
            t++;
        }
        framesPerTick = ticks != 0 ? static_cast<uint32_t>(frames / ticks) : song.ComputeTickSamples(state);
    }
    else if (song.m_TempoMode == TempoMode::Modern)
    {
        // Swing and rounding make every tick different.
        for (uint32_t t = 0; t < ticks; t++)
        {
            frames += song.ComputeTickSamples(state);
        }
        budget.Spend(ticks);
        framesPerTick = ticks != 0 ? static_cast<uint32_t>(frames / ticks) : song.ComputeTickSamples(state);
    }
    else
    {
        framesPerTick = song.ComputeTickSamples(state);
        frames = uint64_t(framesPerTick) * ticks;
    }
    scan.elapsedTime += double(frames) / SegmentMixRate(song);
    state.renderedFrameCount += static_cast<uint32_t>(frames);
}

// Breaks, jumps and pattern loops through playback's own code, channel by channel in playback's order: a loop
// plays its rows again, with the loop state playback keeps per channel (a start row kept from an earlier
// pattern included), and unmarks them as played just as playback does, so the walk ends where playback ends.
void Walk::NavigateRow(const Pattern &pattern, const RowInfo &row)
{
    const CHANNELINDEX channels =
        std::min<CHANNELINDEX>({song.GetNumChannels(), kMaxPatternChannels, pattern.GetNumChannels()});
    // Playback reads the row's commands on each first tick: S3M, IT and ProTracker see a row repeated by a row
    // delay anew on every repetition.
    const MODTYPE type = song.GetType();
    const uint32_t passes =
        RowFirstTick(std::max<uint32_t>(state.speed + row.extraTicks, 1), row) ? std::max<uint32_t>(row.repeats, 1) : 1;
    for (uint32_t pass = 0; pass < passes; pass++)
    {
        effects::RowNavigation navigation;
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            PlaybackChannel &chn = state.channels[c];
            const PatternCell &cell = chn.rowCell;
            if (IsExtended(cell))
            {
                const uint32_t param = ExtendedParameter(song, chn, cell);
                const uint32_t loopCommand = cell.command == EffectCommand::ModExtended ? 0x6 : 0xB;
                if (Nibble(param, true) == loopCommand)
                {
                    effects::RunPatternLoopCommand(song, state, navigation, c, param);
                }
                continue;
            }
            if (ChannelSkipped(c))
            {
                continue;
            }
            bool extended = false;
            if (cell.command == EffectCommand::PositionJump)
            {
                state.nextPatternStartRow = 0;
                navigation.jumpOrder = song.WidenedParameter(state.pattern, state.row, c, extended);
                if ((type & (MOD_TYPE_MOD | MOD_TYPE_XM)) && navigation.breakRow != CSoundFile::kNoRow)
                {
                    navigation.breakRow = 0;
                }
            }
            else if (cell.command == EffectCommand::PatternBreak)
            {
                if (const uint32_t target = song.PatternBreakRow(state, c, cell.param); target != CSoundFile::kNoRow)
                {
                    navigation.breakRow = target;
                }
            }
        }
        const effects::NavigationOutcome outcome = effects::Navigate(song, state, sequence, navigation, false);
        if (outcome.jumped)
        {
            breakToRow = true;
        }
        if (outcome.loopRow != CSoundFile::kNoRow)
        {
            visited.ResetPatternLoop(state.order, outcome.loopRow);
        }
    }
}

} // namespace lengthsearch
