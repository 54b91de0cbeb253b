/*
 * Tests the core of the pattern view: which pattern and row are shown, selection, following
 * playback, repainting, solo, undo and the numbered view messages. Most tests start a view over
 * the song from FourPatterns, where order and pattern numbers agree for the first four, and feed
 * it positions made by At. Playback is never run for real: the tests hand over records one by one
 * and check the cursor, play row and meters after each. Starting again within a test gives a fresh
 * view with other options.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <QApplication>

namespace
{

// Four 64-row patterns in orders 0..3, pattern 4 empty, pattern 5 of 16 rows, slot 6 empty (the last).
SongBuilder FourPatterns()
{
    SongBuilder b(MOD_TYPE_IT, 4);
    for (PATTERNINDEX p = 0; p < 4; ++p)
        b.Pattern(p, 64);
    b.Pattern(5, 16);
    // Seven slots, 0 to 6: slot 4 is a gap in the middle, slot 6 an empty end, and 7 is the first
    // invalid number.
    b->m_Patterns.SetSize(7);
    b.Orders({0, 1, 2, 3});
    return b;
}

// A playback record that carries both a position and channel levels; the levels stay as
// constructed unless a test fills positions.
PatternPlayPosition At(std::uint16_t order, std::uint16_t pattern, std::uint32_t row, std::uint32_t tick = 0)
{
    PatternPlayPosition n;
    n.type = PatternPlayPosition::Position | PatternPlayPosition::ChannelVU;
    n.order = order;
    n.pattern = pattern;
    n.row = row;
    n.tick = tick;
    n.ticksOnRow = 6;
    return n;
}

} // namespace

TEST_F(PatternViewTest, EmptyPatternsShowANeighbourOrNothing)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    EXPECT_TRUE(m_View->SetCurrentPattern(2));
    EXPECT_TRUE(m_View->SetCurrentPattern(4));
    EXPECT_EQ(m_View->GetCurrentPattern(), 0u) << "an empty slot in the middle shows pattern 0";
    EXPECT_TRUE(m_View->SetCurrentPattern(6));
    EXPECT_EQ(m_View->GetCurrentPattern(), 5u) << "an empty last slot shows the nearest pattern below";
    // A number beyond the slots is refused and the shown pattern stays, unlike an empty slot,
    // which leads to a neighbour.
    EXPECT_FALSE(m_View->SetCurrentPattern(7));
    EXPECT_EQ(m_View->GetCurrentPattern(), 5u);
    // The pane is told the pattern really shown, 5, and not the one asked for.
    EXPECT_EQ(m_Pane.m_Messages.back(), (std::pair<std::uint32_t, std::intptr_t>{24, 5}));
}

TEST_F(PatternViewTest, RowMovesWrapOrStopByTheScrollOptions)
{
    SongBuilder song = FourPatterns();
    {
        Start(song.Song(), PatternViewOptions::ContinuousScroll);
        // Rows are unsigned, so -1 stands for the row above the first. Order 0 has no order before
        // it to scroll into.
        EXPECT_EQ(m_View->SetCurrentRow(std::uint32_t(-1), true), 0u);
        EXPECT_EQ(m_View->GetCurrentPattern(), 0u) << "above the first order stays at row 0";
        // Below the last row of order 0 the next order's pattern follows.
        m_View->SetCurrentRow(63);
        // Row 65 lies two past the last row, 63, and so becomes 65 - 64 = 1 in the pattern of the
        // next order.
        EXPECT_EQ(m_View->SetCurrentRow(65, true), 1u);
        EXPECT_EQ(m_View->GetCurrentPattern(), 1u);
        EXPECT_EQ(m_View->GetCurrentOrder(), 1u);
    }
    {
        Start(song.Song(), PatternViewOptions::CursorWrap);
        // With wrapping inside the pattern the same -1 comes out at the bottom, row 63.
        EXPECT_EQ(m_View->SetCurrentRow(std::uint32_t(-1), true), 63u);
        // Wrapping during a drag would throw the selection to the other end of the pattern, so it
        // is suspended.
        m_View->SetStatus(CViewPattern::psMouseDragSelect, true);
        EXPECT_EQ(m_View->SetCurrentRow(std::uint32_t(-1), true), 0u) << "a mouse selection stops at the top";
        m_View->SetStatus(CViewPattern::psMouseDragSelect, false);
        EXPECT_EQ(m_View->SetCurrentRow(70, false), 63u) << "without wrap the row is clamped";
    }
}

TEST_F(PatternViewTest, CursorColumnNeverExceedsTheDetailLevel)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->SetCurrentColumn(2, PatternCursor::EffectColumn);
    EXPECT_EQ(m_View->GetCursor().GetColumn(), 3u);
    // Lowering the detail level to 2 has to pull the cursor back at once, since its column 3 is no
    // longer shown.
    m_View->OnModViewMsg(22, 2);
    EXPECT_EQ(m_View->GetCursor().GetColumn(), 2u);
    // At detail level 2 the separator right of the volume element is column 3, which the move clamps.
    const QPoint p = m_View->CursorToPoint(PatternCursor(0, 1, 0)) + QPoint(20 + 20 + 24 + 1, 1);
    const PatternCursor hit = m_View->PointToCursor(p);
    EXPECT_EQ(hit.GetColumn(), 3u);
    m_View->SetCurrentColumn(hit);
    EXPECT_EQ(m_View->GetCursor().GetColumn(), 2u);
}

TEST_F(PatternViewTest, SelectChannelTwiceSelectsThePattern)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->SetCurrentColumn(2, 0);
    m_View->OnSelectCurrentChannel();
    // The first call covers rows 0 to 63 and columns 0 to 4 of channel 2. Finding just that
    // selected, the second widens it to all four channels.
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 2, 0), PatternCursor(63, 2, 4)));
    m_View->OnSelectCurrentChannel();
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(63, 3, 4)));
}

TEST_F(PatternViewTest, SmoothScrollingLooksAheadForBreaks)
{
    SongBuilder song = FourPatterns();
    song.Note(0, 63, 2, 0, 0, EffectCommand::PatternBreak, 8);
    for (const bool smooth : {true, false})
    {
        Start(song.Song(), smooth ? std::uint32_t(PatternViewOptions::SmoothScroll) : 0u);
        m_View->OnPlaybackNotify(At(0, 0, 63));
        // The break in row 63 leads to row 8. Without smooth scrolling the effect is not looked up
        // and the answer is simply 63 + 1 = 64, one past the pattern's end.
        EXPECT_EQ(m_View->GetNextPlayRow(), smooth ? 8u : 64u);
        m_View->OnPlaybackNotify(At(0, 0, 10));
        // Row 10 holds no break, so both modes agree on the next row.
        EXPECT_EQ(m_View->GetNextPlayRow(), 11u);
    }
}

TEST_F(PatternViewTest, FollowingMovesTheCursorUnlessPausedAndWithoutFocus)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    // Message 8 switches following on; without it a position record would not move the cursor.
    m_View->OnModViewMsg(8, 1);
    m_View->clearFocus();
    m_View->OnPlaybackNotify(At(1, 1, 12));
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u) << "a view without the focus keeps following";
    EXPECT_EQ(m_View->GetCurrentRow(), 12u);
    EXPECT_EQ(m_View->GetCurrentOrder(), 1u);
    EXPECT_EQ(m_View->GetPlayRow(), 12u);

    // Each test here that reads a channel meter sends message 14 beforehand.
    m_View->OnModViewMsg(14, 1);
    // Paused and without the focus together hold the cursor still, so that a user can look around;
    // the record for order 2 leaves pattern, row and play row as they were.
    song->m_SongFlags |= SongFlag::Paused;
    PatternPlayPosition paused = At(2, 2, 30);
    paused.positions[1] = 0x7F7F;
    m_View->OnPlaybackNotify(paused);
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u);
    EXPECT_EQ(m_View->GetCurrentRow(), 12u);
    EXPECT_EQ(m_View->GetPlayRow(), 12u);
    EXPECT_EQ(m_View->GetChannelMeter(1), 0x7F7F) << "meters still follow while paused";

    PatternPlayPosition stop;
    stop.type = PatternPlayPosition::Stop;
    m_View->OnPlaybackNotify(stop);
    // A stop record empties the meters and forgets the playing pattern, so no row stays marked.
    EXPECT_EQ(m_View->GetChannelMeter(1), 0u);
    EXPECT_EQ(m_View->GetPlayPattern(), CViewPattern::NoPattern);
}

TEST_F(PatternViewTest, FollowingRepaintsOnlyTheTwoRowsThatChanged)
{
    SongBuilder song = FourPatterns();
    for (const bool centred : {false, true})
    {
        Start(song.Song(), centred ? std::uint32_t(PatternViewOptions::CentreRow) : 0u);
        m_View->OnModViewMsg(8, 1);
        // Brings the view to row 4 before recording starts, so that only the step from 4 to 5 is
        // measured.
        m_View->OnPlaybackNotify(At(0, 0, 4));
        std::vector<QRect> invalidated;
        m_View->m_InvalidateRecorder = &invalidated;
        m_View->OnPlaybackNotify(At(0, 0, 5));
        // The view holds a pointer to a local vector, which must be taken back before the vector
        // goes away.
        m_View->m_InvalidateRecorder = nullptr;
        const PatternGeometry &g = m_View->Geometry();
        QRegion region;
        for (const QRect &r : invalidated)
            region += r;
        // One row of the pattern area at full width, without the row header; the view is 800 by
        // 400 pixels.
        auto strip = [&](int screenRow)
        { return QRect(g.headerWidth, g.headerHeight + screenRow * g.rowHeight, 800 - g.headerWidth, g.rowHeight); };
        QRegion expected;
        if (!centred)
        {
            // The pattern is not scrolled, so screen rows equal pattern rows: 4 loses the mark and
            // 5 gains it.
            expected = QRegion(strip(4)) + strip(5);
        }
        else
        {
            // The cursor row stays on the middle line; the rows move up and one row scrolls in at the bottom.
            const int middle = g.spareRows;
            expected = QRegion(strip(middle - 1)) + strip(middle);
            expected += QRect(0, g.headerHeight + (2 * g.spareRows) * g.rowHeight, 800,
                              400 - g.headerHeight - 2 * g.spareRows * g.rowHeight);
        }
        // Uniting the two boxes gives back the expected one only if nothing was repainted outside
        // it. The next check is needed as well, because an empty region would also pass this one.
        EXPECT_EQ(region.boundingRect().united(expected.boundingRect()), expected.boundingRect()) << centred;
        EXPECT_FALSE(region.isEmpty());
    }
}

TEST_F(PatternViewTest, MetersRepaintOnlyWhereTheLevelChanged)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->OnModViewMsg(14, 1);
    m_Document->SetFollowWnd(m_View.get(), CViewPattern::NotifyKind);
    QImage image(800, 400, QImage::Format_RGB32);
    // Painting once gives the view a drawn state to compare the new levels with.
    m_View->render(&image);
    PatternPlayPosition n = At(0, 0, 0);
    // Channel 2 alone gets a level, so no other channel has a reason to repaint.
    n.positions[2] = 0x4020;
    std::vector<QRect> invalidated;
    m_View->m_InvalidateRecorder = &invalidated;
    m_View->OnPlaybackNotify(n);
    m_View->m_InvalidateRecorder = nullptr;
    const PatternGeometry &g = m_View->Geometry();
    int meterRects = 0;
    for (const QRect &r : invalidated)
        if (r.top() < g.headerHeight)
        {
            ++meterRects;
            // Two channel widths past the row header is the left edge of channel index 2.
            EXPECT_EQ(r.left(), g.headerWidth + 2 * g.channelWidth);
        }
    EXPECT_EQ(meterRects, 1);
}

TEST_F(PatternViewTest, SoloOfASoloedChannelWithAllOthersMutedUnmutesAll)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->SetMenuCursor(PatternCursor(0, 1, 0));
    m_View->OnSoloFromClick();
    // Of the four channels all but the clicked one, index 1, are muted. This is the state in which
    // a second click means the opposite and clears both sets.
    EXPECT_EQ(m_Document->m_Muted, (std::set<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(m_Document->m_Solo, (std::set<std::uint32_t>{1}));
    m_View->OnSoloFromClick();
    EXPECT_TRUE(m_Document->m_Muted.empty());
    EXPECT_TRUE(m_Document->m_Solo.empty());
}

TEST_F(PatternViewTest, UndoInAnotherPatternShowsItsOrder)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    // Message 11 sets record mode, without which undo is refused.
    m_View->OnModViewMsg(11, 1);
    m_View->SetCurrentPattern(2);
    m_View->PrepareUndo(PatternCursor(0, 0, 0), PatternCursor(3, 1, 4), "Edit");
    m_View->SetCurrentPattern(0);
    // Drops the hints made while setting up, so that the first one left comes from the undo.
    m_Document->m_Hints.clear();
    m_View->OnEditUndo();
    // The step was taken in pattern 2, so undoing from pattern 0 has to go there, and to order 2,
    // which plays it.
    EXPECT_EQ(m_View->GetCurrentPattern(), 2u);
    EXPECT_EQ(m_View->GetCurrentOrder(), 2u);
    EXPECT_EQ(m_Document->m_ModifiedCalls, 1);
    ASSERT_FALSE(m_Document->m_Hints.empty());
    // The pattern number, 2, sits above bit 10.
    EXPECT_EQ(m_Document->m_Hints.front(), (2u << 10) | 0x90);
    // Without record mode nothing is undone.
    m_View->OnModViewMsg(11, 0);
    m_View->PrepareUndo(PatternCursor(0, 0, 0), PatternCursor(0, 0, 0), "Edit");
    m_View->OnEditUndo();
    // The undo above used up the first step, so this one is the step just prepared, still waiting.
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 1u);
}

TEST_F(PatternViewTest, PlayRowPlaysTheCursorRowAndStepsDown)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->SetCurrentPattern(1);
    m_View->SetCurrentRow(7);
    m_View->PlayRow();
    EXPECT_EQ(song->m_PlayState.nextRow, 7u);
    // The step flag goes with playing a single row instead of running on.
    EXPECT_TRUE(song->m_SongFlags & SongFlag::Step);
    EXPECT_TRUE(m_Document->m_Playing);
    // Playing from here also makes this view the one that receives the playback records.
    EXPECT_EQ(m_Document->m_Follow, m_View.get());
    EXPECT_EQ(m_Document->m_NotifyKind, CViewPattern::NotifyKind);
    EXPECT_EQ(m_View->GetPlayRow(), 7u);
    // The played row stays marked at 7 while the cursor has already moved on, so repeated calls
    // walk down the pattern.
    EXPECT_EQ(m_View->GetCurrentRow(), 8u);
}

TEST_F(PatternViewTest, DelayedStepWaitsOutItsSixtyMilliseconds)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    std::uint64_t now = 1000;
    // A clock held by the test makes the wait exact, with no real delay.
    m_View->m_Clock = [&now] { return now; };
    m_View->OnModViewMsg(12, 2);
    // Sent with the time 990: at 1000 only 10 milliseconds have passed, so the cursor stays. At
    // 1100 it is 110, beyond the 60, and the cursor moves by the step of 2 set with message 12.
    m_View->OnModViewMsg(16, 990);
    EXPECT_EQ(m_View->GetCurrentRow(), 0u);
    now = 1100;
    m_View->OnModViewMsg(16, 990);
    EXPECT_EQ(m_View->GetCurrentRow(), 2u);
}

TEST_F(PatternViewTest, ViewMessagesReportAndSetState)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->OnModViewMsg(6, 3);
    EXPECT_EQ(m_View->OnModViewMsg(7, 0), 3);
    m_View->SetCurrentRow(9);
    // Pattern and row are packed into one number, the pattern in the upper 16 bits: 3 * 65536 + 9
    // = 196617.
    EXPECT_EQ(m_View->OnModViewMsg(10, 0), 3 * 65536 + 9);
    m_View->OnModViewMsg(6, 4); // an empty pattern is not shown
    EXPECT_EQ(m_View->GetCurrentPattern(), 3u);
    m_View->OnModViewMsg(8, 1);
    EXPECT_TRUE(m_View->GetStatus() & CViewPattern::psFollowSong);
    // Switching following on also registers the view with the document as the receiver of playback
    // records.
    EXPECT_EQ(m_Document->m_Follow, m_View.get());
}

TEST_F(PatternViewTest, TheMainFramesRecordIsFollowedAsItComes)
{
    SongBuilder song = FourPatterns();
    Start(song.Song());
    m_View->OnModViewMsg(8, 1);
    m_View->OnModViewMsg(14, 1);
    PlaybackNotification record;
    record.type = PlaybackNotification::Position | PlaybackNotification::VUMeters;
    record.order = 2;
    record.pattern = 2;
    record.row = 17;
    record.ticksOnRow = 6;
    record.pos[3] = 0x2010;
    // The main window's record is another type than the one At builds and comes in by pointer. Its
    // order, row and levels must end up in the same places, with pos[3] as the meter of channel 3.
    m_View->OnPlaybackNotify(&record);
    EXPECT_EQ(m_View->GetCurrentPattern(), 2u);
    EXPECT_EQ(m_View->GetCurrentRow(), 17u);
    EXPECT_EQ(m_View->GetChannelMeter(3), 0x2010);
}
