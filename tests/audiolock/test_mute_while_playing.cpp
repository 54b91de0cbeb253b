// The tree's Mute Sample and Mute Instrument while the song plays: the render thread reads the mute flags at every
// note it starts, so the document flips them under the audio lock, and the next notes are silent or sound again.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

using zik::test::RenderThread;
using zik::test::StrikeEveryRow;

TEST(MuteWhilePlaying, TheNextNotesOfAMutedSampleOrInstrumentAreSilent)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.m_Length = 4000;
    ASSERT_GT(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample8()[i] = static_cast<std::int8_t>((i / 20) % 2 ? 64 : -64);
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
    ASSERT_NE(song.CreateInstrumentSlot(1, 1), nullptr);
    song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
    ASSERT_TRUE(StrikeEveryRow(song, 8));

    RenderThread render(song);
    // A row lasts some fifteen blocks: forty of them strike notes after the change.
    const auto sounding = [&]
    {
        render.WaitForBlocks(40);
        AudioCriticalSection lock;
        return song.m_PlayState.channels[0].period != 0;
    };
    ASSERT_TRUE(sounding());
    for (int round = 0; round < 3; round++)
    {
        ASSERT_TRUE(doc.MuteInstrument(1, true));
        EXPECT_FALSE(sounding()) << round;
        ASSERT_TRUE(doc.MuteInstrument(1, false));
        EXPECT_TRUE(sounding()) << round;
        ASSERT_TRUE(doc.MuteSample(1, true));
        EXPECT_FALSE(sounding()) << round;
        ASSERT_TRUE(doc.MuteSample(1, false));
        EXPECT_TRUE(sounding()) << round;
    }
}
