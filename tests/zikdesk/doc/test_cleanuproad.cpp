// Cleanup from the Song menu of the real main window: what its question counts is what it then changes.

#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

class CleanupRoadTest : public zik::test::MainWindowTest
{
};

} // namespace

TEST_F(CleanupRoadTest, OptimizeSamplesTrimsTheSamplesItsQuestionCounted)
{
    // Looped samples with a long tail (1, 2), one frame after the loop (3), no loop (4).
    struct Shape
    {
        std::uint32_t frames, loopEnd;
        bool loop;
    };
    // Samples 1 and 2 each have 600 frames after the loop end, sample 3 has a single one, and
    // sample 4 has no loop to measure from. The question must therefore count two.
    const Shape shapes[] = {{1000, 400, true}, {800, 200, true}, {401, 400, true}, {900, 0, false}};
    const auto path = Folder() / "tails.it";
    {
        // This document and its host live only in this block, so both are gone before the main
        // window opens the saved file.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc made(host);
        ASSERT_TRUE(made.OnNewDocument());
        CSoundFile &song = made.GetSoundFile();
        for (SAMPLEINDEX s = 1; s <= 4; s++)
        {
            const Shape &shape = shapes[s - 1];
            Sample &sample = song.m_Samples[s];
            // AllocateData takes no size, so the length has to be set before it.
            sample.m_Length = shape.frames;
            ASSERT_GT(sample.AllocateData(), 0u);
            if (shape.loop)
                sample.SetLoopPoints(0, shape.loopEnd, true, false, song.m_CompatFlags);
        }
        // The samples were written straight into the array, so their number is set by hand before
        // saving.
        song.m_NumSamples = 4;
        ASSERT_TRUE(made.SaveModule(zik::FilePath::FromStdPath(path), false));
    }
    ASSERT_NE(Open(path), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();

    // The handler is registered before the command is chosen, because the modal dialog holds up
    // Choose until something closes it.
    OnNextModal<CModCleanupDlg>(
        [](CModCleanupDlg &dialog)
        {
            // Clicking only the boxes that are checked clears them all, whatever the dialog starts
            // with. The click on OptimizeSamples afterwards then turns on that option alone.
            for (std::size_t i = 0; i < ModCleanup::OptionCount; i++)
            {
                if (dialog.OptionBox(ModCleanup::Option(i))->isChecked())
                    dialog.OptionBox(ModCleanup::Option(i))->click();
            }
            dialog.OptionBox(ModCleanup::OptimizeSamples)->click();
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    // Queued ahead for the question; the second box, with the summary, comes after it.
    User().boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(Choose(DocCommand::Cleanup));
    ASSERT_TRUE(Answered());
    // Two boxes are needed before they can be indexed: the question first, the summary second.
    ASSERT_GE(User().boxes.size(), 2u);
    EXPECT_EQ(User().boxes[0].text, u"2 samples have unused data after the loop end point.\nDo you want to optimize "
                                    u"them and remove this unused data?");
    EXPECT_NE(User().boxes[1].text.find(u"2 sample loops optimized"), std::u16string::npos)
        << zik::EncodeUTF8(User().boxes[1].text);
    EXPECT_EQ(song.m_Samples[1].m_Length, 400u);
    EXPECT_EQ(song.m_Samples[2].m_Length, 200u);
    // Its tail is 401 - 400 = 1 frame, so the full length must survive.
    EXPECT_EQ(song.m_Samples[3].m_Length, 401u) << "not counted, not trimmed";
    EXPECT_EQ(song.m_Samples[4].m_Length, 900u);
}
