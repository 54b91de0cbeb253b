// Cleanup while the song plays: the render thread reads the playing sequence and the patterns under the audio
// lock, so the cleanup must change them under it too.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <string>

using zik::test::RenderThread;

TEST(CleanupWhilePlaying, MergeSequencesAndPatternRemovalsTakeTheAudioLock)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    for (PATTERNINDEX pattern = 0; pattern < 8; pattern++)
    {
        if (!song.m_Patterns.IsValidPat(pattern))
        {
            ASSERT_TRUE(song.m_Patterns.CreateAt(pattern, 4));
        }
    }
    song.m_Sequences().assign({0, 1, 2, 3});
    // Patterns 4..7 are used only by the second sequence, which the merge appends to the first.
    song.m_Sequences.AppendSequence();
    song.m_Sequences(1).assign({4, 5, 6, 7});
    song.m_Sequences.SetCurrentSequence(0);
    zik::test::PlayForEverAtSpeedOne(song);

    RenderThread render(song);
    render.WaitForBlocks(10);
    ModCleanup::Options merge{};
    merge[ModCleanup::MergeSequences] = true;
    EXPECT_TRUE(ModCleanup::Run(doc, merge));
    render.WaitForBlocks(10);
    ModCleanup::Options unused{};
    unused[ModCleanup::UnusedPatterns] = true;
    unused[ModCleanup::DuplicatePatterns] = true;
    ModCleanup::Run(doc, unused);
    render.WaitForBlocks(10);
    render.Stop();

    EXPECT_EQ(song.m_Sequences.GetNumSequences(), 1u);
    EXPECT_GE(song.m_Sequences().size(), 8u);
}

// Every pattern and order option of the cleanup, and the undo and redo of its removals, while the song plays: the
// patterns and order lists are swapped in under the lock, and the old ones freed after it. The waits do not order
// this thread after the blocks, so that what they read races any write made without the lock.
TEST(CleanupWhilePlaying, PatternRemovalsTheirUndoAndTheRenumberingSwapUnderTheAudioLock)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    // Patterns 0..11: the odd ones unused, 2 and 4 copies of 0 under other names, played backwards.
    song.m_Patterns.ClearAll();
    for (PATTERNINDEX pattern = 0; pattern < 12; pattern++)
    {
        ASSERT_TRUE(song.m_Patterns.CreateAt(pattern, 8));
        const bool copy = pattern == 2 || pattern == 4;
        song.m_Patterns[pattern].GetCell(1, 0).note = static_cast<std::uint8_t>(copy ? 1 : 1 + pattern);
        song.m_Patterns[pattern].SetName("p" + std::to_string(pattern));
    }
    song.m_Sequences().assign({10, 8, 6, 4, 2, 0});
    zik::test::PlayForEverAtSpeedOne(song);
    const auto run = [&doc](std::initializer_list<ModCleanup::Option> options)
    {
        ModCleanup::Options checked{};
        for (const ModCleanup::Option option : options)
            checked[option] = true;
        return ModCleanup::Run(doc, checked);
    };

    RenderThread render(song);
    render.WaitForBlocksUnordered(10);
    ASSERT_TRUE(run({ModCleanup::UnusedPatterns, ModCleanup::DuplicatePatterns}));
    render.WaitForBlocksUnordered(5);
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end()),
              (std::vector<PATTERNINDEX>{10, 8, 6, 0, 0, 0}));
    for (int round = 0; round < 2; round++)
    {
        EXPECT_NE(doc.GetPatternUndo().Undo(), kPatternIndexInvalid);
        render.WaitForBlocksUnordered(2);
        EXPECT_NE(doc.GetPatternUndo().Undo(), kPatternIndexInvalid);
        render.WaitForBlocksUnordered(2);
        EXPECT_EQ(song.m_Patterns[3].GetName(), "p3");
        EXPECT_EQ(song.m_Sequences()[3], 4);
        EXPECT_NE(doc.GetPatternUndo().Redo(), kPatternIndexInvalid);
        render.WaitForBlocksUnordered(2);
        EXPECT_NE(doc.GetPatternUndo().Redo(), kPatternIndexInvalid);
        render.WaitForBlocksUnordered(2);
    }
    ASSERT_TRUE(run({ModCleanup::RearrangePatterns}));
    render.WaitForBlocksUnordered(5);
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end()),
              (std::vector<PATTERNINDEX>{0, 1, 2, 3, 3, 3}));
    EXPECT_EQ(song.m_Patterns[0].GetName(), "p10");
    ASSERT_TRUE(run({ModCleanup::RemoveAllOrders}));
    render.WaitForBlocksUnordered(5);
    EXPECT_TRUE(song.m_Sequences().empty());
    ASSERT_TRUE(run({ModCleanup::RemoveAllPatterns}));
    render.WaitForBlocksUnordered(5);
    render.Stop();
    EXPECT_EQ(song.m_Patterns.Size(), 0);
}
