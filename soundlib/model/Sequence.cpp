/*
 * Edits and queries order lists and manages the set of them that a song owns. Queries work on the
 * vector's entries alone or ask the song's pattern list whether an index is valid, while removing
 * entries and splitting also rewrite position jumps inside patterns, because those hold order
 * positions. Limits come from the song's current format specification, so a format change has to
 * reach the song before the lists are adjusted to it. The set keeps at least one sequence and a
 * current index within the list, which the unchecked accessors depend on. Splitting is worked out
 * on a copy of the sequences that is swapped in at the end.
 */
#include "soundlib/model/Sequence.h"

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace
{
// Points every position jump below `count` in the patterns of `positions` at its new place.
void RemapPositionJumps(CSoundFile &song, const Sequence &order, const std::vector<ORDERINDEX> &newIndex)
{
    // A pattern can occur several times in the order but must be remapped once: with 5 mapped to 4
    // and 4 to 3, a second pass would send a jump to 5 on to 3.
    std::vector<bool> done(song.m_Patterns.Size(), false);
    for (const PATTERNINDEX pat : order)
    {
        if (!song.m_Patterns.IsValidPat(pat) || done[pat])
            continue;
        done[pat] = true;
        for (auto &cell : song.m_Patterns[pat].Cells())
        {
            // Jumps beyond the table keep their target. The narrowing loses nothing, since the
            // table from RemoveEntries never maps an index to a higher one.
            if (cell.command == EffectCommand::PositionJump && cell.param < newIndex.size())
                cell.param = static_cast<uint8_t>(newIndex[cell.param]);
        }
    }
}
} // namespace

Sequence &Sequence::operator=(const Sequence &other)
{
    if (this != &other)
    {
        // Copied member by member so that m_Song stays out of it; a field added to the class has
        // to be added here too.
        std::vector<PATTERNINDEX>::operator=(other);
        m_Name = other.m_Name;
        m_RestartPos = other.m_RestartPos;
    }
    return *this;
}

ORDERINDEX Sequence::GetLengthTailTrimmed() const
{
    // Stop items between patterns still count: [3, stop, 5, stop] has length 3. A list of nothing
    // but stop items has length 0.
    size_t length = size();
    while (length > 0 && (*this)[length - 1] == kOrderStop)
        length--;
    return static_cast<ORDERINDEX>(std::min<size_t>(length, 0xFFFF));
}

ORDERINDEX Sequence::GetLastIndex() const
{
    // Index 0xFFFF is kOrderIndexInvalid, so the highest index reported is 0xFFFE.
    if (size() >= 0x10000)
        return 0xFFFE;
    return size() >= 2 ? static_cast<ORDERINDEX>(size() - 1) : 0;
}

// The search ends at the last entry, which is returned even if it is a skip item. In [4, skip,
// skip, 7], order 0 leads to 3, and 3 stays at 3.
ORDERINDEX Sequence::NextNonSkipOrder(ORDERINDEX order) const
{
    if (empty())
        return 0;
    const ORDERINDEX last = GetLastIndex();
    ORDERINDEX next = std::min<ORDERINDEX>(static_cast<ORDERINDEX>(order + 1), last);
    while (next < last && (*this)[next] == kOrderSkip)
        next++;
    return next;
}

ORDERINDEX Sequence::PreviousNonSkipOrder(ORDERINDEX order) const
{
    if (order == 0 || size() <= 1)
        return 0;
    // An order beyond the end continues from the last entry: 10 in a list of four gives 3. Entry 0
    // is returned whatever it holds.
    ORDERINDEX prev = std::min<ORDERINDEX>(static_cast<ORDERINDEX>(order - 1), GetLastIndex());
    while (prev > 0 && (*this)[prev] == kOrderSkip)
        prev--;
    return prev;
}

bool Sequence::IsValidPatternAt(ORDERINDEX order) const
{
    return order < size() && m_Song->m_Patterns.IsValidPat((*this)[order]);
}

ORDERINDEX Sequence::SearchPattern(PATTERNINDEX pattern, ORDERINDEX start, bool forward) const
{
    // Tested before the range check, so that the default start of 0 does not throw on an empty
    // list.
    if (empty())
        return kOrderIndexInvalid;
    if (start >= size())
        throw std::out_of_range("order position beyond the order list");
    const size_t length = size();
    size_t pos = start;
    for (size_t i = 0; i < length; i++)
    {
        if ((*this)[pos] == pattern)
            return static_cast<ORDERINDEX>(pos);
        // The search wraps round and looks at each entry once, start first. Adding length before
        // subtracting keeps the unsigned value from underflowing: from 0 in a list of five,
        // backward gives 4.
        pos = forward ? (pos + 1) % length : (pos + length - 1) % length;
    }
    return kOrderIndexInvalid;
}

void Sequence::Initialize()
{
    clear();
    if (m_Song->GetModSpecifications().maxOrders > 0)
        push_back(0);
}

ORDERINDEX Sequence::InsertOrders(ORDERINDEX position, ORDERINDEX count, PATTERNINDEX value)
{
    const ORDERINDEX maxOrders = m_Song->GetModSpecifications().maxOrders;
    if (position >= maxOrders || count == 0)
        return 0;
    // Only the room behind position counts: with maxOrders 256, position 250 and count 10, six are
    // inserted and 6 is returned. Entries pushed past the limit are cut off below.
    count = std::min<ORDERINDEX>(count, static_cast<ORDERINDEX>(maxOrders - position));
    if (size() < position)
        resize(position, kOrderStop);
    insert(begin() + position, count, value);
    if (size() > maxOrders)
        resize(maxOrders);
    return count;
}

void Sequence::RemoveEntries(PATTERNINDEX value)
{
    // Trailing stop items are not counted, so removing kOrderStop from a list that has them only
    // at its end changes nothing.
    const ORDERINDEX length = GetLengthTailTrimmed();
    std::vector<ORDERINDEX> newIndex(length);
    ORDERINDEX removed = 0;
    for (ORDERINDEX i = 0; i < length; i++)
    {
        // A removed entry maps to the one that followed it. Removing skip items from [5, skip, 7]
        // gives {0, 1, 1}: jumps to 1 and to 2 both reach pattern 7.
        newIndex[i] = static_cast<ORDERINDEX>(i - removed);
        if ((*this)[i] == value)
            removed++;
    }
    if (removed == 0)
        return;
    // The table had to be built first, as it needs the old positions; the remap then walks only
    // the patterns that are left.
    erase(std::remove(begin(), end(), value), end());
    RemapPositionJumps(*m_Song, *this, newIndex);
    if (m_RestartPos < length)
        m_RestartPos = newIndex[m_RestartPos];
}

void Sequence::AdjustToFormat(MODTYPE previousType)
{
    const auto &specs = m_Song->GetModSpecifications();
    if (previousType != MOD_TYPE_NONE)
    {
        if (!specs.hasSkipItems)
            RemoveEntries(kOrderSkip);
        if (!specs.hasStopItems)
            RemoveEntries(kOrderStop);
    }
    if (size() <= specs.maxOrders)
        return;
    // If only trailing stop items exceed the limit, the resize below drops them without a warning.
    if (previousType != MOD_TYPE_NONE && !empty() && GetLengthTailTrimmed() > specs.maxOrders)
    {
        // Keep what plays: from the first hole on, drop everything that is not a pattern.
        size_t firstInvalid = 0;
        while (firstInvalid < size() && IsValidPatternAt(static_cast<ORDERINDEX>(firstInvalid)))
            firstInvalid++;
        erase(std::remove_if(begin() + static_cast<ptrdiff_t>(firstInvalid), end(),
                             [this](PATTERNINDEX pat) { return !m_Song->m_Patterns.IsValidPat(pat); }),
              end());
        if (GetLengthTailTrimmed() > specs.maxOrders)
            m_Song->LogMessage(4, u"WARNING: Order list has been trimmed!");
    }
    // The list is longer than maxOrders here, so this can only shorten it and never fills in
    // pattern 0.
    resize(specs.maxOrders);
}

bool Sequence::NeedsWideOrders() const
{
    if (m_Song->GetType() != MOD_TYPE_NATIVE)
        return false;
    const auto &patterns = m_Song->m_Patterns;
    for (PATTERNINDEX pat = 253; pat < patterns.Size(); pat++)
    {
        if (patterns.IsValidPat(pat))
            return true;
    }
    return false;
}

ORDERINDEX Sequence::WriteAsBytes(std::ostream &out, ORDERINDEX count) const
{
    const size_t written = std::min<size_t>(size(), count);
    for (size_t i = 0; i < written; i++)
    {
        const PATTERNINDEX pat = (*this)[i];
        uint8_t byte = static_cast<uint8_t>(pat);
        // Stop needs its own test ahead of the next one, because 0xFFFF is also above 256 and
        // would come out as 0xFE.
        if (pat == kOrderStop)
            byte = 0xFF;
        else if (pat == kOrderSkip || pat >= 256)
            byte = 0xFE;
        out.put(static_cast<char>(byte));
    }
    // Exactly count bytes are written: three orders with a count of 5 are followed by two 0xFF
    // bytes.
    for (size_t i = written; i < count; i++)
        out.put(static_cast<char>(0xFF));
    return count;
}

SequenceSet::SequenceSet(CSoundFile &song) : m_Song(song)
{
    Initialize();
}

SEQUENCEINDEX SequenceSet::SetCurrentSequence(SEQUENCEINDEX n)
{
    if (n < m_Sequences.size())
        m_Current = n;
    return n;
}

bool SequenceSet::Exchange(std::vector<Sequence> &sequences, SEQUENCEINDEX &current)
{
    // GetCurrent indexes without a check, so the set must never become empty.
    if (sequences.empty())
        return false;
    m_Sequences.swap(sequences);
    const SEQUENCEINDEX old = m_Current;
    m_Current = std::min<SEQUENCEINDEX>(current, static_cast<SEQUENCEINDEX>(m_Sequences.size() - 1));
    current = old;
    return true;
}

void SequenceSet::Initialize()
{
    m_Sequences.assign(1, Sequence(m_Song));
    m_Current = 0;
}

SEQUENCEINDEX SequenceSet::AppendSequence()
{
    if (m_Sequences.size() >= kMaxSequences)
        return kSequenceIndexInvalid;
    m_Sequences.emplace_back(m_Song);
    m_Current = static_cast<SEQUENCEINDEX>(m_Sequences.size() - 1);
    return m_Current;
}

void SequenceSet::DeleteSequence(SEQUENCEINDEX n)
{
    if (n >= m_Sequences.size() || m_Sequences.size() <= 1)
        return;
    m_Sequences.erase(m_Sequences.begin() + n);
    // Keeps the same sequence current when an earlier one goes: current 2 becomes 1 after deleting
    // 0. Deleting the current one selects its successor, or the new last one if there is none.
    if (m_Current > n || m_Current >= m_Sequences.size())
        m_Current--;
}

void SequenceSet::OnModTypeChanged(MODTYPE previousType, bool mergeSequences)
{
    // Adjusted before merging, so that the merge measures the lists as the new format holds them.
    for (auto &sequence : m_Sequences)
        sequence.AdjustToFormat(previousType);
    if (mergeSequences && previousType == MOD_TYPE_NATIVE && m_Song.GetModSpecifications().maxSequences <= 1)
        MergeSequences();
}

bool SequenceSet::CanSplitAtSeparators() const
{
    if (m_Sequences.size() != 1 || m_Song.GetModSpecifications().maxSequences <= 1)
        return false;
    const Sequence &order = m_Sequences[0];
    const ORDERINDEX length = order.GetLengthTailTrimmed();
    for (ORDERINDEX i = 0; i < length; i++)
    {
        // An entry naming no valid pattern separates just as a stop item does. Skip items do not,
        // and trailing stop items lie outside length.
        if (order[i] != kOrderSkip && !order.IsValidPatternAt(i))
            return true;
    }
    return false;
}

bool SequenceSet::SplitAtSeparators()
{
    if (!CanSplitAtSeparators())
        return false;
    Copy copy = MakeCopy();
    // Patterns are changed in place. SplitAtSeparators touches them only for a block it has split
    // off, so a false result leaves them unchanged.
    const auto live = [this](PATTERNINDEX pattern) -> Pattern & { return m_Song.m_Patterns[pattern]; };
    if (!SplitAtSeparators(copy, live, live))
        return false;
    Adopt(copy);
    return true;
}

bool SequenceSet::SplitAtSeparators(Copy &copy, const std::function<const Pattern &(PATTERNINDEX)> &read,
                                    const std::function<Pattern &(PATTERNINDEX)> &edit) const
{
    if (!CanSplitAtSeparators() || copy.sequences.empty())
        return false;
    std::vector<Sequence> &sequences = copy.sequences;
    bool split = false;
    const ORDERINDEX length = sequences[0].GetLengthTailTrimmed();
    ORDERINDEX i = 0;
    while (i < length)
    {
        Sequence &first = sequences[0];
        if (first.IsValidPatternAt(i) || first[i] == kOrderSkip)
        {
            i++;
            continue;
        }
        // The whole run becomes stop items, skip items within it included. This can happen even
        // when nothing is split afterwards, so a copy that came back with false may differ from
        // the song.
        while (i < length && !first.IsValidPatternAt(i))
            first[i++] = kOrderStop;
        if (i >= length || sequences.size() >= kMaxSequences)
            break;
        sequences.emplace_back(m_Song);
        // The new sequence may have moved the vector: take the references again.
        Sequence &source = sequences[0];
        Sequence &target = sequences.back();
        const ORDERINDEX blockStart = i;
        // With [0, 1, stop, 2, 3], blockStart is 3, the target becomes [2, 3] and the source keeps
        // its size as [0, 1, stop, stop, stop]. Skip items inside the block move along.
        while (i < length && source[i] != kOrderStop)
        {
            target.push_back(source[i]);
            source[i++] = kOrderStop;
        }
        // Stops a pattern that occurs twice in the block from having blockStart subtracted twice.
        std::vector<bool> done(m_Song.m_Patterns.Size(), false);
        for (const PATTERNINDEX pat : target)
        {
            if (!m_Song.m_Patterns.IsValidPat(pat) || done[pat])
                continue;
            done[pat] = true;
            const auto moves = [blockStart](const PatternCell &cell)
            { return cell.command == EffectCommand::PositionJump && cell.param >= blockStart; };
            // Looked at through read first, so that edit is asked only for patterns that really
            // change.
            const std::vector<PatternCell> &cells = read(pat).Cells();
            if (std::none_of(cells.begin(), cells.end(), moves))
                continue;
            for (PatternCell &cell : edit(pat).Cells())
            {
                // In the example above a jump to 4 becomes 1. The test also keeps the subtraction
                // from going below zero.
                if (moves(cell))
                    cell.param = static_cast<uint8_t>(cell.param - blockStart);
            }
        }
        split = true;
    }
    copy.current = 0;
    return split;
}

ORDERINDEX Sequence::RestartOrderFrom(ORDERINDEX order) const
{
    // order may equal size(), meaning the list has run out. With [0, 1, stop, 2, 3], order 5 finds
    // the stop item at 2 and returns 3, while order 2 finds none before it and returns 0.
    if (m_RestartPos == 0 && order > 0 && order <= size())
    {
        for (ORDERINDEX j = order - 1; j >= 1; j--)
        {
            if ((*this)[j] == kOrderStop)
            {
                return j + 1;
            }
        }
    }
    return m_RestartPos;
}
