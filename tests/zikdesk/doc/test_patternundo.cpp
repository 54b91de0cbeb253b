#include "tests/zikdesk/doc/ChannelLayoutSnapshot.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

struct PatternUndoTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;
    PatternUndo *undo = nullptr;

    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        undo = &doc->GetPatternUndo();
    }
    PatternCell &Cell(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel)
    {
        return song->m_Patterns[pattern].GetCell(row, channel);
    }
    static PatternCell Note(uint8_t note)
    {
        PatternCell cell;
        cell.note = note;
        cell.instr = 1;
        return cell;
    }
    std::size_t UndoHints() const
    {
        return std::count_if(host.treeHints.begin(), host.treeHints.end(),
                             [](UpdateHint hint) { return hint.HasAnyType(UpdateHint::Undo); });
    }
};

TEST_F(PatternUndoTest, UndoAndRedoSwapTheRectangleAndSendTheUndoHint)
{
    Cell(0, 4, 2) = Note(49);
    ASSERT_TRUE(undo->PrepareUndo(0, 2, 4, 1, 1, "Note Entry"));
    Cell(0, 4, 2) = Note(61);
    EXPECT_EQ(undo->GetUndoName(), u"Note Entry (Pat 0 Row 4 Chn 3)");

    const std::size_t hintsBefore = UndoHints();
    EXPECT_EQ(undo->Undo(), 0);
    EXPECT_EQ(Cell(0, 4, 2).note, 49);
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_EQ(undo->GetRedoName(), u"Note Entry (Pat 0 Row 4 Chn 3)");
    EXPECT_EQ(undo->Redo(), 0);
    EXPECT_EQ(Cell(0, 4, 2).note, 61);
    EXPECT_EQ(UndoHints(), hintsBefore + 2);
    EXPECT_EQ(undo->Redo(), kPatternIndexInvalid);

    // A new step empties the redo list.
    EXPECT_EQ(undo->Undo(), 0);
    ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Paste"));
    EXPECT_FALSE(undo->CanRedo());
}

TEST_F(PatternUndoTest, RefusesRectanglesOutsideThePatternAndClipsThoseThatReachPastIt)
{
    EXPECT_FALSE(undo->PrepareUndo(1, 0, 0, 1, 1, "Paste"));  // no such pattern
    EXPECT_FALSE(undo->PrepareUndo(0, 0, 64, 1, 1, "Paste")); // first row past the end
    EXPECT_FALSE(undo->PrepareUndo(0, 32, 0, 1, 1, "Paste")); // first channel past the end
    EXPECT_FALSE(undo->PrepareUndo(0, 0, 0, 0, 1, "Paste"));
    EXPECT_FALSE(undo->PrepareUndo(0, 0, 0, 1, 0, "Paste"));
    EXPECT_FALSE(undo->CanUndo());

    ASSERT_TRUE(undo->PrepareUndo(0, 30, 60, 10, 10, "Paste"));
    const PatternUndoStep &step = undo->Steps(UndoList::Undo).back();
    EXPECT_EQ(step.numChannels, 2);
    EXPECT_EQ(step.numRows, 4u);
    EXPECT_EQ(step.content.size(), 8u);
}

TEST_F(PatternUndoTest, TheStepLimitDropsTheOldestStep)
{
    ASSERT_TRUE(undo->PrepareUndo(0, 1, 0, 1, 1, "First"));
    for (std::size_t i = 0; i < PatternUndo::kMaxSteps; i++)
        ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Later"));
    const auto &steps = undo->Steps(UndoList::Undo);
    EXPECT_EQ(steps.size(), PatternUndo::kMaxSteps);
    EXPECT_STREQ(steps.front().description, "Later");
}

// At the cap the oldest steps go a whole chain at a time: a chain cut in two would give back half an edit.
TEST_F(PatternUndoTest, TheStepLimitDropsWholeChains)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Chain"));
    ASSERT_TRUE(undo->PrepareUndo(1, 0, 0, 1, 1, "Chain", true));
    ASSERT_TRUE(undo->PrepareUndo(0, 1, 0, 1, 1, "Chain", true));
    for (std::size_t i = 3; i < PatternUndo::kMaxSteps; i++)
        ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Later"));
    const auto &steps = undo->Steps(UndoList::Undo);
    ASSERT_EQ(steps.size(), PatternUndo::kMaxSteps);
    ASSERT_STREQ(steps.front().description, "Chain");

    ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Last"));
    EXPECT_EQ(steps.size(), PatternUndo::kMaxSteps - 2);
    EXPECT_STREQ(steps.front().description, "Later");
    EXPECT_FALSE(steps.front().linkToPrevious);
}

// A command of several steps that is given up keeps none of them, also when the list is full and each new step
// pushes an old one out: here Merge Patterns, its order step saved, finds no free pattern slot.
TEST_F(PatternUndoTest, AtTheStepLimitAGivenUpCommandLeavesNoStepBehind)
{
    for (PATTERNINDEX p = 1; p < song->GetModSpecifications().maxPatterns; p++)
        ASSERT_TRUE(song->m_Patterns.CreateAt(p, 1));
    song->m_Sequences().assign({0, 1});
    for (std::size_t i = 0; i < PatternUndo::kMaxSteps; i++)
        ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Earlier"));
    RecordingBoxes limitBox;

    EXPECT_EQ(doc->MergePatterns(0, 1), kPatternIndexInvalid);
    const auto &steps = undo->Steps(UndoList::Undo);
    EXPECT_EQ(steps.size(), PatternUndo::kMaxSteps - 1) << "the oldest went for the merge's step";
    EXPECT_STREQ(steps.back().description, "Earlier");
    EXPECT_EQ(undo->GetUndoName(), u"Earlier (Pat 0 Row 0 Chn 1)");
}

// A song without patterns has channels too: a change of their layout is undone and redone like any other.
TEST_F(PatternUndoTest, ALayoutChangeOfASongWithoutPatternsIsUndoneAndRedone)
{
    song->m_Patterns.ClearAll();
    ASSERT_TRUE(doc->RemoveChannels(std::vector<bool>(6, true), false));
    for (CHANNELINDEX channel = 0; channel < 6; channel++)
    {
        song->m_ChannelSettings[channel].volume = static_cast<uint16_t>(10 + channel);
        std::snprintf(song->m_ChannelSettings[channel].name, sizeof(song->m_ChannelSettings[channel].name), "ch%d",
                      int(channel));
    }
    undo->ClearUndo();
    ASSERT_EQ(doc->RearrangeChannels({5, 0, 1}, true), 3);
    ASSERT_EQ(song->GetNumChannels(), 3);
    ASSERT_STREQ(song->m_ChannelSettings[0].name, "ch5");
    ASSERT_TRUE(undo->CanUndo());
    EXPECT_EQ(undo->GetUndoName(), u"Rearrange Channels");

    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        EXPECT_NE(undo->Undo(), kPatternIndexInvalid);
        ASSERT_EQ(song->GetNumChannels(), 6);
        for (CHANNELINDEX channel = 0; channel < 6; channel++)
        {
            EXPECT_EQ(song->m_ChannelSettings[channel].volume, 10 + channel);
            EXPECT_EQ(song->m_ChannelSettings[channel].name, "ch" + std::to_string(channel));
        }
        EXPECT_FALSE(song->m_Patterns.IsValidPat(0)) << "no pattern is made for it";
        EXPECT_NE(undo->Redo(), kPatternIndexInvalid);
        ASSERT_EQ(song->GetNumChannels(), 3);
        EXPECT_STREQ(song->m_ChannelSettings[0].name, "ch5");
        EXPECT_EQ(song->m_ChannelSettings[0].volume, 15);
        EXPECT_STREQ(song->m_ChannelSettings[2].name, "ch1");
    }
}

TEST_F(PatternUndoTest, LinkedStepsComeBackTogetherAndStayLinked)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    ASSERT_TRUE(song->m_Patterns.CreateAt(2, 16));
    for (PATTERNINDEX pattern = 0; pattern < 3; pattern++)
    {
        ASSERT_TRUE(undo->PrepareUndo(pattern, 0, 0, 1, 1, "Transpose", pattern > 0));
        Cell(pattern, 0, 0) = Note(static_cast<uint8_t>(10 + pattern));
    }
    EXPECT_EQ(undo->GetUndoName(), u"Transpose (Multiple Patterns)");

    EXPECT_EQ(undo->Undo(), 0);
    for (PATTERNINDEX pattern = 0; pattern < 3; pattern++)
        EXPECT_EQ(Cell(pattern, 0, 0).note, 0) << pattern;
    EXPECT_FALSE(undo->CanUndo());
    const auto &redo = undo->Steps(UndoList::Redo);
    ASSERT_EQ(redo.size(), 3u);
    EXPECT_FALSE(redo.front().linkToPrevious);
    EXPECT_TRUE(redo.back().linkToPrevious);
    EXPECT_EQ(undo->GetRedoName(), u"Transpose (Multiple Patterns)");

    EXPECT_EQ(undo->Redo(), 2);
    for (PATTERNINDEX pattern = 0; pattern < 3; pattern++)
        EXPECT_EQ(Cell(pattern, 0, 0).note, 10 + pattern) << pattern;
    EXPECT_EQ(undo->Steps(UndoList::Undo).size(), 3u);
}

TEST_F(PatternUndoTest, UndoingIntoADeletedPatternRecreatesItAndItsRedoRemovesItAgain)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(3, 48));
    Cell(3, 10, 1) = Note(30);
    ASSERT_TRUE(undo->PrepareUndo(3, 1, 10, 2, 2, "Paste"));
    Cell(3, 10, 1) = Note(40);
    song->m_Patterns.Remove(3);

    EXPECT_EQ(undo->Undo(), 3);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(3));
    EXPECT_EQ(song->m_Patterns[3].GetNumRows(), 48u);
    EXPECT_EQ(Cell(3, 10, 1).note, 30);
    EXPECT_EQ(undo->Redo(), 3);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(3)) << "as it was before the undo";
}

// A restore of many patterns, as a whole-song command's undo, comes in as a whole new list: the pattern it leaves
// alone, the empty slot between, one it removes and one deleted since beyond the end of the list all come out as
// restores of single patterns leave them.
TEST_F(PatternUndoTest, ARestoreOfManyPatternsKeepsTheRestOfTheListAsItWas)
{
    constexpr PATTERNINDEX kGap = 6, kUntouched = 10, kDeletedSince = 11, kMade = 12;
    for (PATTERNINDEX p = 1; p <= kDeletedSince; p++)
        ASSERT_TRUE(p == kGap || song->m_Patterns.CreateAt(p, 32)) << p;
    const auto changed = [](PATTERNINDEX p) { return p != kGap && p != kUntouched; };
    for (PATTERNINDEX p = 0; p <= kDeletedSince; p++)
    {
        if (p != kGap)
            Cell(p, 1, 0) = Note(static_cast<uint8_t>(p + 1));
    }
    for (PATTERNINDEX p = 0; p <= kDeletedSince; p++)
    {
        if (!changed(p))
            continue;
        ASSERT_TRUE(undo->PrepareUndo(p, 0, 0, 1, song->m_Patterns[p].GetNumRows(), "Transpose Channel", p > 0));
        Cell(p, 1, 0).note += 12;
    }
    ASSERT_TRUE(song->m_Patterns.CreateAt(kMade, 16));
    ASSERT_TRUE(undo->PrepareNewPattern(kMade, "Transpose Channel"));
    song->m_Patterns.SetSize(kDeletedSince); // the last two patterns deleted since, the list cut after them

    // The redo leaves the song as it was before the undo: the pattern deleted since is gone again, its slot kept.
    const auto expectNotes = [&](int added, bool deletedBack, const char *what)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(song->m_Patterns.Size(), kDeletedSince + 1) << "no slot for the removed pattern beyond the list";
        EXPECT_FALSE(song->m_Patterns.IsValidPat(kGap));
        EXPECT_EQ(song->m_Patterns.IsValidPat(kDeletedSince), deletedBack);
        for (PATTERNINDEX p = 0; p < kDeletedSince + (deletedBack ? 1 : 0); p++)
        {
            if (p == kGap)
                continue;
            ASSERT_TRUE(song->m_Patterns.IsValidPat(p)) << p;
            EXPECT_EQ(song->m_Patterns[p].GetNumRows(), p == 0 ? 64u : 32u) << p;
            EXPECT_EQ(Cell(p, 1, 0).note, p + 1 + (changed(p) ? added : 0)) << p;
        }
    };
    EXPECT_NE(undo->Undo(), kPatternIndexInvalid);
    expectNotes(0, true, "undo");
    EXPECT_NE(undo->Redo(), kPatternIndexInvalid);
    expectNotes(12, false, "redo");
    EXPECT_NE(undo->Undo(), kPatternIndexInvalid);
    expectNotes(0, true, "undo again");
}

TEST_F(PatternUndoTest, ARestoreBringsBackTheRowCountTheStepWasSavedWith)
{
    ASSERT_TRUE(undo->PrepareUndo(0, 0, 0, 1, 1, "Resize Pattern"));
    ASSERT_TRUE(song->m_Patterns[0].SetRowCount(128));
    EXPECT_EQ(undo->Undo(), 0);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(undo->Redo(), 0);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 128u);
}

TEST_F(PatternUndoTest, ChannelSettingsComeBackWithTheirChannelCount)
{
    ASSERT_TRUE(doc->RemoveChannels(std::vector<bool>(8, true), false));
    ASSERT_EQ(song->GetNumChannels(), 8);
    for (CHANNELINDEX channel = 0; channel < 8; channel++)
    {
        song->m_ChannelSettings[channel].volume = static_cast<uint16_t>(10 + channel);
        std::strcpy(song->m_ChannelSettings[channel].name, "kept");
    }
    Cell(0, 0, 7) = Note(50);
    undo->ClearUndo();
    doc->PrepareUndoForAllPatterns(true, "Rearrange Channels");

    std::vector<CHANNELINDEX> order{0, 1, 2, 3, 4, 5, 6, 7, kChannelIndexNew, kChannelIndexNew};
    ASSERT_EQ(doc->RearrangeChannels(order, false), 10);
    song->m_ChannelSettings[0].volume = 64;

    EXPECT_EQ(undo->Undo(), 0);
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(song->m_Patterns[0].Cells().size(), 64u * 8);
    EXPECT_EQ(Cell(0, 0, 7).note, 50);
    for (CHANNELINDEX channel = 0; channel < 8; channel++)
    {
        EXPECT_EQ(song->m_ChannelSettings[channel].volume, 10 + channel);
        EXPECT_STREQ(song->m_ChannelSettings[channel].name, "kept");
    }
}

// A change of the channel count, undone and redone again and again: each time every cell of every pattern
// (the second one longer than the first) and every channel setting is what it was.
TEST_F(PatternUndoTest, UndoAndRedoOverAChangeOfTheChannelCountGiveBackEverything)
{
    using zik::test::ChannelLayoutSnapshot;
    constexpr CHANNELINDEX New = kChannelIndexNew;
    struct Case
    {
        const char *name;
        CHANNELINDEX channels;
        std::vector<CHANNELINDEX> order;
    } cases[] = {
        {"remove the first two", 4, {2, 3}},
        {"remove the last", 4, {0, 1, 2}},
        {"insert at the first", 3, {New, 0, 1, 2}},
        {"insert in the middle", 3, {0, New, 1, 2}},
        {"duplicate", 3, {0, 0, 1, 2}},
        {"reorder", 4, {3, 1, 0, 2}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDocumentHost caseHost;
        caseHost.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc caseDoc(caseHost);
        ASSERT_TRUE(caseDoc.OnNewDocument());
        CSoundFile &s = caseDoc.GetSoundFile();
        std::vector<CHANNELINDEX> start(c.channels);
        for (CHANNELINDEX i = 0; i < c.channels; i++)
            start[i] = i < s.GetNumChannels() ? i : New;
        ASSERT_EQ(caseDoc.RearrangeChannels(start, false), c.channels);
        ASSERT_TRUE(s.m_Patterns.CreateAt(1, 96));
        zik::test::MarkEveryChannel(s);
        const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(s);

        ASSERT_EQ(caseDoc.RearrangeChannels(c.order, true), c.order.size());
        const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(s);
        PatternUndo &u = caseDoc.GetPatternUndo();
        for (int round = 0; round < 3; round++)
        {
            ASSERT_NE(u.Undo(), kPatternIndexInvalid) << round;
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(s)), "") << round;
            EXPECT_FALSE(u.CanUndo()) << "one step";
            ASSERT_NE(u.Redo(), kPatternIndexInvalid) << round;
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(after, ChannelLayoutSnapshot::Of(s)), "") << round;
            EXPECT_FALSE(u.CanRedo());
        }
    }
}

// A pattern the layout's step does not hold (made since without a step of its own) follows the channels back
// and forth by their order, not by position: every note stays under its channel.
TEST_F(PatternUndoTest, APatternMadeSinceALayoutChangeFollowsTheChannelsBackAndForth)
{
    using zik::test::ChannelLayoutSnapshot;
    constexpr CHANNELINDEX New = kChannelIndexNew;
    struct Case
    {
        const char *name;
        std::vector<CHANNELINDEX> order;
    } cases[] = {
        {"insert", {New, 0, 1, 2}},
        {"remove", {0, 2}},
        {"reorder", {2, 0, 1}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDocumentHost caseHost;
        caseHost.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc caseDoc(caseHost);
        ASSERT_TRUE(caseDoc.OnNewDocument());
        CSoundFile &s = caseDoc.GetSoundFile();
        ASSERT_EQ(caseDoc.RearrangeChannels({0, 1, 2}, false), 3);
        zik::test::MarkEveryChannel(s);
        const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(s);
        ASSERT_EQ(caseDoc.RearrangeChannels(c.order, true), c.order.size());
        const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(s);
        // Copies of pattern 0 with no undo step, one made after the change and one while it is undone: after
        // each undo and redo both are copies of pattern 0 again.
        const auto copyOfFirst = [&](PATTERNINDEX into)
        {
            ASSERT_TRUE(s.m_Patterns.CreateAt(into, s.m_Patterns[0].GetNumRows()));
            s.m_Patterns[into].Cells() = s.m_Patterns[0].Cells();
        };
        copyOfFirst(5);
        // The copy in the old layout: each old channel's cells from where the change put it, a removed one empty.
        std::vector<PatternCell> copyBack(before.patterns[0].size());
        for (std::size_t row = 0; row < copyBack.size() / before.channels; row++)
        {
            for (CHANNELINDEX n = 0; n < c.order.size(); n++)
            {
                if (c.order[n] < before.channels)
                    copyBack[row * before.channels + c.order[n]] = after.patterns[0][row * c.order.size() + n];
            }
        }
        PatternUndo &u = caseDoc.GetPatternUndo();
        for (int round = 0; round < 3; round++)
        {
            SCOPED_TRACE(round);
            ASSERT_NE(u.Undo(), kPatternIndexInvalid);
            EXPECT_EQ(s.GetNumChannels(), before.channels);
            EXPECT_EQ(s.m_Patterns[0].Cells(), before.patterns[0]);
            EXPECT_EQ(s.m_Patterns[5].Cells(), copyBack);
            if (round == 0)
                copyOfFirst(6);
            EXPECT_EQ(s.m_Patterns[6].Cells(), before.patterns[0]);
            ASSERT_NE(u.Redo(), kPatternIndexInvalid);
            EXPECT_EQ(s.GetNumChannels(), after.channels);
            EXPECT_EQ(s.m_Patterns[0].Cells(), after.patterns[0]);
            EXPECT_EQ(s.m_Patterns[5].Cells(), after.patterns[0]);
            EXPECT_EQ(s.m_Patterns[6].Cells(), after.patterns[0]);
        }
    }
}

// A pattern deleted after the channels changed comes back, in the old layout, with the rest of the chain.
TEST_F(PatternUndoTest, UndoingAChannelChangeBringsBackAPatternDeletedSince)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    zik::test::MarkEveryChannel(*song);
    const auto before = zik::test::ChannelLayoutSnapshot::Of(*song);
    std::vector<CHANNELINDEX> order{kChannelIndexNew};
    for (CHANNELINDEX c = 0; c < song->GetNumChannels(); c++)
        order.push_back(c);
    ASSERT_EQ(doc->RearrangeChannels(order, true), order.size());
    song->m_Patterns.Remove(1); // as a step dropped for memory would leave it

    EXPECT_EQ(undo->Undo(), 0);
    EXPECT_EQ(zik::test::ChannelLayoutSnapshot::Difference(before, zik::test::ChannelLayoutSnapshot::Of(*song)), "");
}

// Channels removed since the step was saved (without a step of their own): the cells have nowhere to go, so
// nothing is restored, the step stays, and the user is told.
TEST_F(PatternUndoTest, ARestoreWhoseChannelsNoLongerFitRestoresNothingAndSaysSo)
{
    ASSERT_TRUE(doc->RemoveChannels(std::vector<bool>(8, true), false));
    Cell(0, 0, 7) = Note(50);
    undo->ClearUndo();
    ASSERT_TRUE(undo->PrepareUndo(0, 6, 0, 2, 4, "Paste"));
    ASSERT_TRUE(doc->RemoveChannels(std::vector<bool>(4, true), false));
    ASSERT_EQ(song->GetNumChannels(), 4);
    // The removal's own steps are gone (as when they were dropped for memory): only the paste's is left.
    while (undo->Steps(UndoList::Undo).size() > 1)
        undo->RemoveLastUndoStep();
    boxes.boxes.clear();

    EXPECT_EQ(undo->Undo(), kPatternIndexInvalid);
    EXPECT_TRUE(undo->CanUndo());
    EXPECT_FALSE(undo->CanRedo());
    EXPECT_EQ(song->GetNumChannels(), 4);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes.back().text.find(u"Nothing was restored"), zik::ustring::npos);
}

} // namespace

// An undo that brings back a longer order list or longer patterns makes room for them in the record of played rows
// before the swap: the player, which may reach them at once, must never grow the record itself.
TEST_F(PatternUndoTest, AnUndoThatLengthensTheSongMakesRoomForItsPlayedRowsFirst)
{
    song->m_Patterns.ClearAll();
    ASSERT_TRUE(song->m_Patterns.CreateAt(0, 64));
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 64));
    std::vector<PATTERNINDEX> orders(300, 1);
    song->m_Sequences().assign(orders.begin(), orders.end());
    ASSERT_TRUE(undo->PrepareOrders("Delete Orders", 0));
    ASSERT_TRUE(undo->PrepareWholePattern(1, "Shrink", true));
    song->m_Sequences().assign({0});
    ASSERT_TRUE(song->m_Patterns[1].SetRowCount(8));
    song->m_VisitedRows.Reset(true);
    song->PrepareVisitedRows();
    ASSERT_TRUE(song->m_VisitedRows.HasRoom(song->m_VisitedRows.NeededRoom()));

    undo->Undo();
    ASSERT_EQ(song->m_Sequences().size(), 300u);
    ASSERT_EQ(song->m_Patterns[1].GetNumRows(), 64u);
    EXPECT_TRUE(song->m_VisitedRows.HasRoom(song->m_VisitedRows.NeededRoom()));
}
