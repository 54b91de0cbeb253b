#pragma once

// Whole-pattern and order-list edits made beside the playing song. A command collects here the patterns and the
// order lists as they will be: copies it edits freely, since the player does not read them. Commit then swaps them
// all in under one short hold of the audio lock (a few steps however many patterns, nothing allocated or freed
// there), and what the swap replaced is freed when this object goes, after the lock.
//
//   PatternSwap swap(song);
//   Pattern &halved = swap.Edit(3);             // a copy of pattern 3
//   ... change halved ...
//   Sequence &orders = swap.Orders().sequences[swap.Orders().current];
//   ... change orders ...
//   swap.Commit();
//
// Edit, Create, Remove and Orders throw std::bad_alloc when memory runs out; the song is unchanged until Commit.

#include "soundlib/Sndfile.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class PatternSwap
{
public:
    explicit PatternSwap(CSoundFile &song) : m_Song(song) {}
    PatternSwap(const PatternSwap &) = delete;
    PatternSwap &operator=(const PatternSwap &) = delete;

    // The pattern at `index` as the edit leaves it: a copy of the song's, made on the first call (an empty slot for
    // an index that holds none).
    Pattern &Edit(PATTERNINDEX index);
    // A new pattern of `rows` empty rows at `index`; false, and nothing kept, when it cannot be made.
    bool Create(PATTERNINDEX index, std::uint32_t rows);
    // The slot is emptied.
    void Remove(PATTERNINDEX index);
    // The slot gets `pattern`, made by the caller (a copy of one of the song's, say): the same as Edit and an
    // assignment, without copying the song's pattern first.
    void Put(PATTERNINDEX index, Pattern &&pattern);
    // The first index at or after `from` whose slot neither holds a pattern nor one this edit makes;
    // kPatternIndexInvalid at the format's limit.
    PATTERNINDEX FreeSlot(PATTERNINDEX from = 0) const;
    // The pattern at `index` as the edit leaves it so far: its copy, or the song's own where there is none. The
    // index must hold a pattern or a copy.
    const Pattern &Read(PATTERNINDEX index) const;
    // The indices of the patterns this edit changes, makes or empties, in the order first asked for.
    std::vector<PATTERNINDEX> Changed() const;
    // Whether the index holds a pattern once the edit is in.
    bool HoldsPattern(PATTERNINDEX index) const;

    // Every order list and the current one's index as the edit leaves them, copied on the first call.
    SequenceSet::Copy &Orders();
    Sequence &CurrentOrders() { return Orders().sequences[Orders().current]; }
    // The order lists rebuilt from the song's by old index (a new empty list for one that does not exist), the
    // current one kept within the new count; empty `order`s are the caller's to refuse.
    SequenceSet::Copy &RearrangeOrders(const std::vector<SEQUENCEINDEX> &order);

    // Swaps everything in; false, and the song unchanged, when the pattern list could not be given room for a new
    // slot, or the whole list laid out anew for an edit of many patterns (the edit is then given up). A second call
    // does nothing. `underLock`, when given, runs in the same hold after the swap, for the few other fields an
    // edit changes with it (it must allocate nothing and take a few steps); it does not run when Commit fails.
    bool Commit(const std::function<void()> &underLock = {});

private:
    // The room the record of played rows needs for the patterns and order lists as the edit leaves them.
    VisitedRowSet::Room ComingRoom() const;

    struct Slot
    {
        PATTERNINDEX index;
        Pattern pattern;
    };
    Slot *Find(PATTERNINDEX index);
    const Slot *Find(PATTERNINDEX index) const;

    CSoundFile &m_Song;
    std::deque<Slot> m_Slots; // stable references as slots are added
    std::optional<SequenceSet::Copy> m_Orders;
    bool m_Committed = false;
};
