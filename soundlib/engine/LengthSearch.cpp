// The length search: the row loop, segments and what the search hands back to the song.

#include "soundlib/engine/LengthSearchWalk.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <memory>

using namespace lengthsearch;

ScanLengthState::ScanLengthState(const CSoundFile &s, const PlaybackState *from)
    : song(s), state(std::make_unique<PlaybackState>())
{
    if (from != nullptr)
    {
        *state = *from;
    }
    else
    {
        // The song may be playing (a length estimate, a row's play time): the render thread writes its play state
        // as it goes, so the copy is taken under the lock. The copy is of a fixed size, made in memory taken before.
        AudioCriticalSection lock;
        *state = s.m_PlayState;
    }
    Reset();
}

void ScanLengthState::Reset()
{
    pluginParameters.clear();
    elapsedTime = 0.0;
    state->renderedFrameCount = 0;
    state->speed = song.m_DefaultSpeed;
    state->tempo = song.m_DefaultTempo;
    state->globalVolume = static_cast<int32_t>(song.m_DefaultGlobalVolume);
    state->tickRoundingError = 0.0;
    state->nextPatternStartRow = 0;
    channels.fill(ChannelRecord{});
    for (CHANNELINDEX c = 0; c < kMaxPatternChannels; c++)
    {
        PlaybackChannel &chn = state->channels[c];
        chn.Reset(song, c);
        chn.globalVolumeSlideMemory = chn.channelVolumeSlideMemory = 0;
        chn.note = chn.newNote = chn.lastNote = 0;
    }
}

namespace lengthsearch
{

uint32_t SegmentMixRate(const CSoundFile &song)
{
    return std::max<uint32_t>(song.m_MixerSettings.mixRate, 1);
}

Walk::Walk(CSoundFile &s, uint32_t adjustMode, const ScanLengthTarget &t)
    : song(s), adjust(adjustMode), target(t),
      sequenceIndex(t.sequence < s.m_Sequences.GetNumSequences() ? t.sequence : s.m_Sequences.GetCurrentIndex()),
      sequence(s.m_Sequences(sequenceIndex)), scan(s, t.initialState), state(*scan.state), visited(s, sequenceIndex)
{
    visited.LogVisitsTo(t.visitLog);
    if (song.GetType() == MOD_TYPE_MOD)
    {
        // Only ProTracker mode matters here, but the audio thread writes other bits of the same word.
        AudioCriticalSection lock;
        proTrackerMode = (song.m_SongFlags & SongFlag::ProTrackerMode) != 0;
    }
    state.row = state.nextRow = target.startRow;
    state.order = state.nextOrder = target.startOrder;
    result.startRow = target.startRow;
    result.startOrder = target.startOrder;
}

// The walk has come back to something it played: the next part of the sequence that was never reached starts a
// segment of its own. False when there is none left.
bool Walk::StartNewSegment()
{
    ORDERINDEX order = 0;
    uint32_t row = 0;
    if (!visited.GetFirstUnvisitedRow(order, row))
    {
        return false;
    }
    result.duration = scan.elapsedTime;
    if (!result.gaveUp)
    {
        // Where this segment came back to something played (the row playback returns to), or ended for good.
        result.lastOrder = state.order;
        result.lastRow = state.row;
    }
    results.push_back(result);
    result = ScanLengthResult{};
    result.startOrder = order;
    result.startRow = row;
    scan.Reset();
    state.nextOrder = order;
    state.nextRow = row;
    breakToRow = false;
    previousRepeats = 0;
    budget.StartSegment();
    return true;
}

// Each segment has its own share of the caps, within the whole walk's.
bool Walk::SegmentBudgetSpent() const
{
    return budget.Exhausted();
}

// Whether the walk goes on with the next part never reached once a part has ended for good or been given up: the
// walks of every part and the seeks of a row, which may lie in a later part. A time is only ever reached in the
// part the walk started in.
bool Walk::WalksLaterParts() const
{
    return target.mode == ScanLengthTarget::AllSubSongs || target.mode == ScanLengthTarget::SeekPosition;
}

// The segment plays on for longer than the walk looks: its end is left unknown. False ends the walk.
bool Walk::GiveUpSegment()
{
    result.gaveUp = true;
    gaveUp = true;
    if (!WalksLaterParts() || !MarkRowsLeftUnwalked())
    {
        return false;
    }
    return StartNewSegment();
}

// The rows a segment that gave up goes on to are its own, not parts of their own: they are marked played as the
// order list, breaks and jumps lead to them (a pattern loop only goes back), without playing them. False when the
// seek target is among them: it is not reached, and no later segment reaches it either.
bool Walk::MarkRowsLeftUnwalked()
{
    // Only patterns and orders are read from here on, which only this thread changes.
    slice.reset();
    uint32_t row = state.nextRow;
    ORDERINDEX order = state.nextOrder;
    while (FindPlayableOrder(row, order))
    {
        const Pattern &data = song.m_Patterns[state.pattern];
        if (row >= data.GetNumRows())
        {
            row = 0;
        }
        if (target.mode == ScanLengthTarget::SeekPosition && order == target.order && row == target.row)
        {
            return false;
        }
        if (visited.IsVisited(order, row))
        {
            return true;
        }
        state.order = order;
        state.row = row;
        const CHANNELINDEX channels =
            std::min<CHANNELINDEX>({song.GetNumChannels(), kMaxPatternChannels, data.GetNumChannels()});
        uint32_t jumpOrder = CSoundFile::kNoRow, breakRow = CSoundFile::kNoRow;
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            const PatternCell &cell = data.GetCell(row, c);
            bool extended = false;
            if (cell.command == EffectCommand::PositionJump)
            {
                jumpOrder = song.WidenedParameter(state.pattern, row, c, extended);
            }
            else if (cell.command == EffectCommand::PatternBreak)
            {
                if (const uint32_t to = song.PatternBreakRow(state, c, cell.param); to != CSoundFile::kNoRow)
                {
                    breakRow = to;
                }
            }
        }
        budget.Spend(std::max<uint32_t>(channels, 1));
        if (jumpOrder != CSoundFile::kNoRow || breakRow != CSoundFile::kNoRow)
        {
            order = jumpOrder != CSoundFile::kNoRow ? static_cast<ORDERINDEX>(std::min<uint32_t>(jumpOrder, 0xFFFF))
                                                    : static_cast<ORDERINDEX>(order + 1);
            row = breakRow != CSoundFile::kNoRow ? breakRow : 0;
        }
        else if (++row >= data.GetNumRows())
        {
            order++;
            row = 0;
        }
    }
    return true;
}

// The segment has ended for good (F00, or an order list that ends with nothing to restart at). False ends the walk.
bool Walk::EndSegment()
{
    return WalksLaterParts() && StartNewSegment();
}

// Steps 2 to 4 of a row: the current order, passing over items without a pattern as playback does
// (RowProcessing.cpp): skip items and missing patterns lead on to the next order; at a stop item or the list's
// end playback restarts, passes over skip items there and ends the song when no pattern follows. False ends the
// walk. Whether the walk has come back to something it played is left to the row it arrives at, which is the row
// playback returns to.
bool Walk::FindPlayableOrder(uint32_t &, ORDERINDEX &order)
{
    for (;;)
    {
        const PATTERNINDEX pattern = order < sequence.size() ? sequence[order] : kOrderStop;
        if (song.m_Patterns.IsValidPat(pattern))
        {
            state.pattern = pattern;
            state.nextOrder = order;
            return true;
        }
        if (pattern != kOrderStop && order < sequence.size())
        {
            order++;
            continue;
        }
        order = sequence.RestartOrderFrom(order);
        while (order < sequence.size() && sequence[order] == kOrderSkip)
        {
            order++;
        }
        if (order >= sequence.size() || !song.m_Patterns.IsValidPat(sequence[order]))
        {
            return false;
        }
    }
}

std::vector<ScanLengthResult> Walk::Run()
{
    const bool followSamples = (adjust & ScanLengthAdjust::SamplePositions) == ScanLengthAdjust::SamplePositions;
    HoldSlice();
    if (followSamples)
    {
        PrepareIgnoredChannels();
    }
    // The steps follow playback's start of a row (RowProcessing.cpp) one by one: where the walk and playback part,
    // the length shown and the song's real end disagree.
    for (;;)
    {
        HoldSlice();
        if (target.mode == ScanLengthTarget::SeekTime && scan.elapsedTime >= target.time)
        {
            targetReached = true;
            break;
        }
        budget.CountRow();
        if (SegmentBudgetSpent())
        {
            if (GiveUpSegment())
            {
                continue;
            }
            break;
        }
        const bool skipRow = previousRepeats != 0 && breakToRow && song.GetType() == MOD_TYPE_MOD;
        if ((state.nextRow == 0 || breakToRow) && song.GetType() == MOD_TYPE_S3M)
        {
            const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
            for (CHANNELINDEX c = 0; c < channels; c++)
            {
                state.channels[c].patternLoopRow = 0;
            }
        }
        uint32_t row = state.nextRow;
        ORDERINDEX order = state.nextOrder;
        state.patternDelayRows = state.fineDelayTicks = 0;
        const PATTERNINDEX pattern = order < sequence.size() ? sequence[order] : kOrderStop;
        if (target.mode == ScanLengthTarget::SeekPosition && order == target.order &&
            !song.m_Patterns.IsValidPat(pattern) && pattern != kOrderStop)
        {
            // Seeking into a "+++" item or a missing pattern: playback starts where it stands.
            state.order = order;
            state.row = row;
            targetReached = true;
            break;
        }
        if (!FindPlayableOrder(row, order))
        {
            if (EndSegment())
            {
                continue;
            }
            break;
        }
        const Pattern &data = song.m_Patterns[state.pattern];
        if (row >= data.GetNumRows())
        {
            row = 0;
        }
        state.row = row;
        state.order = order;
        if (target.mode == ScanLengthTarget::SeekPosition && order == target.order && row == target.row)
        {
            targetReached = true;
            break;
        }
        // ProTracker does not play the target row of a break on a delayed row; it counts as played only when
        // it was the row played last.
        if ((!skipRow || visited.GetLastVisitedRow() == row) && visited.IsVisited(order, row))
        {
            if (target.mode == ScanLengthTarget::WholeSong || !StartNewSegment())
            {
                break;
            }
            continue;
        }
        AdvanceNextRow(data.GetNumRows());
        if (skipRow)
        {
            previousRepeats = 0;
            continue;
        }
        breakToRow = false;
        result.endRow = row;
        result.endOrder = order;

        // Playback plays a speed of 0 (a default no command can set) as 1, before the row's commands act.
        if (state.speed == 0)
        {
            state.speed = 1;
        }
        RowInfo info;
        ReadRowCells(data, info);
        RunRowEffects(data, info);
        // The row's channels are read once and navigated on every repetition of the row.
        budget.Spend(uint64_t(std::max<uint32_t>(data.GetNumChannels(), 1)) *
                     (1 + std::max<uint32_t>(info.repeats, 1)));
        if (song.GetType() == MOD_TYPE_XM && state.speed == 65535)
        {
            // F00 stops FastTracker II in its tracks.
            if (EndSegment())
            {
                continue;
            }
            break;
        }
        info.ticks = std::max<uint32_t>(info.repeats, 1) * (state.speed + info.extraTicks);
        AdvanceTime(info);
        if (followSamples)
        {
            FollowSamples(data, info);
        }
        NavigateRow(data, info);
        previousRepeats = info.repeats;
    }
    Finish();
    slice.reset();
    return std::move(results);
}

// The walk reads words the player writes as it plays (the song's flags on every tick, the channels' mute bits), so
// it reads the song under the audio lock; it lets go after each slice of a bounded amount of work, so that the
// player waits for one slice at most, whatever the song's length. The song's patterns and orders are changed only
// by the thread that walks, so they stay as they are between slices. A paused player writes none of those words
// (see PrepareSeek): beside it the walk takes no slice.
void Walk::HoldSlice()
{
    constexpr uint64_t kSliceWork = 4096;
    const uint64_t done = budget.Work() + budget.Rows();
    if (besidePausedPlayer || (slice && done < sliceEnd))
    {
        return;
    }
    slice.reset();
    slice.emplace();
    sliceEnd = done + kSliceWork;
}

void Walk::ApplyToSong()
{
    if (!applyPending)
    {
        return;
    }
    applyPending = false;
    CopyIntoSong();
}

void Walk::ApplyPluginParameters()
{
    if (!parametersPending)
    {
        return;
    }
    parametersPending = false;
    IMixPlugin *open = nullptr;
    for (const auto &[key, value] : scan.pluginParameters)
    {
        IMixPlugin *plugin = song.m_MixPlugins[key.first - 1].instance;
        if (plugin == nullptr)
        {
            continue;
        }
        if (plugin != open)
        {
            if (open != nullptr)
            {
                open->EndSetProgram();
            }
            plugin->BeginSetProgram(-1);
            open = plugin;
        }
        plugin->SetParameter(key.second, float(value) / 999.0f);
    }
    if (open != nullptr)
    {
        open->EndSetProgram();
    }
}

// As playback: the row after this one, or the next order's first row (with the flag, the row a pattern loop of
// this pattern went back to).
void Walk::AdvanceNextRow(uint32_t rows)
{
    state.nextOrder = state.order;
    state.nextRow = state.row + 1;
    if (state.nextRow < rows)
    {
        return;
    }
    state.nextOrder = static_cast<ORDERINDEX>(state.order + 1);
    state.nextRow = 0;
    if (song.m_CompatFlags.Test(NextPatternStartsOnLoopRow))
    {
        state.nextRow = state.nextPatternStartRow;
        state.nextPatternStartRow = 0;
    }
}

void Walk::Finish()
{
    if ((adjust & ScanLengthAdjust::SamplePositions) == ScanLengthAdjust::SamplePositions)
    {
        RenderRemainingTicks();
    }
    // A walk that gave up does not know where the song ends.
    const bool stopsHere = targetReached || (target.mode == ScanLengthTarget::WholeSong && !result.gaveUp);
    // The last sub-song stops where the walk stopped, as the others did when the next one began.
    if (stopsHere || (target.mode == ScanLengthTarget::AllSubSongs && !result.gaveUp))
    {
        result.lastOrder = state.order;
        result.lastRow = state.row;
    }
    result.duration = scan.elapsedTime;
    result.targetReached = targetReached;
    results.push_back(result);
    if ((adjust & ScanLengthAdjust::PlayState) && stopsHere)
    {
        // The walk's own records are all it reads from here on: the room for the song's record is made beside
        // the player, and only the copy into the song waits for the lock.
        slice.reset();
        MakeRoomForSong();
        if (target.deferApply)
        {
            applyPending = true;
        }
        else
        {
            {
                AudioCriticalSection lock;
                CopyIntoSong();
            }
            ApplyPluginParameters();
        }
    }
}

// The record of played rows goes into the song in a swap: it gets the room the song's own record keeps for every
// sequence, so that the player, marking rows in it, never allocates.
void Walk::MakeRoomForSong()
{
    if (target.leaveSongVisitedRows)
    {
        return;
    }
    VisitedRowSet::Storage storage = visited.MakeStorage();
    visited.Adopt(storage);
}

// The song continues from the search's state: the next render starts the row at once.
void Walk::CopyIntoSong()
{
    const bool samplePositions = (adjust & ScanLengthAdjust::SamplePositions) == ScanLengthAdjust::SamplePositions;
    PlaybackState &songState = song.m_PlayState;
    // The voices above the pattern channels (notes played on in the background, previews) are not the walk's: they
    // sound on as the player has them now, which a deferred copy must not take back to the walk's start.
    std::swap_ranges(state.channels.begin() + kMaxPatternChannels, state.channels.end(),
                     songState.channels.begin() + kMaxPatternChannels);
    songState = state;
    songState.globalVolumeTarget = songState.globalVolume;
    songState.globalVolumeHighRes = songState.globalVolume * 4096;
    songState.globalVolumeRampFrames = 0;
    songState.nextRow = songState.row;
    songState.nextOrder = songState.order;
    songState.patternDelayRows = songState.fineDelayTicks = 0;
    songState.positionChanged = true;
    songState.tickCount = 0xFFFFFFFE;
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        PlaybackChannel &chn = songState.channels[c];
        if (chn.lastNote != 0)
        {
            chn.newNote = chn.lastNote;
        }
        const uint8_t lastVolume = scan.channels[c].lastVolume;
        if (!samplePositions && lastVolume != 0xFF)
        {
            chn.volume = std::min<int32_t>(lastVolume, 64) * 4;
        }
    }
    if (song.m_OPL)
    {
        song.m_OPL->Reset();
    }

    // The plug-ins hear of the parameters after the lock (ApplyPluginParameters).
    parametersPending = !scan.pluginParameters.empty();

    if (!targetReached && target.mode != ScanLengthTarget::SeekTime)
    {
        songState.speed = song.m_DefaultSpeed;
        songState.tempo = song.m_DefaultTempo;
        songState.globalVolume = static_cast<int32_t>(song.m_DefaultGlobalVolume);
    }
    if (sequenceIndex != song.m_Sequences.GetCurrentIndex())
    {
        song.m_Sequences.SetCurrentSequence(sequenceIndex);
    }
    if (!target.leaveSongVisitedRows)
    {
        song.m_VisitedRows.MoveVisitedRowsFrom(visited);
    }
}

} // namespace lengthsearch

std::vector<ScanLengthResult> CSoundFile::ScanLength(uint32_t adjust, ScanLengthTarget target)
{
    Walk walk(*this, adjust, target);
    return walk.Run();
}

namespace
{
using Visits = std::vector<std::pair<uint16_t, uint32_t>>;

// Where in the walk's log each segment of an all-sub-songs walk begins.
std::vector<std::size_t> SegmentStarts(const std::vector<ScanLengthResult> &segments, const Visits &visits)
{
    std::vector<std::size_t> starts;
    for (const ScanLengthResult &segment : segments)
    {
        const std::pair<uint16_t, uint32_t> first{segment.startOrder, segment.startRow};
        const std::size_t from = starts.empty() ? 0 : starts.back();
        const auto at = std::find(visits.begin() + static_cast<std::ptrdiff_t>(from), visits.end(), first);
        starts.push_back(static_cast<std::size_t>(at - visits.begin()));
    }
    return starts;
}

// The segment that reached (order, row) first, or failing that the order; the first one where none did (playback
// on an order without a pattern).
std::size_t SegmentOf(const std::vector<std::size_t> &starts, const Visits &visits, ORDERINDEX order, uint32_t row)
{
    auto at = std::find(visits.begin(), visits.end(), std::pair<uint16_t, uint32_t>{order, row});
    if (at == visits.end())
    {
        at = std::find_if(visits.begin(), visits.end(), [order](const auto &v) { return v.first == order; });
    }
    if (at == visits.end())
    {
        return 0;
    }
    const auto next = std::upper_bound(starts.begin(), starts.end(), static_cast<std::size_t>(at - visits.begin()));
    return next == starts.begin() ? 0 : static_cast<std::size_t>(next - starts.begin()) - 1;
}
} // namespace

void CSoundFile::PrepareSongEndPlan()
{
    // The walk only reads the song, so it runs beside the audio thread, from a copy of the play state that the
    // audio thread writes; the copy is taken and the plan changes hands under the lock.
    const auto playing = std::make_unique<PlaybackState>();
    {
        AudioCriticalSection lock;
        *playing = m_PlayState;
    }
    SongEndPlan::WalkRecord &walk = m_SongEndPlan.walk;
    const uint8_t sequence = static_cast<uint8_t>(m_Sequences.GetCurrentIndex());
    const uint16_t sequenceLength = m_Sequences().GetLengthTailTrimmed();
    if (!walk.current.load(std::memory_order_acquire) || walk.sequence != sequence ||
        walk.sequenceLength != sequenceLength)
    {
        // Every sub-song at once: playback may stand in any of them, and ends where the walk of its own sub-song
        // came back to a row played before. The rows of the sub-songs before it count as played, as they do after
        // a seek.
        Visits visits;
        ScanLengthTarget target = ScanLengthTarget::SubSongs();
        target.visitLog = &visits;
        target.leaveSongVisitedRows = true;
        target.initialState = playing.get();
        const std::vector<ScanLengthResult> segments = ScanLength(ScanLengthAdjust::None, target);
        walk.starts = SegmentStarts(segments, visits);
        walk.firstVisits.swap(visits);
        walk.ends.clear();
        for (const ScanLengthResult &segment : segments)
        {
            walk.ends.emplace_back(segment.lastOrder, segment.lastRow);
        }
        walk.sequence = sequence;
        walk.sequenceLength = sequenceLength;
        walk.current.store(true, std::memory_order_release);
    }
    Visits firstVisits = walk.firstVisits;
    const std::vector<std::size_t> &starts = walk.starts;
    const std::size_t chosen = SegmentOf(starts, firstVisits, playing->order, playing->row);
    // The orders this plan is for: playback found elsewhere asks for the plan of its own sub-song.
    std::vector<bool> orders(std::size_t(m_Sequences().size()) + 1, false);
    const std::size_t end = chosen + 1 < starts.size() ? starts[chosen + 1] : firstVisits.size();
    for (std::size_t i = std::min(starts[chosen], end); i < end; i++)
    {
        if (firstVisits[i].first < orders.size())
        {
            orders[firstVisits[i].first] = true;
        }
    }
    if (playing->order < orders.size())
    {
        orders[playing->order] = true;
    }

    AudioCriticalSection lock;
    SongEndPlan &plan = m_SongEndPlan;
    plan.firstVisits.swap(firstVisits);
    plan.orders.swap(orders);
    plan.endOrder = walk.ends[chosen].first;
    plan.endRow = walk.ends[chosen].second;
    plan.sequence = sequence;
    plan.sequenceLength = sequenceLength;
    plan.managed = true;
    plan.ready.store(true, std::memory_order_release);
    lock.Release(); // the old plan goes outside the lock
}

bool CSoundFile::IsSongEndPlanForPlayPosition() const
{
    ORDERINDEX order = 0;
    {
        AudioCriticalSection lock;
        order = m_PlayState.order;
    }
    // Only the thread that prepares plans writes them, so the plan is read here without the lock.
    const SongEndPlan &plan = m_SongEndPlan;
    return order < plan.orders.size() && plan.orders[order];
}

void CSoundFile::PrepareVisitedRows(const VisitedRowSet::Room &coming)
{
    // What the song needs, and whether the record was given it, is worked out beside the player: both walk every
    // order of every sequence, and the record's known room changes only on this thread. Only a record whose room is
    // not known yet, or new storage, waits for the lock.
    VisitedRowSet::Room room = m_VisitedRows.NeededRoom();
    VisitedRowSet::Widen(room, coming);
    if (m_VisitedRows.HasRoom(room))
    {
        return;
    }
    {
        // A record whose room was never made here (the player sized it) is looked at once under the lock.
        std::vector<uint32_t> known(room.rowsAt.size());
        AudioCriticalSection lock;
        if (m_VisitedRows.LearnRoom(room, known))
        {
            return;
        }
    }
    VisitedRowSet::Storage storage = m_VisitedRows.MakeStorage(room);
    AudioCriticalSection lock;
    m_VisitedRows.Adopt(storage);
    lock.Release(); // the old storage goes outside the lock
}

bool CSoundFile::IsSongEndPlanCurrent() const
{
    const SongEndPlan &plan = m_SongEndPlan;
    return plan.ready.load(std::memory_order_acquire) && plan.sequence == m_Sequences.GetCurrentIndex() &&
           plan.sequenceLength == m_Sequences().GetLengthTailTrimmed();
}

SongSeek::SongSeek() = default;
SongSeek::SongSeek(SongSeek &&) noexcept = default;

// A seek goes after the audio lock it was applied under: with its records, the plug-ins then hear of the parameters
// that parameter-control notes up to the row set, each a call into its plug-in.
SongSeek &SongSeek::operator=(SongSeek &&other) noexcept
{
    if (this != &other)
    {
        if (m_Walk)
        {
            m_Walk->ApplyPluginParameters();
        }
        m_Walk = std::move(other.m_Walk);
        m_Time = other.m_Time;
        m_GaveUp = other.m_GaveUp;
    }
    return *this;
}

SongSeek::~SongSeek()
{
    if (m_Walk)
    {
        m_Walk->ApplyPluginParameters();
    }
}

void SongSeek::Apply()
{
    if (m_Walk)
    {
        m_Walk->ApplyToSong();
    }
}

namespace
{
// Random variation of a note draws from the song's generator, which a paused player draws from too (a random
// auto-vibrato).
bool DrawsRandomNumbers(const CSoundFile &song)
{
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        const Instrument *instrument = song.m_Instruments[i];
        if (instrument != nullptr &&
            (instrument->m_VolumeRandomVariation != 0 || instrument->m_PanningRandomVariation != 0 ||
             instrument->m_CutoffRandomVariation != 0 || instrument->m_ResonanceRandomVariation != 0))
        {
            return true;
        }
    }
    return false;
}
} // namespace

SongSeek CSoundFile::PrepareSeek(ORDERINDEX order, uint32_t row, bool updateSamplePositions, bool noPlayer)
{
    ScanLengthTarget target = ScanLengthTarget::Position(order, row);
    target.deferApply = true;
    SongSeek seek;
    seek.m_Walk = std::make_unique<Walk>(
        *this, updateSamplePositions ? ScanLengthAdjust::SamplePositions : ScanLengthAdjust::PlayState, target);
    // A paused player plays no rows: it writes neither the song's flags nor its channels' settings, only its own
    // play state (which the walk copied under the lock) and its voices. Beside it the walk needs no lock at all,
    // whatever the song's length, unless it draws random numbers as the player does. Only this thread (the one
    // that edits the song) lifts a pause, and a paused player starts no fade.
    bool paused = false;
    {
        AudioCriticalSection lock;
        paused = (m_SongFlags & SongFlag::Paused) && !(m_SongFlags & SongFlag::Fading);
    }
    // With no player at all, nothing else draws from the generator either.
    seek.m_Walk->besidePausedPlayer = noPlayer || (paused && !(updateSamplePositions && DrawsRandomNumbers(*this)));
    const std::vector<ScanLengthResult> results = seek.m_Walk->Run();
    const ScanLengthResult &last = results.back();
    seek.m_Time = last.targetReached && results.size() == 1 ? last.duration : -1.0;
    // A seek that gave up in one part may still have reached its row in a later one.
    seek.m_GaveUp = seek.m_Walk->gaveUp && !last.targetReached;
    return seek;
}

double CSoundFile::TimeAtPosition(ORDERINDEX order, uint32_t row, bool updatePlayState, bool updateSamplePositions)
{
    const uint32_t adjust = !updatePlayState        ? ScanLengthAdjust::None
                            : updateSamplePositions ? ScanLengthAdjust::SamplePositions
                                                    : ScanLengthAdjust::PlayState;
    if (order == kOrderIndexInvalid || row == uint32_t(-1))
    {
        return ScanLength(adjust, ScanLengthTarget::Song()).back().duration;
    }
    const std::vector<ScanLengthResult> results = ScanLength(adjust, ScanLengthTarget::Position(order, row));
    // A target found only in a later segment is never reached by playback from the song's start.
    const ScanLengthResult &last = results.back();
    return last.targetReached && results.size() == 1 ? last.duration : -1.0;
}
