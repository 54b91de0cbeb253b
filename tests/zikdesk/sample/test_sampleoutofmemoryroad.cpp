// The sample pane's data commands when the copy they work on cannot be had: each says "Out of memory." and leaves
// the sample and its undo history as they were. The song is opened through File > Open and each command is
// reached through its toolbar button.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/model/Sample.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/views/ChildFrm.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr std::uint32_t kEditUndo = 57643;

class SampleOutOfMemoryRoadTest : public zik::test::MainWindowTest
{
protected:
    void TearDown() override
    {
        Sample::SetAllocationLimitForTesting(0);
        MainWindowTest::TearDown();
    }

    static void Settle()
    {
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Slot 1 holds a stereo sine with an offset on its right channel, so that every command has work to do.
    CCtrlSamples &OpenSamplesPage(std::uint32_t frames)
    {
        EXPECT_NE(Open(WriteSong("tune.xm")), nullptr);
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        m_Doc = child->GetDocument().GetModDoc();
        CSoundFile &song = m_Doc->GetSoundFile();
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
        sample.m_Length = frames;
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < frames; i++)
        {
            const auto v = std::int16_t(12000 * std::sin(6.283185307179586 * i / 64.0));
            sample.GetSample16()[2 * i] = v;
            sample.GetSample16()[2 * i + 1] = std::int16_t(v / 2 + 300);
        }
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        EXPECT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
        Settle();
        auto *pane = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
        EXPECT_NE(pane, nullptr);
        return *pane;
    }

    Sample &Slot() { return m_Doc->GetSoundFile().m_Samples[1]; }
    std::size_t UndoSteps()
    {
        const auto *steps = m_Doc->GetSampleUndo().Slot(UndoList::Undo, 1);
        return steps ? steps->size() : 0;
    }
    std::vector<std::int16_t> Data()
    {
        return {Slot().GetSample16(), Slot().GetSample16() + std::size_t(Slot().m_Length) * 2};
    }
    static void ClickButton(CCtrlSamples &pane, std::uint32_t id)
    {
        QAction *action = pane.ToolbarAction(id);
        ASSERT_NE(action, nullptr);
        QWidget *button = nullptr;
        for (QToolBar *bar : pane.findChildren<QToolBar *>())
            button = button ? button : bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }

    CModDoc *m_Doc = nullptr;
};

TEST_F(SampleOutOfMemoryRoadTest, EachCommandSaysOutOfMemoryAndKeepsSampleAndUndo)
{
    CCtrlSamples &pane = OpenSamplesPage(20000);
    const std::vector<std::int16_t> original = Data();
    // One step of history that must come through untouched.
    ClickButton(pane, CCtrlSamples::idNormalize);
    ASSERT_EQ(UndoSteps(), 1u);
    const std::vector<std::int16_t> normalized = Data();
    ASSERT_NE(normalized, original);

    // Blocks of a few hundred bytes (undo headers, the pane's own) still come; a copy of the sample does not.
    Sample::SetAllocationLimitForTesting(4096);
    struct Step
    {
        std::uint32_t id;
        std::function<void()> answer;
    };
    const std::vector<Step> steps = {
        {CCtrlSamples::idNormalize, nullptr},
        {CCtrlSamples::idAmplify,
         [this]
         {
             OnNextModal<CAmpDlg>(
                 [](CAmpDlg &dialog)
                 {
                     dialog.FactorBox().setValue(50);
                     dialog.accept();
                 });
         }},
        {CCtrlSamples::idRemoveDC, nullptr},
        {CCtrlSamples::idReverse, nullptr},
        {CCtrlSamples::idInvert, nullptr},
        {CCtrlSamples::idSignUnsign, nullptr},
        {CCtrlSamples::idStereoSeparation,
         [this]
         {
             OnNextModal<CInputDlg>(
                 [](CInputDlg &dialog)
                 {
                     dialog.Edit().setText(QStringLiteral("50"));
                     dialog.accept();
                 });
         }},
    };
    for (const Step &step : steps)
    {
        User().boxes.clear();
        if (step.answer)
            step.answer();
        ClickButton(pane, step.id);
        if (step.answer)
        {
            EXPECT_TRUE(Answered()) << step.id;
        }
        ASSERT_EQ(User().boxes.size(), 1u) << step.id;
        EXPECT_EQ(User().boxes[0].text, u"Out of memory.") << step.id;
        EXPECT_TRUE(Data() == normalized) << step.id;
        EXPECT_EQ(UndoSteps(), 1u) << step.id;
    }

    Sample::SetAllocationLimitForTesting(0);
    EXPECT_TRUE(m_Frame->GetRouter().Execute(kEditUndo));
    Settle();
    EXPECT_TRUE(Data() == original);
}

} // namespace
