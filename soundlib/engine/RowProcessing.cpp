#include "soundlib/Sndfile.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/opl/OPL.h"

#include <algorithm>
#include <memory>
#include <utility>

// Position advance: tick counter, row and order, pattern delays, locks, the end of the order list and the
// detection of a song that has come back to a row it played before.

namespace
{
enum class RowStep
{
    Played,  // a new row was read
    Skipped, // the row is not played (ProTracker's pattern delay on a break row)
    Ended,   // the song has no more pattern data
};

bool IsValidPattern(const CSoundFile &song, PATTERNINDEX pattern)
{
    return song.m_Patterns.IsValidPat(pattern);
}

void ResetPatternChannelForLoop(PlaybackChannel &chn, const ChannelSettings &settings)
{
    chn.channelVolume = settings.volume;
    chn.volume = settings.volume;
    chn.pan = settings.panning;
    chn.volumeSwing = chn.panSwing = chn.cutoffSwing = chn.resonanceSwing = 0;
    chn.volumeColumnMemory = 0;
    chn.offsetMemory = 0;
    chn.highOffsetMemory = 0;
    chn.portamentoTarget = 0;
    if (chn.length == 0)
    {
        chn.flags = settings.flags;
        chn.loopStart = chn.loopEnd = 0;
        chn.instrument = nullptr;
        chn.sample = nullptr;
    }
}

// The song starts over from its beginning: plug-in notes stop, tempo and volume return to the defaults and every
// voice fades out at once.
void ResetSongForLoop(CSoundFile &song)
{
    for (auto &slot : song.m_MixPlugins)
    {
        if (slot.instance != nullptr && slot.instance->IsResumed())
        {
            slot.instance->AllNotesOffHard();
        }
    }
    PlaybackState &state = song.m_PlayState;
    state.speed = song.m_DefaultSpeed;
    state.tempo = song.m_DefaultTempo;
    state.globalVolume = static_cast<int32_t>(song.m_DefaultGlobalVolume);
    for (CHANNELINDEX c = 0; c < kMaxPlaybackChannels; c++)
    {
        PlaybackChannel &chn = state.channels[c];
        if ((chn.flags & ChannelFlag::OPL) && song.m_OPL)
        {
            song.m_OPL->SilenceVoice(c, false);
        }
        chn.flags |= ChannelFlag::KeyOff | ChannelFlag::NoteFade;
        chn.fadeOutLevel = 0;
        if (c < song.GetNumChannels())
        {
            ResetPatternChannelForLoop(chn, song.m_ChannelSettings[c]);
        }
    }
}

// The order list ran out at `order`. False when there is nothing to restart with.
bool RestartOrderList(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const Sequence &sequence = song.m_Sequences();
    ORDERINDEX order = sequence.RestartOrderFrom(state.order);
    if (!song.m_ResetChannelsOnLoop)
    {
        song.m_SongFlags |= SongFlag::BreakToNextRow;
    }
    if (order == 0 && !(song.m_SongFlags & SongFlag::BreakToNextRow))
    {
        ResetSongForLoop(song);
    }
    song.m_SongFlags &= ~SongFlag::BreakToNextRow;
    while (order < sequence.size() && sequence[order] == kOrderSkip)
    {
        order++;
    }
    state.order = order;
    if (order >= sequence.size() || !IsValidPattern(song, sequence[order]))
    {
        song.m_VisitedRows.Reset(true);
        return false;
    }
    return true;
}

// Finds the pattern at the current order, passing over skip items and missing patterns.
bool FindPattern(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const Sequence &sequence = song.m_Sequences();
    for (;;)
    {
        state.pattern = state.order < sequence.size() ? sequence[state.order] : kOrderStop;
        if (song.m_Patterns.IsValidIndex(state.pattern) && !IsValidPattern(song, state.pattern))
        {
            state.pattern = kOrderSkip;
        }
        if (IsValidPattern(song, state.pattern))
        {
            break;
        }
        if (state.pattern != kOrderStop && state.order < sequence.size())
        {
            state.order++;
        }
        else if (song.m_OrderEndLimit != 0 || !RestartOrderList(song))
        {
            // A stretch of orders played once (an export of some orders) is over when the list runs out: what the
            // list's restart would play lies outside it, and may never end.
            return false;
        }
    }
    state.nextOrder = state.order;
    return song.m_OrderEndLimit == 0 || state.order < song.m_OrderEndLimit;
}

// Locks keep playback inside a range of rows or orders (the editor's loop of a selection).
void ApplyLocks(CSoundFile &song)
{
    if (song.m_RenderingOffline)
    {
        return;
    }
    PlaybackState &state = song.m_PlayState;
    if (song.m_LockRowStart != uint32_t(-1) && (state.row < song.m_LockRowStart || state.row > song.m_LockRowEnd))
    {
        state.row = song.m_LockRowStart;
    }
    if (song.m_LockOrderStart != 0xFFFF && (state.order < song.m_LockOrderStart || state.order > song.m_LockOrderEnd))
    {
        state.order = song.m_LockOrderStart;
    }
}

// Channels marked for it change their mute state when a new pattern starts.
void ToggleMutesOnTransition(CSoundFile &song)
{
    for (CHANNELINDEX c = 0; c < kMaxPatternChannels; c++)
    {
        if (!song.m_MuteOnTransition[c])
        {
            continue;
        }
        song.m_MuteOnTransition[c] = false;
        if (song.m_Document == nullptr)
        {
            continue;
        }
        ChannelSettings &settings = song.m_ChannelSettings[c];
        settings.flags ^= ChannelSettings::FlagMute;
        const bool mute = (settings.flags & ChannelSettings::FlagMute) != 0;
        for (CHANNELINDEX v = 0; v < kMaxPlaybackChannels; v++)
        {
            PlaybackChannel &chn = song.m_PlayState.channels[v];
            if (v == c || chn.parentChannel == c + 1)
            {
                chn.flags = mute ? (chn.flags | ChannelFlag::Mute) : (chn.flags & ~ChannelFlag::Mute);
            }
        }
    }
}

void OnTransition(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const Sequence &sequence = song.m_Sequences();
    if (state.orderOverride != 0xFFFF && state.orderOverride < sequence.size())
    {
        if (song.m_SongFlags & SongFlag::PatternLoop)
        {
            state.pattern = sequence[state.orderOverride];
        }
        state.order = state.orderOverride;
        state.orderOverride = 0xFFFF;
    }
    // A single row played on its own (the editor's Play Row on a pattern's first row) enters no pattern: the marks
    // wait for the song to play into one.
    if (!(song.m_SongFlags & SongFlag::Step))
    {
        ToggleMutesOnTransition(song);
    }
}

// Without any plan (a caller that renders the song itself and never prepares one), the end is found by walking
// the song from its start: a loop there ends it; elsewhere the played rows are rebuilt up to this row.
bool IsTheEndBySearch(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const ORDERINDEX order = state.order;
    const uint32_t row = state.row;
    const ScanLengthResult loop = song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back();
    if (loop.lastOrder == order && loop.lastRow == row)
    {
        song.m_VisitedRows.Reset(true);
        return true;
    }
    const auto playing = std::make_unique<PlaybackState>(state);
    const bool rebuilt =
        song.ScanLength(ScanLengthAdjust::OnSuccess, ScanLengthTarget::Position(order, row)).back().targetReached;
    state = *playing;
    if (!rebuilt)
    {
        song.m_VisitedRows.Reset(true); // a row the song's start never reaches: count from here
    }
    song.m_VisitedRows.SetVisited(order, row, true);
    return false;
}

// A row played a second time ends the song only where the song's own walk from its start sees it loop. Elsewhere
// the played rows are stale (an edit, a jump or playback started in the middle): they are rebuilt as that walk
// reached them before this row, and playback goes on. The voices keep sounding: the walk only supplies the rows.
// Offline renders cannot be edited, so there a second visit is the end. Live playback runs on the audio thread,
// which must neither allocate nor walk a long song: the walk was made ahead (PrepareSongEndPlan). Without a plan
// for the song as it stands, playback goes on and counts its rows from here, and the player is asked for a plan.
bool IsReallyTheEnd(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const ORDERINDEX order = state.order;
    const uint32_t row = state.row;
    VisitedRowSet &visited = song.m_VisitedRows;
    if (song.m_RenderingOffline)
    {
        visited.Reset(true);
        return true;
    }
    const SongEndPlan &plan = song.m_SongEndPlan;
    if (!plan.managed)
        return IsTheEndBySearch(song);
    const bool planned = song.IsSongEndPlanCurrent();
    if (planned && plan.endOrder == order && plan.endRow == row)
    {
        visited.Reset(true);
        return true;
    }
    visited.Reset(true);
    if (planned)
    {
        const std::pair<uint16_t, uint32_t> here{order, row};
        const auto reached = std::find(plan.firstVisits.begin(), plan.firstVisits.end(), here);
        if (reached != plan.firstVisits.end())
        {
            for (auto it = plan.firstVisits.begin(); it != reached; ++it)
            {
                visited.MarkVisited(it->first, it->second);
            }
        }
    }
    visited.SetVisited(order, row, true);
    return false;
}

// Whether the song has come back to a row it played before, and whether that ends it. False: stop playing.
bool ContinueAfterVisitCheck(CSoundFile &song, bool skipRow)
{
    PlaybackState &state = song.m_PlayState;
    if (song.m_RepeatCount != -1 && (song.m_SongFlags & SongFlag::PatternLoop))
    {
        return true;
    }
    if (skipRow && song.m_VisitedRows.GetLastVisitedRow() != state.row)
    {
        return true;
    }
    if (!song.m_VisitedRows.IsVisited(state.order, state.row))
    {
        return true;
    }
    if (song.m_RepeatCount != 0)
    {
        if (song.m_RepeatCount > 0)
        {
            song.m_RepeatCount--;
        }
        song.m_VisitedRows.Reset(true);
        song.m_VisitedRows.SetVisited(state.order, state.row, true);
        return true;
    }
    return !IsReallyTheEnd(song);
}

void AdvanceNextRow(CSoundFile &song, uint32_t rows)
{
    PlaybackState &state = song.m_PlayState;
    state.nextRow = state.row + 1;
    if (state.nextRow < rows)
    {
        return;
    }
    if (!(song.m_SongFlags & SongFlag::PatternLoop))
    {
        state.nextOrder = state.order + 1;
    }
    state.nextRow = 0;
    if (song.m_CompatFlags[NoteCompat::NextPatternStartsOnLoopRow])
    {
        state.nextRow = state.nextPatternStartRow;
        state.nextPatternStartRow = 0;
    }
}

void UpdateSignature(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    if (IsValidPattern(song, state.pattern) && song.m_Patterns[state.pattern].HasOwnSignature())
    {
        state.rowsPerBeat = song.m_Patterns[state.pattern].GetRowsPerBeat();
        state.rowsPerMeasure = song.m_Patterns[state.pattern].GetRowsPerMeasure();
    }
    else
    {
        state.rowsPerBeat = song.m_DefaultRowsPerBeat;
        state.rowsPerMeasure = song.m_DefaultRowsPerMeasure;
    }
}

bool IsNoteDelayCommand(const PatternCell &cell)
{
    return cell.command == EffectCommand::ModExtended && (cell.param & 0xF0) == 0xD0;
}

// Each pattern channel takes the cell of the new row; a few trackers carry something over from the old one.
void ReadRowCells(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const Pattern &pattern = song.m_Patterns[state.pattern];
    const CHANNELINDEX channels = song.GetNumChannels();
    if (pattern.Cells().size() < size_t(state.row + 1) * channels)
    {
        return; // the pattern was laid out for fewer channels
    }
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        PlaybackChannel &chn = state.channels[c];
        const PatternCell &cell = pattern.GetCell(state.row, c);
        const PatternCell &previous = chn.rowCell;
        if (compat[NoteCompat::PortaAfterArpeggioContinues] && chn.command == uint8_t(EffectCommand::Arpeggio) &&
            (cell.command == EffectCommand::PortamentoUp || cell.command == EffectCommand::PortamentoDown))
        {
            chn.period = static_cast<int32_t>(song.NoteToPeriod(chn.arpeggioLastNote, chn.finetune, chn.c5Rate));
        }
        if (compat[NoteCompat::LateNoteDelayPlaysOnNextRow] && !cell.IsNote() && previous.IsNote() &&
            IsNoteDelayCommand(previous) && (previous.param & 0x0F) >= state.speed)
        {
            chn.period = static_cast<int32_t>(song.NoteToPeriod(previous.note, chn.finetune, 0));
        }
        if (compat[NoteCompat::TempoChangeOnSecondTick] && !compat[NoteCompat::VBlankTiming] && state.speed == 1 &&
            previous.command == EffectCommand::SetTempo)
        {
            state.tempo = previous.param * 10000u;
        }
        chn.rowCell = cell;
        chn.volumeLeft = chn.targetVolumeLeft;
        chn.volumeRight = chn.targetVolumeRight;
        chn.flags &= ~(ChannelFlag::Vibrato | ChannelFlag::Tremolo);
        if (!compat[NoteCompat::ITVibratoTremoloPanbrello])
        {
            chn.panbrelloOffset = 0;
        }
        chn.command = 0;
        chn.pluginParamStep = 0.0f;
    }
}

RowStep StartNextRow(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    const bool breakToRow = (song.m_SongFlags & SongFlag::BreakToNextRow) != 0;
    const bool skipRow = state.patternDelayRows != 0 && breakToRow && song.GetType() == MOD_TYPE_MOD;
    const bool transition = state.nextRow == 0 || breakToRow;
    if (transition && song.GetType() == MOD_TYPE_S3M)
    {
        for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        {
            state.channels[c].patternLoopRow = 0;
        }
    }
    state.patternDelayRows = state.fineDelayTicks = state.tickCount = 0;
    state.row = state.nextRow;
    state.order = state.nextOrder;
    if (transition)
    {
        OnTransition(song);
    }
    ApplyLocks(song);
    if (!(song.m_SongFlags & SongFlag::PatternLoop) && !FindPattern(song))
    {
        return RowStep::Ended;
    }
    if (!IsValidPattern(song, state.pattern))
    {
        return RowStep::Ended;
    }
    const uint32_t rows = song.m_Patterns[state.pattern].GetNumRows();
    if (state.row >= rows)
    {
        state.row = 0;
    }
    if (!ContinueAfterVisitCheck(song, skipRow))
    {
        return RowStep::Ended;
    }
    AdvanceNextRow(song, rows);
    ReadRowCells(song);
    UpdateSignature(song);
    return skipRow ? RowStep::Skipped : RowStep::Played;
}

// The first-tick flag marks the first tick of the row and, where the format repeats a delayed row note by note,
// the first tick of each repetition.
void UpdateTickFlags(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    if (state.speed == 0)
    {
        state.speed = 1;
    }
    if (state.tickCount + 1 >= state.TicksPerRow() && (song.m_SongFlags & SongFlag::Step))
    {
        song.m_SongFlags = (song.m_SongFlags & ~SongFlag::Step) | SongFlag::Paused;
    }
    if (state.tickCount == 0)
    {
        song.m_SongFlags = (song.m_SongFlags & ~SongFlag::BreakToNextRow) | SongFlag::FirstTick;
        return;
    }
    song.m_SongFlags &= ~SongFlag::FirstTick;
    const MODTYPE type = song.GetType();
    const bool onlyFirstTick = (type & (MOD_TYPE_XM | MOD_TYPE_MT2)) ||
                               (type == MOD_TYPE_MOD && !(song.m_SongFlags & SongFlag::ProTrackerMode));
    if (!onlyFirstTick && state.tickCount % (state.speed + state.fineDelayTicks) == 0)
    {
        song.m_SongFlags |= SongFlag::FirstTick;
    }
}

// FastTracker II's F00 freezes the song on its row. That row has sounded its first tick; the song ends there (the
// length search ends it there too), or, looping, starts over where the order list's end would restart it. While
// one pattern loops (Play Pattern, Loop Pattern) the same holds, and starting over is that pattern's first row.
// False: the song has ended.
bool ContinueAfterSpeedZero(CSoundFile &song)
{
    PlaybackState &state = song.m_PlayState;
    if (song.m_RepeatCount == 0)
    {
        return false;
    }
    if (song.m_RepeatCount > 0)
    {
        song.m_RepeatCount--;
    }
    ResetSongForLoop(song);
    song.m_VisitedRows.Reset(true);
    if (song.m_SongFlags & SongFlag::PatternLoop)
    {
        state.nextOrder = state.order;
    }
    else
    {
        state.nextOrder = song.m_Sequences().RestartOrderFrom(static_cast<ORDERINDEX>(state.order + 1));
    }
    state.nextRow = 0;
    state.patternDelayRows = state.fineDelayTicks = 0;
    state.tickCount = state.TicksPerRow() - 1;
    return true;
}
} // namespace

bool CSoundFile::AdvancePlayPosition()
{
    PlaybackState &state = m_PlayState;
    if (GetType() == MOD_TYPE_XM && state.speed == 65535 && !m_RenderingOffline && !ContinueAfterSpeedZero(*this))
    {
        return false;
    }
    for (;;)
    {
        state.tickCount++;
        if (state.tickCount < state.TicksPerRow())
        {
            break;
        }
        const RowStep step = StartNextRow(*this);
        if (step == RowStep::Ended)
        {
            return false;
        }
        if (step == RowStep::Played)
        {
            break;
        }
        state.tickCount = state.speed;
    }
    UpdateTickFlags(*this);
    return RunTickEffects();
}

// The tick's pass of the effect engine over the pattern channels.
bool CSoundFile::RunTickEffects()
{
    return RunEffectPass();
}
