/*
 * Runs the cleanup steps on a small IT song and checks what is left of its patterns, samples,
 * instruments and orders. SetUp() makes a new document for each test, and the tests build unused
 * or duplicate parts straight in the song before calling a step. Some steps ask first through a
 * message box, which RecordingBoxes answers, so the answer has to be set before the call. The last
 * test runs a whole preset, where the steps act on each other's results.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace
{

struct CleanupTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    // Points into the document and is valid as long as doc holds it.
    CSoundFile *song = nullptr;

    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
    }
    // Flags and length are set before the data is allocated, as they determine its size. The
    // sample count is raised but never lowered, so slots may be filled in any order and with gaps.
    Sample &GiveData(SAMPLEINDEX slot, uint32_t frames = 16, uint16_t flags = 0)
    {
        Sample &sample = song->m_Samples[slot];
        sample.m_Flags |= flags;
        sample.m_Length = frames;
        EXPECT_GT(sample.AllocateData(), 0u);
        song->m_NumSamples = std::max(song->m_NumSamples, slot);
        return sample;
    }
};

TEST_F(CleanupTest, OptionsUncheckTheirPartners)
{
    using namespace ModCleanup;
    Options options{};
    options[UnusedSamples] = options[RearrangeSamples] = options[OptimizeSamples] = options[UnusedPatterns] = true;
    options[RemoveAllSamples] = true;
    // The option passed second is the one just checked, and it wins over those that contradict it.
    // Without it the function could not tell which side of a conflict to clear. UnusedPatterns has
    // no conflict with samples and stays.
    options = AfterChecking(options, RemoveAllSamples);
    EXPECT_FALSE(options[UnusedSamples]);
    EXPECT_FALSE(options[RearrangeSamples]);
    EXPECT_FALSE(options[OptimizeSamples]);
    EXPECT_TRUE(options[UnusedPatterns]);
    options[UnusedSamples] = true;
    options = AfterChecking(options, UnusedSamples);
    EXPECT_FALSE(options[RemoveAllSamples]);

    // The dialog does the same and remembers the choice.
    CModCleanupDlg dialog(*doc);
    dialog.OptionBox(RearrangePatterns)->setChecked(true);
    dialog.OptionBox(RemoveAllPatterns)->setChecked(true);
    // In Qt, setChecked() does not emit clicked(), so the handler is called by hand.
    dialog.OnOptionClicked(RemoveAllPatterns);
    EXPECT_FALSE(dialog.OptionBox(RearrangePatterns)->isChecked());
    EXPECT_EQ(dialog.OptionBox(UnusedPatterns)->toolTip(), QStringLiteral("Remove all unused patterns and rearrange them."));
}

TEST_F(CleanupTest, RemovingUnusedPatternsIsOneUndoThatKeepsTheEditBefore)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 64));
    ASSERT_TRUE(song->m_Patterns.CreateAt(2, 32));
    // The order list names pattern 0 alone, which leaves 1 and 2 unreferenced.
    song->m_Sequences().assign({0});
    PatternUndo &undo = doc->GetPatternUndo();
    ASSERT_TRUE(undo.PrepareUndo(0, 0, 0, 1, 1, "Note Entry"));
    song->m_Patterns[0].GetCell(0, 0).note = 60;

    EXPECT_TRUE(ModCleanup::DropUnreferencedPatterns(*doc));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(2));
    // A single step has to bring back both patterns; two steps would mean the first one restored
    // just part of the cleanup.
    EXPECT_EQ(undo.Undo(), 1);
    EXPECT_TRUE(song->m_Patterns.IsValidPat(1));
    EXPECT_EQ(song->m_Patterns[2].GetNumRows(), 32u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 60); // the edit before is still there
    EXPECT_EQ(undo.GetUndoName(), u"Note Entry (Pat 0 Row 0 Chn 1)");
}

TEST_F(CleanupTest, DuplicatesIgnoreValuesBehindEmptyCommands)
{
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 64));
    ASSERT_TRUE(song->m_Patterns.CreateAt(2, 64));
    song->m_Patterns[1].GetCell(3, 3).param = 7; // no effect command: does not count
    song->m_Patterns[0].GetCell(3, 3).note = 1;
    // Pattern 1 equals the blank pattern 2 but for a parameter without a command, so order {1, 2,
    // 0} becomes {1, 1, 0}. Renumbering then follows first use in the order list: 1 becomes 0 and
    // 0 becomes 1, which gives {0, 0, 1} and carries the note to pattern 1.
    song->m_Sequences().assign({1, 2, 0});
    EXPECT_TRUE(ModCleanup::DropDuplicatePatterns(*doc));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(2));
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{1, 1, 0}));
    EXPECT_TRUE(ModCleanup::RenumberPatterns(*doc));
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{0, 0, 1}));
    EXPECT_EQ(song->m_Patterns[1].GetCell(3, 3).note, 1);
}

TEST_F(CleanupTest, LoopedStereoSamplesAreTrimmedAndMadeMono)
{
    Sample &sample = GiveData(1, 1500, SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop);
    sample.m_LoopStart = 100;
    sample.m_LoopEnd = 500;
    for (uint32_t i = 0; i < 1500; i++)
    {
        // Frames are interleaved, left at 2 * i and right at 2 * i + 1. The channels agree up to
        // the loop end at 500 and differ behind it, so the sample counts as mono only if the part
        // to be cut is left out of the comparison.
        sample.GetSample16()[2 * i] = static_cast<int16_t>(i);
        sample.GetSample16()[2 * i + 1] = static_cast<int16_t>(i < 500 ? i : 0);
    }
    boxes.answer = MessageBoxResult::Yes;
    doc->SetLogMode(1);
    EXPECT_TRUE(ModCleanup::TrimSampleData(*doc));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"1 sample has unused data after the loop end point.\n1 stereo sample is actually "
                                   u"mono.\nDo you want to optimize them and remove this unused data?");
    EXPECT_EQ(song->m_Samples[1].m_Length, 500u);
    EXPECT_EQ(song->m_Samples[1].m_Flags & SampleFlag::Stereo, 0);
    // The last frame kept is 499, and joining two equal channels leaves its value as it was.
    EXPECT_EQ(song->m_Samples[1].GetSample16()[499], 499);
}

TEST_F(CleanupTest, CreateSamplePack)
{
    GiveData(1);
    // Slot 2 stays empty, so finding data in slots 1 and 2 afterwards shows that sample 3 was
    // moved down.
    GiveData(3);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    song->m_Patterns[0].GetCell(0, 0) = PatternCell{60, 3};
    song->m_Sequences().assign({0, 1});
    song->m_MixPlugins[2].info.pluginId1 = 0x1234;
    song->m_DefaultSpeed = 3;
    boxes.answer = MessageBoxResult::Yes;

    EXPECT_TRUE(ModCleanup::Run(*doc, ModCleanup::CreateSamplePackPreset()));
    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song->GetNumInstruments(), 0);
    EXPECT_EQ(song->GetNumSamples(), 2);
    EXPECT_TRUE(song->m_Samples[1].HasData());
    EXPECT_TRUE(song->m_Samples[2].HasData());
    EXPECT_FALSE(song->m_MixPlugins[2].IsUsed());
    EXPECT_EQ(song->m_DefaultSpeed, 6u);
    // The song data is reset, not just emptied: one order, one blank pattern of 64 rows in place
    // of the two used ones, and speed 6 instead of 3.
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{0}));
    ASSERT_TRUE(song->m_Patterns.IsValidPat(0));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 0);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
}

} // namespace
