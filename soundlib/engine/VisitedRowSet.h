#pragma once

// Which rows of which order positions have been played, so that playback notices when the song comes back to
// a row it played before (the song has looped) and the length search finds where one pass ends and which
// orders were never reached. One bit per row of the pattern at each order; an order without a valid pattern
// has a single bit.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CSoundFile;
class Sequence;

class VisitedRowSet
{
public:
    // A sequence index that does not exist (the song's own record uses 255) follows the song's current sequence,
    // looked up anew by every operation.
    VisitedRowSet(const CSoundFile &song, uint8_t sequence);

    // Sizes the record for the sequence; with clear every bit is cleared and the visit order emptied.
    void Reset(bool clear);
    void SetVisited(uint16_t order, uint32_t row, bool visited);
    // Whether the row was played before; the row is marked played in any case.
    bool IsVisited(uint16_t order, uint32_t row);
    // The first order none of whose rows was played; false (0xFFFF, 0xFFFFFFFF) when there is none.
    bool GetFirstUnvisitedRow(uint16_t &order, uint32_t &row) const;
    // Unmarks the rows played since a pattern loop started at startRow.
    void ResetPatternLoop(uint16_t order, uint32_t startRow);
    // The row marked last in the current order, or 0xFFFFFFFF.
    uint32_t GetLastVisitedRow() const { return m_VisitOrder.empty() ? 0xFFFFFFFFu : m_VisitOrder.back(); }
    // Takes over the other record's bits and storage in a swap (the other gets this one's, to be freed with it);
    // visit order, order and sequence stay. Allocates and frees nothing; give the other room first (Adopt). The room
    // the storage was made with goes with it (see HasRoom).
    void MoveVisitedRowsFrom(VisitedRowSet &other);
    // Marks a row played without touching the visit order and without growing the record: the audio thread
    // rebuilds the record with it and must not allocate. A row outside the record is ignored.
    void MarkVisited(uint16_t order, uint32_t row);
    // While set, every row newly marked is appended here too: the length search records the order of its walk.
    void LogVisitsTo(std::vector<std::pair<uint16_t, uint32_t>> *log) { m_VisitLog = log; }

    const std::vector<uint32_t> &GetVisitOrder() const { return m_VisitOrder; }

    // The record's storage, made for the song as it stands off the audio thread, so that the audio thread's resets
    // and marks after an edit that lengthened the sequence or a pattern never allocate.
    struct Storage
    {
        std::vector<std::vector<bool>> rows;
        std::vector<uint32_t> visitOrder;
        std::vector<uint32_t> rowRoom; // the bits each order of `rows` was given room for
    };
    // The room every row of every sequence needs: the most rows at each order, and the longest pattern. Reads only
    // the song (call on the thread that edits it, without the audio lock: it walks every order and pattern).
    struct Room
    {
        std::vector<uint32_t> rowsAt;
        uint32_t longestPattern = 0;
    };
    Room NeededRoom() const;
    // The room of both: the most rows at each order of either, and the longer longest pattern.
    static void Widen(Room &room, const Room &other);
    // The room these order lists need with each pattern's rows as `rowsOf` gives them (0 for an index without a
    // pattern): the order lists and patterns of an edit not yet swapped in.
    static Room RoomOf(const std::vector<Sequence> &sequences, const std::function<uint32_t(uint16_t)> &rowsOf);
    // Whether the record already has that room (a comparison per order, no allocation; call under the audio lock).
    bool Fits(const Room &room) const;
    // Whether the record is known to have that room, without looking at the record, which the player may be growing:
    // what its storage was made with (MakeStorage, Adopt, or a walk's record taken over) changes only under the
    // audio lock, by the thread that edits the song, and the player only ever adds room. So that thread asks without
    // the lock, and a long order list keeps no one waiting; false can mean room the player made on its own.
    bool HasRoom(const Room &room) const;
    // Under the audio lock, when HasRoom said no: whether the record has the room all the same (one the player sized
    // itself, or one never given storage by MakeStorage), a comparison per order. If it has, that room is known from
    // then on, so that the next HasRoom says yes. `known` is sized to the room's orders beforehand (nothing is
    // allocated here) and gets what was known before, to be freed after the lock.
    bool LearnRoom(const Room &room, std::vector<uint32_t> &known);
    // Storage sized for every sequence and its patterns, so that a switch of sequences while the song plays needs
    // none, and for `atLeast` too: an edit about to be swapped in gives the room its patterns and orders will need,
    // so that the audio thread never grows the record between the swap and the next preparation. Reads only the
    // song (call on the thread that edits it).
    Storage MakeStorage() const;
    Storage MakeStorage(const Room &atLeast) const;
    // Takes the storage over with the bits and visit order kept (under the audio lock; no allocation). The storage
    // gets the old one back, to be freed after the lock is released.
    void Adopt(Storage &storage);

private:
    const Sequence &GetSequence() const;
    uint32_t RowsAt(const Sequence &sequence, uint16_t order) const;
    uint16_t LongestSequence() const;
    // The most rows any sequence has at that order (at least 1).
    uint32_t MostRowsAt(uint16_t order) const;
    void AddVisitedRow(uint16_t order, uint32_t row);

    std::vector<std::vector<bool>> m_VisitedRows;
    std::vector<uint32_t> m_VisitOrder;
    // The room the storage was made with (see HasRoom): each order's bits, and the visit order's.
    std::vector<uint32_t> m_MadeRows;
    std::size_t m_MadeVisitOrder = 0;
    std::vector<std::pair<uint16_t, uint32_t>> *m_VisitLog = nullptr;
    const CSoundFile &m_Song;
    uint16_t m_CurrentOrder = 0;
    uint8_t m_Sequence;
};

// What live playback needs to know when it comes back to a row it played before with no repeats left, prepared
// ahead by a thread that may allocate (CSoundFile::PrepareSongEndPlan): where the song's own walk from its start
// loops, which ends the song, and the order in which that walk first reached each row, from which the record of
// played rows is rebuilt when it was stale (after an edit, a jump or playback started in the middle). Deciding
// this on the audio thread took two whole-song length searches and their allocations: a dropout on a long song.
struct SongEndPlan
{
    std::vector<std::pair<uint16_t, uint32_t>> firstVisits;
    // The orders of the sub-song the plan ends: playback elsewhere needs a plan of its own sub-song.
    std::vector<bool> orders;
    uint32_t endRow = 0xFFFFFFFF;
    uint16_t endOrder = 0xFFFF;
    uint16_t sequenceLength = 0; // the plan holds only for the sequence it was made of
    uint8_t sequence = 0;
    // Set once a player has prepared a plan for this song: from then on the song's end is decided from plans.
    // A song rendered by a caller that never prepares one (a tool, a test) decides it by searching, as it
    // always did; such callers do not render on a real-time thread.
    bool managed = false;
    // Written by the preparing thread and by edits, read by the audio thread.
    std::atomic<bool> ready{false};

    // The walk of every part of the sequence that plans are made of, kept by the preparing thread until an edit:
    // a plan for another part is picked from it instead of walking the song again, which for a part whose end the
    // walk cannot find costs the whole of the walk's work each time playback stands somewhere new.
    struct WalkRecord
    {
        std::vector<std::pair<uint16_t, uint32_t>> firstVisits;
        std::vector<std::size_t> starts;                 // where each part begins in firstVisits
        std::vector<std::pair<uint16_t, uint32_t>> ends; // (order, row) each part ends at; unknown 0xFFFF
        uint16_t sequenceLength = 0;
        uint8_t sequence = 0;
        // Cleared by edits.
        std::atomic<bool> current{false};
    } walk;
};
