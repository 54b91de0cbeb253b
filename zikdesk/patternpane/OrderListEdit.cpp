/*
 * Works out and applies edits to the current sequence's orders and to the list of sequences,
 * together with the playback positions that refer to orders. Pure queries such as SelectionRange,
 * HoldsPattern and PatternIndexAfter decide what an edit covers or yields, and the editing
 * functions then act on that. Edits that reshape a list go through a PatternSwap: it holds the
 * edited copy, and Commit brings that into the song, so an early return or a bad_alloc before
 * Commit leaves the song's list as it was. InsertOrders, InsertSeparator and RemoveOrders correct
 * the play state only after a successful Commit, because the shifted positions must match the new
 * list. Changes that keep the list's shape, such as a single item, the restart position, the lock
 * or the queue, are written in place under an AudioCriticalSection.
 */
#include "zikdesk/patternpane/OrderListEdit.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/PatternSwap.h"

#include <algorithm>
#include <new>

namespace OrderEdit
{

PATTERNINDEX ItemAt(const CSoundFile &song, ORDERINDEX order)
{
    const Sequence &sequence = song.m_Sequences();
    return order < sequence.size() ? sequence[order] : kOrderStop;
}

bool HoldsPattern(const CSoundFile &song, PATTERNINDEX item)
{
    // The size check comes first so that skip and stop items, or an index left over from a removed
    // pattern, are turned away before IsValidPat is asked.
    return item < song.m_Patterns.Size() && song.m_Patterns.IsValidPat(item);
}

ORDERINDEX OrderLimit(const CSoundFile &song)
{
    // The larger of the two, so a list that is already longer than the format allows keeps its
    // last orders within reach.
    return std::max<ORDERINDEX>(song.GetModSpecifications().maxOrders, song.m_Sequences().GetLength());
}

ORDERINDEX UsedLength(const CSoundFile &song)
{
    return song.m_Sequences().GetLengthTailTrimmed();
}

Range SelectionRange(const CSoundFile &song, ORDERINDEX current, ORDERINDEX selectionEnd, bool ignoreSelection)
{
    // Both ends start at the current order, so without a selection end the result is a single
    // order. The drag direction does not matter: current 5 with selection end 2 gives 2..5.
    Range range{current, current};
    if (!ignoreSelection && selectionEnd != kNone)
    {
        range.first = std::min(current, selectionEnd);
        range.last = std::max(current, selectionEnd);
    }
    // Computed as int because an empty list gives -1 here, which the next line raises to 0. With a
    // maximum of 256 and 4 orders the cap is 3, so 2..5 becomes 2..3 and 6..9 collapses to 3..3.
    // An empty list yields 0..0 although no order exists there, so callers still have to check the
    // size.
    const int cap = std::min<int>(song.GetModSpecifications().maxOrders, song.m_Sequences().GetLength()) - 1;
    const auto limit = static_cast<ORDERINDEX>(std::max(cap, 0));
    range.first = std::min(range.first, limit);
    range.last = std::min(range.last, limit);
    return range;
}

bool GrowToOrder(CSoundFile &song, ORDERINDEX order)
{
    Sequence &sequence = song.m_Sequences();
    // Tested before the format's maximum, so orders of a list that is already too long stay
    // editable; the maximum only limits new growth.
    if (order < sequence.size())
        return true;
    if (order >= song.GetModSpecifications().maxOrders)
        return false;
    try
    {
        PatternSwap swap(song);
        swap.CurrentOrders().resize(order + 1u, kOrderStop);
        return swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return false;
    }
}

namespace
{

// The highest index below the pattern count that holds a pattern, 0 when none does.
PATTERNINDEX TopPattern(const CSoundFile &song)
{
    // The index is signed so that a song with no pattern slots starts at -1 and skips the loop.
    // Slot 0 needs no test because 0 is the answer either way.
    for (int p = song.m_Patterns.Size() - 1; p > 0; p--)
    {
        if (song.m_Patterns.IsValidPat(static_cast<PATTERNINDEX>(p)))
            return static_cast<PATTERNINDEX>(p);
    }
    return 0;
}

} // namespace

PATTERNINDEX PatternIndexAfter(const CSoundFile &song, PATTERNINDEX current, int code)
{
    const int numPatterns = song.m_Patterns.Size();
    // Empty slots above the last real pattern do not count, so both typing and stepping are
    // bounded by patterns that exist.
    const int top = TopPattern(song);
    const bool hasSkip = song.GetModSpecifications().hasSkipItems;
    // The item that follows the top pattern when stepping up: skip where the format has it,
    // otherwise stop.
    const int special = hasSkip ? kOrderSkip : kOrderStop;
    const int cur = current;
    if (code >= 0 && code <= 9)
    {
        // A value at or above the top pattern drops its leading digits until it names one; a single digit always
        // stays, so that typing never gets stuck.
        int v = (cur < numPatterns ? cur : 0) * 10 + code;
        // With top pattern 40, typing 5 on pattern 12 gives 125, which is cut to 25; with top
        // pattern 20 the 25 is cut again to 5. With top pattern 150 the 125 stays. Skip and stop
        // items count as 0 before the digit is added.
        if (v > 999 && v > top)
            v %= 1000;
        if (v > 99 && v > top)
            v %= 100;
        if (v > 9 && v > top)
            v %= 10;
        return static_cast<PATTERNINDEX>(v);
    }
    switch (code)
    {
    case IndexDecrease:
        if (cur == 0)
            return kOrderStop;
        // Steps down to the next existing pattern, or to 0 when there is none below. The bound at
        // special ends the walk at once when coming down from a stop item in a format with skip
        // items, so it does not run through the unused indices down to the top pattern.
        if (cur <= top || cur > special)
        {
            int v = cur;
            do
                v--;
            while (v > 0 && v < special && !HoldsPattern(song, static_cast<PATTERNINDEX>(v)));
            return static_cast<PATTERNINDEX>(v);
        }
        // Reached from the special item itself and from indices above the top pattern: both step
        // down onto the top pattern.
        return static_cast<PATTERNINDEX>(top);
    case IndexIncrease:
        if (cur == kOrderStop)
            return 0;
        // Steps up over empty slots to the next existing pattern. From a skip item the first
        // increment is already past the top, so the loop ends after one step. The top pattern
        // itself falls through to the special item.
        if (cur < top || cur >= special)
        {
            int v = cur;
            do
                v++;
            while (v <= top && !HoldsPattern(song, static_cast<PATTERNINDEX>(v)));
            return static_cast<PATTERNINDEX>(std::min(v, 0xFFFF));
        }
        return static_cast<PATTERNINDEX>(special);
    case IndexSkip:
        return hasSkip ? kOrderSkip : current;
    case IndexStop:
        return kOrderStop;
    default:
        return current;
    }
}

bool EnterPatternIndex(CSoundFile &song, ORDERINDEX order, int code)
{
    if (!GrowToOrder(song, order))
        return false;
    // Taken after GrowToOrder, which may have swapped in a longer list; the order is now certain
    // to be inside it.
    Sequence &sequence = song.m_Sequences();
    const PATTERNINDEX value = PatternIndexAfter(song, sequence[order], code);
    if (value == sequence[order])
        return false;
    // The item is replaced without resizing the list, so a short lock around the write is enough
    // and no PatternSwap is needed.
    AudioCriticalSection lock;
    sequence[order] = value;
    return true;
}

void AdjustPlayStateAfterInsert(CSoundFile &song, ORDERINDEX first, ORDERINDEX last)
{
    const int n = last - first + 1;
    AudioCriticalSection lock;
    PlaybackState &state = song.m_PlayState;
    // Inserting copies of 3..4 puts them at 5..6, so a next order of 6 becomes 8. A position
    // inside the copied block moves too: 3 becomes 5, the copy of the same item.
    if (first <= state.nextOrder)
        state.nextOrder = static_cast<ORDERINDEX>(state.nextOrder + n);
    // kNone must be left out: it compares above every real order, and adding 2 to 0xFFFF would
    // wrap to order 1 and queue it.
    if (state.orderOverride != kNone && first <= state.orderOverride)
        state.orderOverride = static_cast<ORDERINDEX>(state.orderOverride + n);
    if (IsLocked(song))
    {
        // The ends move separately, so a lock around the insertion grows with it: copying 3..4
        // inside a lock of 2..6 gives 2..8.
        if (last <= song.m_LockOrderStart)
            song.m_LockOrderStart = static_cast<ORDERINDEX>(song.m_LockOrderStart + n);
        if (last <= song.m_LockOrderEnd)
            song.m_LockOrderEnd = static_cast<ORDERINDEX>(song.m_LockOrderEnd + n);
    }
}

void AdjustPlayStateAfterRemove(CSoundFile &song, ORDERINDEX first, ORDERINDEX last)
{
    const int n = last - first + 1;
    AudioCriticalSection lock;
    PlaybackState &state = song.m_PlayState;
    // Only positions behind the removed block move down: removing 2..3 turns a next order of 6
    // into 4. A position inside the block keeps its number.
    if (last < state.nextOrder)
        state.nextOrder = static_cast<ORDERINDEX>(state.nextOrder - n);
    // Without the kNone test an empty queue would become a real order number after the
    // subtraction.
    if (state.orderOverride != kNone && last < state.orderOverride)
        state.orderOverride = static_cast<ORDERINDEX>(state.orderOverride - n);
    if (!IsLocked(song))
        return;
    ORDERINDEX &lockFirst = song.m_LockOrderStart;
    ORDERINDEX &lockLast = song.m_LockOrderEnd;
    if (first < lockFirst)
    {
        // The block lies wholly before the lock, so the lock slides down unchanged in length:
        // removing 2..3 turns 5..8 into 3..6.
        if (last < lockFirst)
        {
            lockFirst = static_cast<ORDERINDEX>(lockFirst - n);
            lockLast = static_cast<ORDERINDEX>(lockLast - n);
        } else if (last < lockLast)
        {
            // The block takes away the start of the lock. Removing 2..4 from a lock of 3..8 leaves
            // the former orders 5..8, which are now 2..5.
            lockFirst = first;
            lockLast = static_cast<ORDERINDEX>(lockLast - n);
        }
    } else
    {
        // The block lies at or after the start and before the end, so only the end moves: removing
        // 3..4 turns 2..8 into 2..6.
        if (last < lockLast)
            lockLast = static_cast<ORDERINDEX>(lockLast - n);
        else if (first < lockLast && lockLast < last)
            lockLast = first;
    }
}

ORDERINDEX InsertOrders(CSoundFile &song, Range selection, ORDERINDEX *firstInserted)
{
    // The empty slots after the last order are stop items grown by choosing them: copies of those would put stop
    // items inside the song (splitting it, and lost by formats that end the list at the first one). There the
    // command appends the last pattern of the list, the one the view still shows.
    const ORDERINDEX used = UsedLength(song);
    const bool append = selection.first >= used;
    PATTERNINDEX appended = kOrderStop;
    if (append)
    {
        // Walks back over skip items and missing patterns to the nearest one that exists. If there
        // is none, the function returns 0 and leaves firstInserted unwritten.
        for (ORDERINDEX order = used; order > 0 && appended == kOrderStop; order--)
        {
            if (HoldsPattern(song, ItemAt(song, static_cast<ORDERINDEX>(order - 1))))
                appended = ItemAt(song, static_cast<ORDERINDEX>(order - 1));
        }
        if (appended == kOrderStop)
            return 0;
    } else if (selection.last >= used)
    {
        // A selection that runs into the empty tail is cut to the used part: with 5 used orders,
        // 3..7 becomes 3..4, so two copies go in at order 5.
        selection.last = static_cast<ORDERINDEX>(used - 1);
    }
    // When appending, the selection's length still counts: 8..10 chosen behind 5 used orders
    // appends the last pattern three times, at 5..7.
    const ORDERINDEX count = static_cast<ORDERINDEX>(selection.last - selection.first + 1);
    const ORDERINDEX at = append ? used : static_cast<ORDERINDEX>(selection.last + 1);
    ORDERINDEX inserted = 0;
    try
    {
        PatternSwap swap(song);
        Sequence &sequence = swap.CurrentOrders();
        // Drops the trailing stop items first, so the new items join directly onto the last used
        // order instead of landing before old stop items.
        if (append)
            sequence.resize(used);
        inserted = sequence.InsertOrders(at, count, kOrderStop);
        for (ORDERINDEX i = 0; i < inserted; i++)
        {
            // The list has already grown here, but the sources lie below the insert position and
            // so have not moved. The loop runs to the count really inserted, which may be smaller
            // than requested.
            const ORDERINDEX from = static_cast<ORDERINDEX>(selection.first + i);
            sequence[at + i] = append ? appended : (from < sequence.size() ? sequence[from] : kOrderStop);
        }
        if (inserted > 0 && !swap.Commit())
            inserted = 0;
    } catch (const std::bad_alloc &)
    {
        inserted = 0;
    }
    // Appending puts items behind the last used order and moves none of the used ones, so the
    // positions need no shift.
    if (inserted > 0 && !append)
        AdjustPlayStateAfterInsert(song, selection.first, selection.last);
    if (firstInserted)
        *firstInserted = at;
    return inserted;
}

bool InsertSeparator(CSoundFile &song, ORDERINDEX order)
{
    // Refused only when the order is both outside the list and past the format's maximum.
    if (order >= song.m_Sequences().size() && order >= song.GetModSpecifications().maxOrders)
        return false;
    try
    {
        PatternSwap swap(song);
        Sequence &sequence = swap.CurrentOrders();
        if (order >= sequence.size())
            sequence.resize(order + 1u, kOrderStop);
        if (sequence[order] == kOrderStop)
            sequence[order] = kOrderSkip;
        else if (sequence.InsertOrders(static_cast<ORDERINDEX>(order + 1), 1, kOrderSkip) == 0)
            return false;
        if (!swap.Commit())
            return false;
    } catch (const std::bad_alloc &)
    {
        return false;
    }
    AdjustPlayStateAfterInsert(song, order, order);
    return true;
}

bool RemoveOrders(CSoundFile &song, Range range)
{
    Sequence &sequence = song.m_Sequences();
    // The whole range has to lie inside the list. This also refuses the 0..0 that SelectionRange
    // gives for an empty list.
    if (range.first > range.last || range.last >= sequence.size())
        return false;
    try
    {
        PatternSwap swap(song);
        Sequence &edited = swap.CurrentOrders();
        // The end iterator of erase is exclusive, hence the + 1.
        edited.erase(edited.begin() + range.first, edited.begin() + range.last + 1);
        if (!swap.Commit())
            return false;
    } catch (const std::bad_alloc &)
    {
        return false;
    }
    AdjustPlayStateAfterRemove(song, range.first, range.last);
    return true;
}

bool ToggleRestartPosition(CSoundFile &song, ORDERINDEX order)
{
    Sequence &sequence = song.m_Sequences();
    AudioCriticalSection lock;
    // Checked before the format's support, so a restart position that is already set can be put
    // back to 0 in any format. At order 0 there is nothing to reset.
    if (sequence.GetRestartPos() == order)
    {
        if (order == 0)
            return false;
        sequence.SetRestartPos(0);
        return true;
    }
    if (!song.GetModSpecifications().hasRestartPos)
        return false;
    sequence.SetRestartPos(order);
    return true;
}

bool IsLocked(const CSoundFile &song)
{
    // The start alone decides, so code that sets or clears the lock has to write both ends
    // together.
    return song.m_LockOrderStart != kNone;
}

void ToggleLock(CSoundFile &song, Range range)
{
    AudioCriticalSection lock;
    // Both ends must match to clear; a range that merely overlaps the lock replaces it.
    if (song.m_LockOrderStart == range.first && song.m_LockOrderEnd == range.last)
    {
        song.m_LockOrderStart = song.m_LockOrderEnd = kNone;
    } else
    {
        song.m_LockOrderStart = range.first;
        song.m_LockOrderEnd = range.last;
    }
}

void Unlock(CSoundFile &song)
{
    AudioCriticalSection lock;
    song.m_LockOrderStart = song.m_LockOrderEnd = kNone;
}

bool QueueOrder(CSoundFile &song, ORDERINDEX order)
{
    const Sequence &sequence = song.m_Sequences();
    // Because the search comes first, choosing a separator just before the queued order resolves
    // to that order and un-queues it.
    while (order < sequence.size() && (sequence[order] == kOrderSkip || sequence[order] == kOrderStop))
        order++;
    if (order >= sequence.size())
        return false;
    AudioCriticalSection lock;
    PlaybackState &state = song.m_PlayState;
    if (state.orderOverride == order)
    {
        // Un-queuing is done by the shared write below, which then stores kNone.
        order = kNone;
    } else if (IsLocked(song) && (order < song.m_LockOrderStart || order > song.m_LockOrderEnd))
    {
        // A queued order outside the range would contradict the lock, so the lock gives way.
        song.m_LockOrderStart = song.m_LockOrderEnd = kNone;
    }
    state.orderOverride = order;
    return true;
}

bool MoveOrder(CSoundFile &song, ORDERINDEX from, ORDERINDEX to, bool copy)
{
    const ORDERINDEX maxOrders = song.GetModSpecifications().maxOrders;
    // A move may target the maximum itself, since removing the item first lowers the target by
    // one; a copy removes nothing and would land past the limit.
    if (to > maxOrders || (to == maxOrders && copy))
        return false;
    try
    {
        PatternSwap swap(song);
        Sequence &sequence = swap.CurrentOrders();
        const PATTERNINDEX value = from < sequence.size() ? sequence[from] : kOrderStop;
        const std::size_t oldSize = sequence.size();
        if (!copy && from < sequence.size())
        {
            sequence.erase(sequence.begin() + from);
            // The removal shifts later items down. Moving order 0 to 3 in A B C D leaves B C D,
            // and inserting at 2 gives B C A D.
            if (from < to)
                to--;
        }
        // Fills the gap with stop items so that the insert position is at most the list's end, as
        // insert requires.
        if (to > sequence.size())
            sequence.resize(to, kOrderStop);
        sequence.insert(sequence.begin() + to, value);
        // A copy at the format's limit pushes the last item out, as any insert there does; a list that was already
        // longer (as loaded) keeps its length.
        if (sequence.size() > std::max<std::size_t>(maxOrders, oldSize))
            sequence.resize(std::max<std::size_t>(maxOrders, oldSize));
        return swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return false;
    }
}

DropResult DropOrders(CSoundFile &song, Range selection, ORDERINDEX target, ORDERINDEX anchor, bool copy,
                      bool oldBehaviour)
{
    DropResult result;
    const bool single = selection.first == selection.last;
    const bool right = anchor <= target;
    const bool left = !right;
    int to = target;
    // Dropping after the target means inserting before the order that follows it.
    if (right && !oldBehaviour)
        to++;
    int from = selection.first;
    for (int i = 0; i <= selection.last - selection.first; i++)
    {
        if (!MoveOrder(song, static_cast<ORDERINDEX>(from), static_cast<ORDERINDEX>(to), copy))
            break;
        result.moved = true;
        if (single)
            continue;
        // Moving left or copying right, each step leaves the next source and the next gap one
        // further on. Moving right changes neither: removing the item brings the next one to
        // `from`, and earlier items slide down. Moving 0..1 behind 3 in A B C D E uses from 0 and
        // to 4 twice: B C D A E, then C D A B E.
        if (left != copy)
        {
            from++;
            to++;
        } else if (left && copy)
        {
            // Each copy inserted on the left pushes the remaining sources up by one, on top of the
            // normal step. Copying 3..4 to 1 in A B C D E gives A D B C D E, where E is now at 5.
            from += 2;
            to++;
        }
    }
    const int span = selection.last - selection.first;
    if (single)
    {
        // A move to the right ends one below the insert position because of the removal: order 1
        // dropped after 3 has `to` 4 and lands at 3.
        result.current = static_cast<ORDERINDEX>(std::max(0, to - ((right && !copy) ? 1 : 0)));
    } else
    {
        // The moved or copied block ends just before the final insert position; a copy to the left lands there
        // as a move does, so it is selected the same way.
        result.selectionEnd = static_cast<ORDERINDEX>(std::max(0, to - 1));
        // Exactly one of right and left holds, so this is to - 1 - span. For the two orders moved
        // with `to` 4 the selection is 2..3.
        result.current = static_cast<ORDERINDEX>(std::max(0, to - (right ? 1 : 0) - span - (left ? 1 : 0)));
    }
    return result;
}

SEQUENCEINDEX RearrangeSequences(CSoundFile &song, const std::vector<SEQUENCEINDEX> &order)
{
    if (order.empty() || order.size() > kMaxSequences)
        return kSequenceIndexInvalid;
    try
    {
        PatternSwap swap(song);
        swap.RearrangeOrders(order);
        swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return kSequenceIndexInvalid;
    }
    return static_cast<SEQUENCEINDEX>(order.size());
}

bool InsertSequenceAfterCurrent(CSoundFile &song, bool duplicate)
{
    const SequenceSet &set = song.m_Sequences;
    const SEQUENCEINDEX count = set.GetNumSequences();
    const SEQUENCEINDEX s = set.GetCurrentIndex();
    std::vector<SEQUENCEINDEX> order(count);
    for (SEQUENCEINDEX i = 0; i < count; i++)
        order[i] = i;
    // With three sequences and the second current, a copy gives 0, 1, 1, 2; an empty one puts the
    // invalid index in place of the second 1.
    order.insert(order.begin() + s + 1, duplicate ? s : kSequenceIndexInvalid);
    if (order.size() > kMaxSequences)
        return false;
    try
    {
        PatternSwap swap(song);
        SequenceSet::Copy &sequences = swap.RearrangeOrders(order);
        // Set on the copy before Commit, so the new list and its current index arrive together.
        sequences.current = static_cast<SEQUENCEINDEX>(s + 1);
        Sequence &added = sequences.sequences[s + 1];
        if (duplicate && !added.GetName().empty())
            added.SetName(added.GetName() + u" (Copy)");
        swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return false;
    }
    return true;
}

bool DeleteSequence(CSoundFile &song, SEQUENCEINDEX index)
{
    const SequenceSet &set = song.m_Sequences;
    const SEQUENCEINDEX count = set.GetNumSequences();
    if (index >= count || count <= 1)
        return false;
    std::vector<SEQUENCEINDEX> order;
    for (SEQUENCEINDEX i = 0; i < count; i++)
    {
        if (i != index)
            order.push_back(i);
    }
    SEQUENCEINDEX current = set.GetCurrentIndex();
    // Sequences behind the removed one move down by one, and removing the last while it is current
    // steps back. Of three, with 2 current, removing 0 or 2 gives 1. Removing 1 while it is
    // current keeps index 1, now the former third sequence.
    if (current > index || current >= order.size())
        current--;
    try
    {
        PatternSwap swap(song);
        swap.RearrangeOrders(order).current = current;
        swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return false;
    }
    return true;
}

bool SplitSequenceAtSeparators(CSoundFile &song, const std::function<bool(const std::vector<PATTERNINDEX> &)> &beforeSwap)
{
    try
    {
        PatternSwap swap(song);
        // The split is worked out entirely on the swap's data: the callbacks read and edit
        // patterns through it, which is how Changed() knows which patterns to report.
        const bool split = song.m_Sequences.SplitAtSeparators(
            swap.Orders(), [&swap](PATTERNINDEX pattern) -> const Pattern & { return swap.Read(pattern); },
            [&swap](PATTERNINDEX pattern) -> Pattern & { return swap.Edit(pattern); });
        // The order of the tests matters: beforeSwap is asked only after a successful split and
        // before Commit, so a refusal drops the prepared copy. An empty function counts as
        // consent.
        return split && (!beforeSwap || beforeSwap(swap.Changed())) && swap.Commit();
    } catch (const std::bad_alloc &)
    {
        return false;
    }
}

} // namespace OrderEdit
