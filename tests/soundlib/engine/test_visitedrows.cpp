#include "soundlib/Sndfile.h"
#include "soundlib/engine/VisitedRowSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Patterns 0 (8 rows) and 1 (4 rows); the order list is set per test.
std::unique_ptr<CSoundFile> MakeSong(std::initializer_list<PATTERNINDEX> orders)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 8);
    song->m_Patterns.CreateAt(1, 4);
    song->m_Sequences().assign(orders);
    return song;
}

} // namespace

TEST(VisitedRows, SecondVisitIsReported)
{
    auto song = MakeSong({0, 1});
    VisitedRowSet rows(*song, kSequenceIndexInvalid);
    EXPECT_FALSE(rows.IsVisited(1, 2));
    EXPECT_TRUE(rows.IsVisited(1, 2));
    EXPECT_FALSE(rows.IsVisited(0, 2));
}

TEST(VisitedRows, OutOfRangeQueriesMarkNothing)
{
    auto song = MakeSong({0, 1});
    VisitedRowSet rows(*song, kSequenceIndexInvalid);
    EXPECT_FALSE(rows.IsVisited(2, 0));
    EXPECT_FALSE(rows.IsVisited(2, 0));
    // Row 4 does not exist in pattern 1.
    EXPECT_FALSE(rows.IsVisited(1, 4));
    EXPECT_FALSE(rows.IsVisited(1, 4));
    rows.SetVisited(1, 4, true);
    EXPECT_FALSE(rows.IsVisited(1, 4));
    uint16_t order;
    uint32_t row;
    EXPECT_TRUE(rows.GetFirstUnvisitedRow(order, row));
    EXPECT_EQ(order, 0);
    EXPECT_EQ(row, 0u);
}

TEST(VisitedRows, PatternLoopUnmarksBackToItsStart)
{
    auto song = MakeSong({0, 0, 0, 0, 0, 0});
    VisitedRowSet rows(*song, kSequenceIndexInvalid);
    for (uint32_t row = 0; row < 4; row++)
    {
        EXPECT_FALSE(rows.IsVisited(5, row));
    }
    rows.ResetPatternLoop(5, 1);
    // The rows unmarked leave the visit order, but for the row played last: however often a loop plays, the order
    // holds no more than the pattern's rows and one.
    EXPECT_EQ(rows.GetVisitOrder(), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(rows.GetLastVisitedRow(), 3u);
    EXPECT_TRUE(rows.IsVisited(5, 0));
    EXPECT_FALSE(rows.IsVisited(5, 1));
    EXPECT_FALSE(rows.IsVisited(5, 3));

    // Marking a row of another order starts the visit order afresh.
    EXPECT_FALSE(rows.IsVisited(2, 6));
    EXPECT_EQ(rows.GetLastVisitedRow(), 6u);
    EXPECT_EQ(rows.GetVisitOrder().size(), 1u);

    // A loop to a row this order has not played (a start row kept from an earlier pattern, or one past the loop's
    // end) replays nothing: the rows played stay marked, so the song still ends where it comes back to them.
    EXPECT_FALSE(rows.IsVisited(2, 7));
    rows.ResetPatternLoop(2, 12);
    EXPECT_TRUE(rows.IsVisited(2, 6));
    EXPECT_TRUE(rows.IsVisited(2, 7));
    // Nor does a loop named for another order than the one the visit order holds.
    rows.ResetPatternLoop(3, 6);
    EXPECT_TRUE(rows.IsVisited(2, 6));
}

TEST(VisitedRows, FirstUnvisitedOrder)
{
    auto song = MakeSong({0, 1, kOrderStop, kOrderStop});
    VisitedRowSet rows(*song, kSequenceIndexInvalid);
    rows.IsVisited(0, 3);
    uint16_t order;
    uint32_t row;
    EXPECT_TRUE(rows.GetFirstUnvisitedRow(order, row));
    EXPECT_EQ(order, 1);
    rows.IsVisited(1, 0);
    EXPECT_FALSE(rows.GetFirstUnvisitedRow(order, row));
    EXPECT_EQ(order, 0xFFFF);
    EXPECT_EQ(row, 0xFFFFFFFFu);

    // A skip item is a one-row order that is never reported as unvisited.
    auto skipping = MakeSong({0, kOrderSkip});
    VisitedRowSet skipRows(*skipping, kSequenceIndexInvalid);
    skipRows.IsVisited(0, 0);
    EXPECT_FALSE(skipRows.GetFirstUnvisitedRow(order, row));
    EXPECT_FALSE(skipRows.IsVisited(1, 0));
    EXPECT_TRUE(skipRows.IsVisited(1, 0));
    EXPECT_FALSE(skipRows.IsVisited(1, 1));
}

TEST(VisitedRows, GrowsWithTheOrderListAndHandsItsBitsOver)
{
    auto song = MakeSong({0});
    VisitedRowSet rows(*song, kSequenceIndexInvalid);
    EXPECT_FALSE(rows.IsVisited(0, 1));
    song->m_Sequences().push_back(1);
    EXPECT_FALSE(rows.IsVisited(1, 3));
    EXPECT_TRUE(rows.IsVisited(0, 1)) << "resizing on demand keeps what was marked";

    VisitedRowSet other(*song, kSequenceIndexInvalid);
    other.MoveVisitedRowsFrom(rows);
    EXPECT_TRUE(other.IsVisited(1, 3));
    EXPECT_FALSE(rows.IsVisited(1, 3));
}
