#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct SequenceTest : ::testing::Test
{
    CSoundFile song;
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 2;
        for (uint16_t i = 0; i < 4; i++)
            song.m_Patterns.CreateAt(i, 8);
    }
    Sequence &Order() { return song.m_Sequences(); }
};
} // namespace

TEST_F(SequenceTest, WriteAsBytesMapsSpecialItems)
{
    Order().assign({3, kOrderSkip, 300, kOrderStop});
    std::ostringstream out;
    EXPECT_EQ(Order().WriteAsBytes(out, 6), 6);
    EXPECT_EQ(out.str(), std::string("\x03\xFE\xFE\xFF\xFF\xFF", 6));
}

TEST_F(SequenceTest, InsertPadsWithStopItemsAndRespectsTheLimit)
{
    Order().assign({0, 1});
    EXPECT_EQ(Order().InsertOrders(5, 2, 3), 2);
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 1, kOrderStop, kOrderStop, kOrderStop, 3, 3}));
    EXPECT_EQ(Order().InsertOrders(256, 1), 0); // IT holds 256 orders
    EXPECT_EQ(Order().InsertOrders(250, 20), 6);
    EXPECT_EQ(Order().size(), 256u);
    EXPECT_EQ(Order().InsertOrders(0, 0), 0);
}

TEST_F(SequenceTest, RemovingEntriesKeepsJumpsOnTarget)
{
    Order().assign({0, kOrderSkip, 1, 2});
    Order().SetRestartPos(3);
    song.m_Patterns[2].GetCell(7, 0).command = EffectCommand::PositionJump;
    song.m_Patterns[2].GetCell(7, 0).param = 3;
    Order().RemoveEntries(kOrderSkip);
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 1, 2}));
    EXPECT_EQ(song.m_Patterns[2].GetCell(7, 0).param, 2);
    EXPECT_EQ(Order().GetRestartPos(), 2);
}

TEST_F(SequenceTest, NavigationSkipsSkipItems)
{
    Order().assign({0, kOrderSkip, kOrderSkip, 1});
    EXPECT_EQ(Order().NextNonSkipOrder(0), 3);
    EXPECT_EQ(Order().PreviousNonSkipOrder(3), 0);
    EXPECT_EQ(Order().SearchPattern(1, 0), 3);
    EXPECT_EQ(Order().SearchPattern(0, 3, true), 0); // wraps around
    EXPECT_EQ(Order().SearchPattern(9, 0), kOrderIndexInvalid);
    EXPECT_THROW(Order().SearchPattern(0, 10), std::out_of_range);
    EXPECT_TRUE(Order().IsValidPatternAt(3));
    EXPECT_FALSE(Order().IsValidPatternAt(1));
    EXPECT_FALSE(Order().IsValidPatternAt(10));
}

TEST_F(SequenceTest, SetOfSequences)
{
    SequenceSet &set = song.m_Sequences;
    EXPECT_EQ(set.GetNumSequences(), 1);
    while (set.GetNumSequences() < kMaxSequences)
        ASSERT_NE(set.AppendSequence(), kSequenceIndexInvalid);
    EXPECT_EQ(set.AppendSequence(), kSequenceIndexInvalid);
    EXPECT_EQ(set.GetNumSequences(), kMaxSequences);

    set.Initialize();
    set.AppendSequence();
    set.AppendSequence();
    set.SetCurrentSequence(2);
    set.DeleteSequence(0);
    EXPECT_EQ(set.GetNumSequences(), 2);
    EXPECT_EQ(set.GetCurrentIndex(), 1);
    set.DeleteSequence(1);
    set.DeleteSequence(0); // the last one stays
    EXPECT_EQ(set.GetNumSequences(), 1);
    EXPECT_EQ(set.GetCurrentIndex(), 0);
}

TEST_F(SequenceTest, MakePatternUniqueCopiesSharedPatterns)
{
    Order().assign({1, 2, 1});
    const PATTERNINDEX copy = Order().MakePatternUnique(2);
    EXPECT_EQ(copy, 4);
    EXPECT_EQ(Order()[2], 4);
    EXPECT_EQ(Order().MakePatternUnique(1), 2); // used once only
}

TEST_F(SequenceTest, SplitAtSeparators)
{
    song.ChangeModuleType(MOD_TYPE_NATIVE);
    Order().assign({0, 1, 9, 2, 3}); // pattern 9 does not exist: a separator
    song.m_Patterns[3].GetCell(0, 0).command = EffectCommand::PositionJump;
    song.m_Patterns[3].GetCell(0, 0).param = 4;
    ASSERT_TRUE(song.m_Sequences.CanSplitAtSeparators());
    ASSERT_TRUE(song.m_Sequences.SplitAtSeparators());
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(song.m_Sequences(0).GetLengthTailTrimmed(), 2);
    EXPECT_EQ(song.m_Sequences(1), (std::vector<PATTERNINDEX>{2, 3}));
    EXPECT_EQ(song.m_Patterns[3].GetCell(0, 0).param, 1);
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 0);
}

namespace
{
struct MergeTest : SequenceTest
{
    struct Log final : ILog
    {
        void AddToLog(int, const zik::ustring &text) override { lines.push_back(text); }
        std::vector<zik::ustring> lines;
    } log;

    void SetUp() override
    {
        SequenceTest::SetUp();
        song.m_CustomLog = &log;
    }
    // Sequence 1 (a new one) holds `orders` and restarts at `restart`; sequence 0 stays current.
    void AddSequence(std::vector<PATTERNINDEX> orders, ORDERINDEX restart = 0)
    {
        const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
        ASSERT_NE(added, kSequenceIndexInvalid);
        song.m_Sequences(added).assign(orders.begin(), orders.end());
        song.m_Sequences(added).SetRestartPos(restart);
        song.m_Sequences.SetCurrentSequence(0);
    }
    void Jump(PATTERNINDEX pattern, uint32_t row, uint8_t to)
    {
        PatternCell &cell = song.m_Patterns[pattern].GetCell(row, 0);
        cell.command = EffectCommand::PositionJump;
        cell.param = to;
    }
    // The position jumps of a pattern, as (row, target) pairs.
    std::vector<std::pair<uint32_t, int>> Jumps(PATTERNINDEX pattern) const
    {
        std::vector<std::pair<uint32_t, int>> jumps;
        const Pattern &p = song.m_Patterns[pattern];
        for (uint32_t row = 0; row < p.GetNumRows(); row++)
        {
            for (CHANNELINDEX ch = 0; ch < song.GetNumChannels(); ch++)
            {
                if (p.GetCell(row, ch).command == EffectCommand::PositionJump)
                    jumps.emplace_back(row, p.GetCell(row, ch).param);
            }
        }
        return jumps;
    }
    using Jumps_t = std::vector<std::pair<uint32_t, int>>;
};
} // namespace

// Each further sequence follows the first after a stop item, and its jumps point where its orders now are. A
// jumping pattern an earlier sequence plays too is copied, so that one still jumps as it did. Where a sequence loops,
// its restart position is written as a jump there, in a copy of the pattern where the pattern plays elsewhere too.
TEST_F(MergeTest, LaterSequencesFollowTheFirstWithTheirJumpsMoved)
{
    Order().assign({0, 1});
    Jump(1, 7, 0);
    AddSequence({2, 1});
    AddSequence({3, 3});
    Jump(3, 7, 0);
    ASSERT_TRUE(song.m_Sequences.MergeSequences());

    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 1);
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 0);
    // The copies take the first free slots.
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 1, kOrderStop, 2, 4, kOrderStop, 5, 3}));
    EXPECT_EQ(Jumps(1), (Jumps_t{{7, 0}}));
    EXPECT_EQ(Jumps(4), (Jumps_t{{7, 3}}));
    EXPECT_EQ(Jumps(5), (Jumps_t{{7, 6}}));
    EXPECT_EQ(Jumps(3), (Jumps_t{{7, 6}}));
    EXPECT_TRUE(Jumps(2).empty());
    EXPECT_TRUE(log.lines.empty());
}

// A later sequence's restart position becomes a jump at its end, in a copy of the last pattern where another
// sequence plays that pattern too.
TEST_F(MergeTest, ARestartPositionBecomesAJumpAtTheSequencesEnd)
{
    Order().assign({0, 3});
    AddSequence({2, 3}, 1);
    ASSERT_TRUE(song.m_Sequences.MergeSequences());

    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 3, kOrderStop, 2, 4}));
    EXPECT_TRUE(Jumps(3).empty());
    EXPECT_EQ(Jumps(4), (Jumps_t{{7, 4}}));
    EXPECT_EQ(Order().GetRestartPos(), 0);
}

// A sequence the format's order limit leaves no room for is named and kept as a sequence of its own.
TEST_F(MergeTest, ASequenceWithNoRoomIsNamedAndKept)
{
    Order().assign({0, 1});
    AddSequence(std::vector<PATTERNINDEX>(254, 2));
    AddSequence({3});
    ASSERT_TRUE(song.m_Sequences.MergeSequences());

    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 1, kOrderStop, 3}));
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(song.m_Sequences(1), std::vector<PATTERNINDEX>(254, 2));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], u"WARNING: Cannot merge Sequence 2 (too long!)");
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 0);
}

TEST_F(MergeTest, OneSequenceIsNothingToMerge)
{
    Order().assign({0, 1});
    EXPECT_FALSE(song.m_Sequences.MergeSequences());
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 1}));
}
