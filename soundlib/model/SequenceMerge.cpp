// Edits of order lists that reach into the patterns: making a pattern unique to one order, writing a restart
// position as a jump, and merging all sequences into the first. The merge is worked out beside the song, which may
// be playing, and swapped in under the audio lock; the others change the song in place, under their caller's lock.

#include "common/Format.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/SongEndPoints.h"
#include "soundlib/model/StagedPatterns.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{

// The song's patterns, changed in place.
class LivePatterns
{
public:
    explicit LivePatterns(PatternList &list) : m_List(list) {}
    bool IsValidPat(PATTERNINDEX index) const { return m_List.IsValidPat(index); }
    const Pattern &Get(PATTERNINDEX index) const { return m_List[index]; }
    Pattern &Edit(PATTERNINDEX index) { return m_List[index]; }
    PATTERNINDEX Duplicate(PATTERNINDEX index, bool respectFormatLimit)
    {
        return m_List.Duplicate(index, respectFormatLimit);
    }

private:
    PatternList &m_List;
};

// Patterns reached through an edit's own accessors.
class EditedPatterns
{
public:
    explicit EditedPatterns(const SequenceSet::PatternEdits &edits) : m_Edits(edits) {}
    bool IsValidPat(PATTERNINDEX index) const { return m_Edits.isValid(index); }
    const Pattern &Get(PATTERNINDEX index) const { return m_Edits.read(index); }
    Pattern &Edit(PATTERNINDEX index) { return m_Edits.edit(index); }
    PATTERNINDEX Duplicate(PATTERNINDEX index, bool) { return m_Edits.duplicate(index); }

private:
    const SequenceSet::PatternEdits &m_Edits;
};

// Gives the pattern at `pos` of `order` a copy of its own when any other order of `sequences` plays it too.
template <class Patterns, class Sequences>
PATTERNINDEX MakeUnique(Patterns &patterns, const Sequences &sequences, Sequence &order, ORDERINDEX pos)
{
    if (pos >= order.size())
        throw std::out_of_range("order position beyond the order list");
    const PATTERNINDEX pat = order[pos];
    if (!patterns.IsValidPat(pat))
        return pat;
    for (const Sequence &sequence : sequences)
    {
        for (size_t other = 0; other < sequence.size(); other++)
        {
            if (sequence[other] != pat || (&sequence == &order && other == pos))
                continue;
            const PATTERNINDEX copy = patterns.Duplicate(pat, false);
            if (copy != kPatternIndexInvalid)
            {
                order[pos] = copy;
                return copy;
            }
        }
    }
    return pat;
}

// Where `order` ends or loops back, a position jump to its restart position, which is then 0.
template <class Patterns, class Sequences>
bool WriteRestartAsJumpsIn(Patterns &patterns, const Sequences &sequences, Sequence &order, uint16_t channels)
{
    bool result = false;
    const auto patternAt = [&patterns](PATTERNINDEX index)
    { return patterns.IsValidPat(index) ? &patterns.Get(index) : nullptr; };
    for (const auto &end : FindSongEndPoints(order, channels, patternAt))
    {
        if (order.GetRestartPos() > 0xFF || end.order >= order.size() || !patterns.IsValidPat(order[end.order]))
            continue;
        const PATTERNINDEX pat = MakeUnique(patterns, sequences, order, end.order);
        EffectPlacement jump;
        jump.retry = EffectPlacement::RetryNextRow;
        jump.row = end.row;
        jump.command = uint8_t(EffectCommand::PositionJump);
        jump.param = static_cast<uint8_t>(order.GetRestartPos());
        jump.flags = EffectPlacement::AllowConversion;
        result = patterns.Edit(pat).PlaceEffect(jump);
    }
    order.SetRestartPos(0);
    return result;
}

bool HasPositionJump(const Pattern &pattern)
{
    return std::any_of(pattern.Cells().begin(), pattern.Cells().end(),
                       [](const PatternCell &cell) { return cell.command == EffectCommand::PositionJump; });
}

} // namespace

PATTERNINDEX MakePatternUnique(StagedPatterns &patterns, std::vector<Sequence> &sequences, SEQUENCEINDEX seq,
                               ORDERINDEX pos)
{
    if (seq >= sequences.size())
        throw std::out_of_range("sequence beyond the sequence list");
    return MakeUnique(patterns, sequences, sequences[seq], pos);
}

PATTERNINDEX Sequence::MakePatternUnique(ORDERINDEX order)
{
    LivePatterns patterns(m_Song->m_Patterns);
    return MakeUnique(patterns, m_Song->m_Sequences, *this, order);
}

bool SequenceSet::WriteRestartAsJumps(SEQUENCEINDEX seq)
{
    if (seq >= m_Sequences.size())
        return false;
    LivePatterns patterns(m_Song.m_Patterns);
    return WriteRestartAsJumpsIn(patterns, m_Sequences, m_Sequences[seq], m_Song.GetNumChannels());
}

bool SequenceSet::WriteRestartAsJumps(std::vector<Sequence> &sequences, SEQUENCEINDEX seq,
                                      const PatternEdits &edits) const
{
    if (seq >= sequences.size())
        return false;
    EditedPatterns patterns(edits);
    return WriteRestartAsJumpsIn(patterns, sequences, sequences[seq], m_Song.GetNumChannels());
}

bool SequenceSet::MergeSequences()
{
    if (m_Sequences.size() < 2)
        return false;
    // The merge reads the song and writes copies of the sequences and of the patterns it changes or adds; the song
    // plays on meanwhile.
    std::vector<Sequence> sequences = m_Sequences;
    StagedPatterns patterns(m_Song.m_Patterns);
    const ORDERINDEX maxOrders = m_Song.GetModSpecifications().maxOrders;
    Sequence &merged = sequences[0];
    merged.resize(merged.GetLengthTailTrimmed());

    // The sequence whose jumps a pattern's position jumps already point into.
    constexpr SEQUENCEINDEX unowned = 0xFF;
    std::map<PATTERNINDEX, SEQUENCEINDEX> owner;
    const auto ownerOf = [&owner](PATTERNINDEX pat)
    {
        const auto found = owner.find(pat);
        return found != owner.end() ? found->second : unowned;
    };
    for (const PATTERNINDEX pat : merged)
    {
        if (patterns.IsValidPat(pat))
            owner[pat] = 0;
    }

    // A sequence with no room left in the first stays a sequence of its own rather than being lost.
    std::vector<SEQUENCEINDEX> unmerged;
    for (SEQUENCEINDEX k = 1; k < sequences.size(); k++)
    {
        const size_t first = merged.size() + 1;
        const ORDERINDEX count = sequences[k].GetLengthTailTrimmed();
        if (first + count > maxOrders)
        {
            m_Song.LogMessage(4, zik::FormatPlaceholders(u"WARNING: Cannot merge Sequence %1 (too long!)", k + 1));
            unmerged.push_back(k);
            continue;
        }
        merged.push_back(kOrderStop);
        WriteRestartAsJumpsIn(patterns, sequences, sequences[k], m_Song.GetNumChannels());
        for (ORDERINDEX i = 0; i < count; i++)
        {
            PATTERNINDEX pat = sequences[k][i];
            if (patterns.IsValidPat(pat))
            {
                if (HasPositionJump(patterns.Get(pat)))
                {
                    if (ownerOf(pat) != unowned && ownerOf(pat) != k)
                    {
                        const PATTERNINDEX copy = patterns.Duplicate(pat, true);
                        if (copy != kPatternIndexInvalid)
                        {
                            pat = copy;
                        }
                        else
                        {
                            m_Song.LogMessage(4,
                                              zik::FormatPlaceholders(u"CONFLICT: Pattern break commands in Pattern %1 "
                                                                      u"might be broken since it has been "
                                                                      u"used in several sequences!",
                                                                      pat));
                        }
                    }
                    if (ownerOf(pat) != k)
                    {
                        for (auto &cell : patterns.Edit(pat).Cells())
                        {
                            if (cell.command == EffectCommand::PositionJump)
                                cell.param = static_cast<uint8_t>(cell.param + first);
                        }
                    }
                }
                owner[pat] = k;
            }
            merged.push_back(pat);
        }
    }
    std::vector<Sequence> result;
    result.reserve(unmerged.size() + 1);
    result.push_back(std::move(merged));
    for (const SEQUENCEINDEX k : unmerged)
        result.push_back(std::move(sequences[k]));

    patterns.Finish();
    AudioCriticalSection lock;
    patterns.SwapInto(m_Song.m_Patterns);
    m_Sequences.swap(result);
    m_Current = 0;
    lock.Release();
    // `result` and `patterns` now hold the sequences and patterns that were replaced: they are freed here.
    return true;
}
