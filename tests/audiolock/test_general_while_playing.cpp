// The General page's song settings while the song plays and slides them: the render thread reads and writes the
// tempo, speed and global volume of its play state on every tick and reads the defaults and the pre-amplifications,
// so the page writes them under the audio lock.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/general/GeneralPageFixture.h"
#include "zikdesk/controls/NumberEdit.h"

#include <QSlider>

#include <gtest/gtest.h>

namespace
{

using zik::test::RenderThread;

class GeneralWhilePlaying : public zik::test::GeneralPageTest
{
protected:
    // An IT song whose every row strikes a note and slides the tempo up and the global volume down, a few ticks a
    // row so that the slides run.
    void SetUp() override
    {
        GeneralPageTest::SetUp();
        zik::test::GeneralViewDocument &document = MakeDocument(MOD_TYPE_IT);
        song = &document.doc.GetSoundFile();
        Sample &sample = song->m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
        sample.m_Length = 256;
        sample.m_LoopEnd = 256;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample16()[i] = std::int16_t((i % 64) * 500 - 16000);
        sample.PrepareLoops(song->m_CompatFlags);
        song->m_NumSamples = std::max<SAMPLEINDEX>(song->m_NumSamples, 1);
        ASSERT_TRUE(zik::test::StrikeEveryRow(*song, 8));
        for (std::uint32_t row = 0; row < song->m_Patterns[0].GetNumRows(); row++)
        {
            PatternCell &tempo = song->m_Patterns[0].GetCell(row, 1);
            tempo.command = EffectCommand::SetTempo;
            tempo.param = 0x11;
            PatternCell &volume = song->m_Patterns[0].GetCell(row, 2);
            volume.command = EffectCommand::GlobalVolumeSlide;
            volume.param = 0x01;
        }
        song->m_DefaultSpeed = 3;
        song->ResetPlayState();
        Open();
    }

    CSoundFile *song = nullptr;
};

TEST_F(GeneralWhilePlaying, TempoSpeedAndVolumesTypedAndSlid)
{
    CCtrlGeneral *pane = Pane();
    ASSERT_NE(pane, nullptr);
    RenderThread render(*song);
    render.WaitForBlocks(10);
    const auto type = [&](QLineEdit &edit, const char *text)
    {
        Type(edit, QString::fromLatin1(text));
        Pump();
        render.WaitForBlocks(5);
    };
    const auto slide = [&](QSlider &slider, int position)
    {
        slider.setValue(position);
        render.WaitForBlocks(5);
    };
    type(pane->TempoEdit(), "140");
    type(pane->SpeedEdit(), "4");
    type(pane->GlobalVolumeEdit(), "100");
    type(pane->SampleVolumeEdit(), "60");
    type(pane->SynthVolumeEdit(), "90");
    slide(pane->TempoSlider(), pane->TempoSlider().maximum() / 2);
    slide(pane->GlobalVolumeSlider(), 56);
    slide(pane->SampleVolumeSlider(), 100);
    slide(pane->SynthVolumeSlider(), 120);
    render.Stop();
    EXPECT_EQ(song->m_DefaultSpeed, 4u);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 200u);
    EXPECT_EQ(song->m_SamplePreAmp, 155u);
    EXPECT_EQ(song->m_PluginPreAmp, 135u);
    EXPECT_NE(song->m_DefaultTempo, 140u * 10000);
    EXPECT_TRUE(m_Document->doc.IsModified());
}

} // namespace
