// The document's pattern and order operations: the whole-song undo chain, adding, removing, doubling and
// halving patterns, and moving order items. The pattern list and the sequences are read by the audio thread
// while it plays: each edit is made on copies beside the song and swapped in under a short hold of the audio
// lock (PatternSwap); undo steps are saved before it is taken.

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/PatternSwap.h"
#include "zikdesk/doc/WaitCursor.h"

#include <algorithm>
#include <new>

// Changes single patterns and order items of the song, and passes whole-song undo requests on to
// the undo chain. The edits check their indexes or the format's limits, work on a PatternSwap and
// take effect with its Commit; a swap left without one changes nothing. Expanding and shrinking
// save their undo step first and take it back if the pattern did not change. Inserting and
// removing send no view hints themselves.
bool CModDoc::PrepareUndoForAllPatterns(bool storeChannelInfo, const char *description,
                                        const std::vector<CHANNELINDEX> &channelOrderBack)
{
    return m_PatternUndo.PrepareAllPatterns(description, storeChannelInfo, channelOrderBack);
}

// With kOrderIndexInvalid as order the pattern is made but put in no order list. The invalid
// pattern index comes back when no slot is free, the rows are refused, memory runs out or the
// commit fails.
PATTERNINDEX CModDoc::InsertPattern(uint32_t rows, ORDERINDEX order)
{
    CSoundFile &song = *m_SndFile;
    PatternSwap swap(song);
    const PATTERNINDEX index = swap.FreeSlot();
    try
    {
        if (index == kPatternIndexInvalid || !swap.Create(index, rows))
            return kPatternIndexInvalid;
        if (order != kOrderIndexInvalid)
            swap.CurrentOrders().InsertOrders(order, 1, index);
    }
    catch (const std::bad_alloc &)
    {
        return kPatternIndexInvalid;
    }
    if (!swap.Commit())
        return kPatternIndexInvalid;
    SetModified();
    return index;
}

bool CModDoc::RemovePattern(PATTERNINDEX pattern)
{
    CSoundFile &song = *m_SndFile;
    if (!song.m_Patterns.IsValidPat(pattern))
        return false;
    m_PatternUndo.PrepareWholePattern(pattern, "Remove Pattern", false);
    {
        // The cells are freed after the lock, with the swap.
        PatternSwap swap(song);
        swap.Remove(pattern);
        swap.Commit();
    }
    SetModified();
    return true;
}

namespace
{

// Halves the rows in place: row r keeps old row 2r, and where that row plays no note the odd row's note,
// instrument, volume command and (when the even row has none) effect survive.
void HalvePattern(Pattern &pattern)
{
    // An odd last row is lost: 65 rows become 32, and old row 64 is never read. Working in place
    // is possible because row r is written after old rows 2r and 2r + 1 were read, and later
    // rounds read only from 2r + 2 on.
    const uint32_t newRows = pattern.GetNumRows() / 2;
    const CHANNELINDEX channels = pattern.GetNumChannels();
    for (uint32_t row = 0; row < newRows; row++)
    {
        for (CHANNELINDEX channel = 0; channel < channels; channel++)
        {
            PatternCell cell = pattern.GetCell(2 * row, channel);
            const PatternCell odd = pattern.GetCell(2 * row + 1, channel);
            // An instrument number without a note is enough to keep the odd row's data out.
            if (cell.note == 0 && cell.instr == 0)
            {
                cell.note = odd.note;
                cell.instr = odd.instr;
                // The odd row's volume command replaces one on the even row, while its effect
                // below only fills an empty place.
                if (odd.volcmd != VolumeCommand::None)
                {
                    cell.volcmd = odd.volcmd;
                    cell.vol = odd.vol;
                }
                if (cell.command == EffectCommand::None)
                {
                    cell.command = odd.command;
                    cell.param = odd.param;
                }
            }
            pattern.GetCell(row, channel) = cell;
        }
    }
    // The rows are cut only now, since the loop reads up to the old end.
    pattern.SetRowCount(newRows, false);
}

} // namespace

bool CModDoc::ExpandPattern(PATTERNINDEX pattern)
{
    CSoundFile &song = *m_SndFile;
    // The doubled length must still fit: with a limit of 200, a pattern of 100 rows can be
    // expanded and one of 101 cannot.
    if (!song.m_Patterns.IsValidPat(pattern) ||
        2 * song.m_Patterns[pattern].GetNumRows() > song.GetModSpecifications().rowsMax)
        return false;
    WaitCursor wait;
    const uint32_t rows = song.m_Patterns[pattern].GetNumRows();
    m_PatternUndo.PrepareUndo(pattern, 0, 0, song.GetNumChannels(), rows, "Expand Pattern");
    bool expanded = false;
    try
    {
        PatternSwap swap(song);
        expanded = swap.Edit(pattern).Expand() && swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
    }
    if (!expanded)
    {
        // Nothing was saved since PrepareUndo above, so the last step is the one for this edit.
        m_PatternUndo.RemoveLastUndoStep();
        return false;
    }
    SetModified();
    UpdateAllViews(nullptr, UpdateHint::ForPattern(pattern).With(UpdateHint::PatternData));
    return true;
}

bool CModDoc::ShrinkPattern(PATTERNINDEX pattern)
{
    CSoundFile &song = *m_SndFile;
    // Keeps the halved pattern within the format: with a minimum of 32, 64 rows pass, while 63
    // would give 31 and are refused.
    if (!song.m_Patterns.IsValidPat(pattern) ||
        song.m_Patterns[pattern].GetNumRows() < 2 * song.GetModSpecifications().rowsMin)
        return false;
    WaitCursor wait;
    const uint32_t rows = song.m_Patterns[pattern].GetNumRows();
    m_PatternUndo.PrepareUndo(pattern, 0, 0, song.GetNumChannels(), rows, "Shrink Pattern");
    try
    {
        PatternSwap swap(song);
        HalvePattern(swap.Edit(pattern));
        swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
    }
    // Success is read from the song itself: its row count is halved only once the swapped pattern
    // is in place.
    if (song.m_Patterns[pattern].GetNumRows() != rows / 2)
    {
        m_PatternUndo.RemoveLastUndoStep();
        return false;
    }
    SetModified();
    UpdateAllViews(nullptr, UpdateHint::ForPattern(pattern).With(UpdateHint::PatternData));
    return true;
}

// The index to counts positions before the item is taken out, and the item lands in front of what
// stood there. Moving order 2 to 5 in A B C D E F takes out C, lowers to to 4 and gives A B D E C
// F.
bool CModDoc::MoveOrder(ORDERINDEX from, ORDERINDEX to, bool copy, SEQUENCEINDEX fromSequence,
                        SEQUENCEINDEX toSequence)
{
    CSoundFile &song = *m_SndFile;
    const SEQUENCEINDEX current = song.m_Sequences.GetCurrentIndex();
    if (fromSequence == kSequenceIndexInvalid)
        fromSequence = current;
    if (toSequence == kSequenceIndexInvalid)
        toSequence = current;
    const SEQUENCEINDEX sequences = song.m_Sequences.GetNumSequences();
    const ORDERINDEX maxOrders = song.GetModSpecifications().maxOrders;
    // The position just behind a full list is open only to a move within one sequence, where
    // taking the item out frees a place.
    if (fromSequence >= sequences || toSequence >= sequences || to > maxOrders ||
        (to == maxOrders && (fromSequence != toSequence || copy)))
        return false;
    try
    {
        PatternSwap swap(song);
        Sequence &source = swap.Orders().sequences[fromSequence];
        // Behind the end of the source there is nothing to erase, and a stop mark is inserted
        // instead.
        const PATTERNINDEX value = from < source.size() ? source[from] : kOrderStop;
        if (!copy)
        {
            if (from < source.size())
                source.erase(source.begin() + from);
            if (fromSequence == toSequence && from < to)
                to--;
        }
        swap.Orders().sequences[toSequence].InsertOrders(to, 1, value);
        swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    UpdateAllViews(nullptr, UpdateHint::ForSequence(0).With(UpdateHint::SequenceData));
    return true;
}
