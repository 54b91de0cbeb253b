/*
 * Drives the sample dialogs without running them modally: the tests set fields, click buttons,
 * call accept() and read the resulting members. Several dialogs keep their last values in statics,
 * which are shared by the tests of one process, so tests put them back or set them before use. The
 * unit and fade conversions are also checked on their own.
 */
#include "soundlib/model/Sample.h"
#include "zikdesk/sample/SampleDialogMath.h"
#include "zikdesk/sample/SampleDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

TEST(SampleDialogMath, ConversionsRoundAndSaturate)
{
    using namespace SampleDialogMath;
    EXPECT_EQ(MillisecondsToFrames(1000, 44100), 44100u);
    EXPECT_EQ(FramesToMilliseconds(44100, 44100), 1000u);
    // One frame at 44100 Hz lasts about 0.02 ms and rounds to 0.
    EXPECT_EQ(FramesToMilliseconds(1, 44100), 0u);
    // The true result doesn't fit into 32 bits and is held at the largest value instead of
    // wrapping round.
    EXPECT_EQ(MillisecondsToFrames(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFFu);
    // The fade slider counts thousandths of a percent, so 100000 is the whole loop: 20000 of 2000
    // frames is 400, and 1000 frames give 50000. A loop of length 0 gives 0 instead of a division
    // by zero.
    EXPECT_EQ(FadeFrames(20000, 2000), 400u);
    EXPECT_EQ(FadeSlider(1000, 2000), 50000u);
    EXPECT_EQ(FadeSlider(5, 0), 0u);
}

TEST(SampleDialogs, AddSilenceConvertsBetweenFramesAndMilliseconds)
{
    AddSilenceDlg dialog(nullptr, 44100, 64, AddSilenceDlg::AddAtEnd, 44100, false);
    EXPECT_TRUE(dialog.m_UnitBox->isEnabled());
    EXPECT_FALSE(dialog.m_OPL->isEnabled());
    dialog.m_UnitBox->setCurrentIndex(1);
    // Qt sends activated only when the user picks an entry, not for setCurrentIndex, so the test
    // emits it.
    emit dialog.m_UnitBox->activated(1);
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("1000"));
    dialog.accept();
    // The result is in frames, even though the field showed milliseconds when the dialog was
    // accepted.
    EXPECT_EQ(dialog.m_Value, 44100u);
    EXPECT_EQ(AddSilenceDlg::LastSilenceLength(), 44100u);

    AddSilenceDlg one(nullptr, 1, 64, AddSilenceDlg::AddAtEnd, 44100, false);
    one.m_UnitBox->setCurrentIndex(1);
    emit one.m_UnitBox->activated(1);
    EXPECT_EQ(one.m_Edit->text(), QStringLiteral("0"));

    // Without a sample rate there is no way to convert, so the unit can't be changed.
    AddSilenceDlg noRate(nullptr, 10, 64, AddSilenceDlg::AddAtEnd, 0, true);
    EXPECT_FALSE(noRate.m_UnitBox->isEnabled());
}

TEST(SampleDialogs, AddSilenceKeepsTheNumberOfEachMode)
{
    AddSilenceDlg dialog(nullptr, 32, 64, AddSilenceDlg::AddAtEnd, 8363, false);
    dialog.m_Edit->setText(QStringLiteral("77"));
    // Resizing starts from the sample's length, 64. Going back brings up the 77 typed for the
    // other mode, not a number carried over.
    dialog.m_Resize->click();
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("64"));
    dialog.m_AtEnd->click();
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("77"));
}

TEST(SampleDialogs, ACustomResampleRateOfZeroBeepsAndStays)
{
    // Choice 2 preselects the custom rate, so accept() reads the edit field.
    CResamplingDlg::LastChoice() = 2;
    CResamplingDlg dialog(nullptr, 22050, 1);
    EXPECT_EQ(dialog.m_Up->text(), QStringLiteral("&Upsample (44100 Hz)"));
    EXPECT_EQ(dialog.m_Down->text(), QStringLiteral("&Downsample (11025 Hz)"));
    EXPECT_EQ(dialog.m_Filter->count(), 6);
    EXPECT_EQ(dialog.m_Filter->itemText(5), QStringLiteral("High Quality"));
    // The entry's position and the value it carries differ, so the filter has to be taken from the
    // item data.
    EXPECT_EQ(dialog.m_Filter->itemData(3).toInt(), 4);
    // Shown, so that isVisible() can tell a refused accept() from a closed dialog.
    dialog.show();
    dialog.m_Edit->setText(QStringLiteral("0"));
    dialog.accept();
    EXPECT_EQ(dialog.m_Beeps, 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    dialog.m_Edit->setText(QStringLiteral("32000"));
    dialog.accept();
    EXPECT_EQ(dialog.m_Rate, 32000u);
    EXPECT_EQ(CResamplingDlg::LastCustomRate(), 32000u);
    CResamplingDlg::LastChoice() = 0;
    CResamplingDlg::LastCustomRate() = 0;
}

TEST(SampleDialogs, TheCrossfaderStartsAtItsShareOfTheLoopAndFollowsTypedFrames)
{
    Sample sample;
    sample.m_Length = 10000;
    sample.m_LoopStart = 1000;
    sample.m_LoopEnd = 3000;
    sample.m_Flags = SampleFlag::Loop;
    CSampleXFadeDlg dialog(nullptr, sample);
    EXPECT_EQ(dialog.LoopLength(), 2000u);
    EXPECT_EQ(dialog.LongestFade(), 1000u);
    // The default share of 20000 gives 20% of the 2000 loop frames.
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("400"));
    // A sustain loop that is not usable leaves the choice to the normal loop.
    EXPECT_FALSE(dialog.m_Sustain->isEnabled());
    EXPECT_TRUE(dialog.m_Loop->isChecked());
    dialog.m_Edit->clear();
    QTest::keyClicks(dialog.m_Edit, QStringLiteral("1500"));
    // 1500 is over the longest fade of 1000, so the slider stops at 1000 / 2000 = 50000. The text
    // stays as typed, so that the field doesn't change under the user's hands.
    EXPECT_EQ(dialog.m_LengthSlider->value(), 50000);
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("1500"));
    // Moved past the longest fade, the slider comes back to it.
    dialog.m_LengthSlider->setValue(90000);
    EXPECT_EQ(dialog.m_LengthSlider->value(), 50000);
    // When the slider is what moved, the field is rewritten with the frames it ended on.
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("1000"));
}

TEST(SampleDialogs, MixAmplificationsAreLimited)
{
    CMixSampleDlg dialog(nullptr);
    dialog.m_SourceAmp->setText(QStringLiteral("20000"));
    dialog.m_Offset->setText(QStringLiteral("999999999"));
    // The limits are applied on accepting: the fields still hold the larger numbers until then.
    dialog.accept();
    EXPECT_EQ(CMixSampleDlg::SourceAmplify(), 10000);
    EXPECT_EQ(CMixSampleDlg::Offset(), 268435456u);
    CMixSampleDlg::SourceAmplify() = 50;
    CMixSampleDlg::Offset() = 0;
}

// The custom rate takes at most 999999 Hz: what is typed beyond six digits never reaches the field.
TEST(SampleDialogs, TheCustomRateStopsAtSixDigits)
{
    CResamplingDlg dialog(nullptr, 8363, 5);
    dialog.m_Edit->clear();
    QTest::keyClicks(dialog.m_Edit, QStringLiteral("4000000000"));
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("400000"));
    // The spin holds at the top end: a step up from 999999 changes nothing, and a step down gives
    // 999998.
    dialog.m_Edit->setText(QStringLiteral("999999"));
    dialog.m_Spin->Step(1);
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("999999"));
    dialog.m_Spin->Step(-1);
    EXPECT_EQ(dialog.m_Edit->text(), QStringLiteral("999998"));
    dialog.m_Custom->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.m_Rate, 999998u);
    CResamplingDlg::LastChoice() = 0;
    CResamplingDlg::LastCustomRate() = 0;
}

// Each number field has its spin, bounded as the dialog's values are, and following what is typed.
TEST(SampleDialogs, TheNumberFieldsHaveSpinsWithTheirRanges)
{
    AddSilenceDlg silence(nullptr, 32, 64, AddSilenceDlg::AddAtEnd, 44100, false);
    CSampleGridDlg grid(nullptr, 4, 1000);
    CMixSampleDlg mix(nullptr);
    const struct
    {
        QLineEdit *edit;
        CPaneSpinButton *spin;
        int low, high;
    } cases[] = {
        {silence.m_Edit, silence.m_Spin, 0, 2147483647}, {grid.m_Edit, grid.m_Spin, 0, 1000},
        {mix.m_Offset, mix.m_OffsetSpin, 0, 268435456},  {mix.m_SourceAmp, mix.m_SourceSpin, -10000, 10000},
        {mix.m_ClipboardAmp, mix.m_ClipboardSpin, -10000, 10000},
    };
    for (const auto &c : cases)
    {
        ASSERT_NE(c.spin, nullptr);
        EXPECT_EQ(c.spin->Low(), c.low);
        EXPECT_EQ(c.spin->High(), c.high);
        // Stepping from a text set directly shows that the spin starts from the field's number and
        // not from a position of its own. For the silence length the upper end is the largest int,
        // so the spin must stop without adding 1 to it.
        c.edit->setText(QString::number(c.high));
        c.spin->Step(1);
        EXPECT_EQ(c.edit->text(), QString::number(c.high));
        c.spin->Step(-1);
        EXPECT_EQ(c.edit->text(), QString::number(c.high - 1));
    }
}

TEST(SampleDialogs, TheCrossfadeSliderTipGivesItsShareAndFrames)
{
    Sample sample;
    sample.m_Length = 10000;
    sample.m_LoopStart = 1000;
    sample.m_LoopEnd = 3000;
    sample.m_Flags = SampleFlag::Loop;
    // Set here because the share is remembered between dialogs and another test may have changed
    // it.
    CSampleXFadeDlg::FadeLength() = 20000;
    CSampleXFadeDlg dialog(nullptr, sample);
    EXPECT_EQ(dialog.m_LengthSlider->toolTip(), QStringLiteral("20.000% of the loop (400 samples)"));
    dialog.m_LengthSlider->setValue(12345);
    // 12.345% of 2000 frames is 246.9, which is rounded to 247.
    EXPECT_EQ(dialog.m_LengthSlider->toolTip(), QStringLiteral("12.345% of the loop (247 samples)"));
}
