// An instrument made for a plug-in while the song plays: the notes of its slot start playing as soon as it is in
// the song, and the render thread reads where each of them sends, so the plug-in's settings go in under the lock.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <cstring>

using zik::test::RenderThread;

TEST(PluginInstrumentWhilePlaying, TheNewInstrumentsPlugInIsSetUnderTheAudioLock)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_EQ(doc.AddInstrument(), 1);
    std::strcpy(song.m_MixPlugins[0].info.name, "Strings");
    // Every row of every channel strikes instrument 2, the slot the plug-in's instrument is made in.
    song.m_Patterns.ClearAll();
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 16));
    for (std::uint32_t row = 0; row < 16; row++)
    {
        for (CHANNELINDEX channel = 0; channel < 4; channel++)
        {
            PatternCell &cell = song.m_Patterns[0].GetCell(row, channel);
            cell.note = static_cast<std::uint8_t>(49 + channel);
            cell.instr = 2;
        }
    }
    song.m_Sequences().assign({0});
    zik::test::PlayForEverAtSpeedOne(song);

    RenderThread render(song);
    render.WaitForBlocks(10);
    // Made and removed again a few times: the render thread reads the slot's plug-in in the blocks between. The
    // waits do not order this thread after those blocks, so a write made without the lock races the reads.
    for (int round = 0; round < 10; round++)
    {
        ASSERT_EQ(doc.AddInstrumentForPlugin(0), 2);
        render.WaitForBlocksUnordered(4);
        EXPECT_EQ(song.m_Instruments[2]->m_MixPlugin, 1);
        EXPECT_STREQ(song.m_Instruments[2]->m_Name, "1: Strings");
        ASSERT_TRUE(doc.RemoveInstrument(2));
        render.WaitForBlocksUnordered(2);
    }
    render.Stop();
}
