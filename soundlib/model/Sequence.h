#pragma once

// Order lists: which patterns play in which order. A song holds up to 50 of them in a
// SequenceSet, one of which is current.

#include "common/Charset.h"
#include "common/Types.h"
#include "soundlib/model/ModType.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <utility>
#include <vector>

class CSoundFile;
class Pattern;

using ORDERINDEX = uint16_t;
using PATTERNINDEX = uint16_t;
using SEQUENCEINDEX = uint8_t;

inline constexpr PATTERNINDEX kOrderStop = 0xFFFF; // "---"
inline constexpr PATTERNINDEX kOrderSkip = 0xFFFE; // "+++"
inline constexpr ORDERINDEX kOrderIndexInvalid = 0xFFFF;
inline constexpr ORDERINDEX kMaxOrdersStored = 4000; // stored lists are clamped to this on reading
inline constexpr SEQUENCEINDEX kMaxSequences = 50;
inline constexpr SEQUENCEINDEX kSequenceIndexInvalid = 0xFF;

class Sequence : public std::vector<PATTERNINDEX>
{
public:
    explicit Sequence(CSoundFile &song) : m_Song(&song) {}
    Sequence(const Sequence &) = default;
    // Copies orders, name and restart position; keeps the owner.
    Sequence &operator=(const Sequence &other);

    CSoundFile &GetSoundFile() const { return *m_Song; }

    ORDERINDEX GetLength() const { return static_cast<ORDERINDEX>(std::min<size_t>(size(), 0xFFFF)); }
    // Length without the trailing run of stop items.
    ORDERINDEX GetLengthTailTrimmed() const;
    ORDERINDEX GetLastIndex() const;
    ORDERINDEX GetRestartPos() const { return m_RestartPos; }
    // Where playback goes on when the list runs out, or meets a stop item, at `order`: the restart position, or,
    // when that is 0, the order after the last stop item before `order`, so that a sub-song loops to its own
    // beginning rather than to the first sub-song's.
    ORDERINDEX RestartOrderFrom(ORDERINDEX order) const;
    void SetRestartPos(ORDERINDEX pos) { m_RestartPos = pos; }
    const zik::ustring &GetName() const { return m_Name; }
    void SetName(const zik::ustring &name) { m_Name = name; }

    ORDERINDEX NextNonSkipOrder(ORDERINDEX order) const;
    ORDERINDEX PreviousNonSkipOrder(ORDERINDEX order) const;
    bool IsValidPatternAt(ORDERINDEX order) const;
    // Throws std::out_of_range for a start beyond the list.
    ORDERINDEX SearchPattern(PATTERNINDEX pattern, ORDERINDEX start = 0, bool forward = true) const;

    void Initialize();
    // Appends one entry unless the list already holds 65535.
    void Append(PATTERNINDEX entry)
    {
        if (size() < 0xFFFF)
            push_back(entry);
    }
    ORDERINDEX InsertOrders(ORDERINDEX position, ORDERINDEX count, PATTERNINDEX value = 0);
    // Removes every entry equal to value and moves position jumps and the restart position along.
    void RemoveEntries(PATTERNINDEX value);
    PATTERNINDEX MakePatternUnique(ORDERINDEX order);
    void AdjustToFormat(MODTYPE previousType);
    bool NeedsWideOrders() const;
    ORDERINDEX WriteAsBytes(std::ostream &out, ORDERINDEX count) const;

    // Entry "2" of native files: the orders as u16 values.
    void WriteWideOrders(std::ostream &out) const;
    void ReadWideOrders(std::istream &in);

private:
    friend class SequenceSet;
    CSoundFile *m_Song;
    zik::ustring m_Name;
    ORDERINDEX m_RestartPos = 0;
};

class SequenceSet
{
public:
    explicit SequenceSet(CSoundFile &song);
    SequenceSet(const SequenceSet &) = delete;
    SequenceSet &operator=(const SequenceSet &) = delete;

    Sequence &GetCurrent() { return m_Sequences[m_Current]; }
    const Sequence &GetCurrent() const { return m_Sequences[m_Current]; }
    SEQUENCEINDEX GetCurrentIndex() const { return m_Current; }
    SEQUENCEINDEX GetNumSequences() const { return static_cast<SEQUENCEINDEX>(m_Sequences.size()); }
    Sequence &operator()(SEQUENCEINDEX index) { return m_Sequences[index]; }
    const Sequence &operator()(SEQUENCEINDEX index) const { return m_Sequences[index]; }
    // The current sequence, the way the engine and readers use it.
    Sequence &operator()() { return GetCurrent(); }
    const Sequence &operator()() const { return GetCurrent(); }
    auto begin() { return m_Sequences.begin(); }
    auto end() { return m_Sequences.end(); }
    auto begin() const { return m_Sequences.begin(); }
    auto end() const { return m_Sequences.end(); }

    SEQUENCEINDEX SetCurrentSequence(SEQUENCEINDEX n);
    // Every sequence and the current one's index, copied for an edit made beside the playing song. Adopt swaps
    // the edited copy in (under the audio lock: no allocation, no free); the copy gets the old sequences back, to
    // be freed after the lock.
    struct Copy
    {
        std::vector<Sequence> sequences;
        SEQUENCEINDEX current = 0;
    };
    Copy MakeCopy() const { return Copy{m_Sequences, m_Current}; }
    void Adopt(Copy &copy)
    {
        m_Sequences.swap(copy.sequences);
        std::swap(m_Current, copy.current);
    }
    void Initialize();
    SEQUENCEINDEX AppendSequence();
    void DeleteSequence(SEQUENCEINDEX n);
    void OnModTypeChanged(MODTYPE previousType, bool mergeSequences = true);

    bool CanSplitAtSeparators() const;
    bool SplitAtSeparators();
    // The same split made on `copy` (from MakeCopy) beside the song: the patterns whose position jumps move are
    // changed through `edit`, which hands out the one to change (the same for every call with an index), and
    // `read` gives a pattern as the split has left it so far. Nothing of the song is changed here.
    bool SplitAtSeparators(Copy &copy, const std::function<const Pattern &(PATTERNINDEX)> &read,
                           const std::function<Pattern &(PATTERNINDEX)> &edit) const;
    bool MergeSequences();
    bool WriteRestartAsJumps(SEQUENCEINDEX seq);
    // How an edit made beside the song reaches the patterns as it leaves them: whether an index holds one, the
    // pattern to read, the one to change (the same for every call with an index), and a copy of one in a free slot
    // (kPatternIndexInvalid when there is none).
    struct PatternEdits
    {
        std::function<bool(PATTERNINDEX)> isValid;
        std::function<const Pattern &(PATTERNINDEX)> read;
        std::function<Pattern &(PATTERNINDEX)> edit;
        std::function<PATTERNINDEX(PATTERNINDEX)> duplicate;
    };
    // The same as WriteRestartAsJumps on `sequences` (a copy from MakeCopy) and on patterns reached through
    // `patterns`; nothing of the song is changed here.
    bool WriteRestartAsJumps(std::vector<Sequence> &sequences, SEQUENCEINDEX seq, const PatternEdits &patterns) const;
    // New sequence k is old sequence order[k] (an empty default one where that does not exist); the current
    // sequence stays within the new count. False, and nothing changed, for an empty order or one longer than
    // kMaxSequences.
    bool Rearrange(const std::vector<SEQUENCEINDEX> &order);
    // Every sequence as it stands (what an undo of order edits keeps).
    const std::vector<Sequence> &All() const { return m_Sequences; }
    // Exchanges the sequences for `sequences`, which hold the old ones after, and makes `current` (kept within the
    // new count) the current sequence; `current` holds the old current one after. Allocates nothing, so it may run
    // under the audio lock. False, and nothing changed, for an empty list.
    bool Exchange(std::vector<Sequence> &sequences, SEQUENCEINDEX &current);

    // The "zikSeqC" stream of native files.
    void WriteExtension(std::ostream &out) const;
    void ReadExtension(std::istream &in, zik::Charset defaultCharset);

private:
    CSoundFile &m_Song;
    std::vector<Sequence> m_Sequences;
    SEQUENCEINDEX m_Current = 0;
};
