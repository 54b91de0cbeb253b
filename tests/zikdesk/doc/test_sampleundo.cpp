/*
 * Exercises a document's sample undo against real sample data: a test saves a step with
 * PrepareUndo, edits the sample directly through SampleEdit, then calls Undo or Redo and compares
 * the slot. The step has to come before the edit, because it holds what the edit is about to
 * change. Most checks rest on a ramp, where a frame's value is its own index, so a lost or
 * misplaced frame shows up at once. Other tests cover refused ranges, restores that must leave
 * everything alone, the memory limit, and how histories and playing voices follow when sample
 * slots are rearranged.
 */
#include "soundlib/edit/SampleEdit.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

// A small machine, so that the memory limit is reached with small samples.
class SmallMachineHost final : public FakeDocumentHost
{
public:
    // 64 MiB. One percent of it is about 0.64 MiB, which lies below the 1 MiB floor that
    // TheMemoryLimit relies on.
    std::uint64_t PhysicalMemory() const override { return 64u << 20; }
};

struct SampleUndoTest : ::testing::Test
{
    SmallMachineHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;
    SampleUndo *undo = nullptr;

    // The settings are filled in before the document is created from them. song and undo point
    // into doc, so they hold only as long as it does.
    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        undo = &doc->GetSampleUndo();
    }
    // A 16-bit mono sample whose frame n holds n.
    Sample &Ramp(SAMPLEINDEX slot, uint32_t frames)
    {
        Sample &sample = song->m_Samples[slot];
        sample.ResetToDefaults(MOD_TYPE_IT);
        // AllocateData takes no size, so the sample format and length have to be in place before
        // it is called.
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length = frames;
        // EXPECT rather than ASSERT, since a gtest ASSERT can't be used in a function that returns
        // a value.
        EXPECT_GT(sample.AllocateData(), 0u);
        // Values wrap in long ramps: frame 32768 holds -32768. IsRamp casts its index the same
        // way, so the two still agree.
        std::iota(sample.GetSample16(), sample.GetSample16() + frames, int16_t(0));
        // The count is raised to take in the slot but not lowered, so ramps can be made in any
        // order.
        song->m_NumSamples = std::max(song->m_NumSamples, slot);
        return sample;
    }
    static bool IsRamp(const Sample &sample, uint32_t frames)
    {
        // Length and data are checked first, so the loop below can't read past the buffer or
        // through a null pointer.
        if (sample.m_Length != frames || !sample.HasData())
            return false;
        for (uint32_t i = 0; i < frames; i++)
        {
            if (sample.GetSample16()[i] != int16_t(i))
                return false;
        }
        return true;
    }
};

TEST_F(SampleUndoTest, DeletedFramesComeBackAndGoAgain)
{
    Sample &sample = Ramp(1, 1000);
    ASSERT_TRUE(undo->PrepareUndo(1, SampleUndoType::Delete, "Delete Selection", 100, 200));
    SampleEdit::RemoveRange(sample, 100, 200, *song);
    ASSERT_EQ(sample.m_Length, 900u);

    ASSERT_TRUE(undo->Undo(1));
    EXPECT_TRUE(IsRamp(song->m_Samples[1], 1000));
    EXPECT_EQ(undo->NewestRedoText(1), "Delete Selection");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_NE(song->m_Samples[1].m_Flags & SampleFlag::Modified, 0);

    ASSERT_TRUE(undo->Redo(1));
    EXPECT_EQ(song->m_Samples[1].m_Length, 900u);
    // The end of a range is exclusive: frames 100 to 199 went, so old frame 200 now sits at index
    // 100.
    EXPECT_EQ(song->m_Samples[1].GetSample16()[100], 200);
    EXPECT_EQ(undo->NewestUndoText(1), "Delete Selection");
    EXPECT_FALSE(undo->CanRedo(1));
}

TEST_F(SampleUndoTest, UndoingSilenceAddedToAnEmptySampleLeavesNoData)
{
    Sample &sample = song->m_Samples[2];
    song->m_NumSamples = 2;
    // The range names the 500 frames that are about to exist; the sample is still empty here.
    ASSERT_TRUE(undo->PrepareUndo(2, SampleUndoType::Insert, "Add Silence", 0, 500));
    ASSERT_EQ(SampleEdit::InsertSilentFrames(sample, 500, 0, *song), 500u);
    ASSERT_TRUE(undo->Undo(2));
    EXPECT_EQ(song->m_Samples[2].m_Length, 0u);
    EXPECT_EQ(song->m_Samples[2].GetData(), nullptr);
}

TEST_F(SampleUndoTest, ReversibleEditsAndReplacementsRoundTrip)
{
    struct Case
    {
        SampleUndoType type;
        void (*edit)(Sample &, CSoundFile &);
    };
    const Case cases[] = {
        {SampleUndoType::Reverse, [](Sample &s, CSoundFile &song) { SampleEdit::Reverse(s, 10, 50, song); }},
        {SampleUndoType::Invert, [](Sample &s, CSoundFile &song) { SampleEdit::Invert(s, 10, 50, song); }},
        {SampleUndoType::Unsign, [](Sample &s, CSoundFile &song) { SampleEdit::FlipSignBit(s, 10, 50, song); }},
        {SampleUndoType::Update, [](Sample &s, CSoundFile &song) { SampleEdit::Amplify(s, 10, 50, false, 0, song, 2.0, 2.0); }},
        {SampleUndoType::Replace, [](Sample &s, CSoundFile &song) { SampleEdit::SetLength(s, 20, song); }},
    };
    for (const Case &c : cases)
    {
        // A fresh ramp per case, because the slot still holds the previous case's sample.
        Sample &sample = Ramp(3, 100);
        ASSERT_TRUE(undo->PrepareUndo(3, c.type, "Edit", 10, 50)) << int(c.type);
        c.edit(sample, *song);
        // Proves that the edit did change something; otherwise the check after the undo would pass
        // even if nothing was restored.
        ASSERT_FALSE(IsRamp(sample, 100)) << int(c.type);
        ASSERT_TRUE(undo->Undo(3)) << int(c.type);
        EXPECT_TRUE(IsRamp(song->m_Samples[3], 100)) << int(c.type);
        undo->ClearUndo(3);
    }
}

TEST_F(SampleUndoTest, RangesPastTheDataAndForeignSlotsAreRefused)
{
    Ramp(1, 100);
    EXPECT_FALSE(undo->PrepareUndo(0, SampleUndoType::None, "Set Name"));
    EXPECT_FALSE(undo->PrepareUndo(4000, SampleUndoType::None, "Set Name"));
    EXPECT_FALSE(undo->PrepareUndo(1, SampleUndoType::Update, "Amplify", 50, 101));
    EXPECT_FALSE(undo->PrepareUndo(1, SampleUndoType::Delete, "Delete", 101, 102));
    EXPECT_FALSE(undo->PrepareUndo(1, SampleUndoType::Update, "Amplify", 60, 50));
    EXPECT_FALSE(undo->PrepareUndo(1, static_cast<SampleUndoType>(8), "?"));
    EXPECT_TRUE(undo->PrepareUndo(1, SampleUndoType::Insert, "Add Silence", 100, 300)); // where frames will be
    // With no undo memory allowed, even a step of type None is refused.
    host.settings.undoBufferPercent = 0;
    EXPECT_FALSE(undo->PrepareUndo(1, SampleUndoType::None, "Set Name"));
}

TEST_F(SampleUndoTest, ARestoreThatCannotCompleteChangesNothing)
{
    Sample &sample = Ramp(1, 100);
    // The step covers frames 50 to 99. Once the sample is cut to 60 frames, 40 of them have no
    // place to return to.
    ASSERT_TRUE(undo->PrepareUndo(1, SampleUndoType::Update, "Amplify", 50, 100));
    SampleEdit::SetLength(sample, 60, *song); // shorter than the range, without a step of its own

    EXPECT_FALSE(undo->Undo(1));
    EXPECT_EQ(song->m_Samples[1].m_Length, 60u);
    // Undo failed, so the step must still be on the undo list and nothing may have moved to redo.
    ASSERT_NE(undo->Slot(UndoList::Undo, 1), nullptr);
    EXPECT_EQ(undo->Slot(UndoList::Undo, 1)->size(), 1u);
    EXPECT_FALSE(undo->CanRedo(1));
}

// A step saved while the undo memory was on, then an edit whose own step was refused (the memory set to 0)
// shortens the sample: bringing the old header back would describe frames the buffer does not have.
TEST_F(SampleUndoTest, AHeaderLongerThanTheBufferIsNeverRestored)
{
    struct Case
    {
        SampleUndoType type;
        uint32_t start, end;
    };
    // These ranges all end within the 50 frames that remain later, so the range alone gives no
    // cause for refusal. What doesn't fit is the saved length of 100.
    for (const Case c : {Case{SampleUndoType::None, 0, 0}, Case{SampleUndoType::Update, 0, 40},
                         Case{SampleUndoType::Invert, 0, 40}, Case{SampleUndoType::Delete, 40, 40}})
    {
        // Set again for each case, since the previous one left it at 0.
        host.settings.undoBufferPercent = 10;
        Sample &sample = Ramp(1, 100);
        undo->ClearUndo();
        ASSERT_TRUE(undo->PrepareUndo(1, c.type, "Edit", c.start, c.end));
        host.settings.undoBufferPercent = 0;
        ASSERT_FALSE(undo->PrepareUndo(1, SampleUndoType::Delete, "Delete", 50, 100));
        SampleEdit::SetLength(sample, 50, *song);
        boxes.boxes.clear();

        EXPECT_FALSE(undo->Undo(1));
        EXPECT_EQ(song->m_Samples[1].m_Length, 50u);
        EXPECT_TRUE(undo->CanUndo(1)) << "the step stays";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes.back().text.find(u"Nothing was restored"), zik::ustring::npos);
    }
}

TEST_F(SampleUndoTest, TheMemoryLimit)
{
    EXPECT_EQ(SampleUndoLimit(0, 1ull << 34), 0u);
    EXPECT_EQ(SampleUndoLimit(-5, 1ull << 34), 0u);
    // One percent of 1000 bytes is 10, which is raised to the 1 MiB floor.
    EXPECT_EQ(SampleUndoLimit(1, 1000), 1u << 20);
    EXPECT_EQ(SampleUndoLimit(10, 16ull << 30), uint32_t((16ull << 30) / 10));
    // The whole 16 GiB doesn't fit in 32 bits, so the result stops at the largest 32-bit value.
    EXPECT_EQ(SampleUndoLimit(100, 16ull << 30), 0xFFFFFFFFu);

    // At the 1 MiB floor, steps of a third of the limit in two slots.
    host.settings.undoBufferPercent = 1;
    const uint32_t limit = undo->Limit();
    ASSERT_EQ(limit, 1u << 20);
    // 1048576 / 2 / 3 gives 174762 frames, or 349524 bytes. Three such steps take 1048572 bytes,
    // just under the limit.
    const uint32_t frames = limit / 2 / 3; // a third of the limit in 16-bit frames
    Ramp(1, frames);
    Ramp(2, frames);
    // Six steps come to about twice the limit, so half of them have to go.
    for (int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(undo->PrepareUndo(1, SampleUndoType::Replace, "Replace"));
        ASSERT_TRUE(undo->PrepareUndo(2, SampleUndoType::Replace, "Replace"));
    }
    undo->RestrictBufferSize();
    EXPECT_LE(undo->GetBufferCapacity(UndoList::Undo) + undo->GetBufferCapacity(UndoList::Redo), limit);
    // Each round drops the oldest data of slot 1 before slot 2 is looked at.
    EXPECT_FALSE(undo->CanUndo(1));
    ASSERT_TRUE(undo->CanUndo(2));
    EXPECT_EQ(undo->Slot(UndoList::Undo, 2)->size(), 3u);
}

TEST_F(SampleUndoTest, RearrangingSamplesMovesTheirHistories)
{
    Ramp(1, 10);
    Ramp(2, 20);
    Ramp(3, 30);
    ASSERT_TRUE(undo->PrepareUndo(1, SampleUndoType::None, "One"));
    ASSERT_TRUE(undo->PrepareUndo(3, SampleUndoType::Replace, "Three"));
    song->m_Patterns[0].GetCell(0, 0).instr = 3;
    song->m_Patterns[0].GetCell(0, 0).note = 60;
    song->m_Patterns[0].GetCell(1, 0).instr = 1;

    // Both new slots are filled from old slot 3, while old slots 1 and 2 are dropped.
    ASSERT_EQ(doc->RearrangeSamples({3, 3}), 2);
    EXPECT_EQ(song->GetNumSamples(), 2);
    EXPECT_TRUE(IsRamp(song->m_Samples[1], 30));
    EXPECT_TRUE(IsRamp(song->m_Samples[2], 30));
    // The duplicate has its own buffer, so an edit of one can't change the other.
    EXPECT_NE(song->m_Samples[1].GetData(), song->m_Samples[2].GetData());
    // The history goes to the first slot made from old slot 3; the second starts with none.
    EXPECT_EQ(undo->NewestUndoText(1), "Three");
    EXPECT_FALSE(undo->CanUndo(2));
    EXPECT_FALSE(undo->CanUndo(3));
    // Instrument 3 now means the first copy, slot 1. The cell that used the dropped sample 1 is
    // set to 0 below.
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).instr, 1);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).instr, 0);
    // The pattern cells were rewritten too, and that change has its own step in the pattern undo.
    EXPECT_TRUE(doc->GetPatternUndo().CanUndo());
}

// A voice whose sample goes away stops, and its channel keeps what it had set: panning, effect memories and the
// Amiga output model's timing (which a whole reset took, leaving the channel of a MOD silent until playback
// started again).
TEST_F(SampleUndoTest, AVoiceWhoseSampleIsRemovedStopsAndKeepsItsChannel)
{
    Ramp(1, 10);
    const Sample &removed = Ramp(2, 20);
    // The voice is set up by hand to play from slot 2, without running the player.
    PlaybackChannel &voice = song->m_PlayState.channels[0];
    voice.sample = &removed;
    voice.sampleData = removed.GetData();
    voice.length = removed.m_Length;
    voice.pan = 200;
    voice.volumeSlideMemory = 7;
    voice.amigaState.Init(48000);
    const AmigaState amiga = voice.amigaState;

    ASSERT_EQ(doc->RearrangeSamples({1}), 1);
    EXPECT_TRUE(voice.IsSilent());
    // The pointer must be cleared, or the voice would still refer to a sample that is no longer in
    // the song.
    EXPECT_EQ(voice.sample, nullptr);
    EXPECT_EQ(voice.pan, 200);
    EXPECT_EQ(voice.volumeSlideMemory, 7);
    EXPECT_EQ(voice.amigaState.numSteps, amiga.numSteps);
    EXPECT_EQ(voice.amigaState.stepRemainder, amiga.stepRemainder);
}
} // namespace
