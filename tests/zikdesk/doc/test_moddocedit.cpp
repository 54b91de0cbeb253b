/*
 * Exercises the edits a CModDoc makes to a whole song: the number and order of channels, the
 * length of patterns, the order list and the sequences. Each test starts from a new IT document on
 * a fake host, writes into the song model directly, calls document methods and reads back the
 * model, the undo steps, the recorded message boxes or the recorded removal requests. The song
 * pointer is borrowed from the document, so it is valid only while that document lives.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/RemoveChannelsDialog.h"

#include <gtest/gtest.h>

namespace
{

// Takes the place of the removal dialog for as long as it exists. It copies each request, since
// that arrives by reference, and leaves it unaltered, so on a yes the document goes on with the
// mask it suggested itself.
class RecordingRemoveDialog final : public IRemoveChannelsDialog
{
public:
    RecordingRemoveDialog() { Install(this); }
    ~RecordingRemoveDialog() override { Install(nullptr); }
    bool Ask(RemoveChannelsRequest &request, QWidget *) override
    {
        asked.push_back(request);
        return confirm;
    }
    std::vector<RemoveChannelsRequest> asked;
    bool confirm = true;
};

struct EditTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    RecordingRemoveDialog removeDialog;
    // Declared after the host, the boxes and the dialog, so the document is destroyed before the
    // objects it may call.
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;

    void Open(MODTYPE type)
    {
        // OnNewDocument takes no type, so the wanted one has to be in the host's settings before
        // the call.
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
    }
    void SetUp() override { Open(MOD_TYPE_IT); }
    PatternCell &Cell(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel)
    {
        return song->m_Patterns[pattern].GetCell(row, channel);
    }
    void SetChannels(CHANNELINDEX count)
    {
        // Entries left at kChannelIndexNew ask for a fresh channel and the others name themselves,
        // so a smaller count drops channels from the end. Going to 4, the order is {0, 1, 2, 3}.
        std::vector<CHANNELINDEX> order(count, kChannelIndexNew);
        for (CHANNELINDEX c = 0; c < std::min(count, song->GetNumChannels()); c++)
            order[c] = c;
        ASSERT_EQ(doc->RearrangeChannels(order, false), count);
        // Drops the step the setup itself made, so a test sees only its own undo steps.
        doc->GetPatternUndo().ClearUndo();
    }
};

TEST_F(EditTest, GrowingTheChannelsKeepsTheCellsAndOneUndoShrinksThemAgain)
{
    SetChannels(4);
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    Cell(0, 5, 3).note = 60;
    Cell(1, 31, 0).note = 61;
    song->m_ChannelSettings[3].panning = 200;

    ASSERT_TRUE(doc->ChangeNumChannels(6));
    EXPECT_EQ(song->GetNumChannels(), 6);
    EXPECT_EQ(Cell(0, 5, 3).note, 60);
    EXPECT_EQ(Cell(1, 31, 0).note, 61);
    EXPECT_EQ(song->m_ChannelSettings[4].panning, 128);
    EXPECT_EQ(song->m_ChannelSettings[3].panning, 200);
    EXPECT_TRUE(doc->IsModified());

    EXPECT_EQ(doc->GetPatternUndo().Undo(), 0);
    // One Undo empties the stack although two patterns and the channel settings were touched: the
    // change of count is a single step.
    EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
    EXPECT_EQ(song->GetNumChannels(), 4);
    EXPECT_EQ(Cell(0, 5, 3).note, 60);
    EXPECT_EQ(Cell(1, 31, 0).note, 61);
    EXPECT_EQ(song->m_ChannelSettings[3].panning, 200);
}

TEST_F(EditTest, ShrinkingSuggestsTheLastEmptyChannels)
{
    SetChannels(10);
    Cell(0, 0, 9).note = 60;          // a note: not empty
    Cell(0, 1, 8).instr = 3;          // only an instrument number: empty
    Cell(0, 2, 7).command = EffectCommand::PositionJump; // a song-wide effect: not empty
    removeDialog.confirm = false;

    EXPECT_FALSE(doc->ChangeNumChannels(8));
    ASSERT_EQ(removeDialog.asked.size(), 1u);
    const RemoveChannelsRequest &request = removeDialog.asked[0];
    EXPECT_EQ(request.channelsToRemove, 2);
    // Two of ten channels must go, picked from the end: 9 has a note and stays, 8 counts as empty,
    // 7 has the jump and stays, 6 is empty. So 8 and 6 are cleared in the mask.
    std::vector<bool> expected(10, true);
    expected[8] = expected[6] = false;
    EXPECT_EQ(request.keepMask, expected);
    EXPECT_EQ(song->GetNumChannels(), 10);

    // Once accepted, the kept channels close up in order: 0 to 5 stay, old 7 becomes 6 and old 9
    // becomes 7.
    removeDialog.confirm = true;
    EXPECT_TRUE(doc->ChangeNumChannels(8));
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(Cell(0, 0, 7).note, 60);
    EXPECT_EQ(Cell(0, 2, 6).command, EffectCommand::PositionJump);
}

TEST_F(EditTest, RemovingChannelsSaysWhyItRefuses)
{
    // A mask that keeps every channel leaves nothing to remove, which is refused with a box
    // instead of passing silently.
    EXPECT_FALSE(doc->RemoveChannels(std::vector<bool>(32, true)));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"No channels chosen to be removed.");
    EXPECT_EQ(boxes.boxes[0].caption, u"Remove Channels");

    std::vector<bool> keepOne(32, false);
    keepOne[5] = true;
    Cell(0, 0, 5).note = 70;
    EXPECT_TRUE(doc->RemoveChannels(keepOne));
    EXPECT_EQ(song->GetNumChannels(), 1);
    EXPECT_EQ(Cell(0, 0, 0).note, 70);

    // An empty order would leave the song without channels. It is refused with a box, and the
    // count stays at 1.
    EXPECT_EQ(doc->RearrangeChannels({}, false), kChannelIndexNew);
    EXPECT_EQ(boxes.boxes.back().caption, u"Rearrange Channels");
    EXPECT_EQ(song->GetNumChannels(), 1);
}

TEST_F(EditTest, RearrangingChannelsMovesCellsSettingsAndVoices)
{
    SetChannels(3);
    // Gives each channel its own values, so that after the move every value tells which channel it
    // came from.
    for (CHANNELINDEX c = 0; c < 3; c++)
    {
        Cell(0, 1, c).note = static_cast<uint8_t>(20 + c);
        song->m_ChannelSettings[c].volume = static_cast<uint16_t>(c);
        song->m_PlayState.channels[c].note = static_cast<uint8_t>(40 + c);
    }
    doc->SetChannelRecordGroup(2, 1);
    song->m_PlayState.channels[100].parentChannel = 1; // a background voice of channel 0
    song->m_PlayState.channels[100].note = 77;
    song->m_PlayState.channels[101].parentChannel = 2; // of channel 1, which goes
    song->m_PlayState.channels[101].note = 78;

    // Each entry names the old channel for that slot: slot 0 takes old 2, slot 1 takes old 0 and
    // slot 2 is new. Old channel 1 is named nowhere and is dropped.
    ASSERT_EQ(doc->RearrangeChannels({2, 0, kChannelIndexNew}, false), 3);
    EXPECT_EQ(Cell(0, 1, 0).note, 22);
    EXPECT_EQ(Cell(0, 1, 1).note, 20);
    EXPECT_EQ(Cell(0, 1, 2).note, 0);
    EXPECT_EQ(song->m_ChannelSettings[0].volume, 2);
    EXPECT_EQ(song->m_ChannelSettings[1].volume, 0);
    // The new channel gets the default volume 64, not the 2 that stood in this slot before.
    EXPECT_EQ(song->m_ChannelSettings[2].volume, 64);
    EXPECT_EQ(song->m_PlayState.channels[0].note, 42);
    EXPECT_EQ(song->m_PlayState.channels[1].note, 40);
    EXPECT_EQ(doc->GetChannelRecordGroup(0), 1);
    EXPECT_EQ(doc->GetChannelRecordGroup(2), 0);
    // parentChannel counts from 1. Old channel 0 now has index 1, so its background voice must
    // name 2 and keeps its note, while the voice of the dropped channel is cleared.
    EXPECT_EQ(song->m_PlayState.channels[100].parentChannel, 2);
    EXPECT_EQ(song->m_PlayState.channels[100].note, 77);
    EXPECT_EQ(song->m_PlayState.channels[101].note, 0);
}

TEST_F(EditTest, ShrinkAndExpandPatterns)
{
    Cell(0, 1, 0).note = 60; // row 0 is empty: the note survives there
    Cell(0, 1, 0).command = EffectCommand::SetVolume;
    Cell(0, 2, 1).note = 61;
    Cell(0, 3, 1).note = 62; // row 2 plays a note: row 3 is dropped
    ASSERT_TRUE(doc->ShrinkPattern(0));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 32u);
    EXPECT_EQ(Cell(0, 0, 0).note, 60);
    EXPECT_EQ(Cell(0, 0, 0).command, EffectCommand::SetVolume);
    EXPECT_EQ(Cell(0, 1, 1).note, 61);
    // The name counts the channel from 1, but the pattern and the row from 0.
    EXPECT_EQ(doc->GetPatternUndo().GetUndoName(), u"Shrink Pattern (Pat 0 Row 0 Chn 1)");

    // Expanding moves row r to row 2r and leaves the rows between empty, so the note in row 1 goes
    // to row 2. What shrinking dropped does not come back this way.
    ASSERT_TRUE(doc->ExpandPattern(0));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(Cell(0, 2, 1).note, 61);
    EXPECT_EQ(Cell(0, 1, 1).note, 0);

    // The first Undo takes back the expansion and the second the shrinking, which also brings back
    // the dropped note 62 in row 3.
    EXPECT_EQ(doc->GetPatternUndo().Undo(), 0);
    EXPECT_EQ(doc->GetPatternUndo().Undo(), 0);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(Cell(0, 3, 1).note, 62);

    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 1));
    // A single row cannot be halved, and pattern 7 does not exist.
    EXPECT_FALSE(doc->ShrinkPattern(1));
    EXPECT_FALSE(doc->ExpandPattern(7));
}

TEST_F(EditTest, PatternsAreInsertedIntoTheOrderAndRemovedWithUndo)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 64));
    song->m_Sequences() = Sequence(*song);
    song->m_Sequences().assign({0, 1});
    // Patterns 0 and 1 are taken, so the new one gets index 2. It enters the order list at
    // position 1 and pushes pattern 1 back.
    EXPECT_EQ(doc->InsertPattern(32, 1), 2);
    EXPECT_EQ(song->m_Patterns[2].GetNumRows(), 32u);
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{0, 2, 1}));

    Cell(1, 3, 3).note = 33;
    EXPECT_TRUE(doc->RemovePattern(1));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
    // Without an order position the call still returns a pattern, and it reuses index 1, which the
    // removal just freed.
    EXPECT_EQ(doc->InsertPattern(16), 1);
    EXPECT_FALSE(doc->RemovePattern(9));
}

TEST_F(EditTest, MovingOrders)
{
    // A move swaps in a new order list: the song's is asked for again after each.
    song->m_Sequences().assign({10, 11, 12, 13, 14, 15});
    // The target counts in the list before the move: 12 goes in front of the entry at 5, which is
    // 15, and ends at index 4 because its own removal shifts the rest down.
    EXPECT_TRUE(doc->MoveOrder(2, 5));
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{10, 11, 13, 14, 12, 15}));
    // With true the entry is copied: the 12 at index 4 stays, another goes to the front and the
    // list grows to seven.
    EXPECT_TRUE(doc->MoveOrder(4, 0, true));
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{12, 10, 11, 13, 14, 12, 15}));
    EXPECT_FALSE(doc->MoveOrder(0, 1, false, 0, 3)); // no such sequence
    EXPECT_EQ(host.treeHints.back().Raw(), 528u);
}

TEST_F(EditTest, RearrangingSequences)
{
    song->m_Sequences().assign({1, 2});
    song->m_Sequences.AppendSequence();
    song->m_Sequences(1).assign({3});
    song->m_Sequences.SetCurrentSequence(1);
    // Only old sequence 1 is kept, as the new sequence 0. It was the current one, so the current
    // index follows it to 0.
    EXPECT_EQ(doc->RearrangeSequences({1}), 1);
    EXPECT_EQ(song->m_Sequences(0), (std::vector<PATTERNINDEX>{3}));
    EXPECT_EQ(song->m_Sequences.GetCurrentIndex(), 0);
    EXPECT_EQ(doc->RearrangeSequences({}), kSequenceIndexInvalid);
    // There is no sequence 7, so that slot becomes an empty sequence and the call still succeeds.
    EXPECT_EQ(doc->RearrangeSequences({0, 7}), 2);
    EXPECT_TRUE(song->m_Sequences(1).empty());
}

} // namespace
