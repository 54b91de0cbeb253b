// Cleanup while the song plays: the render thread reads the playing sequence and the patterns under the audio
// lock, so the cleanup must change them under it too.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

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
