// The pane's data commands as the user reaches them: toolbar buttons, the pitch-shift / time-stretch box, the
// sample editor's keys, and their dialogs.

#include "tests/soundlib/samplefiles/ComponentScope.h"
#include "tests/zikdesk/sample/SamplePaneFixture.h"

#include "soundlib/edit/ComponentSoundTouch.h"
#include "soundlib/edit/SampleEdit.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/sample/SampleProcessingDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstring>

using zik::test::SamplePaneTest;

namespace
{

// Adds the SoundTouch library and a recorder for message boxes to the pane fixture. GoogleTest
// builds a new fixture for each test, so m_User.boxes starts empty and a test can check the exact
// number of messages.
class SampleProcessingPaneTest : public SamplePaneTest
{
protected:
    void SetUp() override
    {
        SamplePaneTest::SetUp();
        ComponentSoundTouch::SetLibraryPath(ZIK_SOUNDTOUCH_LIBRARY);
    }
    void TearDown() override
    {
        // The path is set on the class, not on an object, so it would outlive this fixture if it
        // were not cleared here.
        ComponentSoundTouch::SetLibraryPath({});
        SamplePaneTest::TearDown();
    }
    // Copies the data, so the result stays as a snapshot when a command later changes the sample.
    // It reads one value per frame, which fits the mono sines these tests use; a stereo sample
    // would need twice as many.
    static std::vector<std::int16_t> Data(const Sample &sample)
    {
        return {sample.GetSample16(), sample.GetSample16() + sample.m_Length};
    }
    static QPushButton &StretchButton(CCtrlSamples &pane)
    {
        // Found by object name because its caption changes between "Pitch Shift" and "Time
        // Stretch".
        return *pane.findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
    }

    ComponentScope m_Components;
    ScriptedUserInteraction m_User;
};

TEST(AmplifyDialog, CurvesAndTheirIcons)
{
    // The values are the gains half way through the fade. Laws 0 and 5 meet at 0.5 and laws 2 and
    // 4 at 0.7071, so this point alone does not tell those pairs apart.
    const double expected[] = {0.5, 0.25, 0.7071, 0.8516, 0.7071, 0.5};
    for (int law = 0; law < 6; law++)
        EXPECT_NEAR(SampleEdit::GetFadeCurve(law)(0.5), expected[law], 1e-4) << law;
    // The size scales with the resolution from 16 pixels at 96 dpi: 16 * 144 / 96 = 24.
    EXPECT_EQ(CAmpDlg::IconSize(96), 16);
    EXPECT_EQ(CAmpDlg::IconSize(144), 24);
    const QImage icons = CAmpDlg::CurveIcons(16, qRgb(0, 0, 0));
    // One strip holds the six icons side by side: 6 * 16 = 96 pixels wide. Icon `law` therefore
    // starts at column law * 16.
    EXPECT_EQ(icons.size(), QSize(96, 16));
    for (int law = 0; law < 6; law++)
    {
        // Every curve starts at the bottom left and ends near the top right.
        EXPECT_EQ(icons.pixel(law * 16, 15), qRgb(0, 0, 0)) << law;
        // Pixels beside the curve are transparent, so the strip can be drawn on a button of any
        // colour.
        EXPECT_EQ(qAlpha(icons.pixel(law * 16, 0)), 0) << law;
        bool nearTop = false;
        // The last column lies just before the end of the fade, where a curve need not have
        // reached row 0 yet; any of the top three rows will do.
        for (int row = 0; row <= 2; row++)
            nearTop = nearTop || icons.pixel(law * 16 + 15, row) == qRgb(0, 0, 0);
        EXPECT_TRUE(nearTop) << law;
    }
}

TEST(AmplifyDialog, TheLowestValueDecidesAboutMinusAndTypingALevelTicksItsFade)
{
    PatternEdits::AmplifySettings settings;
    settings.fadeIn = settings.fadeOut = true;
    settings.fadeInStart = 30;
    {
        // The third argument is the lowest value the data can take. At 0 the factor box refuses a
        // minus, so typing "-50" cannot give a negative factor; with -32768 further down, "-200"
        // is taken.
        CAmpDlg dialog(settings, nullptr, 0);
        EXPECT_FALSE(dialog.FadeInCheck().isChecked()); // never ticked on opening
        EXPECT_EQ(dialog.FadeInBox().value(), 30);
        dialog.FactorBox().selectAll();
        QTest::keyClicks(&dialog.FactorBox(), QStringLiteral("-50"));
        EXPECT_GE(dialog.FactorBox().value(), 0);
        dialog.FadeInBox().selectAll();
        QTest::keyClicks(&dialog.FadeInBox(), QStringLiteral("150"));
        EXPECT_TRUE(dialog.FadeInCheck().isChecked());
        dialog.accept();
    }
    EXPECT_EQ(settings.fadeInStart, 150);
    EXPECT_TRUE(settings.fadeIn);
    // Fade-out was on in the settings that came in, but its box opened unticked and nothing was
    // typed into its level, so accepting turns it off.
    EXPECT_FALSE(settings.fadeOut);

    CAmpDlg dialog(settings, nullptr, -32768);
    dialog.FactorBox().selectAll();
    QTest::keyClicks(&dialog.FactorBox(), QStringLiteral("-200"));
    dialog.accept();
    EXPECT_EQ(settings.factor, -200);
}

TEST_F(SampleProcessingPaneTest, AmplifyByMinus200FromTheToolbar)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 1000);
    CCtrlSamples &pane = OpenSamplesPage();
    const std::int16_t before = document.Song().m_Samples[1].GetSample16()[10];
    // The hook stands in for running the dialog: it fills in and accepts the dialog itself, and
    // its return value tells the pane whether the user confirmed.
    pane.m_RunDialog = [](QDialog &dialog)
    {
        auto &amp = dynamic_cast<CAmpDlg &>(dialog);
        amp.FactorBox().setValue(-200);
        amp.accept();
        return true;
    };
    pane.ToolbarAction(CCtrlSamples::idAmplify)->trigger();
    const std::int16_t after = document.Song().m_Samples[1].GetSample16()[10];
    // -200 percent means times -2, limited to 16 bits: a value of 10000 becomes -20000, and 20000
    // would give -40000 and end at -32768. The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(after, std::clamp(-2 * before, -32768, 32767), 2);
    EXPECT_EQ(document.UndoSteps(1), 1u);
}

TEST_F(SampleProcessingPaneTest, PitchBoxShiftsByItsSemitonesAndIgnoresWhatItCannot)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 5000);
    CCtrlSamples &pane = OpenSamplesPage();
    QComboBox &pitch = pane.Combo(CCtrlSamples::idPitchShiftBox);
    EXPECT_EQ(StretchButton(pane).text(), QStringLiteral("Pitch Shift"));
    // One semitone beyond the octave is ignored without an undo step, while +12 itself is still
    // accepted. The shift changes the pitch but keeps all 5000 frames.
    pitch.setEditText(QStringLiteral("+13"));
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    EXPECT_EQ(document.UndoSteps(1), 0u);
    pitch.setEditText(QStringLiteral("+12"));
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_EQ(document.Song().m_Samples[1].m_Length, 5000u);
}

TEST_F(SampleProcessingPaneTest, StoppedStretchChangesNothingAndAFullOneIsUndone)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 200000);
    sample.m_C5Rate = 44100;
    CCtrlSamples &pane = OpenSamplesPage();
    QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
    EXPECT_EQ(StretchButton(pane).text(), QStringLiteral("Time Stretch"));
    Type(pane.Edit(CCtrlSamples::idStretchRatio), QStringLiteral("150"));
    const std::vector<std::int16_t> before = Data(sample);

    pane.m_OnWorkDialog = [](CSampleWorkDlg &dialog)
    {
        // Two hooks are chained: the pane hands over its work dialog, and that dialog then reports
        // its progress. Stop is clicked from inside a report, while the stretch is running.
        // IsAborted keeps later reports from clicking again.
        dialog.m_OnProgress = [](CSampleWorkDlg &d, double done)
        {
            if (done >= 0.5 && !d.IsAborted())
                QTest::mouseClick(&d.GetStopButton(), Qt::LeftButton);
        };
    };
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    EXPECT_EQ(Data(sample), before);
    EXPECT_EQ(document.UndoSteps(1), 0u);

    // Without this the second run would be stopped half way as well.
    pane.m_OnWorkDialog = nullptr;
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    // 150 percent of 200000 frames is 300000; the result may differ by one percent.
    EXPECT_NEAR(sample.m_Length, 300000, 3000);
    EXPECT_EQ(document.UndoSteps(1), 1u);
    // False undoes and true redoes. `sample` refers to the slot in the song, so it remains usable
    // after commands that replace the slot's data.
    ASSERT_TRUE(pane.Model().UndoRedo(false));
    EXPECT_EQ(Data(sample), before);
}

// Pitch Shift runs on worker threads, yet Stop in its progress dialog still ends it part way with nothing changed;
// a full run is one undo step that undo and redo take back and forth exactly.
TEST_F(SampleProcessingPaneTest, StoppedPitchShiftChangesNothingAndAFullOneIsUndoneAndRedone)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 200000);
    sample.m_C5Rate = 44100;
    CCtrlSamples &pane = OpenSamplesPage();
    pane.Combo(CCtrlSamples::idPitchShiftBox).setEditText(QStringLiteral("-5"));
    const std::vector<std::int16_t> before = Data(sample);

    std::vector<double> reports;
    pane.m_OnWorkDialog = [&](CSampleWorkDlg &dialog)
    {
        dialog.m_OnProgress = [&](CSampleWorkDlg &d, double done)
        {
            reports.push_back(done);
            if (done >= 0.5 && !d.IsAborted())
                QTest::mouseClick(&d.GetStopButton(), Qt::LeftButton);
        };
    };
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    ASSERT_FALSE(reports.empty());
    // A last report of at least 0.5 but below 1 shows that the run had passed the point of the
    // click and still ended early, rather than finishing and being thrown away.
    EXPECT_GE(reports.back(), 0.5);
    EXPECT_LT(reports.back(), 1.0);
    EXPECT_EQ(Data(sample), before);
    EXPECT_EQ(document.UndoSteps(1), 0u);

    pane.m_OnWorkDialog = nullptr;
    QTest::mouseClick(&StretchButton(pane), Qt::LeftButton);
    ASSERT_EQ(document.UndoSteps(1), 1u);
    const std::vector<std::int16_t> shifted = Data(sample);
    EXPECT_EQ(shifted.size(), before.size());
    EXPECT_NE(shifted, before);
    // The second round starts from data that has already been through undo and redo, so a step
    // that damages its stored copy while swapping shows up here.
    for (int round = 0; round < 2; round++)
    {
        ASSERT_TRUE(pane.Model().UndoRedo(false));
        EXPECT_EQ(Data(sample), before) << round;
        ASSERT_TRUE(pane.Model().UndoRedo(true));
        EXPECT_EQ(Data(sample), shifted) << round;
    }
}

TEST_F(SampleProcessingPaneTest, RatioCalculatorFollowsTheFieldTypedInto)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 12000);
    sample.m_C5Rate = 10000; // 1200 ms
    document.Song().m_PlayState.speed = 6;
    // This is 125 in the dialog's terms. A tick lasts 2.5 / 125 s = 20 ms, so a row of 6 ticks
    // takes 120 ms and the 1200 ms sample covers 10 rows.
    document.Song().m_PlayState.tempo = 1250000;
    CCtrlSamples &pane = OpenSamplesPage();
    bool opened = false;
    pane.m_RunDialog = [&](QDialog &dialog)
    {
        auto &calc = dynamic_cast<CPSRatioCalc &>(dialog);
        opened = true;
        EXPECT_EQ(calc.m_SourceMsEdit->text(), QStringLiteral("1200"));
        EXPECT_EQ(calc.m_SourceRowsEdit->text(), QStringLiteral("10"));
        calc.m_NewLengthEdit->selectAll();
        // Typing one field recomputes the others: 24000 of 12000 frames is 200 percent, 2400 ms
        // and 20 rows.
        QTest::keyClicks(calc.m_NewLengthEdit, QStringLiteral("24000"));
        EXPECT_EQ(calc.m_RatioEdit->text(), QStringLiteral("200"));
        EXPECT_EQ(calc.m_NewMsEdit->text(), QStringLiteral("2400"));
        EXPECT_EQ(calc.m_NewRowsEdit->text(), QStringLiteral("20"));
        calc.m_TempoEdit->selectAll();
        QTest::keyClicks(calc.m_TempoEdit, QStringLiteral("250"));
        // Twice the tempo halves the row to 60 ms, so 2400 ms now covers 40 rows. The ratio
        // depends on the lengths alone and stays at 200.
        EXPECT_EQ(calc.m_NewRowsEdit->text(), QStringLiteral("40"));
        EXPECT_EQ(calc.m_RatioEdit->text(), QStringLiteral("200"));
        calc.m_RatioEdit->selectAll();
        QTest::keyClicks(calc.m_RatioEdit, QStringLiteral("49.9"));
        calc.accept();
        // A ratio just under 50 keeps the dialog open with a message, so the same dialog can be
        // corrected to 150 and accepted afterwards.
        EXPECT_FALSE(calc.result() == QDialog::Accepted);
        calc.m_RatioEdit->selectAll();
        QTest::keyClicks(calc.m_RatioEdit, QStringLiteral("150"));
        calc.accept();
        return calc.result() == QDialog::Accepted;
    };
    // The "..." button beside the ratio.
    QTest::mouseClick(&pane.Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
    for (QPushButton *button : pane.findChildren<QPushButton *>())
    {
        if (button->text() == QStringLiteral("..."))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(pane.Edit(CCtrlSamples::idStretchRatio).text(), QStringLiteral("150"));
    // Exactly one message: the refused 49.9 raised it, and the accepted 150 added none.
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_EQ(m_User.boxes[0].text, u"Error: ratio must be between 50% and 200%.");
}

TEST_F(SampleProcessingPaneTest, TunerRefusesAReferenceOfZero)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 1000);
    CCtrlSamples &pane = OpenSamplesPage();
    pane.m_RunDialog = [](QDialog &dialog)
    {
        auto &tuner = dynamic_cast<CAutotuneDlg &>(dialog);
        tuner.m_Reference->setText(QStringLiteral("0"));
        tuner.accept();
        // The refusal is a beep with the dialog left open, not a message box. Returning false then
        // stands for cancelling, so the command ends without touching the sample.
        EXPECT_EQ(tuner.m_Beeps, 1);
        return false;
    };
    pane.ToolbarAction(CCtrlSamples::idAutotune)->trigger();
    EXPECT_EQ(document.UndoSteps(1), 0u);
}

} // namespace
