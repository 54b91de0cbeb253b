#pragma once

// The song's patterns as an edit leaves them, worked out beside the song, which may be playing: a pattern the edit
// changes, or one it adds, is a copy until SwapInto moves the copies into their slots under the audio lock. What
// they replace is freed with this object, after the lock.

#include "soundlib/model/PatternList.h"
#include "soundlib/model/Sequence.h"

#include <map>
#include <utility>
#include <vector>

class StagedPatterns
{
public:
    explicit StagedPatterns(PatternList &list) : m_List(list) {}
    StagedPatterns(const StagedPatterns &) = delete;
    StagedPatterns &operator=(const StagedPatterns &) = delete;
    ~StagedPatterns();

    bool IsValidPat(PATTERNINDEX index) const
    {
        const auto staged = m_Changed.find(index);
        return staged != m_Changed.end() ? staged->second.IsValid() : m_List.IsValidPat(index);
    }
    const Pattern &Get(PATTERNINDEX index) const
    {
        const auto staged = m_Changed.find(index);
        return staged != m_Changed.end() ? staged->second : m_List[index];
    }
    // The copy of a pattern that the edit writes, made at its first edit.
    Pattern &Edit(PATTERNINDEX index);
    // The pattern as the edit leaves it, made by the caller (a copy of this list's).
    void Put(PATTERNINDEX index, Pattern &&pattern) { m_Changed.insert_or_assign(index, std::move(pattern)); }
    // As PatternList::InsertInFreeSlot and Duplicate: a new pattern (empty, or a copy) in the first free slot.
    PATTERNINDEX InsertInFreeSlot(uint32_t rows, bool respectFormatLimit);
    PATTERNINDEX Duplicate(PATTERNINDEX index, bool respectFormatLimit);
    bool Empty() const { return m_Changed.empty() && !m_HasWhole && !m_Staged; }

    // Before the audio lock, once the edit is done (the staged patterns are not to be read after, and nothing else
    // changes the list until SwapInto): new patterns past the end of the list are moved into the room it keeps (see
    // PatternList::Stage), however many; an edit of many patterns within the list is laid out as a whole new list
    // (copying the patterns it leaves as they are). Either way SwapInto takes a few steps, not one per pattern.
    void Finish();
    // Under the audio lock, into the list given at construction: the copies change places with the song's patterns
    // and the staged ones join. Nothing is allocated or freed.
    void SwapInto(PatternList &list);

private:
    PATTERNINDEX FreeSlot(bool respectFormatLimit) const;

    PatternList &m_List;
    std::map<PATTERNINDEX, Pattern> m_Changed;
    std::vector<Pattern> m_Whole;
    bool m_HasWhole = false;
    bool m_Staged = false; // patterns wait in the list's room
};

// As Sequence::MakePatternUnique on copies of the sequences: the order at `pos` of sequences[seq] gets a copy of its
// pattern, made among the staged patterns, when any other order of any sequence plays it too. The pattern the order
// plays after; throws std::out_of_range for a position beyond the list.
PATTERNINDEX MakePatternUnique(StagedPatterns &patterns, std::vector<Sequence> &sequences, SEQUENCEINDEX seq,
                               ORDERINDEX pos);
