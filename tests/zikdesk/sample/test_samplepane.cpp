/*
 * Checks the sample pane through its widgets: what its fields show, and what typing, spin clicks,
 * toolbar buttons and key commands do to the sample. The sample is prepared before the page opens,
 * because the pane fills its fields at that point and later follows update hints. Tests then
 * compare three things that must agree: the sample's data, the text in the fields and the number
 * of undo steps.
 */
#include "tests/zikdesk/sample/SamplePaneFixture.h"

#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

using zik::test::SamplePaneTest;

TEST_F(SamplePaneTest, TheSamplesTabShowsThePaneWithTheFirstSample)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 1000);
    document.AddSine(2, 2000);
    CCtrlSamples &pane = OpenSamplesPage();
    EXPECT_EQ(pane.GetCurrentSample(), 1);
    EXPECT_FALSE(pane.IsLocked());
    // Lengths are shown with a thousands separator, so 1000 reads "1,000".
    EXPECT_EQ(pane.InfoLabel().text(), QStringLiteral("16-bit mono, len: 1,000"));
    EXPECT_EQ(pane.Edit(CCtrlSamples::idName).text(), QStringLiteral("sine"));
    EXPECT_EQ(pane.PitchLabel().text(), QStringLiteral("Freq. (Hz)"));
    EXPECT_TRUE(pane.Edit(CCtrlSamples::idGlobalVolume).isEnabled());
}

TEST_F(SamplePaneTest, TheSampleNumberFieldIgnoresNumbersOutsideTheSong)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 1000);
    document.AddSine(2, 2000);
    CCtrlSamples &pane = OpenSamplesPage();
    QLineEdit &number = pane.Edit(CCtrlSamples::idSampleNumber);
    // The song has two samples, so 0 and 3 are the nearest numbers outside it on either side.
    for (const char *text : {"0", "3", "99"})
    {
        Type(number, QString::fromLatin1(text));
        Pump();
        EXPECT_EQ(pane.GetCurrentSample(), 1) << text;
    }
    Type(number, QStringLiteral("2"));
    Pump();
    EXPECT_EQ(pane.GetCurrentSample(), 2);
    EXPECT_EQ(pane.InfoLabel().text(), QStringLiteral("16-bit mono, len: 2,000"));
}

TEST_F(SamplePaneTest, TypedValuesAreStoredWithOneUndoStepPerField)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 1000);
    sample.m_Volume = 100;
    sample.m_Flags |= 0x8000;
    CCtrlSamples &pane = OpenSamplesPage();
    // While flag 0x8000 is set the field reads "none", although a volume of 100 is stored. Typing
    // a number has to clear the flag as well as store the volume.
    EXPECT_EQ(pane.Edit(CCtrlSamples::idDefaultVolume).text(), QStringLiteral("none"));
    Type(pane.Edit(CCtrlSamples::idDefaultVolume), QStringLiteral("65"));
    Pump();
    // The field's scale ends at 64 and is stored times 4: 65 would give 260, so it is held at 64
    // and stored as 256.
    EXPECT_EQ(sample.m_Volume, 256);
    EXPECT_EQ(sample.m_Flags & 0x8000, 0);
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_TRUE(document.doc.IsModified());

    // The volume spin steps the field; its clicks are the same edit.
    CPaneSpinButton &spin = pane.Spin(CCtrlSamples::idGlobalVolume);
    spin.Step(-1);
    spin.Step(-1);
    // Two clicks down from 64. They share one step, and with the default volume's step that makes
    // two.
    EXPECT_EQ(sample.m_GlobalVolume, 62);
    EXPECT_EQ(document.UndoSteps(1), 2u);
}

TEST_F(SamplePaneTest, AModFileShowsFinetuneAndHidesTranspose)
{
    auto &document = MakeDocument(MOD_TYPE_MOD);
    Sample &sample = document.AddSine(1, 1000);
    CCtrlSamples &pane = OpenSamplesPage();
    EXPECT_EQ(pane.PitchLabel().text(), QStringLiteral("Finetune"));
    EXPECT_FALSE(pane.Combo(CCtrlSamples::idTranspose).isEnabled());
    EXPECT_FALSE(pane.Edit(CCtrlSamples::idFileName).isEnabled());
    Type(pane.Edit(CCtrlSamples::idPitch), QStringLiteral("8"));
    // Finetune runs from -8 to 7 and is stored times 16. A typed 8 wraps round to -8, and -8 times
    // 16 is -128.
    EXPECT_EQ(sample.m_Finetune, -128);
    // The hint carries the sample number from bit 10 up, here 1. After this refresh the field
    // shows the stored value, -8, in place of the typed 8.
    pane.UpdateView(UpdateHint(0x110 | (1 << 10)), nullptr);
    Pump();
    EXPECT_EQ(pane.Edit(CCtrlSamples::idPitch).text(), QStringLiteral("-8"));
}

TEST_F(SamplePaneTest, AHintForAnotherSampleLeavesThePaneAlone)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 1000);
    document.AddSine(2, 2000);
    CCtrlSamples &pane = OpenSamplesPage();
    // Changed behind the pane's back, so the field keeps the old name until a hint for sample 1
    // arrives.
    document.Song().SetSampleName(1, "renamed");
    pane.UpdateView(UpdateHint(0x110 | (2 << 10)), nullptr);
    EXPECT_EQ(pane.Edit(CCtrlSamples::idName).text(), QStringLiteral("sine"));
    pane.UpdateView(UpdateHint(0x110 | (1 << 10)), nullptr);
    EXPECT_EQ(pane.Edit(CCtrlSamples::idName).text(), QStringLiteral("renamed"));
}

TEST_F(SamplePaneTest, TheCrossfadeButtonOpensTheCrossfaderOnTheLoop)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 10000);
    sample.m_LoopStart = 1000;
    sample.m_LoopEnd = 3000;
    sample.m_Flags |= SampleFlag::Loop;
    CCtrlSamples &pane = OpenSamplesPage();
    ScriptedUserInteraction user;
    QString shown;
    // Runs in place of the modal loop, which would otherwise wait for a user. It notes the
    // proposed length, then accepts, and returning true lets the fade go ahead.
    pane.m_RunDialog = [&shown](QDialog &dialog)
    {
        if (auto *edit = dialog.findChild<QLineEdit *>())
            shown = edit->text();
        dialog.accept();
        return true;
    };
    pane.ToolbarAction(CCtrlSamples::idCrossfade)->trigger();
    // The loop has 3000 - 1000 = 2000 frames, and the proposed fade is 20 % of that.
    EXPECT_EQ(shown, QStringLiteral("400"));
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_TRUE(user.boxes.empty());

    // A loop from the first frame leaves nothing to fade in from.
    sample.m_LoopStart = 0;
    // The button reads the sample itself, so the new loop start counts without a hint. The fade is
    // refused with a box, and the step count stays at 1.
    pane.ToolbarAction(CCtrlSamples::idCrossfade)->trigger();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"Crossfade requires the sample to have data before the loop start.");
    EXPECT_EQ(document.UndoSteps(1), 1u);
}

TEST_F(SamplePaneTest, ClicksOnALoopSpinMoveThePointWithOneUndoStep)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 10000);
    sample.m_LoopStart = 1000;
    sample.m_LoopEnd = 9000;
    sample.m_Flags |= SampleFlag::Loop;
    CCtrlSamples &pane = OpenSamplesPage();
    for (int i = 0; i < 5; i++)
    {
        pane.Spin(CCtrlSamples::idLoopStart).Step(1);
        // Pumped after every click, so the five clicks are five separate events and still have to
        // merge into one undo step.
        Pump();
    }
    EXPECT_GT(sample.m_LoopStart, 1000u);
    EXPECT_EQ(pane.Edit(CCtrlSamples::idLoopStart).text(), QString::number(sample.m_LoopStart));
    // The spin only gives a direction. It goes back to 0 after a click, while the field shows the
    // real loop point.
    EXPECT_EQ(pane.Spin(CCtrlSamples::idLoopStart).Pos(), 0);
    EXPECT_EQ(document.UndoSteps(1), 1u);
}

TEST_F(SamplePaneTest, TransposeKeysStepTheTransposeBox)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Sample &sample = document.AddSine(1, 1000);
    CCtrlSamples &pane = OpenSamplesPage();
    EXPECT_EQ(SendPrivateMessage(&pane, ViewMsg::KeyCommand, kcSampleTransposeOctUp, 0), 1);
    // An octave up doubles the rate: 2 × 8363 = 16726.
    EXPECT_EQ(sample.m_C5Rate, 16726u);
    EXPECT_EQ(pane.Combo(CCtrlSamples::idTranspose).currentIndex(), 60);
    EXPECT_EQ(pane.Edit(CCtrlSamples::idPitch).text(), QStringLiteral("16726"));
    EXPECT_EQ(SendPrivateMessage(&pane, ViewMsg::KeyCommand, kcSampleTransposeDown, 0), 1);
    // The box has one entry per semitone, so one step down moves it from 60 to 59.
    EXPECT_EQ(pane.Combo(CCtrlSamples::idTranspose).currentIndex(), 59);
    // A result of 0 means that the pane did not take the command, where 1 above meant that it was
    // handled.
    EXPECT_EQ(SendPrivateMessage(&pane, ViewMsg::KeyCommand, kcSwitchToVolumeEnvelope, 0), 0) << "not the pane's";
}
