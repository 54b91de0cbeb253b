// A sample or an instrument dragged in the module tree from one song onto a song that plays: the copy is made
// aside and only its swap into the slot holds the audio lock, so nothing it writes races the render thread.

#include "tests/audiolock/RenderThread.h"

#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/tree/ModTreeDragCore.h"
#include "zikdesk/tree/TreeStore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using zik::test::RenderThread;

struct TreeDropWhilePlaying : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    MemoryTreeStore store;
    ModTreeCore core{store, true};
    std::unique_ptr<CModDoc> source, target;

    void SetUp() override
    {
        core.Initialize(0);
        host.settings.defaultDocType = MOD_TYPE_IT;
        source = NewSong(2);
        target = NewSong(2);
        CSoundFile &song = target->GetSoundFile();
        if (!song.m_Patterns.IsValidPat(0))
        {
            ASSERT_TRUE(song.m_Patterns.CreateAt(0, 8));
        }
        song.m_Sequences().assign({0});
        song.m_RepeatCount = -1;
        // Notes on every row, so that the voices play the slots the drops replace.
        Pattern &pattern = song.m_Patterns[0];
        for (std::uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            PatternCell &cell = pattern.GetCell(row, 0);
            cell.note = static_cast<std::uint8_t>(61 + row);
            cell.instr = static_cast<std::uint8_t>(1 + row % 2);
        }
        core.OnDocumentCreated(*source);
        core.OnDocumentCreated(*target);
    }
    void TearDown() override
    {
        core.OnDocumentClosed(*source);
        core.OnDocumentClosed(*target);
    }

    // An IT song with `count` instruments, each playing a sample of its own.
    std::unique_ptr<CModDoc> NewSong(std::uint16_t count)
    {
        auto document = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(document->OnNewDocument());
        CSoundFile &song = document->GetSoundFile();
        for (std::uint16_t i = 1; i <= count; i++)
        {
            Sample &sample = song.m_Samples[i];
            sample.m_Length = 4000;
            EXPECT_GT(sample.AllocateData(), 0u);
            std::memset(sample.GetData(), 20 * i, sample.m_Length);
            std::snprintf(song.m_SampleNames[i].data(), song.m_SampleNames[i].size(), "s%u", unsigned(i));
            delete song.m_Instruments[i];
            song.m_Instruments[i] = new Instrument(static_cast<SAMPLEINDEX>(i));
        }
        song.m_NumSamples = count;
        song.m_NumInstruments = count;
        return document;
    }
};

TEST_F(TreeDropWhilePlaying, SamplesAndInstrumentsCopiedIntoThePlayingSong)
{
    ModTreeDragCore drag(core, {});
    DocumentNodes &from = *core.Nodes(*source);
    DocumentNodes &to = *core.Nodes(*target);
    RenderThread render(target->GetSoundFile());
    render.WaitForBlocks(5);
    for (int round = 0; round < 4; round++)
    {
        for (const auto &[folder, onto] :
             {std::pair{from.samples, to.samples}, std::pair{from.instruments, to.instruments}})
        {
            ASSERT_TRUE(drag.Begin(store.Child(folder, round % 2), true));
            ASSERT_TRUE(drag.DropOnItem(store.Child(onto, (round + 1) % 2), true));
            drag.Release(ModTreeDragCore::LeftButton);
            drag.Forget();
            render.WaitForBlocks(3);
        }
    }
    render.Stop();
    const CSoundFile &song = target->GetSoundFile();
    ASSERT_NE(song.m_Instruments[1], nullptr);
    EXPECT_TRUE(target->GetInstrumentUndo().CanUndo(1));
    EXPECT_TRUE(target->IsModified());
}

} // namespace
