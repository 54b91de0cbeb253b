#pragma once

// The order list's editing rules over a song, apart from any window: what a selection covers, how a typed digit
// or a step changes a pattern index, how orders are inserted, removed, dragged and queued, how the play state's
// order positions follow such edits, and how sequences are added, copied and switched.
//
// The player reads the current sequence, the play state's order fields and the lock range on the audio thread,
// so every function here that changes one of them takes the audio mutex for the change (it is recursive: a caller
// that already holds it may call these too). A change that reshapes an order list is made on a copy beside the
// song and only swapped in under the mutex. GUI thread only.

#include "soundlib/Sndfile.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace OrderEdit
{
inline constexpr ORDERINDEX kNone = 0xFFFF;

struct Range
{
    ORDERINDEX first = 0, last = 0;
    bool Contains(ORDERINDEX order) const { return order >= first && order <= last; }
    bool operator==(const Range &) const = default;
};

// The codes of EnterPatternIndex beyond the digits 0-9.
enum IndexCode : int
{
    IndexDecrease = 10,
    IndexIncrease = 11,
    IndexSkip = 12,
    IndexStop = 13,
};

// The item at an order of the current sequence; orders past its end read as stop items.
PATTERNINDEX ItemAt(const CSoundFile &song, ORDERINDEX order);
// An item holds a pattern when it names an existing pattern slot with cells.
bool HoldsPattern(const CSoundFile &song, PATTERNINDEX item);
// Orders at or above this cannot be selected.
ORDERINDEX OrderLimit(const CSoundFile &song);
// The used length of the current sequence: without its trailing stop items.
ORDERINDEX UsedLength(const CSoundFile &song);

// The current order, extended to the selection end when there is one and it is not ignored; both ends are cut to
// the last order that is both inside the sequence and below the format's maximum.
Range SelectionRange(const CSoundFile &song, ORDERINDEX current, ORDERINDEX selectionEnd, bool ignoreSelection = false);

// True when the order lies inside the current sequence, after lengthening it with stop items when the order lies
// below the format's maximum order count.
bool GrowToOrder(CSoundFile &song, ORDERINDEX order);

// The value a pattern index entry gives for the item `current` (no change made): digits 0-9 and the codes above.
PATTERNINDEX PatternIndexAfter(const CSoundFile &song, PATTERNINDEX current, int code);
// Applies an entry to the order (growing the sequence to it); true when the item changed.
bool EnterPatternIndex(CSoundFile &song, ORDERINDEX order, int code);

// Keep the next order, the queued order and the lock range on their items after orders first..last were inserted
// or removed.
void AdjustPlayStateAfterInsert(CSoundFile &song, ORDERINDEX first, ORDERINDEX last);
void AdjustPlayStateAfterRemove(CSoundFile &song, ORDERINDEX first, ORDERINDEX last);

// Inserts copies of the selection's items right after it (fewer at the format's limit); the count inserted, and
// where the first went. On the empty slots after the last order, the last pattern of the list is appended instead.
// The play state is adjusted.
ORDERINDEX InsertOrders(CSoundFile &song, Range selection, ORDERINDEX *firstInserted = nullptr);
// A stop item at the order becomes a skip item, any other item gets a skip item after it. False when the sequence
// cannot grow to the order.
bool InsertSeparator(CSoundFile &song, ORDERINDEX order);
// Erases the orders of the range that lie inside the sequence, then adjusts the play state; false when none did.
bool RemoveOrders(CSoundFile &song, Range range);
// On the restart position: back to 0; elsewhere, when the format has one, it becomes the order. True on a change.
bool ToggleRestartPosition(CSoundFile &song, ORDERINDEX order);

// Playback lock to a range of orders: set, or cleared when it already is that range; and cleared outright.
bool IsLocked(const CSoundFile &song);
void ToggleLock(CSoundFile &song, Range range);
void Unlock(CSoundFile &song);

// Queues the first order from `order` onwards that is no skip or stop item; queuing the queued order un-queues it,
// queuing outside the lock range clears the lock. False when nothing could be queued.
bool QueueOrder(CSoundFile &song, ORDERINDEX order);

// Moves (or copies) one item within the current sequence: removed at `from` (unless copying), inserted at `to`
// (one lower when it moved forward). Refused past the format's maximum order count.
bool MoveOrder(CSoundFile &song, ORDERINDEX from, ORDERINDEX to, bool copy);

// Drops the dragged selection on an order outside it. `anchor` is the current order when the drag began; with the
// old drop behaviour a drop to the right lands before the target, else after it.
struct DropResult
{
    bool moved = false;
    ORDERINDEX current = 0;
    ORDERINDEX selectionEnd = kNone; // kNone: a single order stays selected
};
DropResult DropOrders(CSoundFile &song, Range selection, ORDERINDEX target, ORDERINDEX anchor, bool copy,
                      bool oldBehaviour);

// Rebuilds the sequence list from old indices (0xFF or any index that does not exist: a new empty sequence). The
// new count, or 255 when refused (empty or more than the maximum sequences).
SEQUENCEINDEX RearrangeSequences(CSoundFile &song, const std::vector<SEQUENCEINDEX> &order);
// A new empty sequence, or a copy of the current one (named "<name> (Copy)"), right after the current one, which
// it becomes. False when the song has no room for another sequence.
bool InsertSequenceAfterCurrent(CSoundFile &song, bool duplicate);
// Removes the sequence; the current one stays the same sequence where it remains (the one before it where it was
// removed). False for the last sequence left.
bool DeleteSequence(CSoundFile &song, SEQUENCEINDEX index);
// Splits the only sequence at its stop items into several, moving the position jumps of the patterns after it.
// `beforeSwap` gets the patterns whose jumps move before anything changes (for the undo step) and may refuse.
// False when there is nothing to split, no memory for it or it was refused.
bool SplitSequenceAtSeparators(CSoundFile &song,
                               const std::function<bool(const std::vector<PATTERNINDEX> &)> &beforeSwap = {});

} // namespace OrderEdit
