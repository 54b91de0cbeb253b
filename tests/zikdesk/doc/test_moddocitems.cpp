/*
 * Exercises how a CModDoc adds, removes, converts and reorders samples and instruments, and how
 * pattern cells, playing voices and undo steps follow those changes. Each test starts with a new
 * IT song, fills sample slots with real data where needed, and sets the message box answer that
 * picks the branch when the document asks something. Slots of samples and instruments count from
 * 1, and a 0 in a cell means none.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

struct ItemTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;

    // Some tests call this again to get a second song. That destroys the first document, so
    // pointers into its song must not be used afterwards, while the recorded boxes carry over.
    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
    }
    void GiveData(SAMPLEINDEX slot)
    {
        Sample &sample = song->m_Samples[slot];
        sample.m_Length = 16;
        ASSERT_GT(sample.AllocateData(), 0u);
        // The count is only ever raised, so filling slot 2 alone also counts the empty slot 1.
        song->m_NumSamples = std::max(song->m_NumSamples, slot);
    }
    PatternCell &Cell(uint32_t row) { return song->m_Patterns[0].GetCell(row, 0); }
};

TEST_F(ItemTest, AddingASampleBeyondWhatCellsCanAddressFails)
{
    // Without instruments a cell names its sample directly, and slot 255 is the last one that it
    // can address. With all of them filled, adding another fails.
    for (SAMPLEINDEX slot = 1; slot <= 255; slot++)
        GiveData(slot);
    EXPECT_EQ(doc->AddSample(), kSampleIndexInvalid);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Too many samples!");
    EXPECT_EQ(boxes.boxes[0].caption, u"Error!");
    EXPECT_EQ(song->GetNumSamples(), 255);

    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    // Cells now name instruments, which reach samples through their maps, so sample 256 is
    // allowed.
    EXPECT_EQ(doc->AddSample(), 256);
    EXPECT_EQ(song->GetSampleName(256), "untitled");
}

TEST_F(ItemTest, TheFirstInstrumentAsksAboutConvertingTheSamples)
{
    GiveData(1);
    GiveData(2);
    boxes.answer = MessageBoxResult::No;
    const INSTRUMENTINDEX slot = doc->AddInstrument();
    ASSERT_EQ(slot, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Convert existing samples to instruments first?");
    EXPECT_EQ(song->GetNumInstruments(), 1);
    EXPECT_EQ(song->GetNumSamples(), 3); // both samples kept, the instrument got a new one
    EXPECT_EQ(song->m_Instruments[1]->m_SampleMap[60], 3);

    // Yes converts: one instrument per sample.
    ItemTest::SetUp();
    GiveData(1);
    GiveData(2);
    std::strcpy(song->m_SampleNames[2].data(), "snare");
    boxes.answer = MessageBoxResult::Yes;
    // The two samples first become instruments 1 and 2, each mapped to its own sample, so the
    // instrument that was asked for is number 3.
    EXPECT_EQ(doc->AddInstrument(), 3);
    EXPECT_STREQ(song->m_Instruments[2]->m_Name, "snare");
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[0], 2);

    boxes.answer = MessageBoxResult::Cancel;
    ItemTest::SetUp();
    GiveData(2);
    // Cancel gives up the whole action: nothing is converted and nothing is added.
    EXPECT_EQ(doc->AddInstrument(), kInstrumentIndexInvalid);
    EXPECT_EQ(song->GetNumInstruments(), 0);
}

TEST_F(ItemTest, RemovingTheOnlyInstrumentLeavesASongWithoutInstruments)
{
    GiveData(1);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    ASSERT_EQ(song->GetNumInstruments(), 1);
    // No is not a refusal here: the instrument is removed, but its sample keeps its data.
    boxes.answer = MessageBoxResult::No;
    EXPECT_TRUE(doc->RemoveInstrument(1));
    EXPECT_EQ(boxes.boxes.back().caption, u"Removing instrument");
    EXPECT_EQ(song->GetNumInstruments(), 0);
    EXPECT_TRUE(song->m_Samples[1].HasData());
    EXPECT_FALSE(doc->RemoveInstrument(1));
}

TEST_F(ItemTest, InstrumentsBecomeSamplesInTheCells)
{
    GiveData(1);
    GiveData(2);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    Instrument &two = *song->m_Instruments[2];
    // Both maps are indexed by the note minus 1, while the note map's values are notes counted
    // from 1.
    two.m_SampleMap[47] = 1; // note 48 plays sample 1 as note 50
    two.m_NoteMap[47] = 50;
    Cell(0) = PatternCell{48, 2};
    Cell(1) = PatternCell{0, 2};  // no note: the map of note 61 decides
    Cell(2) = PatternCell{48, 9}; // no such instrument
    Cell(3) = PatternCell{Notes::PC, 2};
    // Cell 0 looks up index 47 and gets sample 1 as note 50. Cell 1 uses index 60, which still
    // leads to sample 2. Cell 2 names an instrument that does not exist, and its number is
    // cleared.
    ASSERT_TRUE(doc->ConvertInstrumentsToSamples());
    EXPECT_EQ(Cell(0).instr, 1);
    EXPECT_EQ(Cell(0).note, 50);
    EXPECT_EQ(Cell(1).instr, 2);
    EXPECT_EQ(Cell(2).instr, 0);
    EXPECT_EQ(Cell(3).instr, 2);
    EXPECT_TRUE(doc->IsInstrumentUsedInPatterns(2, true));
}

TEST_F(ItemTest, RearrangingInstrumentsFollowsTheLastSlotNamingThem)
{
    GiveData(1);
    GiveData(2);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    std::strcpy(song->m_Instruments[2]->m_Name, "two");
    ASSERT_TRUE(doc->GetInstrumentUndo().PrepareUndo(2, "Set Name"));
    Cell(0) = PatternCell{60, 2};
    Cell(1) = PatternCell{60, 1};
    boxes.answer = MessageBoxResult::No;
    // Both new slots get old instrument 2 and old 1 is dropped. A cell naming 2 could follow
    // either copy and takes the last one, slot 2. A cell naming 1 is left with 0.
    ASSERT_EQ(doc->RearrangeInstruments({2, 2}, true), 2);
    EXPECT_STREQ(song->m_Instruments[1]->m_Name, "two");
    EXPECT_STREQ(song->m_Instruments[2]->m_Name, "two");
    EXPECT_EQ(Cell(0).instr, 2);
    EXPECT_EQ(Cell(1).instr, 0);
    EXPECT_TRUE(doc->GetInstrumentUndo().CanUndo(2));
    EXPECT_TRUE(song->m_Samples[1].HasData());
}

// A voice playing an instrument that moves goes on with it in its new slot; one playing a dropped instrument lets
// it go, so nothing reads the freed instrument.
TEST_F(ItemTest, RearrangingInstrumentsKeepsPlayingVoicesOnTheirInstruments)
{
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        GiveData(s);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    std::strcpy(song->m_Instruments[3]->m_Name, "three");
    // Voices point at the instrument object itself and not at a slot number, so the test compares
    // pointers.
    song->m_PlayState.channels[0].instrument = song->m_Instruments[3];
    song->m_PlayState.channels[1].instrument = song->m_Instruments[2];
    // Old 3 moves to slot 1 and old 1 to slot 2. Old 2 is dropped, so its voice must end up with a
    // null pointer, and slot 3 is now empty.
    ASSERT_EQ(doc->RearrangeInstruments({3, 1}, true), 2);
    EXPECT_EQ(song->m_PlayState.channels[0].instrument, song->m_Instruments[1]);
    EXPECT_STREQ(song->m_Instruments[1]->m_Name, "three");
    EXPECT_EQ(song->m_PlayState.channels[1].instrument, nullptr);
    EXPECT_EQ(song->m_Instruments[3], nullptr);
}

TEST_F(ItemTest, InstrumentStepsRestoreTheWholeInstrumentOrOneEnvelope)
{
    GiveData(1);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    InstrumentUndo &undo = doc->GetInstrumentUndo();
    // This reference is used across Undo and Redo, so a step has to write into the same object and
    // not put another in its place.
    Instrument &instrument = *song->m_Instruments[1];
    instrument.m_FadeOut = 100;
    ASSERT_TRUE(undo.PrepareUndo(1, "Fade Out"));
    instrument.m_FadeOut = 200;
    ASSERT_TRUE(undo.PrepareUndo(1, "Envelope", EnvelopeKind::Panning));
    instrument.m_PanningEnvelope.m_Flags = 1;
    instrument.m_FadeOut = 300;

    ASSERT_TRUE(undo.Undo(1));
    EXPECT_EQ(instrument.m_PanningEnvelope.m_Flags, 0);
    // This step held the panning envelope alone, so the later change of the fade-out to 300 stays.
    EXPECT_EQ(instrument.m_FadeOut, 300u);
    ASSERT_TRUE(undo.Undo(1));
    EXPECT_EQ(instrument.m_FadeOut, 100u);
    EXPECT_EQ(undo.NewestRedoText(1), "Fade Out");
    ASSERT_TRUE(undo.Redo(1));
    // Redo brings back the value that stood when Undo was called, 300, and not the 200 set right
    // after the step was made.
    EXPECT_EQ(instrument.m_FadeOut, 300u);
    // A step needs an instrument to copy: slot 2 is empty, and 0 is not a slot.
    EXPECT_FALSE(undo.PrepareUndo(2, "Nothing there"));
    EXPECT_FALSE(undo.PrepareUndo(0, "Nothing there"));
}

} // namespace
