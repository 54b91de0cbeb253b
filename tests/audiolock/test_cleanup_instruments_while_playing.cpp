// Cleanup's removal of unused instruments together with their samples while the song plays: the samples go before
// the audio lock is taken for the instruments, so what they share decides what goes as it did one instrument at a
// time: a sample only dropped instruments play goes, even when two of them share it; one a kept instrument also
// plays stays. Each removed sample comes back with its own undo.

#include "tests/audiolock/RenderThread.h"

#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <cstring>

using zik::test::RenderThread;
using zik::test::StrikeEveryRow;

TEST(CleanupInstrumentsWhilePlaying, SamplesOnlyDroppedInstrumentsPlayGoAndComeBackWithUndo)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    boxes.answer = MessageBoxResult::Yes; // "Remove samples associated with unused instruments?"
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    for (SAMPLEINDEX s = 1; s <= 4; s++)
    {
        Sample &sample = song.m_Samples[s];
        sample.m_Length = 4000;
        ASSERT_GT(sample.AllocateData(), 0u);
        std::memset(sample.GetData(), 10 * s, sample.m_Length);
    }
    song.m_NumSamples = 4;
    // Instrument 1 plays; it also maps one key to sample 4. Instruments 2 and 3 are not played: 2 plays samples 2
    // and 3, 3 plays samples 3 and 4.
    const auto make = [&song](INSTRUMENTINDEX slot, SAMPLEINDEX low, SAMPLEINDEX high)
    {
        delete song.m_Instruments[slot];
        auto *instrument = new Instrument(low);
        std::fill(instrument->m_SampleMap.begin() + 100, instrument->m_SampleMap.end(), high);
        song.m_Instruments[slot] = instrument;
    };
    make(1, 1, 4);
    make(2, 2, 3);
    make(3, 3, 4);
    song.m_NumInstruments = 3;
    ASSERT_TRUE(StrikeEveryRow(song, 8));

    RenderThread render(song);
    render.WaitForBlocks(10);
    ModCleanup::Options options{};
    options[ModCleanup::UnusedInstruments] = true;
    EXPECT_TRUE(ModCleanup::Run(doc, options));
    render.WaitForBlocks(10);
    EXPECT_EQ(song.GetNumInstruments(), 1u);
    EXPECT_TRUE(song.m_Samples[1].HasData());
    EXPECT_FALSE(song.m_Samples[2].HasData());
    EXPECT_FALSE(song.m_Samples[3].HasData()) << "played only by the two dropped instruments";
    EXPECT_TRUE(song.m_Samples[4].HasData()) << "the kept instrument plays it too";

    SampleUndo &undo = doc.GetSampleUndo();
    EXPECT_EQ(undo.NewestUndoText(3), "Remove Sample");
    EXPECT_EQ(undo.Slot(UndoList::Undo, 4), nullptr);
    ASSERT_TRUE(undo.Undo(3));
    render.WaitForBlocks(10);
    render.Stop();
    ASSERT_TRUE(song.m_Samples[3].HasData());
    ASSERT_EQ(song.m_Samples[3].m_Length, 4000u);
    EXPECT_EQ(static_cast<const std::uint8_t *>(song.m_Samples[3].GetData())[3999], 30);
}
