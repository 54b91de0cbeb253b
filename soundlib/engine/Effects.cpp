/*
 * Runs one tick of pattern effects for the song's channels, then turns the jumps, breaks and loops
 * they asked for into the next play position. Every channel gets its own ChannelTick with a
 * working copy of its cell, which the steps read and rewrite, so the order in ProcessChannel
 * matters. One RowNavigation is shared by the whole pass: a channel sees what those before it
 * requested and can overwrite it. It is applied after the last channel, and only while the
 * FirstTick flag is set.
 */
#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
void ReadCell(ChannelTick &tick)
{
    PlaybackState &state = tick.state;
    const uint32_t rowTicks = state.speed + state.fineDelayTicks;
    // The tick count runs on through the repeats of a delayed row, so the remainder gives the
    // place within one repeat: at speed 6 without fine delay, tick 8 becomes 2. Zero row ticks
    // would divide by zero.
    tick.tickInRow = rowTicks != 0 ? state.tickCount % rowTicks : state.tickCount;
    const PatternCell &cell = tick.chn.rowCell;
    tick.note = cell.note;
    tick.instr = cell.instr;
    tick.volcmd = cell.volcmd;
    tick.vol = cell.vol;
    tick.command = cell.command;
    tick.param = cell.param;
    tick.porta = cell.command == EffectCommand::TonePortamento || cell.command == EffectCommand::TonePortaVolSlide ||
                 cell.volcmd == VolumeCommand::TonePortamento;
    // Provisional: DecideTrigger replaces this under ITFirstTick, measuring from the note's start
    // tick instead.
    tick.chn.firstTick = tick.RowFirstTick();
}

// An instrument number restarts the inversion at offset 0; a row without one carries the offset
// on. It runs after ControlPluginParameters, so a plugin number in the instrument column can't
// cause a restart.
void StepInvertLoopOfChannel(ChannelTick &tick)
{
    if (tick.RowFirstTick())
    {
        if (tick.instr != 0)
        {
            tick.chn.invertLoopOffset = 0;
        }
    }
    else
    {
        tick.song.StepInvertLoop(tick.chn);
    }
}

// ProTracker swaps the sample of a playing note when an instrument number comes without a note.
void ProTrackerInstrumentSwap(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    chn.lastNoteOffset = 0;
    // A triggering note takes the normal path in TriggerNote, and with a zero increment no note is
    // advancing whose sample could be swapped. lastNoteOffset is cleared in those cases too.
    if (tick.triggers || chn.increment == 0)
    {
        return;
    }
    chn.newInstrument = tick.instr;
    // Volume and finetune change at once, while the sample itself is only queued in newInstrument.
    // A number above the last sample is still queued but leaves both values alone.
    if (tick.instr <= tick.song.GetNumSamples())
    {
        const Sample &sample = tick.song.m_Samples[tick.instr];
        chn.volume = sample.m_Volume;
        chn.finetune = sample.m_Finetune;
    }
}

void ProcessChannel(CSoundFile &song, RowNavigation &navigation, CHANNELINDEX channel)
{
    ChannelTick tick(song, navigation, channel);
    ReadCell(tick);
    ControlPluginParameters(tick);
    StepInvertLoopOfChannel(tick);
    // False ends the tick for this channel, before its note, both columns and the oldInstrument
    // update.
    if (!HandleRowSpecials(tick))
    {
        return;
    }
    DecideTrigger(tick);
    // Tests tickCount rather than tickInRow, so the repeats of a delayed row don't queue the swap
    // again.
    const bool proTrackerSwap =
        (song.m_SongFlags & SongFlag::ProTrackerMode) && tick.instr != 0 && tick.state.tickCount == 0;
    if (proTrackerSwap)
    {
        ProTrackerInstrumentSwap(tick);
    }
    if (tick.triggers)
    {
        TriggerNote(tick);
    }
    // Placed after TriggerNote: a muted channel still starts its notes and loses only its columns
    // and the memory updates below.
    if (tick.Flag(EC::NoEffectsOnMutedChannels) && tick.ChannelMuted())
    {
        return;
    }
    RunVolumeColumn(tick);
    RunEffectColumn(tick);
    if (tick.Flag(EC::SharedEffectMemory) && tick.param != 0)
    {
        song.ShareEffectMemory(tick.chn, tick.param);
    }
    // Written last, so on a row's first tick the steps above still find the number from an earlier
    // row.
    if (tick.chn.rowCell.instr != 0)
    {
        tick.chn.oldInstrument = tick.chn.rowCell.instr;
    }
}
} // namespace

bool CSoundFile::RunEffectPass()
{
    RowNavigation navigation;
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(m_NumChannels, kMaxPatternChannels);
    for (CHANNELINDEX channel = 0; channel < channels; channel++)
    {
        ProcessChannel(*this, navigation, channel);
    }
    // The navigation object is local to the pass, so requests gathered on other ticks are dropped.
    if (m_SongFlags & SongFlag::FirstTick)
    {
        ApplyNavigation(*this, navigation);
    }
    return true;
}

namespace effects
{
// Lets a cell drive a plugin parameter: the volume column gives the index and the effect column
// the value, with 999 mapping to 1.0. PC sets the value at once; PCSmooth spreads the change over
// the ticks of the row.
void ControlPluginParameters(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    const PatternCell cell = chn.rowCell;
    const uint32_t index = cell.GetValueVolCol();
    const float value = float(cell.GetValueEffectCol()) / 999.0f;
    CSoundFile &song = tick.song;
    if (cell.note == Notes::PC && cell.instr >= 1 && cell.instr <= kMaxMixPlugins &&
        song.EffectPluginLoaded(cell.instr))
    {
        song.EffectPluginSetParameter(cell.instr, index, value);
    }
    // The first tick clears rowCell below, so a running slide is recognised afterwards by its
    // nonzero step and an empty effect column.
    if (cell.note == Notes::PCSmooth || (cell.command == EffectCommand::None && chn.pluginParamStep != 0.0f))
    {
        const bool startsHere = tick.RowFirstTick() && cell.note == Notes::PCSmooth;
        if (startsHere)
        {
            chn.rowPlugin = cell.instr;
        }
        if (chn.rowPlugin >= 1 && chn.rowPlugin <= kMaxMixPlugins && song.EffectPluginLoaded(chn.rowPlugin))
        {
            const PlaybackState &state = tick.state;
            const uint32_t rowTicks =
                std::max<uint32_t>(state.patternDelayRows, 1) * (state.speed + state.fineDelayTicks);
            if (startsHere)
            {
                chn.rowPluginParam = static_cast<uint16_t>(index);
                chn.pluginParamTarget = value;
                const float current = song.EffectPluginGetParameter(chn.rowPlugin, index);
                // Going from 0.2 to 0.8 in 6 ticks gives a step of 0.1.
                chn.pluginParamStep = (value - current) / float(std::max<uint32_t>(rowTicks, 1));
            }
            // The last tick sets the target itself instead of adding a step, so rounding errors
            // don't remain in the parameter.
            if (rowTicks == state.tickCount + 1)
            {
                song.EffectPluginSetParameter(chn.rowPlugin, chn.rowPluginParam, chn.pluginParamTarget);
            }
            else
            {
                song.EffectPluginChangeParameterBy(chn.rowPlugin, chn.rowPluginParam, chn.pluginParamStep);
            }
        }
    }
    // Blanks the stored cell and the working copy alike; otherwise later steps would take the
    // plugin number for an instrument and the value for an effect.
    if (cell.IsPcNote())
    {
        chn.rowCell.Clear();
        tick.note = tick.instr = tick.vol = 0;
        tick.param = 0;
        tick.volcmd = VolumeCommand::None;
        tick.command = EffectCommand::None;
        tick.porta = false;
    }
}

void DecideTrigger(ChannelTick &tick)
{
    const PlaybackState &state = tick.state;
    // Compares the absolute tick count, so by default a delayed row starts its note once and not
    // in each repeat.
    tick.triggers = state.tickCount == tick.startTick;
    if (tick.Flag(EC::NoOutOfRangeNoteDelay) && tick.startTick >= state.speed)
    {
        tick.triggers = false;
    }
    else if (tick.Flag(EC::RepeatNoteDelayOnRowDelay) && tick.startTick > 0)
    {
        // At speed 6 with start tick 3 and no fine delay, the note starts at ticks 3, 9, 15 and so
        // on while the row repeats.
        tick.triggers = tick.tickInRow == tick.startTick;
    }
    if (tick.Flag(EC::ITFirstTick))
    {
        tick.chn.firstTick = tick.tickInRow == tick.startTick;
    }
    // Without the portamento mark, a delayed note is handled as an ordinary new note.
    if (tick.Flag(EC::DelayedPortaIgnored) && tick.startTick > 0)
    {
        tick.porta = false;
    }
}

namespace
{
void JumpTo(const CSoundFile &song, PlaybackState &state, const Sequence &sequence, const RowNavigation &navigation,
            bool singlePatternLoop)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    // A break without a jump goes to the following order, and a jump without a break starts at row
    // 0.
    uint32_t jumpOrder = navigation.jumpOrder != CSoundFile::kNoRow ? navigation.jumpOrder : state.order + 1u;
    const uint32_t breakRow = navigation.breakRow != CSoundFile::kNoRow ? navigation.breakRow : 0;
    if (jumpOrder >= sequence.GetLength())
    {
        jumpOrder = sequence.GetRestartPos();
    }
    // Uses the order after wrapping, so a jump that ends up in the current order keeps the loop
    // counters as well.
    const bool keepLoops = jumpOrder == state.order || compat.Test(EC::KeepLoopCountOnBreak) ||
                           compat.Test(EC::BreakOrJumpEndsE6xLoop) || song.GetType() == MOD_TYPE_MOD;
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
    for (CHANNELINDEX c = 0; c < channels && !keepLoops; c++)
    {
        state.channels[c].patternLoopCount = 0;
    }
    state.nextRow = breakRow;
    if (!singlePatternLoop)
    {
        state.nextOrder = static_cast<uint16_t>(jumpOrder);
    }
}

void LoopTo(const CSoundFile &song, PlaybackState &state, uint32_t loopRow)
{
    state.nextOrder = state.order;
    state.nextRow = loopRow;
    const bool delayedRowPlaysAgain =
        !(song.GetType() & MOD_TYPE_S3M) &&
        !(song.GetType() == MOD_TYPE_IT && song.m_CompatFlags.Test(EC::BreakRightOfLoopEndsLoop));
    // A loop to row 16 from a row with pattern delay continues at row 17 in these formats.
    if (state.patternDelayRows != 0 && delayedRowPlaysAgain)
    {
        state.nextRow++;
    }
    const uint32_t rows = song.m_Patterns.IsValidPat(state.pattern) ? song.m_Patterns[state.pattern].GetNumRows() : 0;
    // A target past the end moves on to the top of the next order. An invalid pattern counts as
    // having 0 rows and takes this path too.
    if (state.nextRow >= rows)
    {
        state.nextOrder = static_cast<uint16_t>(state.nextOrder + 1);
        state.nextRow = 0;
    }
}
} // namespace

// Writes only to the given state and leaves the song untouched; ApplyNavigation adds the effects
// on the song from the returned outcome.
NavigationOutcome Navigate(const CSoundFile &song, PlaybackState &state, const Sequence &sequence,
                           const RowNavigation &navigation, bool singlePatternLoop)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const bool loopFound = navigation.loopRow != CSoundFile::kNoRow;
    const bool jumpSet = navigation.jumpOrder != CSoundFile::kNoRow;
    // With no loop on the row, a break or jump wins. Against a loop, a break to row 10 alone wins
    // only under BreakOrJumpEndsE6xLoop, while a request that names an order also wins under
    // either of the other two flags.
    const bool jump =
        (navigation.breakRow != CSoundFile::kNoRow || jumpSet) &&
        (!loopFound || compat.Test(EC::BreakOrJumpEndsE6xLoop) ||
         ((compat.Test(EC::BreakRightOfLoopEndsLoop) || compat.Test(EC::BreakOnLoopRowEndsLoop)) && jumpSet));
    NavigationOutcome outcome;
    if (jump)
    {
        JumpTo(song, state, sequence, navigation, singlePatternLoop);
        outcome.jumped = true;
    }
    else if (loopFound)
    {
        LoopTo(song, state, navigation.loopRow);
        outcome.loopRow = navigation.loopRow;
    }
    return outcome;
}

void ApplyNavigation(CSoundFile &song, const RowNavigation &navigation)
{
    PlaybackState &state = song.m_PlayState;
    const NavigationOutcome outcome =
        Navigate(song, state, song.m_Sequences(), navigation, (song.m_SongFlags & SongFlag::PatternLoop) != 0);
    if (outcome.jumped)
    {
        song.m_SongFlags |= SongFlag::BreakToNextRow;
    }
    if (outcome.loopRow != CSoundFile::kNoRow)
    {
        song.EffectPatternLoopRestarted(state.order, outcome.loopRow);
    }
}

const Sample *SampleForInstrumentNote(const CSoundFile &song, uint32_t instr, uint32_t note)
{
    // In a song without instruments the number is a sample number and the note plays no part.
    if (song.GetNumInstruments() == 0)
    {
        return (instr >= 1 && instr < kMaxSamples) ? &song.m_Samples[instr] : nullptr;
    }
    if (instr == 0 || instr >= kMaxInstruments || song.m_Instruments[instr] == nullptr || !IsRealNote(note))
    {
        return nullptr;
    }
    // Notes count from 1 and the map from 0, so note 1 reads entry 0. A mapped sample of 0 yields
    // null.
    const uint32_t sample = song.m_Instruments[instr]->m_SampleMap[note - 1];
    return (sample >= 1 && sample < kMaxSamples) ? &song.m_Samples[sample] : nullptr;
}

bool HasValidMidiChannel(const Instrument *instrument)
{
    return instrument != nullptr && instrument->m_MidiChannel >= 1 && instrument->m_MidiChannel <= 17;
}

// Rewinds the positions and resets the release values but leaves the envelope flags, such as
// Sustain, as they are.
void ResetEnvelopes(PlaybackChannel &chn)
{
    for (EnvelopeState *envelope : {&chn.volumeEnvelope, &chn.panningEnvelope, &chn.pitchEnvelope})
    {
        envelope->position = 0;
        envelope->valueAtRelease = -1;
    }
}
} // namespace effects
