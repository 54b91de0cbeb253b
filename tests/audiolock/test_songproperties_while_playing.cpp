// Song Properties and the tempo swing while the song plays: the render thread reads the song flags, the tempo
// settings and the swing table under the audio lock, so the document's commands change them under it too.

#include "tests/audiolock/RenderThread.h"

#include "common/Charset.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/songdlg/SongDialogTestSupport.h"
#include "zikdesk/doc/DocumentDialogs.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/songdlg/SongDialogs.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace
{

using zik::test::RenderThread;

struct SongPropertiesWhilePlaying : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;

    void SetUp() override
    {
        SongDialogs::Install();
        host.settings.defaultDocType = MOD_TYPE_NATIVE;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        if (!song->m_Patterns.IsValidPat(0))
        {
            ASSERT_TRUE(song->m_Patterns.CreateAt(0, 8));
        }
        song->m_Sequences().assign({0});
        zik::test::PlayForEverAtSpeedOne(*song);
        song->m_TempoMode = TempoMode::Modern;
        song->m_DefaultRowsPerBeat = 2;
        song->m_DefaultRowsPerMeasure = 8;
        song->m_SongFlags &= ~0x18u;
    }

    void TearDown() override { SongDialogs::Withdraw(); }

    // Runs Song Properties from the document with a swing edit heard while the song renders; OK or Cancel at the
    // end.
    void Edit(RenderThread &render, bool ok)
    {
        auto properties = AnswerNextModal<CModTypeDlg>(
            [&](CModTypeDlg &dialog)
            {
                dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(true);
                dialog.FlagBox(CModTypeDlg::CompatibleGxx)->setChecked(true);
                dialog.RowsPerBeatEdit()->setText("4");
                dialog.RowsPerMeasureEdit()->setText("16");
                auto answer = AnswerNextModal<CTempoSwingDlg>(
                    [&](CTempoSwingDlg &swing)
                    {
                        for (int position = -400; position <= 400; position += 200)
                        {
                            swing.Slider(1)->setValue(position);
                            render.WaitForBlocks(3);
                        }
                        swing.accept();
                    });
                dialog.SwingButton()->click();
                render.WaitForBlocks(3);
                if (ok)
                    dialog.accept();
                else
                    dialog.reject();
            });
        doc->OnSongProperties();
    }
};

TEST_F(SongPropertiesWhilePlaying, OkStoresFlagsTempoAndSwing)
{
    RenderThread render(*song);
    render.WaitForBlocks(5);
    Edit(render, true);
    render.WaitForBlocks(5);
    // The player writes its own bits of the flag word as it plays: the checks read it once it has stopped.
    render.Stop();
    EXPECT_EQ(song->m_SongFlags & 0x18u, 0x18u);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 4u);
    ASSERT_EQ(song->m_TempoSwing.size(), 4u);
    EXPECT_GT(song->m_TempoSwing[1], TempoSwing::Unity);
    EXPECT_EQ(song->m_TempoMode, TempoMode::Modern);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(SongPropertiesWhilePlaying, CancelLeavesTheSongAsItWas)
{
    const std::uint32_t flags = song->m_SongFlags;
    RenderThread render(*song);
    render.WaitForBlocks(5);
    Edit(render, false);
    render.WaitForBlocks(5);
    render.Stop();
    // The player keeps its own bits (the first tick of a row, loops, the end) in the same word while it renders.
    constexpr std::uint32_t playerBits = SongFlag::PatternLoop | SongFlag::Step | SongFlag::Paused | SongFlag::Fading |
                                         SongFlag::EndReached | SongFlag::FirstTick;
    EXPECT_EQ(song->m_SongFlags & ~playerBits, flags & ~playerBits);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 2u);
    EXPECT_EQ(song->m_DefaultRowsPerMeasure, 8u);
    EXPECT_TRUE(song->m_TempoSwing.empty());
}

// A type chosen in Song Properties converts the song while it plays.
TEST_F(SongPropertiesWhilePlaying, AConversionToAnotherTypeWhileTheSongPlays)
{
    RenderThread render(*song);
    render.WaitForBlocks(5);
    auto properties = AnswerNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_IT));
            dialog.accept();
        });
    doc->OnSongProperties();
    render.WaitForBlocks(5);
    render.Stop();
    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    EXPECT_TRUE(doc->IsModified());
}

// MOD holds 8-bit mono samples: a conversion narrows a 16-bit stereo sample that every row of the song plays. The
// narrowed data is made beside the player and swapped in under the lock, the voices following the new buffer.
TEST_F(SongPropertiesWhilePlaying, AConversionToModNarrowsAPlayingSample)
{
    Sample &sample = song->m_Samples[1];
    sample.FreeData();
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop;
    sample.m_Length = 4000;
    sample.m_LoopStart = 100;
    sample.m_LoopEnd = 3900;
    ASSERT_NE(sample.AllocateData(), 0u);
    const auto left = [](std::uint32_t frame) { return std::int16_t(int(frame % 200) * 300 - 30000); };
    const auto right = [](std::uint32_t frame) { return std::int16_t(int(frame % 50) * -600 + 14000); };
    for (std::uint32_t frame = 0; frame < sample.m_Length; frame++)
    {
        sample.GetSample16()[2 * frame] = left(frame);
        sample.GetSample16()[2 * frame + 1] = right(frame);
    }
    sample.PrepareLoops(song->m_CompatFlags);
    song->m_NumSamples = std::max<SAMPLEINDEX>(song->m_NumSamples, 1);
    for (std::uint32_t row = 0; row < song->m_Patterns[0].GetNumRows(); row++)
    {
        PatternCell &cell = song->m_Patterns[0].GetCell(row, 0);
        cell.note = 61;
        cell.instr = 1;
    }
    boxes.answer = MessageBoxResult::Yes; // instruments become samples, patterns get 64 rows

    RenderThread render(*song);
    render.WaitForBlocks(20);
    auto properties = AnswerNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_MOD));
            dialog.accept();
        });
    doc->OnSongProperties();
    render.WaitForBlocks(20);
    render.Stop();

    ASSERT_EQ(song->GetType(), MOD_TYPE_MOD);
    const Sample &narrowed = song->m_Samples[1];
    ASSERT_TRUE(narrowed.HasData());
    EXPECT_EQ(narrowed.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), 0u);
    EXPECT_EQ(narrowed.m_Length, 4000u);
    for (const std::uint32_t frame : {0u, 1u, 99u, 1234u, 3999u})
        EXPECT_EQ(narrowed.GetSample8()[frame], std::int8_t(((left(frame) + right(frame) + 1) >> 1) >> 8)) << frame;
    // The voices that played the wide data play the narrow buffer now.
    for (const PlaybackChannel &voice : song->m_PlayState.channels)
    {
        if (voice.sample == &narrowed && voice.sampleData != nullptr)
        {
            EXPECT_EQ(voice.sampleData, narrowed.GetData());
            EXPECT_EQ(voice.flags & (ChannelFlag::Sample16Bit | ChannelFlag::Stereo), 0u);
        }
    }
}

// Conversions take in the patterns, order lists and instruments they change while the song plays instruments with
// envelopes on four channels: native to IT (the restart position becomes a jump, the pattern signatures go, each
// instrument is converted), IT to XM (converted again), XM to S3M (the instruments become samples) and S3M to XM
// (each sample gets an instrument). The voices follow their instruments to the new ones and never keep one that
// was freed.
TEST_F(SongPropertiesWhilePlaying, ConversionsSwapInPatternsOrdersAndInstrumentsWhileTheSongPlays)
{
    Sample &sample = song->m_Samples[1];
    sample.FreeData();
    sample.m_Flags = SampleFlag::Loop;
    sample.m_Length = 1000;
    sample.m_LoopStart = 0;
    sample.m_LoopEnd = 1000;
    ASSERT_NE(sample.AllocateData(), 0u);
    for (std::uint32_t frame = 0; frame < sample.m_Length; frame++)
        sample.GetSample8()[frame] = std::int8_t(frame % 100 - 50);
    sample.PrepareLoops(song->m_CompatFlags);
    song->m_NumSamples = std::max<SAMPLEINDEX>(song->m_NumSamples, 1);
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
    {
        delete song->m_Instruments[i];
        auto *instrument = new Instrument(1);
        instrument->m_VolumeEnvelope.assign({{0, 64}, {4, 20}, {8, 50}});
        instrument->m_VolumeEnvelope.m_Flags |= EnvelopeFlag::On;
        song->m_Instruments[i] = instrument;
    }
    song->m_NumInstruments = 3;
    song->m_Patterns.ClearAll();
    for (PATTERNINDEX p = 0; p < 2; p++)
    {
        ASSERT_TRUE(song->m_Patterns.CreateAt(p, 8));
        song->m_Patterns[p].SetSignature(2, 8);
        for (std::uint32_t row = 0; row < 8; row++)
        {
            for (CHANNELINDEX channel = 0; channel < 4; channel++)
                song->m_Patterns[p].GetCell(row, channel) =
                    PatternCell{std::uint8_t(49 + row + channel), std::uint8_t(1 + (row + channel) % 3)};
        }
    }
    song->m_Sequences().assign({0, 1});
    song->m_Sequences().SetRestartPos(1);
    zik::test::PlayForEverAtSpeedOne(*song);
    boxes.answer = MessageBoxResult::Yes; // instruments become samples in S3M

    const auto voicesPlayLiveInstruments = [&]
    {
        for (const PlaybackChannel &voice : song->m_PlayState.channels)
        {
            if (voice.instrument != nullptr)
            {
                EXPECT_NE(std::find(song->m_Instruments.begin(), song->m_Instruments.end(), voice.instrument),
                          song->m_Instruments.end());
            }
        }
    };
    RenderThread render(*song);
    render.WaitForBlocks(10);
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_XM, MOD_TYPE_S3M, MOD_TYPE_XM})
    {
        auto properties = AnswerNextModal<CModTypeDlg>(
            [&](CModTypeDlg &dialog)
            {
                ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), type));
                dialog.accept();
            });
        doc->OnSongProperties();
        render.WaitForBlocksUnordered(10);
        ASSERT_EQ(song->GetType(), type);
        AudioCriticalSection lock;
        voicesPlayLiveInstruments();
    }
    render.Stop();
    EXPECT_EQ(song->GetNumInstruments(), song->GetNumSamples());
    EXPECT_NE(song->m_Instruments[1], nullptr);
    EXPECT_FALSE(song->m_Patterns[1].HasOwnSignature());
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 0);
}

// The document's tempo swing command, as a bound key reaches it, stores the table the render thread reads.
TEST_F(SongPropertiesWhilePlaying, TheTempoSwingCommandStoresTheTable)
{
    RenderThread render(*song);
    render.WaitForBlocks(5);
    for (int round = 0; round < 3; ++round)
    {
        auto answer = AnswerNextModal<CTempoSwingDlg>(
            [&](CTempoSwingDlg &swing)
            {
                swing.Slider(0)->setValue(100 + 100 * round);
                render.WaitForBlocks(3);
                swing.accept();
            });
        doc->OnTempoSwing();
        render.WaitForBlocks(3);
    }
    render.Stop();
    ASSERT_EQ(song->m_TempoSwing.size(), 2u);
    EXPECT_GT(song->m_TempoSwing[0], TempoSwing::Unity);
    EXPECT_TRUE(doc->IsModified());
}

// XM has no default global volume: a conversion puts it into the first pattern as a command, in a cell the player
// reads while the song plays. The pattern has one row, played on every tick at the fastest tempo, and the song goes
// to XM and back a few times, so that the player reads the cell right before the conversion writes it.
TEST_F(SongPropertiesWhilePlaying, AConversionToXmMovesTheGlobalVolumeIntoThePlayingPattern)
{
    song->m_Patterns.ClearAll();
    ASSERT_TRUE(song->m_Patterns.CreateAt(0, 1));
    song->m_Patterns[0].GetCell(0, 0).note = 61;
    song->m_Patterns[0].GetCell(0, 0).instr = 1;
    song->m_DefaultTempo = song->GetModSpecifications().tempoMaxBPM * 10000u;
    song->ResetPlayState();
    boxes.answer = MessageBoxResult::Yes;
    const auto convert = [&](MODTYPE type)
    {
        auto properties = AnswerNextModal<CModTypeDlg>(
            [&](CModTypeDlg &dialog)
            {
                ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), type));
                dialog.accept();
            });
        doc->OnSongProperties();
    };
    RenderThread render(*song);
    render.WaitForBlocks(10);
    for (int round = 0; round < 4; round++)
    {
        {
            AudioCriticalSection lock;
            song->m_DefaultGlobalVolume = 128;
            for (CHANNELINDEX channel = 0; channel < song->m_Patterns[0].GetNumChannels(); channel++)
                song->m_Patterns[0].GetCell(0, channel).command = EffectCommand::None;
        }
        render.WaitForBlocks(5);
        convert(MOD_TYPE_XM);
        render.WaitForBlocksUnordered(5);
        ASSERT_EQ(song->GetType(), MOD_TYPE_XM);
        EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
        bool placed = false;
        const Pattern &pattern = song->m_Patterns[0];
        for (CHANNELINDEX channel = 0; channel < pattern.GetNumChannels(); channel++)
            placed |= pattern.GetCell(0, channel).command == EffectCommand::GlobalVolume;
        EXPECT_TRUE(placed) << round;
        convert(MOD_TYPE_IT);
        ASSERT_EQ(song->GetType(), MOD_TYPE_IT);
    }
    render.Stop();
}

// Estimate Song Length walks the song from a copy of the play state that the render thread writes as it plays.
TEST_F(SongPropertiesWhilePlaying, EstimateSongLengthWhileTheSongPlays)
{
    RenderThread render(*song);
    render.WaitForBlocks(10);
    for (int round = 0; round < 3; round++)
    {
        boxes.boxes.clear();
        ASSERT_TRUE(doc->OnDocumentCommand(DocCommand::EstimateSongLength));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes.front().text.find(u"Approximate song length"), zik::ustring::npos)
            << zik::EncodeUTF8(boxes.boxes.front().text);
        render.WaitForBlocks(5);
    }
}

} // namespace

// Song > Approximate Real BPM works out the tick length from the play state the render thread steps on every tick,
// and the Loop Song key sets the repeat count it reads at every end of the song: both write under the lock. The
// song here is eight rows at speed one, so the render thread reaches the end many times a block.
TEST_F(SongPropertiesWhilePlaying, ApproximateBpmAndLoopSongWhileTheSongPlays)
{
    RenderThread render(*song);
    render.WaitForBlocks(5);
    for (int i = 0; i < 8; i++)
    {
        doc->OnDocumentCommand(DocCommand::ApproxBPM);
        doc->OnCustomKeyMsg(kcToggleLoopSong);
        render.WaitForBlocks(2);
    }
    render.Stop();
    ASSERT_EQ(boxes.boxes.size(), 8u);
    EXPECT_NE(boxes.boxes.back().text.find(u"BPM"), zik::ustring::npos);
    // The stored setting says loop, so the key turns looping off.
    EXPECT_EQ(song->m_RepeatCount, 0);
}
