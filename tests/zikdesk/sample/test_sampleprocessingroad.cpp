// The sample pane's data commands on the real program: a song opened through File > Open, the Samples tab
// clicked, each command reached through its toolbar button, the stretch box or its key, and Edit > Undo.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/edit/ComponentSoundTouch.h"
#include "soundlib/edit/SampleEdit.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SampleProcessingDialogs.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr std::uint32_t kEditUndo = 57643;

// Runs the commands in the whole main window. OpenSamplesPage has to come first in a test, because
// it sets m_Doc, which Slot, UndoSteps and Data use without a check. Slot 1 is the sample under
// test throughout, and its data is interleaved stereo.
class SampleProcessingRoadTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        // The path is set before the main window exists and cleared after it is gone, so it is
        // valid for as long as any command can run.
        ComponentSoundTouch::SetLibraryPath(ZIK_SOUNDTOUCH_LIBRARY);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ComponentSoundTouch::SetLibraryPath({});
    }

    static void Settle()
    {
        // processEvents does not by itself deliver the deletions queued by deleteLater here, so
        // they are sent explicitly. Handling an event can queue further ones, hence several rounds
        // instead of one.
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Opens a song and clicks its "Samples" tab; slot 1 then holds a stereo sine of `frames` frames at `rate`.
    CCtrlSamples &OpenSamplesPage(std::uint32_t frames, std::uint32_t rate, const std::string &file = "tune.xm")
    {
        EXPECT_NE(Open(WriteSong(file)), nullptr);
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        m_Doc = child->GetDocument().GetModDoc();
        CSoundFile &song = m_Doc->GetSoundFile();
        Sample &sample = song.m_Samples[1];
        // Flags and length have to be set before AllocateData, which takes the size of the buffer
        // from them.
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
        sample.m_Length = frames;
        sample.m_C5Rate = rate;
        // XM keeps its pitch as transpose and finetune, so these are brought in line with the rate
        // just assigned.
        sample.FrequencyToTranspose();
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < frames; i++)
        {
            // One period is 64 frames long, with a peak of 12000. The right channel has half that
            // level plus a constant 300, so the channels differ and the data has an offset from
            // zero for the commands to work on.
            const auto v = std::int16_t(12000 * std::sin(6.283185307179586 * i / 64.0));
            sample.GetSample16()[2 * i] = v;
            sample.GetSample16()[2 * i + 1] = std::int16_t(v / 2 + 300);
        }
        sample.PrepareLoops(song.m_CompatFlags);
        // Raises the count so that slot 1 is part of the song even if the file brought no samples;
        // a larger count is kept.
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);

        // The page is shown after the slot has been filled, so the pane meets the finished sample
        // when it is activated.
        EXPECT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
        Settle();
        auto *pane = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
        EXPECT_NE(pane, nullptr);
        EXPECT_EQ(pane->GetCurrentSample(), 1);
        return *pane;
    }

    Sample &Slot() { return m_Doc->GetSoundFile().m_Samples[1]; }
    std::size_t UndoSteps()
    {
        const auto *steps = m_Doc->GetSampleUndo().Slot(UndoList::Undo, 1);
        // A slot without an undo list counts as no steps.
        return steps ? steps->size() : 0;
    }
    // Copies two values for every frame. The length is widened before the multiplication, so a
    // very long sample does not overflow 32 bits.
    std::vector<std::int16_t> Data()
    {
        return {Slot().GetSample16(), Slot().GetSample16() + std::size_t(Slot().m_Length) * 2};
    }
    static void ClickButton(CCtrlSamples &pane, std::uint32_t id)
    {
        QAction *action = pane.ToolbarAction(id);
        ASSERT_NE(action, nullptr);
        QWidget *button = nullptr;
        // widgetForAction returns null for a toolbar that does not hold the action, so the search
        // goes through the bars and keeps the first button found.
        for (QToolBar *bar : pane.findChildren<QToolBar *>())
            button = button ? button : bar->widgetForAction(action);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
        // fails at its own checks.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }

    CModDoc *m_Doc = nullptr;
};

TEST_F(SampleProcessingRoadTest, EveryToolbarCommandChangesTheSampleWithOneUndoStep)
{
    CCtrlSamples &pane = OpenSamplesPage(20000, 8363);
    struct Step
    {
        std::uint32_t id;
        // Prepares the reply to the command's dialog. It runs before the click, because a modal
        // dialog keeps the click from returning until it is answered. Empty for commands that ask
        // nothing.
        std::function<void()> answer;
    };
    // The order matters. The steps work on the same sample one after another, so the three after
    // Silence get a sample of zeros and still have to record an undo step each. Resample comes
    // last, which lets the single undo at the end be recognised by the length.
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
        // Without a selection, as Rev and Inv do, on the whole sample.
        {CCtrlSamples::idSilence, nullptr},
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
        {CCtrlSamples::idAutotune, [this] { OnNextModal<CAutotuneDlg>([](CAutotuneDlg &dialog) { dialog.accept(); }); }},
        {CCtrlSamples::idResample,
         [this]
         {
             OnNextModal<CResamplingDlg>(
                 [](CResamplingDlg &dialog)
                 {
                     dialog.m_Up->click();
                     dialog.accept();
                 });
         }},
    };
    for (const Step &step : steps)
    {
        // Counted anew for every step, so a command that records no step or two steps is named by
        // its id.
        const std::size_t before = UndoSteps();
        if (step.answer)
            step.answer();
        ClickButton(pane, step.id);
        if (step.answer)
        {
            EXPECT_TRUE(Answered()) << step.id;
        }
        EXPECT_EQ(UndoSteps(), before + 1) << step.id;
    }
    EXPECT_EQ(Slot().m_Length, 40000u); // the upsampling
    const std::vector<std::int16_t> silenced = Data();
    // The upsampled data is still zero throughout, which shows that Silence covered the whole
    // sample and that the later commands added nothing to it.
    EXPECT_TRUE(std::all_of(silenced.begin(), silenced.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(CCtrlSamples::StereoSeparationAmount(), 50.0);
    // One undo takes back the last command alone: the length returns from 40000 to 20000.
    EXPECT_TRUE(m_Frame->GetRouter().Execute(kEditUndo));
    Settle();
    EXPECT_EQ(Slot().m_Length, 20000u);
}

TEST_F(SampleProcessingRoadTest, DownsampleKeyHalvesTheRateAndEditUndoTakesItBack)
{
    CCtrlSamples &pane = OpenSamplesPage(1000, 8363);
    QLineEdit &field = pane.Edit(CCtrlSamples::idLoopStart);
    // The click puts the focus into a text field, so the test also shows that the key combination
    // reaches the sample command from there instead of being kept by the field.
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::keyClick(&field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    Settle();
    EXPECT_EQ(Slot().m_Length, 500u);
    // Half of 8363 is 4181.5, cut to 4181. Halving the rate is one octave down, which the XM
    // transpose holds as -12.
    EXPECT_EQ(Slot().m_C5Rate, 4181u);
    EXPECT_EQ(Slot().m_Transpose, -12);
    EXPECT_TRUE(m_Frame->GetRouter().Execute(kEditUndo));
    Settle();
    EXPECT_EQ(Slot().m_Length, 1000u);
}

TEST_F(SampleProcessingRoadTest, TenMinutesStretchedStopHalfWayThenRunInFull)
{
    // 600 s * 8363 frames = 5,017,800 frames. Stretched to 125 percent that is 6,272,250, and the
    // check further down allows a difference of one percent of the original length.
    constexpr std::uint32_t rate = 8363, frames = 10 * 60 * rate;
    CCtrlSamples &pane = OpenSamplesPage(frames, rate);
    QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
    QLineEdit &ratio = pane.Edit(CCtrlSamples::idStretchRatio);
    QTest::mouseClick(&ratio, Qt::LeftButton);
    ratio.selectAll();
    QTest::keyClicks(&ratio, QStringLiteral("125"));
    QPushButton *run = pane.findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), QStringLiteral("Time Stretch"));
    const std::vector<std::int16_t> before = Data();

    bool stopped = false;
    pane.m_OnWorkDialog = [&](CSampleWorkDlg &dialog)
    {
        dialog.m_OnProgress = [&](CSampleWorkDlg &d, double done)
        {
            // `stopped` limits the test to one click and afterwards proves that the run got as far
            // as the half-way mark; a run that ended sooner would leave it false.
            if (done >= 0.5 && !stopped)
            {
                stopped = true;
                QTest::mouseClick(&d.GetStopButton(), Qt::LeftButton);
            }
        };
    };
    // The click returns when the run is over, so the results can be checked right after it.
    QTest::mouseClick(run, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(Slot().m_Length, frames);
    EXPECT_TRUE(Data() == before);
    EXPECT_EQ(UndoSteps(), 0u);

    // The second run has to go through to the end, so the hook that stops it is removed.
    pane.m_OnWorkDialog = nullptr;
    QTest::mouseClick(run, Qt::LeftButton);
    Settle();
    EXPECT_NEAR(double(Slot().m_Length), frames * 1.25, frames * 0.01);
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_TRUE(m_Frame->GetRouter().Execute(kEditUndo));
    Settle();
    EXPECT_EQ(Slot().m_Length, frames);
    EXPECT_TRUE(Data() == before);
}

} // namespace

namespace
{
// Stretch parameters beyond what the library handles: a seek window of 50 s is lowered and the run ends; a window
// longer than the sample would search beyond it, which leaves the sample as it was and says so.
TEST_F(SampleProcessingRoadTest, StretchParametersAreClampedAndAnEmptyResultIsRefused)
{
    CCtrlSamples &pane = OpenSamplesPage(44100, 44100);
    QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
    QLineEdit &ratio = pane.Edit(CCtrlSamples::idStretchRatio);
    ratio.setText(QStringLiteral("150"));
    QLineEdit &parameters = pane.Edit(CCtrlSamples::idStretchParameters);
    EXPECT_TRUE(parameters.toolTip().contains(QStringLiteral("2000")));
    QPushButton *run = pane.findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
    ASSERT_NE(run, nullptr);
    const std::vector<std::int16_t> before = Data();
    // The middle number is the seek window in ms. 50000 is lowered to the limit of 2000 and 2000
    // stays, so both rounds run with the same window. The sample has 44100 frames at 44100 Hz,
    // which is 1000 ms and less than the window, so both are refused.
    for (const char *typed : {"0 50000 0", "0 2000 0"})
    {
        parameters.setText(QString::fromLatin1(typed));
        // The messages are cleared in each round, since exactly one is expected per attempt.
        User().boxes.clear();
        QTest::mouseClick(run, Qt::LeftButton);
        Settle();
        // value(1) gives an empty string when the number is missing, so a badly rewritten field
        // fails the comparison instead of ending the program.
        EXPECT_EQ(parameters.text().split(' ').value(1), QStringLiteral("2000")) << typed;
        EXPECT_EQ(Slot().m_Length, 44100u) << typed;
        EXPECT_TRUE(Data() == before) << typed;
        EXPECT_EQ(UndoSteps(), 0u) << typed;
        ASSERT_EQ(User().boxes.size(), 1u) << typed;
        EXPECT_EQ(User().boxes[0].text, u"Sample too short.");
    }
    // Values the library handles still stretch.
    parameters.setText(QStringLiteral("0 15 0"));
    QTest::mouseClick(run, Qt::LeftButton);
    Settle();
    // 44100 * 1.5 = 66150 frames, give or take 882.
    EXPECT_NEAR(double(Slot().m_Length), 44100 * 1.5, 44100 * 0.02);
}
} // namespace

namespace
{
// Long samples with the largest seek window: the library holds back more than a second of what it was given and
// starts half a window into it. The sample either gets exactly the stretched length, which follows the sound from
// its start to its end (the level of a rising sine shows where each part comes from), or (shorter than the window)
// is refused with a message and stays as it was, without an undo step. A selection stretches the same way.
TEST_F(SampleProcessingRoadTest, LongSamplesStretchToExactlyTheRatioOrAreRefused)
{
    struct Case
    {
        std::uint32_t seconds;
        bool stretches;
        // Equal bounds, as in the default 0 and 0, mean that nothing is selected.
        std::uint32_t selectionStart = 0, selectionEnd = 0;
    };
    constexpr std::uint32_t rate = 44100;
    // The window is 2000 ms, so 1 s is refused and 2 s, exactly as long as the window, is the
    // shortest that stretches. The last case selects the seconds from 1 to 3 out of 4. The lengths
    // all differ, which gives each case its own file name.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{10, true}, Case{4, true, rate, 3 * rate}})
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, selection " << c.selectionStart << ".." << c.selectionEnd);
        const std::uint32_t frames = c.seconds * rate;
        CCtrlSamples &pane = OpenSamplesPage(frames, rate, "tune" + std::to_string(c.seconds) + ".xm");
        // Rises from 0.05 at the first frame to nearly 0.95 at the last, so the loudness of a
        // passage tells its place in the original. The largest value is about 32000 * 0.95 =
        // 30400, which fits 16 bits.
        const auto level = [frames](std::uint32_t frame) { return 0.05 + 0.9 * frame / frames; };
        for (std::uint32_t i = 0; i < frames; i++)
            Slot().GetSample16()[2 * i] = Slot().GetSample16()[2 * i + 1] =
                std::int16_t(std::lround(32000 * level(i) * std::sin(6.283185307179586 * 441.0 * i / rate)));
        // The data was rewritten after OpenSamplesPage had prepared the loops, so they are
        // prepared again from the new values.
        Slot().PrepareLoops(m_Doc->GetSoundFile().m_CompatFlags);
        const bool selection = c.selectionStart < c.selectionEnd;
        if (selection)
        {
            auto *view = dynamic_cast<CViewSample *>(CChildFrame::GetActiveFrame()->GetEditorView());
            ASSERT_NE(view, nullptr);
            view->SetCurSel(c.selectionStart, c.selectionEnd);
        }
        QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
        pane.Edit(CCtrlSamples::idStretchRatio).setText(QStringLiteral("150"));
        pane.Edit(CCtrlSamples::idStretchParameters).setText(QStringLiteral("0 2000 0"));
        QPushButton *run = pane.findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
        ASSERT_NE(run, nullptr);
        const std::vector<std::int16_t> before = Data();
        User().boxes.clear();
        QTest::mouseClick(run, Qt::LeftButton);
        Settle();
        if (c.stretches)
        {
            const std::uint32_t first = selection ? c.selectionStart : 0;
            const std::uint32_t count = selection ? c.selectionEnd - c.selectionStart : frames;
            // Half of the stretched range is added to the full length. With the selection that is
            // 176400 + 88200 / 2 = 220500 frames; the parts outside it keep their length.
            ASSERT_EQ(Slot().m_Length, frames + count / 2);
            EXPECT_TRUE(User().boxes.empty());
            EXPECT_EQ(UndoSteps(), 1u);
            // Each tenth of the stretched part sounds at the level of the tenth of the range it stands for.
            const std::uint32_t stretched = count / 2 * 3;
            for (int part = 0; part < 10; part++)
            {
                const std::uint32_t from = first + stretched * part / 10, to = first + stretched * (part + 1) / 10;
                double sum = 0;
                for (std::uint32_t frame = from; frame < to; frame++)
                    sum += double(Slot().GetSample16()[2 * frame]) * Slot().GetSample16()[2 * frame];
                // The root mean square of a sine times the square root of 2 is its peak, and
                // divided by 32000 that is its level. It is compared with the level in the middle
                // of the matching tenth of the source: for 2 s, part 0 belongs to frame 88200 / 20
                // = 4410, with a level of 0.05 + 0.9 * 0.05 = 0.095. Reading the left channel is
                // enough, as both are the same.
                EXPECT_NEAR(std::sqrt(2 * sum / (to - from)) / 32000, level(first + count * (part * 2 + 1) / 20), 0.05)
                    << "tenth " << part;
            }
            // Undone here so that the two checks after the branches apply to stretched and refused
            // samples alike.
            EXPECT_TRUE(m_Frame->GetRouter().Execute(kEditUndo));
            Settle();
        }
        else
        {
            ASSERT_EQ(User().boxes.size(), 1u);
            EXPECT_EQ(User().boxes[0].text, u"Sample too short.");
            EXPECT_EQ(UndoSteps(), 0u);
        }
        EXPECT_EQ(Slot().m_Length, frames);
        EXPECT_TRUE(Data() == before);
    }
}
} // namespace

namespace
{
// An overlap too long for its sequence, or a sequence too long for the sample, is refused by the Time Stretch
// button with a message that names it and its limit; the sample stays as it was, without an undo step. A sequence
// and an overlap within the limits then stretch.
TEST_F(SampleProcessingRoadTest, TimeStretchRefusesAnOverlapOrASequenceItWouldNotFollow)
{
    CCtrlSamples &pane = OpenSamplesPage(3 * 44100, 44100);
    QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
    pane.Edit(CCtrlSamples::idStretchRatio).setText(QStringLiteral("75"));
    QLineEdit &parameters = pane.Edit(CCtrlSamples::idStretchParameters);
    QPushButton *run = pane.findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
    ASSERT_NE(run, nullptr);
    const std::vector<std::int16_t> before = Data();
    struct Refusal
    {
        const char *typed;
        std::u16string message;
    };
    // The typed numbers are sequence, seek window and overlap. In the first case 60 exceeds 200 /
    // 4 = 50. In the second the overlap of 500 is exactly a quarter of 2000 and passes, so the
    // refusal comes from the sequence, which exceeds 3000 / 4 = 750.
    const Refusal refusals[] = {
        {"200 0 60", u"The overlap of 60 ms is too long for the sequence of 200 ms: it may be at most a quarter of it "
                     u"(50 ms), or the stretched sound fades in and out. The sample was not changed."},
        {"2000 0 500", u"The sequence of 2000 ms is too long for the 3000 ms being stretched: it may be at most a "
                       u"quarter of it (750 ms), or the stretched sound runs on past the end. The sample was not "
                       u"changed."},
    };
    for (const Refusal &refusal : refusals)
    {
        parameters.setText(QString::fromLatin1(refusal.typed));
        User().boxes.clear();
        QTest::mouseClick(run, Qt::LeftButton);
        Settle();
        ASSERT_EQ(User().boxes.size(), 1u) << refusal.typed;
        EXPECT_EQ(User().boxes[0].text, refusal.message);
        EXPECT_EQ(Slot().m_Length, 3u * 44100) << refusal.typed;
        EXPECT_TRUE(Data() == before) << refusal.typed;
        EXPECT_EQ(UndoSteps(), 0u) << refusal.typed;
    }
    // The library's own sequence is the measure when none is given.
    parameters.setText(QStringLiteral("0 0 500"));
    User().boxes.clear();
    QTest::mouseClick(run, Qt::LeftButton);
    Settle();
    ASSERT_EQ(User().boxes.size(), 1u);
    // The sequence length here is chosen by the library, so the comparison stops before that
    // number.
    EXPECT_TRUE(User().boxes[0].text.starts_with(u"The overlap of 500 ms is too long for the sequence of "));
    EXPECT_EQ(UndoSteps(), 0u);

    // 50 is exactly a quarter of 200, so the limit itself is still allowed.
    parameters.setText(QStringLiteral("200 0 50"));
    User().boxes.clear();
    QTest::mouseClick(run, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(User().boxes.empty());
    // 132300 frames * 0.75 = 99225. The length has to match to the frame, without a tolerance.
    EXPECT_EQ(Slot().m_Length, std::uint32_t(std::lround(3 * 44100 * 0.75)));
    EXPECT_EQ(UndoSteps(), 1u);
}
} // namespace
