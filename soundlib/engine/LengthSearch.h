#pragma once

// The length search: walks a sequence row by row the way playback would, without mixing, on a private copy of
// the play state. It answers how long the song (or each sub-song) plays, where playback stands after a given
// time, and what the whole play state is at a given order and row, so that playback can start there as if the
// song had played up to it.

#include "soundlib/engine/PlayState.h"
#include "soundlib/model/Sequence.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CSoundFile;

struct ScanLengthTarget
{
    enum Mode : uint32_t
    {
        WholeSong = 0,   // the first sub-song, until it ends or loops
        AllSubSongs = 1, // one result per part of the sequence that playback can reach from its start
        SeekPosition = 2,
        SeekTime = 3,
    };

    uint32_t startRow = 0;
    ORDERINDEX startOrder = 0;
    SEQUENCEINDEX sequence = kSequenceIndexInvalid; // beyond the sequence count: the current sequence
    double time = 0.0;                              // SeekTime: seconds
    uint32_t row = 0;                               // SeekPosition
    ORDERINDEX order = 0;                           // SeekPosition
    Mode mode = WholeSong;
    // When set, every row the walk reaches is appended in the order the walk reaches it.
    std::vector<std::pair<uint16_t, uint32_t>> *visitLog = nullptr;
    // When set, the song's own record of played rows is left as it was: the walk then only reads the song.
    bool leaveSongVisitedRows = false;
    // When set, the walk starts from a copy of this play state instead of the song's own.
    const PlaybackState *initialState = nullptr;
    // When set, the walk leaves the song as it is and keeps the play state it arrived at until SongSeek::Apply.
    bool deferApply = false;

    static ScanLengthTarget Song() { return {}; }
    static ScanLengthTarget SubSongs()
    {
        ScanLengthTarget target;
        target.mode = AllSubSongs;
        return target;
    }
    static ScanLengthTarget Position(ORDERINDEX order, uint32_t row)
    {
        ScanLengthTarget target;
        target.mode = SeekPosition;
        target.order = order;
        target.row = row;
        return target;
    }
    static ScanLengthTarget Time(double seconds)
    {
        ScanLengthTarget target;
        target.mode = SeekTime;
        target.time = seconds;
        return target;
    }
};

// One sub-song or search segment. Unknown rows and orders are 0xFFFFFFFF and 0xFFFF.
struct ScanLengthResult
{
    double duration = 0.0;         // seconds from the segment's start
    uint32_t lastRow = 0xFFFFFFFF; // where the walk stopped: only when the target was reached, or for WholeSong
    uint32_t endRow = 0xFFFFFFFF;  // the last row played for the first time
    uint32_t startRow = 0;
    ORDERINDEX lastOrder = 0xFFFF;
    ORDERINDEX endOrder = 0xFFFF;
    ORDERINDEX startOrder = 0;
    bool targetReached = false;
    // The walk gave up before it found where this part ends (it plays on for longer than anyone listens, or too
    // many parts before it did): the duration is only how far it got, and last row and order are unknown.
    bool gaveUp = false;
};

namespace lengthsearch
{
class Walk;
}

// A move of playback to an order and row, worked out by CSoundFile::PrepareSeek beside the player: the walk up to
// the row is made on the thread that edits the song, and only what it arrived at goes in, under the audio lock.
class SongSeek
{
public:
    SongSeek();
    SongSeek(SongSeek &&) noexcept;
    SongSeek &operator=(SongSeek &&) noexcept;
    ~SongSeek(); // frees the walk's records: after the audio lock

    // Seconds from the start of the song until playback reaches the row, or -1.0 when it never does.
    double Time() const { return m_Time; }
    // The walk ran out of its budget before it reached the row: whether and when playback reaches it is not known
    // (Time() is -1.0 and Apply() does nothing).
    bool GaveUp() const { return m_GaveUp; }
    // Under the audio lock: playback goes on from the row as if it had played up to it (nothing when the row is
    // never reached). Allocates nothing; once only.
    void Apply();

private:
    friend class CSoundFile;
    std::unique_ptr<lengthsearch::Walk> m_Walk;
    double m_Time = -1.0;
    bool m_GaveUp = false;
};

// What the search may change in the song (bits).
namespace ScanLengthAdjust
{
inline constexpr uint32_t None = 0;
inline constexpr uint32_t PlayState = 0x1;       // copy the resulting play state into the song
inline constexpr uint32_t OnSuccess = 0x3;       // only when the target was reached
inline constexpr uint32_t SamplePositions = 0x7; // and bring every sample position to where it would be
} // namespace ScanLengthAdjust

// The private state of one search.
class ScanLengthState
{
public:
    explicit ScanLengthState(const CSoundFile &song, const PlaybackState *from = nullptr);
    // Back to the start of a segment: the song's default tempo, speed and global volume, channels reset.
    void Reset();
    // Moves a followed sample forward by `ticks` ticks of `framesPerTick` frames. Returns the steps it took: one for
    // each tick a portamento slides the pitch on, one for the stretch the pitch holds.
    uint32_t AdvanceSamplePosition(uint16_t channel, uint32_t framesPerTick, uint32_t ticks);

    struct ChannelRecord
    {
        uint32_t ticksToRender = 0; // kIgnore: the channel is not followed
        bool incrementChanged = false;
        uint8_t lastVolume = 0xFF; // 0xFF: none seen
    };
    static constexpr uint32_t kIgnore = 0xFFFFFFFF;

    const CSoundFile &song;
    std::unique_ptr<PlaybackState> state;
    double elapsedTime = 0.0;
    // (plug-in 1..250, parameter) -> last value 0..999 set by parameter-control events.
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> pluginParameters;
    std::array<ChannelRecord, kMaxPatternChannels> channels{};
};
