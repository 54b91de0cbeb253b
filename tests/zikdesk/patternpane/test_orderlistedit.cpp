/*
 * Checks the OrderEdit functions, which change the order list of a song's current sequence in
 * place. Besides the list itself they look after two things that refer to it by position: the
 * queued order in orderOverride and the lock range. MakeSong prepares the song, and Orders reads
 * the list back for comparison. In several tests each item equals its starting position, so the
 * numbers show directly where an item went.
 */
#include "zikdesk/patternpane/OrderListEdit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// A song with `patterns` patterns of 64 rows and the given orders in its current sequence.
std::unique_ptr<CSoundFile> MakeSong(MODTYPE type, int patterns, std::vector<PATTERNINDEX> orders)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumChannels = 4;
    song->m_Patterns.ClearAll();
    // Patterns are numbered from 0 without gaps, so the count alone decides which typed numbers
    // name a pattern.
    for (int p = 0; p < patterns; p++)
        song->m_Patterns.CreateAt(static_cast<PATTERNINDEX>(p), 64);
    Sequence &sequence = song->m_Sequences();
    sequence.assign(orders.begin(), orders.end());
    // Nothing is queued at the start. The queueing test relies on this, because queueing the same
    // order again clears it.
    song->m_PlayState.orderOverride = OrderEdit::kNone;
    return song;
}

std::vector<PATTERNINDEX> Orders(const CSoundFile &song)
{
    const Sequence &sequence = song.m_Sequences();
    return {sequence.begin(), sequence.end()};
}

} // namespace

TEST(OrderListEdit, StepsThroughPatternsStopAndSkipItems)
{
    struct Case
    {
        MODTYPE type;
        int code;
        // Each neighbouring pair is one step, and the last entry repeats the first to close the
        // circle.
        std::vector<PATTERNINDEX> cycle;
    };
    // Pattern 2 has no cells: stepping passes over it.
    const Case cases[] = {
        {MOD_TYPE_IT, OrderEdit::IndexDecrease, {3, 1, 0, kOrderStop, kOrderSkip, 3}},
        {MOD_TYPE_IT, OrderEdit::IndexIncrease, {0, 1, 3, kOrderSkip, kOrderStop, 0}},
        {MOD_TYPE_MOD, OrderEdit::IndexDecrease, {3, 1, 0, kOrderStop, 3}},
        {MOD_TYPE_MOD, OrderEdit::IndexIncrease, {0, 1, 3, kOrderStop, 0}},
    };
    for (const Case &c : cases)
    {
        auto song = MakeSong(c.type, 4, {0});
        song->m_Patterns[2].Deallocate();
        // Six entries give five steps, each started from the listed item and not from the previous
        // result, so one wrong step does not spoil the next.
        for (std::size_t i = 0; i + 1 < c.cycle.size(); i++)
            EXPECT_EQ(OrderEdit::PatternIndexAfter(*song, c.cycle[i], c.code), c.cycle[i + 1])
                << "type " << c.type << " code " << c.code << " from " << c.cycle[i];
    }
}

TEST(OrderListEdit, TypedDigitsKeepOnlyWhatNamesAPattern)
{
    // A digit is appended to the number already there: 1, 12, 123. With 50 patterns 123 names
    // nothing, so the leading digit is dropped and 23 remains.
    for (const auto &[patterns, expected] :
         std::vector<std::pair<int, std::vector<PATTERNINDEX>>>{{200, {1, 12, 123}}, {50, {1, 12, 23}}})
    {
        auto song = MakeSong(MOD_TYPE_IT, patterns, {0});
        std::vector<PATTERNINDEX> typed;
        for (int digit : {1, 2, 3})
        {
            // The item in the list is itself the number typed so far, which is why the same song
            // is used for all three digits.
            EXPECT_TRUE(OrderEdit::EnterPatternIndex(*song, 0, digit));
            typed.push_back(song->m_Sequences()[0]);
        }
        EXPECT_EQ(typed, expected) << patterns << " patterns";
    }
    auto song = MakeSong(MOD_TYPE_MOD, 2, {1});
    EXPECT_FALSE(OrderEdit::EnterPatternIndex(*song, 0, OrderEdit::IndexSkip)) << "MOD has no skip items";
}

TEST(OrderListEdit, SelectingPastTheEndGrowsTheSequenceWithStopItems)
{
    auto song = MakeSong(MOD_TYPE_IT, 2, {0, 1});
    // Position 5 needs a length of 6, so four stop items are added behind the two existing orders.
    EXPECT_TRUE(OrderEdit::GrowToOrder(*song, 5));
    EXPECT_EQ(Orders(*song), (std::vector<PATTERNINDEX>{0, 1, kOrderStop, kOrderStop, kOrderStop, kOrderStop}));
    // Positions count from 0, so maxOrders is the first one that cannot exist.
    EXPECT_FALSE(OrderEdit::GrowToOrder(*song, song->GetModSpecifications().maxOrders));
    // Trailing stop items are not counted as used.
    EXPECT_EQ(OrderEdit::UsedLength(*song), 2);
}

TEST(OrderListEdit, RemovingAndInsertingKeepsQueueAndLockOnTheirItems)
{
    auto song = MakeSong(MOD_TYPE_IT, 8, {0, 1, 2, 3, 4, 5, 6, 7});
    song->m_LockOrderStart = 4;
    song->m_LockOrderEnd = 6;
    song->m_PlayState.orderOverride = 5;
    // Two items disappear in front of both the lock range and the queued order, so all three
    // positions drop by 2 and still refer to patterns 4, 6 and 5.
    ASSERT_TRUE(OrderEdit::RemoveOrders(*song, {1, 2}));
    EXPECT_EQ(song->m_LockOrderStart, 2);
    EXPECT_EQ(song->m_LockOrderEnd, 4);
    EXPECT_EQ(song->m_PlayState.orderOverride, 3);
    EXPECT_EQ(song->m_Sequences()[song->m_PlayState.orderOverride], 5);

    // Removing part of the lock range shrinks it; removing the queued order leaves the queue where it was.
    ASSERT_TRUE(OrderEdit::RemoveOrders(*song, {3, 3}));
    EXPECT_EQ(song->m_LockOrderStart, 2);
    EXPECT_EQ(song->m_LockOrderEnd, 3);
    EXPECT_EQ(song->m_PlayState.orderOverride, 3);

    // The copy goes in at position 1, ahead of the lock range and the queue, so they move up by
    // one. The result is the number of orders inserted.
    EXPECT_EQ(OrderEdit::InsertOrders(*song, {0, 0}), 1);
    EXPECT_EQ(song->m_LockOrderStart, 3);
    EXPECT_EQ(song->m_LockOrderEnd, 4);
    EXPECT_EQ(song->m_PlayState.orderOverride, 4);
    // Six orders are left, so the range lies entirely past the end.
    EXPECT_FALSE(OrderEdit::RemoveOrders(*song, {20, 21}));
}

TEST(OrderListEdit, InsertCopiesTheSelectionAfterIt)
{
    auto song = MakeSong(MOD_TYPE_IT, 8, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(OrderEdit::InsertOrders(*song, {1, 1}), 1);
    EXPECT_EQ(Orders(*song), (std::vector<PATTERNINDEX>{0, 1, 1, 2, 3, 4, 5}));
    song = MakeSong(MOD_TYPE_IT, 8, {0, 1, 2, 3, 4, 5});
    // The copies start at position 5, right after the last selected order, and push the old item 5
    // back to position 8.
    EXPECT_EQ(OrderEdit::InsertOrders(*song, {2, 4}), 3);
    EXPECT_EQ(Orders(*song), (std::vector<PATTERNINDEX>{0, 1, 2, 3, 4, 2, 3, 4, 5}));
}

TEST(OrderListEdit, SeparatorOnAStopItemTurnsItIntoASkipItem)
{
    auto song = MakeSong(MOD_TYPE_IT, 2, {0, kOrderStop, 1});
    // The stop item is replaced and the length stays the same.
    EXPECT_TRUE(OrderEdit::InsertSeparator(*song, 1));
    EXPECT_EQ(Orders(*song), (std::vector<PATTERNINDEX>{0, kOrderSkip, 1}));
    // On a pattern the separator is added behind it, and the skip item from the first call moves
    // to position 2.
    EXPECT_TRUE(OrderEdit::InsertSeparator(*song, 0));
    EXPECT_EQ(Orders(*song), (std::vector<PATTERNINDEX>{0, kOrderSkip, kOrderSkip, 1}));
}

TEST(OrderListEdit, RestartPositionTogglesBackToZero)
{
    auto song = MakeSong(MOD_TYPE_XM, 4, {0, 1, 2, 3});
    EXPECT_TRUE(OrderEdit::ToggleRestartPosition(*song, 2));
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 2);
    EXPECT_TRUE(OrderEdit::ToggleRestartPosition(*song, 2));
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 0);
    // The restart position is already 0, so there is nothing to switch.
    EXPECT_FALSE(OrderEdit::ToggleRestartPosition(*song, 0));
}

TEST(OrderListEdit, QueueingTogglesAndLeavesTheLockRange)
{
    auto song = MakeSong(MOD_TYPE_IT, 4, {0, kOrderSkip, 2, 3});
    ASSERT_TRUE(OrderEdit::QueueOrder(*song, 1));
    EXPECT_EQ(song->m_PlayState.orderOverride, 2) << "skip items are passed over";
    // Order 2 is what the previous call queued, so naming it again clears the queue.
    ASSERT_TRUE(OrderEdit::QueueOrder(*song, 2));
    EXPECT_EQ(song->m_PlayState.orderOverride, OrderEdit::kNone);

    OrderEdit::ToggleLock(*song, {0, 1});
    ASSERT_TRUE(OrderEdit::IsLocked(*song));
    // Order 3 lies outside the locked orders 0 to 1. The lock is released so that playback can get
    // there.
    ASSERT_TRUE(OrderEdit::QueueOrder(*song, 3));
    EXPECT_EQ(song->m_PlayState.orderOverride, 3);
    EXPECT_FALSE(OrderEdit::IsLocked(*song));
    EXPECT_FALSE(OrderEdit::QueueOrder(*song, 9));
}

TEST(OrderListEdit, DraggedOrdersLandAtTheDropTarget)
{
    struct Case
    {
        OrderEdit::Range selection;
        // Counted before the dragged orders are taken out. Moving 1..3 onto 6 removes three items
        // to the left of the target, so the block begins at 4 and not at 7.
        ORDERINDEX target;
        bool copy;
        std::vector<PATTERNINDEX> orders;
        // Where the dropped block begins and ends. For a single order selectionEnd is kNone,
        // meaning no range is selected.
        ORDERINDEX current, selectionEnd;
    };
    // Items equal their positions at the start: 0 1 2 3 4 5 6 7.
    const Case cases[] = {
        // Three orders dropped right onto 6 end up at 4..6, selected.
        {{1, 3}, 6, false, {0, 4, 5, 6, 1, 2, 3, 7}, 4, 6},
        // With the copy modifier they are copied after the target and the originals stay.
        {{1, 3}, 6, true, {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 7}, 7, 9},
        // To the left they land on the target.
        {{4, 6}, 1, false, {0, 4, 5, 6, 1, 2, 3, 7}, 1, 3},
        {{4, 6}, 1, true, {0, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7}, 1, 3},
        // A single order.
        {{2, 2}, 5, false, {0, 1, 3, 4, 5, 2, 6, 7}, 5, OrderEdit::kNone},
        {{5, 5}, 1, true, {0, 5, 1, 2, 3, 4, 5, 6, 7}, 1, OrderEdit::kNone},
    };
    for (const Case &c : cases)
    {
        // DropOrders changes the list, so each case needs a fresh song.
        auto song = MakeSong(MOD_TYPE_IT, 8, {0, 1, 2, 3, 4, 5, 6, 7});
        const OrderEdit::DropResult result =
            OrderEdit::DropOrders(*song, c.selection, c.target, c.selection.first, c.copy, false);
        EXPECT_TRUE(result.moved);
        EXPECT_EQ(Orders(*song), c.orders) << c.selection.first << ".." << c.selection.last << " to " << c.target;
        EXPECT_EQ(result.current, c.current) << c.selection.first << " to " << c.target << " copy " << c.copy;
        EXPECT_EQ(result.selectionEnd, c.selectionEnd) << c.selection.first << " to " << c.target;
    }
}

TEST(OrderListEdit, SequencesAreCreatedAndCopiedAfterTheCurrentOne)
{
    auto song = MakeSong(MOD_TYPE_NATIVE, 4, {0, 1});
    SequenceSet &set = song->m_Sequences;
    set.AppendSequence();
    set(1).assign({3});
    // The new sequence is copied from the current one and placed behind it, so sequence 0 has to
    // be current first.
    set.SetCurrentSequence(0);
    set(0).SetName(u"Main");

    ASSERT_TRUE(OrderEdit::InsertSequenceAfterCurrent(*song, true));
    ASSERT_EQ(set.GetNumSequences(), 3);
    // The inserted sequence becomes the current one.
    EXPECT_EQ(set.GetCurrentIndex(), 1);
    EXPECT_EQ(set(1).GetName(), u"Main (Copy)");
    EXPECT_EQ(std::vector<PATTERNINDEX>(set(1).begin(), set(1).end()), (std::vector<PATTERNINDEX>{0, 1}));
    // The sequence holding pattern 3 was at index 1 and has made room for the copy.
    EXPECT_EQ(std::vector<PATTERNINDEX>(set(2).begin(), set(2).end()), (std::vector<PATTERNINDEX>{3}));

    // With the last sequence current, the new one goes at the end.
    set.SetCurrentSequence(2);
    ASSERT_TRUE(OrderEdit::InsertSequenceAfterCurrent(*song, false));
    EXPECT_EQ(set.GetCurrentIndex(), 3);
    EXPECT_TRUE(set(3).empty());
    EXPECT_TRUE(set(3).GetName().empty());

    // An empty arrangement would leave the song without a sequence, so it is refused.
    EXPECT_EQ(OrderEdit::RearrangeSequences(*song, {}), kSequenceIndexInvalid);
}
