// Edit > Automatic Sample Trimmer on the real program: a song opened through File > Open, the command chosen from
// the menu bar, the analysis run to its end or stopped, and the question answered.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/sample/RenderProgressDlg.h"
#include "zikdesk/sample/SampleTrimmer.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class SampleTrimmerRoadTest : public zik::test::MainWindowTest
{
protected:
    // Opens a song whose instrument 1 plays slot 1, a 16-bit stereo sample of `frames` frames, from the first row;
    // the second row releases it, and slot 2 is never played.
    CModDoc &OpenSong(std::uint32_t frames = 10000)
    {
        EXPECT_NE(Open(WriteSong("trim.xm")), nullptr);
        CModDoc *doc = ActiveDocument();
        EXPECT_NE(doc, nullptr);
        CSoundFile &song = doc->GetSoundFile();
        for (SAMPLEINDEX s = 1; s <= 2; s++)
        {
            Sample &sample = song.m_Samples[s];
            sample.ResetToDefaults(song.GetType());
            sample.m_Flags = s == 1 ? SampleFlag::SixteenBit | SampleFlag::Stereo : 0;
            sample.m_Length = s == 1 ? frames : 3000;
            EXPECT_NE(sample.AllocateData(), 0u);
            sample.PrepareLoops(song.m_CompatFlags);
        }
        song.m_NumSamples = 2;
        Instrument *instrument = song.CreateInstrumentSlot(1, 1);
        EXPECT_NE(instrument, nullptr);
        for (std::size_t n = 0; n < Instrument::NoteCount; n++)
        {
            instrument->m_NoteMap[n] = static_cast<std::uint8_t>(n + 1);
            instrument->m_SampleMap[n] = 1;
        }
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
        for (PATTERNINDEX p = 0; p < 2; p++)
        {
            for (std::uint32_t row = 0; row < 8; row++)
                song.m_Patterns[p].GetCell(row, 0) = PatternCell{};
        }
        song.m_Patterns[0].GetCell(0, 0).note = 61;
        song.m_Patterns[0].GetCell(0, 0).instr = 1;
        song.m_Patterns[0].GetCell(1, 0).note = Notes::KeyOff;
        doc->SetModified(false);
        return *doc;
    }

    std::size_t UndoSteps(CModDoc &doc, SAMPLEINDEX slot)
    {
        const auto *steps = doc.GetSampleUndo().Slot(UndoList::Undo, slot);
        return steps ? steps->size() : 0;
    }
};

TEST_F(SampleTrimmerRoadTest, AnUnreachedTailIsCutWithOneUndoStep)
{
    CModDoc &doc = OpenSong();
    CSoundFile &song = doc.GetSoundFile();
    song.m_SongFlags |= SongFlag::PatternLoop;
    ASSERT_NE(MenuItem(DocCommand::AutomaticSampleTrimmer), nullptr);
    EXPECT_EQ(MenuItem(DocCommand::AutomaticSampleTrimmer)->text(), QStringLiteral("Auto&matic Sample Trimmer"));

    User().boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(Choose(DocCommand::AutomaticSampleTrimmer));
    ASSERT_EQ(User().boxes.size(), 1u);
    const Sample &trimmed = song.m_Samples[1];
    // One row of 0.12 s at C-5 reaches about a thousand frames.
    EXPECT_GT(trimmed.m_Length, 500u);
    EXPECT_LT(trimmed.m_Length, 2000u);
    const ScriptedUserInteraction::Box &question = User().boxes.back();
    EXPECT_EQ(question.text, SampleTrimmer::Question(1, (10000 - trimmed.m_Length) * 4, false));
    EXPECT_FALSE(question.flags & MessageBoxFlags::DefaultButton2);
    EXPECT_TRUE(trimmed.m_Flags & SampleFlag::Modified);
    EXPECT_EQ(UndoSteps(doc, 1), 1u);
    EXPECT_EQ(doc.GetSampleUndo().NewestUndoText(1), "Automatic Sample Trimming");
    EXPECT_EQ(song.m_Samples[2].m_Length, 3000u) << "a sample never played is kept";
    EXPECT_EQ(UndoSteps(doc, 2), 0u);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(song.m_SongFlags & SongFlag::PatternLoop) << "the pattern pane's loop switch survives the analysis";

    EXPECT_TRUE(doc.GetSampleUndo().Undo(1));
    EXPECT_EQ(song.m_Samples[1].m_Length, 10000u);

    // Played in full now: nothing is left to cut.
    song.m_Patterns[0].GetCell(1, 0).note = 0;
    SampleEdit::SetLength(song.m_Samples[1], 500, song);
    ASSERT_TRUE(Choose(DocCommand::AutomaticSampleTrimmer));
    ASSERT_EQ(User().boxes.size(), 2u);
    EXPECT_EQ(User().boxes.back().text, zik::ustring(SampleTrimmer::NothingToTrim));
    EXPECT_EQ(song.m_Samples[1].m_Length, 500u);
}

TEST_F(SampleTrimmerRoadTest, StoppedTheQuestionWarnsAndNoKeepsEverything)
{
    // Its first row of 2.4 s plays some 20000 frames of the sample.
    CModDoc &doc = OpenSong(100000);
    CSoundFile &song = doc.GetSoundFile();
    // Twenty minutes at the slowest speed and tempo, so that the analysis is sure to run when Stop is pressed.
    song.m_DefaultSpeed = 31;
    song.m_DefaultTempo = 32 * 10000;
    song.m_Sequences().assign(std::size_t(64), PATTERNINDEX(0));
    ASSERT_TRUE(Choose(DocCommand::Play));
    Render();
    ASSERT_TRUE(doc.IsSongRunning());

    OnNextModal<CRenderProgressDlg>([](CRenderProgressDlg &dialog)
                                    { QTest::mouseClick(&dialog.GetStopButton(), Qt::LeftButton); });
    User().boxAnswers.push_back(MessageBoxResult::No);
    ASSERT_TRUE(Choose(DocCommand::AutomaticSampleTrimmer));
    EXPECT_TRUE(Answered());
    EXPECT_FALSE(doc.IsSongRunning()) << "playback stops before the analysis";
    ASSERT_EQ(User().boxes.size(), 1u);
    const ScriptedUserInteraction::Box &question = User().boxes.back();
    EXPECT_NE(question.text.find(u"WARNING: Only partial results are available"), zik::ustring::npos);
    EXPECT_TRUE(question.flags & MessageBoxFlags::DefaultButton2);
    EXPECT_EQ(song.m_Samples[1].m_Length, 100000u);
    EXPECT_EQ(UndoSteps(doc, 1), 0u);
    EXPECT_FALSE(doc.IsModified());
}

TEST(SampleTrimmerTexts, QuestionAndProgress)
{
    // 10000 16-bit stereo frames reached to 6000.
    EXPECT_EQ(SampleTrimmer::Question(1, 4000 * 4, false), u"1 sample can be trimmed, saving 16,000 bytes. Continue?");
    EXPECT_EQ(SampleTrimmer::Question(3, 5000000000ull, true),
              u"3 samples can be trimmed, saving 5,000,000,000 bytes.\n\nWARNING: Only partial results are available, "
              u"possibly causing used sample parts to be trimmed.\nContinue anyway?");
    EXPECT_EQ(CRenderProgressDlg::AnalysisText(3723ull * 44100 + 5, 44100), QStringLiteral("Analyzing... 1:02:03"));
    EXPECT_EQ(CRenderProgressDlg::AnalysisText(0, 48000), QStringLiteral("Analyzing... 0:00:00"));
}

} // namespace
