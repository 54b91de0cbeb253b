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
