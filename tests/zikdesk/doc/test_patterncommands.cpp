#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/PatternSwap.h"

#include <gtest/gtest.h>

namespace
{

struct PatternCommandTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;
    MODTYPE type = MOD_TYPE_IT;

    void SetUp() override
    {
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
    }
    std::vector<PATTERNINDEX> &Orders() { return song->m_Sequences(); }
};

TEST_F(PatternCommandTest, DuplicatingCopiesEachPatternOnce)
{
    for (PATTERNINDEX p = 1; p <= 5; p++)
        ASSERT_TRUE(song->m_Patterns.CreateAt(p, 16 * p));
    song->m_Patterns[3].GetCell(2, 2).note = 33;
    Orders().assign({3, 3, 5});
    EXPECT_EQ(doc->DuplicatePatterns(0, 2), 3);
    ASSERT_EQ(Orders().size(), 6u);
    const PATTERNINDEX copy3 = Orders()[3], copy5 = Orders()[5];
    EXPECT_EQ(Orders()[4], copy3);
    EXPECT_NE(copy3, 3);
    EXPECT_NE(copy5, 5);
    EXPECT_NE(copy3, copy5);
    EXPECT_EQ(song->m_Patterns[copy3].GetNumRows(), 48u);
    EXPECT_EQ(song->m_Patterns[copy3].GetCell(2, 2).note, 33);
    EXPECT_EQ(song->m_Patterns[copy5].GetNumRows(), 80u);
    EXPECT_TRUE(doc->IsModified());

    // A selection that ends at the last order the format allows does nothing.
    const ORDERINDEX last = static_cast<ORDERINDEX>(song->GetModSpecifications().maxOrders - 1);
    EXPECT_EQ(doc->DuplicatePatterns(last, last), 0);
}

TEST_F(PatternCommandTest, MergingJoinsThePatternsIntoTheFirstFreeSlot)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 64));
    ASSERT_TRUE(song->m_Patterns.CreateAt(3, 64));
    song->m_Patterns[1].GetCell(63, 0).note = 12;
    Orders().assign({0, 1, 0xFFFE});
    EXPECT_EQ(doc->MergePatterns(0, 1), 2);
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{2, 0xFFFE}));
    ASSERT_EQ(song->m_Patterns[2].GetNumRows(), 128u);
    EXPECT_EQ(song->m_Patterns[2].GetCell(127, 0).note, 12);
    EXPECT_TRUE(song->m_Patterns.IsValidPat(1)); // the sources stay

    // Beyond the format's rows: the limit message and no change.
    for (PATTERNINDEX p = 4; p < 8; p++)
        ASSERT_TRUE(song->m_Patterns.CreateAt(p, 256));
    Orders().assign({4, 5, 6, 7, 3});
    EXPECT_EQ(doc->MergePatterns(0, 4), kPatternIndexInvalid);
    EXPECT_EQ(boxes.boxes.back().caption, u"Merge Patterns");
    EXPECT_EQ(boxes.boxes.back().text, u"Merged pattern size (1088 rows) exceeds the row limit (1024 rows) of the IT format.");
    EXPECT_EQ(Orders().size(), 5u);

    const std::size_t before = boxes.boxes.size();
    EXPECT_EQ(doc->MergePatterns(2, 2), kPatternIndexInvalid); // one order: only a beep
    EXPECT_EQ(boxes.boxes.size(), before);
}

TEST_F(PatternCommandTest, ShortMergesArePaddedWithABreak)
{
    type = MOD_TYPE_MOD; // 64 rows, no more, no less
    SetUp();
    ASSERT_TRUE(song->m_Patterns[0].SetRowCount(1, false));
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 1));
    Orders().assign({0, 1});
    const PATTERNINDEX merged = doc->MergePatterns(0, 1);
    ASSERT_EQ(merged, 2);
    ASSERT_EQ(song->m_Patterns[merged].GetNumRows(), 64u);
    bool breakOnRow1 = false;
    for (CHANNELINDEX c = 0; c < song->GetNumChannels(); c++)
        breakOnRow1 |= song->m_Patterns[merged].GetCell(1, c).command == EffectCommand::PatternBreak;
    EXPECT_TRUE(breakOnRow1);
}

TEST_F(PatternCommandTest, ANewPatternFollowsTheCurrentOrder)
{
    ASSERT_TRUE(song->m_Patterns[0].SetRowCount(48));
    Orders().assign({0});
    ORDERINDEX position = 0;
    EXPECT_EQ(doc->NewPatternAtOrder(0, 0, nullptr, &position), 1);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 48u);
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1}));
}

} // namespace

namespace
{

// The record of played rows has room for the song as a swap leaves it from the swap on, before the document's
// own preparation after the edit: the audio thread may reach a longer order list or pattern at once, and must not
// grow the record itself.
TEST_F(PatternCommandTest, ASwapGivesThePlayedRowsRoomBeforeThePlayerCanNeedIt)
{
    ASSERT_TRUE(song->m_Patterns.IsValidPat(0) || song->m_Patterns.CreateAt(0, 16));
    ASSERT_TRUE(song->m_Patterns[0].SetRowCount(16));
    Orders().assign({0});
    song->PrepareVisitedRows();
    ASSERT_TRUE(song->m_VisitedRows.Fits(song->m_VisitedRows.NeededRoom()));

    // Many new orders of a long new pattern, and pattern 0 lengthened.
    PatternSwap swap(*song);
    const PATTERNINDEX made = swap.FreeSlot();
    ASSERT_TRUE(swap.Create(made, 256));
    swap.CurrentOrders().InsertOrders(1, 200, made);
    ASSERT_TRUE(swap.Edit(0).SetRowCount(200));
    ASSERT_TRUE(swap.Commit());
    EXPECT_EQ(song->m_Sequences().GetLengthTailTrimmed(), 201u);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 200u);
    EXPECT_TRUE(song->m_VisitedRows.Fits(song->m_VisitedRows.NeededRoom()));
}

} // namespace
