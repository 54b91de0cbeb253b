#pragma once

// The steps of one length search, shared by LengthSearch*.cpp. The walk lives on the stack of ScanLength.

#include "soundlib/engine/LengthSearch.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/VisitedRowSet.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace lengthsearch
{
// Compatibility flags read by the search, by position.
inline constexpr std::size_t VBlankTiming = 5;
inline constexpr std::size_t ClampTempoTo255 = 8;
inline constexpr std::size_t LoopTargetNextRowAfterLoop = 16;
inline constexpr std::size_t ITPingPongNoRepeat = 33;
inline constexpr std::size_t NextPatternStartsOnLoopRow = 63;
inline constexpr std::size_t NoEffectsOnMutedChannels = 77;
inline constexpr std::size_t SeparatePortaMemory = 90;

// Pattern loops are walked row by row as playback plays them, so a song of loops nested in many channels could
// keep the walk busy for ages. Past this many rows (over a day of music at speed 6 and 125 BPM) the walk gives
// up: such a song plays on practically for ever, and its end is left unknown.
inline constexpr uint32_t kMaxWalkedRows = 1u << 20;
// Rows are not all alike: a row of many channels, or of many ticks that run tempo commands, costs more, and so
// does a seek, which follows slides and sample positions tick by tick. The walk also gives up past this much work
// (a unit a channel of a row, a tick counted or a tempo command run, a step of a slide or of a sample position):
// as much as a walk of ordinary 8-channel rows up to the row cap, and over half a day of music for 16 channels.
// The costliest units a file can ask for then keep the walk busy for a fraction of a second, and a few seconds in
// a build with sanitizers.
inline constexpr uint64_t kMaxWalkWork = uint64_t(1) << 24;
// Both caps hold for each sub-song on its own, so that one that plays on for ever leaves the ones after it
// searched; a walk of several sub-songs stops for good at this many times the caps, so that a file of many such
// sub-songs cannot keep it busy much longer than one.
inline constexpr uint32_t kMaxSegmentBudgets = 4;

// What a walk may still do: every row it walks and every step it makes count here, against the caps above. A walk
// that exhausts it gives up, whatever it was looking for.
class WalkBudget
{
public:
    void CountRow() { m_Rows++; }
    void Spend(uint64_t units) { m_Work += units; }
    // A new sub-song's share of the caps starts here.
    void StartSegment()
    {
        m_SegmentRows = m_Rows;
        m_SegmentWork = m_Work;
    }
    // The current sub-song's share is spent, or the whole walk's.
    bool Exhausted() const
    {
        return m_Rows - m_SegmentRows > kMaxWalkedRows || m_Work - m_SegmentWork > kMaxWalkWork ||
               m_Rows > kMaxSegmentBudgets * kMaxWalkedRows || m_Work > kMaxSegmentBudgets * kMaxWalkWork;
    }
    uint32_t Rows() const { return m_Rows; }
    uint64_t Work() const { return m_Work; }

private:
    uint32_t m_Rows = 0;
    uint64_t m_Work = 0;
    uint32_t m_SegmentRows = 0;
    uint64_t m_SegmentWork = 0;
};

// What the passes over one row found.
struct RowInfo
{
    uint32_t repeats = 0;    // row repeat count from EEx / SEx (0: none)
    uint32_t extraTicks = 0; // S6x
    uint32_t ticks = 0;      // ticks the row lasts
    // The row's tempo commands in channel order (1/10000 BPM), applied tick by tick.
    std::array<uint32_t, kMaxPatternChannels> tempos{};
    uint32_t tempoCount = 0;
};

class Walk
{
public:
    Walk(CSoundFile &song, uint32_t adjust, const ScanLengthTarget &target);
    std::vector<ScanLengthResult> Run();
    // The deferred copy into the song (ScanLengthTarget::deferApply), under the audio lock.
    void ApplyToSong();
    // The plug-in parameters the walk collected, once the copy into the song is made: after the audio lock, since
    // each is a call into the plug-in (an exchange with its bridge when it runs in one). A deferred walk's seek
    // makes them when it goes (SongSeek's destructor and assignment).
    void ApplyPluginParameters();

private:
    // Row loop steps (LengthSearch.cpp).
    bool FindPlayableOrder(uint32_t &row, ORDERINDEX &order);
    bool StartNewSegment();
    bool SegmentBudgetSpent() const;
    bool WalksLaterParts() const;
    bool GiveUpSegment();
    bool MarkRowsLeftUnwalked();
    bool EndSegment();
    void Finish();
    void CopyIntoSong();
    void HoldSlice();
    void MakeRoomForSong();

    // The passes over one row (LengthSearchRow.cpp).
    void ReadRowCells(const Pattern &pattern, RowInfo &row);
    void RunRowEffects(const Pattern &pattern, RowInfo &row);
    void RunRemembered(CHANNELINDEX c, const PatternCell &cell, const RowInfo &row);
    static constexpr uint32_t kNoTick = 0xFFFFFFFF;
    uint32_t NoteStartTick(const PlaybackChannel &chn, const PatternCell &cell) const;
    bool NoteStartsOnRow(uint32_t startTick, uint32_t ticks) const;
    uint32_t RunPanningTicks(CHANNELINDEX c, const PatternCell &cell, uint32_t ticks, const RowInfo &row,
                             const std::function<void()> &setPanning, const std::function<void()> &notePanning);
    uint32_t RunVolumeTicks(CHANNELINDEX c, const PatternCell &cell, uint32_t param, uint32_t ticks,
                            const RowInfo &row);
    void RunGlobalVolumeTicks(CHANNELINDEX channels, const RowInfo &row);
    void NavigateRow(const Pattern &pattern, const RowInfo &row);
    void AdvanceNextRow(uint32_t rows);
    void AdvanceTime(const RowInfo &row);
    bool RepetitionsReadAnew() const;
    bool RowFirstTick(uint32_t tick, const RowInfo &row) const;
    uint32_t NextFirstTick(uint32_t tick, const RowInfo &row, uint32_t ticks) const;
    bool ChannelSkipped(CHANNELINDEX c) const;

    // Sample positions (LengthSearchSamples.cpp).
    void PrepareIgnoredChannels();
    void FollowSamples(const Pattern &pattern, const RowInfo &row);
    void RenderRemainingTicks();

public:
    CSoundFile &song;
    const uint32_t adjust;
    const ScanLengthTarget target;
    const SEQUENCEINDEX sequenceIndex;
    const Sequence &sequence;
    ScanLengthState scan;
    PlaybackState &state;
    VisitedRowSet visited;
    std::vector<ScanLengthResult> results;
    ScanLengthResult result;
    bool targetReached = false;
    bool gaveUp = false; // a segment's budget ran out
    WalkBudget budget;
    // As playback's song flag: the row was entered through a break or jump.
    bool breakToRow = false;
    // The row repeat count of the row played last (a MOD break on a delayed row skips the target row).
    uint32_t previousRepeats = 0;
    uint32_t framesPerTick = 0;
    // The song's ProTracker mode, read once under the audio lock: the audio thread writes the song's other flags.
    bool proTrackerMode = false;
    // Channels whose sample starts fresh at the seek target; they are not followed.
    std::array<bool, kMaxPatternChannels> ignored{};
    // The audio lock, held for one slice of the walk at a time (see HoldSlice), and the work at which it ends.
    // Beside a paused player (CSoundFile::PrepareSeek) the walk takes no slices at all.
    bool besidePausedPlayer = false;
    std::optional<AudioCriticalSection> slice;
    uint64_t sliceEnd = 0;
    bool applyPending = false;
    bool parametersPending = false;
};

uint32_t SegmentMixRate(const CSoundFile &song);
} // namespace lengthsearch
