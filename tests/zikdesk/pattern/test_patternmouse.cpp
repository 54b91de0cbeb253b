/*
 * Drives the pattern view with synthetic Qt mouse and wheel events and checks what they do to the
 * cursor, selection, record groups, mutes, channel order, cells and playback row. Each test builds
 * a song, hands it to Start, and then turns channels and cells into viewport points through the
 * view's own geometry, so no pixel layout is hard-coded. Events are delivered synchronously, so a
 * test can assert right after each call. Context menus are caught by a hook on the view, which
 * copies their items for the test to inspect.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/pattern/EditCommand.h"
#include "zikdesk/pattern/QuickChannelProperties.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

namespace
{

SongBuilder EightChannels(MODTYPE type = MOD_TYPE_IT, CHANNELINDEX channels = 8)
{
    SongBuilder b(type, channels);
    b.Pattern(0, 64);
    b.Orders({0});
    return b;
}

// A copy of one menu action's state, so tests can examine it after the menu itself is gone. The
// command is the action's data as an integer, 0 when it holds none.
struct MenuItem
{
    QString text;
    int command = 0;
    bool enabled = true;
    bool checked = false;
};

class PatternMouseTest : public PatternViewTest
{
protected:
    // Follows Qt's convention that button is the one causing the event while held is the set still
    // down once it has happened. The three wrappers below differ mainly in this pair: a press
    // includes its button in held, a move has no causing button, and a release leaves nothing
    // held.
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(at), QPointF(m_View->viewport()->mapToGlobal(at)), button, held, modifiers);
        QCoreApplication::sendEvent(m_View->viewport(), &event);
    }
    void Press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        Send(QEvent::MouseButtonPress, at, button, button, modifiers);
    }
    void Move(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons held = Qt::LeftButton)
    {
        Send(QEvent::MouseMove, at, Qt::NoButton, held, modifiers);
    }
    void Release(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        Send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    }
    void Wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at(100, 100);
        // The pixel delta stays empty, so the view has only the angle delta to work from. A common
        // wheel notch is 120 units, and negative values turn the wheel towards the user.
        QWheelEvent event(at, m_View->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_View->viewport(), &event);
    }
    // The middle of a channel's name button in the header.
    QPoint Header(std::uint32_t channel) const
    {
        const PatternGeometry &g = m_View->Geometry();
        // There is no scroll offset here, so the view must show channel 0 at the left edge.
        // Channel 2, for example, gives headerWidth plus two and a half channel widths.
        return QPoint(g.headerWidth + static_cast<int>(channel) * g.channelWidth + g.channelWidth / 2, 4);
    }
    // Inside a cell of the grid (no scrolling: rows from the top).
    QPoint Cell(std::uint32_t row, std::uint32_t channel, std::uint32_t column = 0) const
    {
        // The two-pixel shift moves the point off the cell's corner, so the hit test does not
        // depend on how a border pixel is assigned.
        return m_View->CursorToPoint(PatternCursor(row, channel, column)) + QPoint(2, 2);
    }
    // Opens the context menu at a point and lists its items (submenus flattened); none when nothing opened.
    std::vector<MenuItem> RightClick(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        std::vector<MenuItem> items;
        // Reset on each call so the flag speaks for this click alone; an empty list by itself
        // could also mean a menu without items.
        m_MenuOpened = false;
        // The hook fills the local list by reference and is installed anew for each click. The
        // list is complete when Press returns because the event is handled before sendEvent comes
        // back.
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            m_MenuOpened = true;
            Collect(menu, items);
        };
        Press(at, modifiers, Qt::RightButton);
        return items;
    }
    // Walks depth first, so items keep their display order and tests may index them. An action
    // that opens a submenu is not listed itself, only its entries are.
    static void Collect(const QMenu &menu, std::vector<MenuItem> &items)
    {
        for (const QAction *action : menu.actions())
        {
            if (action->menu())
                Collect(*action->menu(), items);
            else if (!action->isSeparator())
                items.push_back({action->text(), action->data().toInt(), action->isEnabled(), action->isChecked()});
        }
    }
    // Returns the first match, or null when the menu lacks the command. The pointer refers into
    // the vector passed in and is valid only as long as that vector is.
    static const MenuItem *Find(const std::vector<MenuItem> &items, int command)
    {
        for (const MenuItem &item : items)
            if (item.command == command)
                return &item;
        return nullptr;
    }

    bool m_MenuOpened = false;
};

} // namespace

TEST_F(PatternMouseTest, ShiftDragOverHeadersSetsTheirRecordGroupAndRestoresTheOthers)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    auto &groups = m_Document->m_RecordGroups;
    groups = {{0, 1}, {1, 2}, {4, 2}, {6, 1}, {7, 2}};
    Press(Header(0), Qt::ShiftModifier);
    // The press takes a snapshot of every channel's group, including those without one, before the
    // drag changes any; the way back restores from it.
    ASSERT_EQ(m_View->SavedRecordGroups().size(), 8u);
    for (std::uint32_t ch = 1; ch <= 4; ++ch)
        Move(Header(ch), Qt::ShiftModifier);
    // The drag started on a group-1 channel, so the five channels under it leave their groups.
    for (std::uint32_t ch = 0; ch <= 4; ++ch)
        EXPECT_EQ(m_Document->GetChannelRecordGroup(ch), 0u) << ch;
    EXPECT_EQ(m_Document->GetChannelRecordGroup(6), 1u);
    EXPECT_EQ(m_Document->GetChannelRecordGroup(7), 2u);
    // Back over channel 2: channels 3 and 4 get their saved groups again.
    Move(Header(2) + QPoint(0, 40), Qt::ShiftModifier);
    // Channel 4 is the telling one: it had group 2 before the drag, while channel 3 had none and
    // would read 0 either way.
    EXPECT_EQ(m_Document->GetChannelRecordGroup(4), 2u) << "the drag stays in the header whatever the height";
    EXPECT_EQ(m_Document->GetChannelRecordGroup(2), 0u);
    Release(Header(2), Qt::ShiftModifier);
    EXPECT_TRUE(m_View->SavedRecordGroups().empty());
    EXPECT_TRUE(m_Document->m_Rearranged.empty()) << "a group drag never moves channels";

    // A plain Shift-click toggles group 1; a Shift right click toggles group 2.
    Press(Header(5), Qt::ShiftModifier);
    Release(Header(5), Qt::ShiftModifier);
    EXPECT_EQ(m_Document->GetChannelRecordGroup(5), 1u);
    // Channel 5 goes straight from group 1 to group 2, since a channel holds one group at a time.
    RightClick(Header(5), Qt::ShiftModifier);
    Release(Header(5), Qt::ShiftModifier, Qt::RightButton);
    EXPECT_EQ(m_Document->GetChannelRecordGroup(5), 2u);
    EXPECT_FALSE(m_MenuOpened);
}

TEST_F(PatternMouseTest, HeaderDropMovesOrDuplicatesTheChannel)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    Press(Header(1));
    Move(Header(2));
    Move(Header(4));
    Release(Header(4));
    ASSERT_EQ(m_Document->m_Rearranged.size(), 1u);
    // The index is the new position and the value is the old channel. Taking out channel 1 shifts
    // 2, 3 and 4 left by one, so it ends up at position 4, where it was dropped.
    EXPECT_EQ(m_Document->m_Rearranged[0], (std::vector<std::uint16_t>{0, 2, 3, 4, 1, 5, 6, 7}));
    // Shift held at the release copies the channel there.
    Press(Header(1));
    Move(Header(3));
    Release(Header(3), Qt::ShiftModifier);
    ASSERT_EQ(m_Document->m_Rearranged.size(), 2u);
    // The copy goes in at position 3, ahead of old channel 3, and the original stays, which makes
    // nine entries.
    EXPECT_EQ(m_Document->m_Rearranged[1], (std::vector<std::uint16_t>{0, 1, 2, 1, 3, 4, 5, 6, 7}));
    // A press that turns into a drag must not also count as a mute click on release.
    EXPECT_TRUE(m_Document->m_Muted.empty());
}

TEST_F(PatternMouseTest, HeaderClicksMuteSoloOrMarkTheTransition)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    Press(Header(3));
    Release(Header(3));
    EXPECT_EQ(m_Document->m_Muted, (std::set<std::uint32_t>{3}));
    Press(Header(2));
    // Alt is given only at the release, so the modifier that picks solo over mute is the one held
    // then.
    Release(Header(2), Qt::AltModifier);
    EXPECT_EQ(m_Document->m_Solo, (std::set<std::uint32_t>{2}));
    // Solo on channel 2 mutes the other seven of the eight, including channel 3 from the click
    // before.
    EXPECT_EQ(m_Document->m_Muted.size(), 7u);
    // Ctrl marks the channel for the next pattern transition and leaves the mute alone.
    const auto muted = m_Document->m_Muted;
    Press(Header(5), Qt::ControlModifier);
    Release(Header(5), Qt::ControlModifier);
    EXPECT_TRUE(song->m_MuteOnTransition[5]);
    EXPECT_EQ(m_Document->m_Muted, muted);
}

TEST_F(PatternMouseTest, GridClicksAndDragsSelect)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    Press(Cell(3, 1, PatternCursor::VolumeColumn));
    // The cursor is set by the press already, down to the column within the channel, and that cell
    // becomes the selection's anchor.
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(3, 1, PatternCursor::VolumeColumn));
    Move(Cell(6, 2));
    Release(Cell(6, 2));
    EXPECT_EQ(m_View->GetSelection(),
              PatternRect(PatternCursor(3, 1, PatternCursor::VolumeColumn), PatternCursor(6, 2, 0)));
    EXPECT_EQ(m_View->GetStatus() & (CViewPattern::psMouseDragSelect | CViewPattern::psDragging), 0u);

    // Shift extends from the anchor instead of starting over.
    Press(Cell(10, 3), Qt::ShiftModifier);
    Release(Cell(10, 3), Qt::ShiftModifier);
    EXPECT_EQ(m_View->GetSelection().lowerRight.GetRow(), 10u);
    EXPECT_EQ(m_View->GetSelection().upperLeft.GetRow(), 3u);

    // The row numbers select whole rows, and dragging over them more rows.
    const PatternGeometry &g = m_View->Geometry();
    // The x lies in the strip of row numbers, and only the y is borrowed from a cell to hit the
    // wanted row.
    Press(QPoint(g.headerWidth / 2, Cell(5, 0).y()));
    Move(QPoint(g.headerWidth / 2, Cell(8, 0).y()));
    Release(QPoint(g.headerWidth / 2, Cell(8, 0).y()));
    EXPECT_EQ(m_View->GetSelection(),
              PatternRect(PatternCursor(5, 0, 0), PatternCursor(8, 7, PatternCursor::LastColumn)));
}

TEST_F(PatternMouseTest, DraggingASelectionMovesItAndAClickInsideItPlacesTheCursor)
{
    SongBuilder song = EightChannels();
    // The two notes sit in opposite corners of the block selected below, at row 2 channel 0 and
    // row 3 channel 1, so the move is checked at both ends.
    song.Cell(0, 2, 0).note = 49;
    song.Cell(0, 3, 1).note = 50;
    Start(song.Song(), 0x2000);
    m_View->OnModViewMsg(11, 1);
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(3, 1, PatternCursor::LastColumn));

    Press(Cell(3, 1));
    EXPECT_TRUE(m_View->GetStatus() & CViewPattern::psDragnDropEdit);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(0, 0, 0)) << "the press starts a drag, not a cursor move";
    Release(Cell(3, 1));
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(3, 1, 0));
    EXPECT_FALSE(m_View->GetStatus() & CViewPattern::psDragnDropEdit);
    EXPECT_TRUE(m_Document->m_UndoSteps.empty()) << "releasing where it started edits nothing";

    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(3, 1, PatternCursor::LastColumn));
    Press(Cell(2, 0));
    Move(Cell(6, 2));
    EXPECT_TRUE(m_View->GetStatus() & CViewPattern::psDragnDropping) << "the outline is drawn from the state";
    Release(Cell(6, 2));
    // The offset is the drop cell minus the pressed cell: four rows down and two channels right.
    // Row 2 channel 0 therefore lands on row 6 channel 2, and row 3 channel 1 on row 7 channel 3.
    EXPECT_EQ(song->m_Patterns[0].GetCell(6, 2).note, 49);
    EXPECT_EQ(song->m_Patterns[0].GetCell(7, 3).note, 50);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 0).note, 0);
    EXPECT_EQ(m_Document->m_UndoDescriptions.back(), "Move Selection");
}

TEST_F(PatternMouseTest, WheelWhileFollowingMovesPlaybackOneRowPerNotch)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    m_Document->m_Playing = true;
    m_View->OnModViewMsg(8, 1);
    m_View->SetCurrentRow(10);
    // Only the sign of the delta counts: -15 and -480 both advance one row, and 360 goes back one.
    // The rows build on each other, so the order of the pairs matters.
    for (const auto &[delta, row] : {std::pair{-120, 11u}, {-15, 12u}, {-480, 13u}, {360, 12u}})
    {
        Wheel(delta);
        EXPECT_EQ(m_View->GetCurrentRow(), row) << delta;
        EXPECT_EQ(song->m_PlayState.row, row);
        EXPECT_EQ(song->m_PlayState.nextRow, row + 1);
        EXPECT_EQ(m_View->GetPlayRow(), row);
    }
    // Not following, the wheel scrolls and leaves the song alone.
    m_View->OnModViewMsg(8, 0);
    Wheel(-120);
    EXPECT_EQ(song->m_PlayState.row, 12u);
}

TEST_F(PatternMouseTest, SnappedMovesWhileFollowingLandOnTheGrid)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    m_View->SetCurrentRow(5);
    // Snapping goes to the next multiple of four instead of adding four: from 5 it reaches 8, not
    // 9. Going back from 8, which is already on the grid, must still move, to 4.
    m_View->MoveCursorFollowing(4, true);
    EXPECT_EQ(m_View->GetCurrentRow(), 8u);
    m_View->MoveCursorFollowing(-4, true);
    EXPECT_EQ(m_View->GetCurrentRow(), 4u) << "strictly below the row";
}

TEST_F(PatternMouseTest, RightClicksThatOpenNothing)
{
    SongBuilder song = EightChannels();
    Start(song.Song(), 0x2000);
    const PatternGeometry &g = m_View->Geometry();
    EXPECT_TRUE(RightClick(QPoint(g.headerWidth / 2, Cell(4, 0).y())).empty());
    EXPECT_FALSE(m_MenuOpened) << "the row numbers have no menu";

    // A right click during a selection drag cancels the drag.
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(3, 1, PatternCursor::LastColumn));
    Press(Cell(2, 0));
    Move(Cell(5, 0));
    ASSERT_TRUE(m_View->GetStatus() & CViewPattern::psDragnDropping);
    RightClick(Cell(5, 0));
    EXPECT_FALSE(m_MenuOpened);
    // All four drag bits must be clear, although the left button was never released in this test.
    EXPECT_EQ(m_View->GetStatus() & (CViewPattern::psDragnDropEdit | CViewPattern::psDragnDropping |
                                     CViewPattern::psMouseDragSelect | CViewPattern::psDragging),
              0u);

    // Right of the last channel of a song at its format's channel maximum.
    SongBuilder full = EightChannels(MOD_TYPE_MOD, 4);
    // The builder made four channels; raising the count to the format's limit leaves no room to
    // add another.
    full->m_NumChannels = full->GetModSpecifications().channelsMax;
    Start(full.Song());
    const PatternGeometry &fullGeometry = m_View->Geometry();
    const int right = fullGeometry.headerWidth + full->GetNumChannels() * fullGeometry.channelWidth + 10;
    m_View->resize(right + 50, 400);
    // Qt holds back the resize event of a widget that is not shown, so it is sent by hand to have
    // the view lay itself out at the new width.
    QResizeEvent resize(m_View->size(), QSize());
    QCoreApplication::sendEvent(m_View.get(), &resize);
    // Guards the test itself: a point outside the viewport would open no menu for the wrong
    // reason.
    ASSERT_LT(right, m_View->viewport()->width());
    RightClick(QPoint(right, Cell(1, 0).y()));
    EXPECT_FALSE(m_MenuOpened);
    // Below the maximum the only item adds a channel after the last one.
    Start(song.Song());
    const PatternGeometry &eight = m_View->Geometry();
    const auto items = RightClick(QPoint(eight.headerWidth + 8 * eight.channelWidth + 10, Cell(1, 0).y()));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].command, 43149);
}

TEST_F(PatternMouseTest, EditMenuGraysWhatTheSelectionCannotUse)
{
    SongBuilder song = EightChannels();
    for (const bool oldStyle : {false, true})
    {
        Start(song.Song(), oldStyle ? 0x800000 : 0);
        // Only the first column of channel 1 is selected, so the block covers no effect column for
        // the visualize command to work on.
        m_View->SetSelectionRect(PatternCursor(0, 1, 0), PatternCursor(7, 1, 0));
        const auto items = RightClick(Cell(3, 1));
        ASSERT_TRUE(m_MenuOpened);
        EXPECT_EQ(m_View->GetCursor(), PatternCursor(0, 0, 0)) << "inside a selection the cursor stays";
        const MenuItem *visualize = Find(items, 32900), *amplify = Find(items, 32895);
        // The same unusable commands are left out of the menu in one style and listed but disabled
        // in the other.
        if (oldStyle)
        {
            EXPECT_EQ(visualize, nullptr);
            EXPECT_EQ(amplify, nullptr);
        }
        else
        {
            ASSERT_NE(visualize, nullptr);
            ASSERT_NE(amplify, nullptr);
            EXPECT_FALSE(visualize->enabled);
            EXPECT_FALSE(amplify->enabled);
            EXPECT_TRUE(Find(items, 32799)->enabled);
        }
        ASSERT_NE(Find(items, 44609), nullptr);
        EXPECT_TRUE(Find(items, 44609)->text.startsWith("&Quantize Settings..."));
    }
    // The effect column selected: Visualize Effect can be used.
    m_View->SetSelectionRect(PatternCursor(0, 1, PatternCursor::EffectColumn),
                             PatternCursor(7, 1, PatternCursor::EffectColumn));
    // The loop's last pass left the style that hides unusable items in force, so being listed at
    // all shows that the command can be used.
    EXPECT_NE(Find(RightClick(Cell(3, 1, PatternCursor::EffectColumn)), 32900), nullptr);

    // Outside a single-cell selection the click moves the cursor first.
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(0, 0, 0));
    RightClick(Cell(9, 4));
    EXPECT_EQ(m_View->GetCursor().GetRow(), 9u);
    EXPECT_EQ(m_View->GetCursor().GetChannel(), 4u);
}

TEST_F(PatternMouseTest, ChannelAndPluginMenus)
{
    SongBuilder song = EightChannels();
    // Slots are indexed from 0 but channels refer to them from 1, with 0 for no plugin. Slot 2 is
    // thus assigned as 3 and appears in the menu as FX3.
    song->m_MixPlugins[2].info.pluginId1 = 1;
    std::strcpy(song->m_MixPlugins[2].info.name, "Echo");
    song->m_ChannelSettings[1].mixPlugin = 3;
    Start(song.Song());
    m_Document->m_RecordGroups[1] = 2;
    auto items = RightClick(Header(1));
    ASSERT_NE(Find(items, 33900), nullptr);
    EXPECT_TRUE(Find(items, 33900)->checked);
    EXPECT_FALSE(Find(items, 32855)->checked);

    const PatternGeometry &g = m_View->Geometry();
    // Header points have a y of 4, which the final -4 cancels. What remains is half a plugin row
    // above the header's bottom edge, the middle of that row.
    items = RightClick(Header(1) + QPoint(0, g.headerHeight - g.pluginRowHeight / 2 - 4));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].command, 35000);
    EXPECT_EQ(items[1].text, "FX3: Echo");
    EXPECT_TRUE(items[1].checked);
    // The command carries no channel, so the view has to apply it to the one that was
    // right-clicked just before.
    m_View->OnMenuCommand(35000);
    EXPECT_EQ(song->m_ChannelSettings[1].mixPlugin, 0);
}

TEST_F(PatternMouseTest, DoubleClickAndCtrlRightClickOpenTheCellAndChannelPopups)
{
    SongBuilder song = EightChannels();
    Start(song.Song());
    Press(Cell(4, 2));
    Release(Cell(4, 2));
    // Qt delivers a double click as press, release, double click, release, with the double-click
    // event taking the place of the second press.
    Send(QEvent::MouseButtonDblClick, Cell(4, 2), Qt::LeftButton, Qt::LeftButton);
    Release(Cell(4, 2));
    ASSERT_NE(m_View->GetEditCommand(), nullptr);
    EXPECT_TRUE(m_View->GetEditCommand()->isVisible());

    // With Ctrl held, the right click opens the channel properties popup in place of the context
    // menu, so the hook must not run.
    EXPECT_TRUE(RightClick(Header(3), Qt::ControlModifier).empty());
    EXPECT_FALSE(m_MenuOpened);
    ASSERT_NE(m_View->GetQuickChannelProperties(), nullptr);
    EXPECT_EQ(m_View->GetQuickChannelProperties()->Channel(), 3u);
}
