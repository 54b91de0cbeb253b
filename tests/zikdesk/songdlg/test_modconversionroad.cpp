// Song Properties converting an IT song with a long sample to MOD, on the real program: the conversion names the
// sample it shortens, and the Samples page and the saved file agree on its length.

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

class ModConversionRoadTest : public zik::test::MainWindowTest
{
};

TEST_F(ModConversionRoadTest, AnEightSecondSampleIsShortenedListedAndSavedAsShown)
{
    ASSERT_NE(Open(WriteSong("long.it", {MOD_TYPE_IT, 64, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.m_Flags = SampleFlag::SixteenBit;
    sample.m_Length = 8 * 44100;
    sample.m_C5Rate = 44100;
    ASSERT_NE(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample16()[i] = std::int16_t(12000 * std::sin(i / 20.0));
    sample.PrepareLoops(song.m_CompatFlags);
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);

    User().boxes.clear();
    User().defaultBoxAnswer = MessageBoxResult::Yes;
    OnNextModal<CModTypeDlg>(
        [](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_MOD));
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    ASSERT_EQ(song.GetType(), MOD_TYPE_MOD);
    bool listed = false;
    std::string shown;
    for (const auto &box : User().boxes)
    {
        listed |= box.text.find(u"Sample 1 has been shortened from 352800 to 131070 frames") != zik::ustring::npos;
        shown += zik::FromWide(zik::Charset::UTF8, box.text) + "|";
    }
    EXPECT_TRUE(listed) << shown;

    // The Samples page shows what the file will hold.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    auto *pane = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(sample.m_Length, 131070u);
    const auto shows = [pane](const QString &text)
    { return QString(pane->InfoLabel().text()).remove(QLatin1Char(',')).contains(text); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("len: 131070")); }))
        << pane->InfoLabel().text().toStdString();

    const std::filesystem::path saved = Folder() / "long.mod";
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(saved).ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    ASSERT_FALSE(doc->IsModified());
    const std::string file = Contents(saved);
    ASSERT_GT(file.size(), 44u);
    // The first sample header's length, in big-endian words.
    const std::uint32_t words = (std::uint8_t(file[42]) << 8) | std::uint8_t(file[43]);
    EXPECT_EQ(words * 2, sample.m_Length);
}

// A MOD song whose sample grew past what the format holds (a long sample loaded into its slot) is saved with
// the sample cut, and Save says so, naming the sample and both lengths. A short sample saves without a word.
TEST_F(ModConversionRoadTest, SavingAMODWithAnOverlongSampleWarnsOfTheCut)
{
    const std::filesystem::path path = WriteSong("long.mod", {MOD_TYPE_MOD, 64, true});
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_EQ(song.GetType(), MOD_TYPE_MOD);
    song.SetSampleName(1, "long loop");
    const auto warned = [this]
    {
        for (const auto &box : User().boxes)
        {
            if (box.text.find(u"Sample 1 (\"long loop\") is 352800 frames long, but the MOD format holds at most "
                              u"131070 frames") != zik::ustring::npos)
                return true;
        }
        return false;
    };
    for (const std::uint32_t length : {1000u, 352800u})
    {
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = length;
        sample.m_C5Rate = 44100;
        ASSERT_NE(sample.AllocateData(), 0u);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        doc->SetModified(true);

        User().boxes.clear();
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_FALSE(doc->IsModified());
        EXPECT_EQ(warned(), length > 131070u) << length;
        const std::string file = Contents(path);
        ASSERT_GT(file.size(), 44u);
        const std::uint32_t words = (std::uint8_t(file[42]) << 8) | std::uint8_t(file[43]);
        EXPECT_EQ(words * 2, std::min(length, 131070u));
    }
}

} // namespace
