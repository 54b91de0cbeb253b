// Mouse handling of the pattern view: clicks and drags in the grid select and move selections, the channel
// headers mute, solo, group channels for recording and reorder them, the row numbers select whole rows, the wheel
// scrolls, steps values or moves the play position, and the extra buttons step through the order list.
//
// Every drag is plain state in the view (status flags, drag and drop items, the saved record groups); the drawing
// reads that state, so nothing here paints. A drag ends at the release of the button that started it.

#include "zikdesk/pattern/ViewPattern.h"

#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace
{
// Turns the window's mouse and wheel events into actions on the grid, the channel headers and the
// play position. The event overrides at the end sort by button and call the handlers above them. A
// left press stores the header item and cell under the pointer and sets status flags; a move acts
// on the flags it finds; the release clears them and then tells a click from a channel move or a
// drop. A non-empty list of saved record groups marks a record-group drag, which runs without the
// dragging flag. Changes to song data that the player reads are made under the audio lock.
constexpr std::uint32_t HeaderKindMask = 0xFF000000u;
constexpr std::uint32_t DisableFollowOnClick = 0x8;
constexpr std::uint32_t DragAndDropEditing = 0x2000;
constexpr std::uint32_t DoubleClickSelectsChannel = 0x400000;

// Qt's modifiers do not tell left keys from right ones, so the result holds just the plain bits;
// HeldBits adds what the input handler knows about the right-hand keys.
std::uint8_t ModifierBits(Qt::KeyboardModifiers modifiers)
{
    std::uint8_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= ModShift;
    if (modifiers & Qt::ControlModifier)
        bits |= ModCtrl;
    if (modifiers & Qt::AltModifier)
        bits |= ModAlt;
    if (modifiers & Qt::MetaModifier)
        bits |= ModWin;
    return bits;
}

bool IsChannelHeader(std::uint32_t item)
{
    // A header item packs its kind into the top byte and a channel into the low 16 bits:
    // HeaderChannel + 5 keeps the kind HeaderChannel under the mask, and ItemChannel gives 5.
    return (item & HeaderKindMask) == CViewPattern::HeaderChannel;
}

std::uint32_t ItemChannel(std::uint32_t item)
{
    return item & 0xFFFF;
}
} // namespace

// ---- helpers

std::uint32_t CViewPattern::HitTestHeader(QPoint point, QRect *rect) const
{
    const CSoundFile *song = Song();
    if (!song)
        return 0;
    const PatternGeometry &g = m_Geometry;
    const std::int32_t channels = NumChannels();
    auto found = [rect](const QRect &r, std::uint32_t item)
    {
        if (rect)
            *rect = r;
        return item;
    };
    // The plugin cells lie inside the lower part of the channel headers, so they have to be tested
    // first. With a header 60 high and a plugin row of 16 they cover y 44 to 59; the channel loop
    // below would claim those points too.
    if (m_Status & psShowPluginNames)
    {
        std::int32_t x = g.headerWidth;
        for (std::int32_t ch = g.firstVisibleChannel; ch < channels && x < ClientWidth(); ++ch, x += g.channelWidth)
        {
            const QRect cell(x, g.headerHeight - g.pluginRowHeight, g.channelWidth, g.pluginRowHeight);
            if (cell.contains(point))
                return found(cell, HeaderPlugin + static_cast<std::uint32_t>(ch));
        }
    }
    // The walk starts at the first visible channel and stops at the window's right edge. With a
    // row header 30 wide, channels 80 wide and channel 4 first, x = 120 misses 30 to 109 and falls
    // into 110 to 189, which is channel 5.
    std::int32_t x = g.headerWidth;
    for (std::int32_t ch = g.firstVisibleChannel; ch < channels && x < ClientWidth(); ++ch, x += g.channelWidth)
    {
        const QRect cell(x, 0, g.channelWidth, g.headerHeight);
        if (cell.contains(point))
            return found(cell, HeaderChannel + static_cast<std::uint32_t>(ch));
    }
    // For other module types the corner is no item, so a click there gives 0 like a click outside
    // the headers.
    const QRect corner(0, 0, g.headerWidth, g.headerHeight);
    if ((song->GetType() & (MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE)) && corner.contains(point))
        return found(corner, HeaderCorner);
    if (rect)
        *rect = QRect();
    return 0;
}

// Takes a snapshot of the groups of the channels, from which OnMouseMove can rebuild the groups
// after each step of the drag. The item serves as both start and target, so a release without a
// move counts as a click.
void CViewPattern::StartRecordGroupDrag(std::uint32_t item)
{
    if (!m_Document)
        return;
    m_SavedRecordGroups.assign(NumChannels(), 0);
    for (std::uint32_t ch = 0; ch < m_SavedRecordGroups.size(); ++ch)
        m_SavedRecordGroups[ch] = static_cast<std::uint8_t>(m_Document->GetChannelRecordGroup(ch));
    // With the flag off, OnMouseMove lets this drag through because the snapshot is not empty.
    SetStatus(psDragging, false);
    m_DragItem = m_DropItem = item;
}

void CViewPattern::TogglePendingMute(std::uint32_t channel)
{
    CSoundFile *song = Song();
    // The list of marks may be shorter than the channel count, so both limits are checked before
    // it is indexed.
    if (!song || channel >= NumChannels() || channel >= song->m_MuteOnTransition.size())
        return;
    {
        // The player applies and clears the marks at the next pattern.
        AudioCriticalSection lock;
        song->m_MuteOnTransition[channel] = !song->m_MuteOnTransition[channel];
    }
    RepaintHeader(0xFFFF);
}

void CViewPattern::OnSoloAtTransition()
{
    SoloChannelOnTransition(m_Cursor.GetChannel());
}

// Rewrites the marks from the mute flags: a muted channel gets one and a sounding channel loses
// the one it had, which also cancels a mute that was still waiting for the transition.
void CViewPattern::OnUnmuteAllAtTransition()
{
    CSoundFile *song = Song();
    if (!song)
        return;
    {
        AudioCriticalSection lock;
        for (std::uint32_t ch = 0; ch < NumChannels() && ch < song->m_MuteOnTransition.size(); ++ch)
            song->m_MuteOnTransition[ch] = (song->m_ChannelSettings[ch].flags & ChannelSettings::FlagMute) != 0;
    }
    RepaintHeader(0xFFFF);
}

namespace
{
// The modifiers as the input handler tracks them (left and right keys apart), joined with those of the event.
std::uint8_t HeldBits(const std::function<std::uint8_t()> &held, Qt::KeyboardModifiers modifiers)
{
    std::uint8_t bits = ModifierBits(modifiers);
    // A callback in the view takes the place of the input handler; with neither, the event's
    // modifiers stand alone.
    if (held)
        bits |= held();
    else if (const InputHandler *handler = InputHandler::Instance())
        bits |= handler->GetModifierMask();
    return bits;
}

// Whether a modifier of one of the "Selection key" bindings is held; Shift when there are no bindings to ask.
bool SelectionModifierHeld(std::uint8_t held)
{
    const InputHandler *handler = InputHandler::Instance();
    if (!handler)
        return (held & (ModShift | ModRShift)) != 0;
    // One shared bit is enough, so a binding with two modifiers answers to either of them, and a
    // binding without modifiers matches nothing.
    for (const KeyCombo &kc : handler->GetKeyCommands().GetKeys(kcSelectionKey))
        if (kc.mods & held)
            return true;
    return false;
}
} // namespace

// ---- left button

void CViewPattern::OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint point)
{
    if (!m_Document)
        return;
    setFocus(Qt::MouseFocusReason);
    m_DragItem = m_DropItem = HitTestHeader(point, &m_DragItemRect);
    m_DropItemRect = m_DragItemRect;
    m_OverDragItem = true;
    SetStatus(psShiftDragging, false);
    SetStatus(psDragging, true);
    const PatternCursor pos = PointToCursor(point);
    // The cell is kept with its point because the click itself may scroll the rows; a double click
    // at the same point then still means this cell.
    m_PressCell = pos;
    m_PressPoint = point;
    const PatternGeometry &g = m_Geometry;
    const std::uint8_t held = HeldBits(m_HeldModifiers, modifiers);

    if (point.y() < g.headerHeight && point.x() >= g.headerWidth)
    {
        if (IsChannelHeader(m_DragItem))
        {
            // Ctrl is asked before Shift, so with both held the press marks the channel for the
            // transition and starts no record-group drag.
            if (modifiers & Qt::ControlModifier)
                TogglePendingMute(ItemChannel(m_DragItem));
            else if (modifiers & Qt::ShiftModifier)
                StartRecordGroupDrag(m_DragItem);
        }
    }
    else if (point.x() >= g.headerWidth && point.y() > g.headerHeight)
    {
        if (IsFollowingPlayback() && m_Options.Has(DisableFollowOnClick))
            SendCtrlMessage(paneFollowSongOff, 0);
        const bool singleCell = m_Selection.upperLeft == m_Selection.lowerRight;
        // With the modifier held, a click inside a selection of several cells does not extend it
        // unless an extension is already under way; it goes on below, where it can start a drag of
        // that selection.
        if (SelectionModifierHeld(held) && ((m_Status & psShiftSelect) || !m_Selection.Contains(pos) || singleCell))
        {
            // Extending the selection from its anchor to the click.
            DragToSelection(pos, true, true);
            SetStatus(psShiftSelect, true);
            return;
        }
        m_SelectionAnchor = pos;
        if (pos.GetChannel() < NumChannels())
        {
            SetStatus(psMouseDragSelect, true);
            const bool copySelect = (m_Status & psCtrlDragSelect) != 0;
            if (copySelect)
                SetSelectionRect(pos, pos);
            // singleCell was worked out before the copy selection shrank to the clicked cell. That
            // is why copySelect is asked as well: it lets one cell be dragged as a copy, while a
            // plain press on a single-cell selection just moves the cursor.
            if (m_Options.Has(DragAndDropEditing) && (!singleCell || copySelect) && m_Selection.Contains(pos))
            {
                SetStatus(psDragnDropEdit, true);
                // Target and anchor start as the same cell, so a release without a move gives
                // OnDropSelection a distance of zero and nothing is dropped.
                m_DragTarget = pos;
                return;
            }
            if (m_Options.Has(PatternViewOptions::CentreRow))
            {
                // The cursor follows at the release, so that the rows do not scroll under the pointer.
                SetSelectionRect(pos, pos);
            }
            else
            {
                SetCurrentRow(pos.GetRow());
                SetCurrentColumn(pos);
            }
        }
    }
    else if (point.x() < g.headerWidth && point.y() > g.headerHeight)
    {
        // The old selection is marked for repainting while its corners are still known; the next
        // lines replace them.
        RepaintArea(m_Selection.upperLeft, m_Selection.lowerRight);
        if (pos.GetRow() < PatternRows() && NumChannels() > 0)
        {
            const PatternCursor rowStart(pos.GetRow(), 0, 0);
            // The anchor sits at the first column of the first channel and the drag ends at the
            // last column of the last one, so the rows between stay selected over their full
            // width.
            m_SelectionAnchor = rowStart;
            SetSelectionRect(rowStart, PatternCursor(pos.GetRow(), NumChannels() - 1u, PatternCursor::LastColumn));
            SetStatus(psRowSelection, true);
        }
    }
    if (m_DragItem)
        Invalidate(m_DragItemRect);
}

void CViewPattern::OnLButtonDblClk(Qt::KeyboardModifiers modifiers, QPoint point)
{
    const PatternCursor pos = point == m_PressPoint ? m_PressCell : PointToCursor(point);
    const bool inGrid = point.x() >= m_Geometry.headerWidth && point.y() > m_Geometry.headerHeight;
    // The cell must be the one that the first click gave the cursor; a second click on another
    // cell is an ordinary press.
    if (m_Document && inGrid && pos == m_Cursor)
    {
        if (m_Options.Has(DoubleClickSelectsChannel))
        {
            OnSelectCurrentChannel();
            // OnLButtonDown does not run for this press, so the dragging flag is set here; without
            // it OnMouseMove would ignore the moves that widen the selection to further channels.
            SetStatus(psChannelSelection | psDragging, true);
            return;
        }
        if (ShowEditPopup())
            return;
    }
    // Qt sends this event in place of the second press. Passing it on keeps quick clicks on a
    // header working, where two clicks on a channel name must mute and unmute it.
    OnLButtonDown(modifiers, point);
}

void CViewPattern::OnLButtonUp(Qt::KeyboardModifiers modifiers, QPoint point)
{
    if (!m_Document)
        return;
    // Both facts are read before the next lines wipe them: the release still has to know whether
    // it ends on a header and whether a record-group drag was running.
    const bool headerClick = m_OverDragItem || IsChannelHeader(m_DragItem);
    m_OverDragItem = false;
    const bool groupDrag = !m_SavedRecordGroups.empty();
    m_SavedRecordGroups.clear();
    // The flags for a copying drag are not among those cleared, because OnDropSelection reads them
    // further down to choose between copying and moving.
    SetStatus(psMouseDragSelect | psRowSelection | psChannelSelection | psDragging, false);

    if (m_Status & psDragnDropEdit)
    {
        if (m_Status & psDragnDropping)
        {
            SetStatus(psDragnDropping, false);
            RepaintAll();
        }
        OnDropSelection();
        // Released on the cell where it began, the drag was just a click, so the cursor goes there
        // as it would have at the press without drag and drop editing.
        if (PointToCursor(point) == m_SelectionAnchor)
        {
            SetCurrentRow(m_SelectionAnchor.GetRow());
            SetCurrentColumn(m_SelectionAnchor);
        }
        viewport()->unsetCursor();
        SetStatus(psDragnDropEdit, false);
    }
    // Catches up on the cursor move that a press in centred-row mode put off. It applies when the
    // press hit no header and the selection is still one cell; a dragged range leaves the cursor
    // alone.
    if (!m_DragItem && m_Geometry.spareRows != 0 && m_Selection.upperLeft == m_Selection.lowerRight)
    {
        // The row move collapses the selection onto the cursor: the clicked cell is taken first.
        const PatternCursor clicked = m_Selection.upperLeft;
        SetCurrentRow(clicked.GetRow());
        SetCurrentColumn(clicked);
    }
    if (headerClick && m_DragItem)
    {
        Invalidate(m_DragItemRect);
        const std::uint32_t d = ItemChannel(m_DragItem);
        // Without a header under the pointer the target becomes 0xFFFF, which fails the channel
        // check below, so no channel is moved.
        const std::uint32_t t = m_DropItem ? ItemChannel(m_DropItem) : 0xFFFF;
        const std::uint8_t held = HeldBits(m_HeldModifiers, modifiers);
        const bool shift = (modifiers & Qt::ShiftModifier) != 0;
        if (IsChannelHeader(m_DragItem))
        {
            // Press and release on the same header make a click: Shift toggles the record group,
            // Alt solos, no modifier mutes. Ctrl does nothing more here, since the press has
            // already changed the transition mark.
            if (m_DropItem == m_DragItem && d < NumChannels())
            {
                m_MenuCursor = PatternCursor(0, d, 0);
                if (shift)
                {
                    // Group 1 goes to 0, while 0 and 2 both go to 1, so a channel in the other
                    // group changes over with one click. OnRButtonUp does the same for group 2.
                    m_Document->SetChannelRecordGroup(d, m_Document->GetChannelRecordGroup(d) == 1 ? 0 : 1);
                    RepaintHeader(d);
                }
                else if (held & (ModAlt | ModRAlt))
                {
                    OnSoloFromClick();
                }
                else if (!(modifiers & Qt::ControlModifier))
                {
                    OnMuteFromClick();
                }
            }
            else if (IsChannelHeader(m_DropItem) && !groupDrag && t < NumChannels())
            {
                // A record-group drag does not get here, since it has already set its groups on
                // the way. Shift counts as it is at the release, so it may be pressed during the
                // drag.
                MoveChannel(d, t, shift);
            }
        }
        else if (m_DragItem == HeaderCorner)
        {
            OnCommand(32848);
        }
        else if ((m_DragItem & HeaderKindMask) == HeaderPlugin && d < NumChannels())
        {
            CSoundFile &song = *Song();
            // Slots count from 1, with 0 for a channel without a plugin: slot 3 is
            // m_MixPlugins[2]. Testing the range first keeps the subtraction from wrapping at 0.
            const std::uint32_t slot = song.m_ChannelSettings[d].mixPlugin;
            if (slot >= 1 && slot <= kMaxMixPlugins && song.m_MixPlugins[slot - 1].instance)
                PluginEditing::OpenOrCloseEditor(*song.m_MixPlugins[slot - 1].instance);
        }
    }
    m_DropItem = 0;
}

// ---- moves

void CViewPattern::OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint point)
{
    // Moves without a button drag end here. The second test lets a record-group drag through,
    // which runs with the dragging flag off.
    if (!(m_Status & psDragging) && m_SavedRecordGroups.empty())
        return;
    const PatternGeometry &g = m_Geometry;
    const bool groupDrag = !m_SavedRecordGroups.empty();
    if (m_DragItem)
    {
        QPoint p = point;
        // A record-group drag keeps to the header row whatever the pointer's height.
        if (groupDrag)
            p.setY(m_DragItemRect.top());
        SetStatus(psShiftDragging, (modifiers & Qt::ShiftModifier) != 0);
        QRect dropRect;
        const std::uint32_t drop = HitTestHeader(p, &dropRect);
        const bool over = drop == m_DragItem;
        // Work is done just when the pointer enters or leaves the start item, or when a channel
        // drag reaches another target; moves within one header cost a hit test and no repaint.
        if (over != m_OverDragItem || (drop != m_DropItem && IsChannelHeader(m_DragItem)))
        {
            m_OverDragItem = over;
            Invalidate(m_DragItemRect);
            if (!groupDrag)
            {
                if (IsChannelHeader(drop))
                    Invalidate(dropRect);
                if (IsChannelHeader(m_DropItem))
                    Invalidate(m_DropItemRect);
            }
            else if (IsChannelHeader(drop) && IsChannelHeader(m_DragItem))
            {
                const std::uint32_t from = ItemChannel(m_DragItem), to = ItemChannel(drop);
                // The start channel's group before the drag decides for the whole range. The left
                // button gives group 1, or clears if the channel was already in 1; the right
                // button does the same with group 2.
                const std::uint8_t saved = from < m_SavedRecordGroups.size() ? m_SavedRecordGroups[from] : 0;
                std::uint8_t group = 0;
                if (saved != 1 && (buttons & Qt::LeftButton))
                    group = 1;
                else if (saved != 2 && (buttons & Qt::RightButton))
                    group = 2;
                const std::uint32_t lo = std::min(from, to), hi = std::max(from, to);
                for (std::uint32_t ch = 0; ch < m_SavedRecordGroups.size(); ++ch)
                {
                    // Channels outside the range go back to their saved group, so a shrinking drag
                    // undoes itself. Dragged from channel 2 to 5 and back to 3, channels 4 and 5
                    // regain what they had.
                    const std::uint32_t wanted = ch >= lo && ch <= hi ? group : m_SavedRecordGroups[ch];
                    if (m_Document->GetChannelRecordGroup(ch) != wanted)
                    {
                        m_Document->SetChannelRecordGroup(ch, wanted);
                        RepaintHeader(ch);
                    }
                }
            }
            m_DropItem = drop;
            m_DropItemRect = dropRect;
        }
    }

    const std::uint32_t rows = PatternRows();
    const std::uint32_t channels = NumChannels();
    if (!rows || !channels)
        return;
    // The pointer may be past the last channel or below the last row; the cell is pulled back to
    // the edge, so such a drag selects up to the border of the pattern.
    PatternCursor p = PointToCursor(point);
    if (p.GetChannel() >= channels)
        p = PatternCursor(p.GetRow(), channels - 1u, PatternCursor::LastColumn);
    if (p.GetRow() >= rows)
        p.SetRow(rows - 1);

    if (m_Status & psChannelSelection)
    {
        const std::uint32_t c = m_Cursor.GetChannel();
        // The anchor lies on the far side of the cursor's channel so that this channel stays
        // selected whole. From channel 3 to 5 the range runs from its column 0 to the last column
        // of 5; from 3 to 1 it starts at the last column of 3 and ends at column 0 of 1.
        const bool rightOf = p.GetChannel() >= c;
        const std::uint32_t first = rightOf ? 0u : std::uint32_t(PatternCursor::LastColumn);
        const std::uint32_t last = rightOf ? std::uint32_t(PatternCursor::LastColumn) : 0u;
        m_SelectionAnchor = PatternCursor(0, c, first);
        DragToSelection(PatternCursor(rows - 1, p.GetChannel(), last), true, false);
    }
    else if ((m_Status & psRowSelection) && point.y() > g.headerHeight)
    {
        RepaintArea(m_Selection.upperLeft, m_Selection.lowerRight);
        DragToSelection(PatternCursor(p.GetRow(), channels - 1u, PatternCursor::LastColumn), false, true);
    }
    else if (m_Status & psMouseDragSelect)
    {
        if (m_Status & psDragnDropEdit)
        {
            if (!(m_Status & psDragnDropping))
                viewport()->setCursor(Qt::DragMoveCursor);
            // A drop shifts by whole rows and channels, so a move to another column of the same
            // cell changes nothing. The first move passes regardless, to switch the dropping state
            // on.
            if (p.GetChannel() != m_DragTarget.GetChannel() || p.GetRow() != m_DragTarget.GetRow() ||
                !(m_Status & psDragnDropping))
            {
                const QRect grid(0, g.headerHeight, ClientWidth(), ClientHeight() - g.headerHeight);
                Invalidate(grid);
                DragToSelection(p, true, true, true);
                m_DragTarget = p;
                SetStatus(psDragnDropping, true);
                Invalidate(grid);
            }
        }
        else if (m_Options.Has(PatternViewOptions::CentreRow))
        {
            // Here just the selection grows; moving the cursor would scroll the centred rows
            // during the drag.
            DragToSelection(p, true, true);
        }
        else
        {
            SetCurrentRow(p.GetRow());
            SetCurrentColumn(p);
        }
    }
}

// ---- right button, wheel and extra buttons

void CViewPattern::OnRButtonUp(Qt::KeyboardModifiers modifiers, QPoint)
{
    // The snapshot goes before the checks, so a right release ends a record-group drag even when
    // it does not count as a Shift click on one header.
    m_SavedRecordGroups.clear();
    if (!m_Document || !IsChannelHeader(m_DragItem) || !(modifiers & Qt::ShiftModifier) || m_DropItem != m_DragItem)
        return;
    const std::uint32_t d = ItemChannel(m_DragItem);
    if (d >= NumChannels())
        return;
    m_Document->SetChannelRecordGroup(d, m_Document->GetChannelRecordGroup(d) == 2 ? 0 : 2);
    RepaintHeader(d);
}

// The result tells wheelEvent whether the turn was used; on false the scroll view's own handling
// gets the event.
bool CViewPattern::OnMouseWheel(Qt::KeyboardModifiers modifiers, int delta)
{
    if (modifiers & Qt::ControlModifier)
    {
        OnDataEntry(delta > 0, (modifiers & Qt::ShiftModifier) != 0);
        return true;
    }
    // While a selection or scroll drag is running the wheel scrolls even during playback, so that
    // the play position does not jump under the drag.
    if (!IsFollowingPlayback() ||
        (m_Status & (psMouseDragSelect | psDragVScroll | psRowSelection | psChannelSelection)))
    {
        if (modifiers & Qt::ShiftModifier)
            return false;
        // Qt reports 120 for one notch of a common wheel. A delta of 240 gives 2 steps, or 6 rows
        // towards the top; a delta below 120 rounds to 0 and is used up without scrolling.
        const std::int32_t steps = delta / 120;
        if (steps != 0 && m_Geometry.rowHeight > 0)
            OnScrollBy(QPoint(0, -steps * 3 * m_Geometry.rowHeight));
        return true;
    }
    // Following playback, one notch is one row of the song whatever the wheel's resolution.
    if (delta != 0)
        MoveCursorFollowing(delta < 0 ? 1 : -1, false);
    return true;
}

// Moves the cursor by rows, or with snap to the next multiple of that number, and takes the player
// along if the view follows it and no drag is running.
void CViewPattern::MoveCursorFollowing(std::int32_t rows, bool snap)
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData() || rows == 0)
        return;
    // Signed 64-bit values let the target fall below row 0 without wrapping.
    const std::int64_t row = m_Cursor.GetRow();
    std::int64_t target = row + rows;
    if (snap)
    {
        const std::int64_t n = rows < 0 ? -static_cast<std::int64_t>(rows) : rows;
        // With steps of 4, row 5 goes down to 8 and up to 4, and row 8 goes up to 4 and not to
        // itself. From row 0 upwards the target is -4, a row before this pattern.
        target = rows > 0 ? (row / n + 1) * n : (row > 0 ? (row - 1) / n * n : -n);
    }
    const std::uint32_t r = SetCurrentRow(static_cast<std::uint32_t>(static_cast<std::int32_t>(target)), true, true);
    if (!IsFollowingPlayback() ||
        (m_Status & (psMouseDragSelect | psDragVScroll | psRowSelection | psChannelSelection)))
        return;
    // This value is no row, so the play position stays where it was.
    if (r == std::uint32_t(-1))
        return;
    {
        // The order, pattern and rows change under one lock, so the player cannot combine an old
        // order with a new row.
        AudioCriticalSection lock;
        if (m_CurrentOrder != song->m_PlayState.order)
        {
            // Another order: what still sounds belongs to the old position.
            song->StopAllVoices();
            song->RequestPluginNotesOff();
        }
        const std::uint32_t patternRows = PatternRows();
        song->m_PlayState.order = song->m_PlayState.nextOrder = m_CurrentOrder;
        song->m_PlayState.pattern = m_CurrentPattern;
        song->m_PlayState.row = r;
        song->m_PlayState.nextRow = r + 1;
        // After the last row the player must go on in the next order: in a pattern of 64 rows, r =
        // 63 sets nextRow to 0 and nextOrder one further.
        if (r + 1 >= patternRows)
        {
            song->m_PlayState.nextRow = 0;
            song->m_PlayState.nextOrder = static_cast<std::uint16_t>(m_CurrentOrder + 1);
        }
        m_PlayRow = r;
        m_NextPlayRow = r + 1;
    }
    if (CMainFrame *frame = CMainFrame::GetMainFrame())
        frame->GetPlayback().ResetNotificationBuffer();
}

void CViewPattern::OnXButtonUp(int button)
{
    SendCtrlMessage(button == 1 ? panePreviousOrder : paneNextOrder);
}

// ---- the window's events

void CViewPattern::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    switch (event->button())
    {
    case Qt::LeftButton:
        OnLButtonDown(event->modifiers(), point);
        break;
    case Qt::RightButton:
        OnContextMenu(event->modifiers(), point);
        break;
    default:
        break;
    }
    event->accept();
}

// Qt delivers the second press of a quick pair here and not as a press event, so the right button
// needs its own branch for the menu to open on it.
void CViewPattern::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->modifiers(), point);
    else if (event->button() == Qt::RightButton)
        OnContextMenu(event->modifiers(), point);
    event->accept();
}

void CViewPattern::mouseMoveEvent(QMouseEvent *event)
{
    OnMouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void CViewPattern::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    switch (event->button())
    {
    case Qt::LeftButton:
        OnLButtonUp(event->modifiers(), point);
        break;
    case Qt::RightButton:
        OnRButtonUp(event->modifiers(), point);
        break;
    case Qt::BackButton:
        OnXButtonUp(1);
        break;
    case Qt::ForwardButton:
        OnXButtonUp(2);
        break;
    default:
        break;
    }
    event->accept();
}

void CViewPattern::wheelEvent(QWheelEvent *event)
{
    // Just the vertical turn is passed on. An event that OnMouseWheel declines, such as a Shift
    // turn while not following playback, goes to the base class.
    if (OnMouseWheel(event->modifiers(), event->angleDelta().y()))
        event->accept();
    else
        CModScrollView::wheelEvent(event);
}
