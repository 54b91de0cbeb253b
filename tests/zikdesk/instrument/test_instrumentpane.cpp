/*
 * Tests the instrument page as a user meets it: with typed text, mouse events, slider drags and
 * toolbar actions on a real window. Each test fills a document, opens the page on it and then
 * compares the controls with the instrument's fields. Changes to the views are read back as hint
 * numbers, and message boxes take their answers from a list set beforehand. Where a change arrives
 * through events, Pump has to run before the result is checked.
 */
#include "tests/zikdesk/instrument/InstrumentPaneFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

using zik::test::InstrumentPaneTest;
namespace Id = InstrumentPaneId;

TEST_F(InstrumentPaneTest, WithoutInstrumentsTheNumberAndGroupsAreDisabledAndNewMakesTheFirst)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    // An empty song leaves the number box a range of 0 to 0. The first instrument raises the upper
    // end to 1.
    EXPECT_EQ(pane.Spin(2064).Low(), 0);
    EXPECT_EQ(pane.Spin(2064).High(), 0);
    EXPECT_FALSE(pane.Spin(2064).isEnabled());
    EXPECT_FALSE(pane.Edit(Id::Name).isEnabled()) << "group A";
    EXPECT_FALSE(pane.Edit(Id::GlobalVolume).isEnabled()) << "group B";
    EXPECT_FALSE(pane.NoteMap().isEnabled());

    // Opening the page may have sent hints of its own, so only those of the command are kept.
    document.host.treeHints.clear();
    pane.ToolbarAction(Id::NewInstrument)->trigger();
    Pump();
    EXPECT_EQ(document.Song().GetNumInstruments(), 1);
    EXPECT_EQ(pane.GetCurrentInstrument(), 1);
    const std::vector<std::uint32_t> hints = Hints();
    const auto first = std::find(hints.begin(), hints.end(), 0x1D1u);
    const auto own = std::find(hints.begin(), hints.end(), (1u << 10) | 0x1F0);
    // A missing hint gives end(), and a missing second one would still let the order check below
    // pass. Both are therefore required first.
    ASSERT_NE(first, hints.end());
    ASSERT_NE(own, hints.end());
    EXPECT_LT(first, own) << "the song's change comes before the instrument's";
    EXPECT_TRUE(pane.Edit(Id::GlobalVolume).isEnabled());
    EXPECT_TRUE(pane.Spin(2064).isEnabled());
    EXPECT_EQ(pane.Spin(2064).High(), 1);
}

TEST_F(InstrumentPaneTest, TheMouseButtonsStepThroughTheInstrumentsWithWrapAround)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
        document.AddInstrument(i);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    EXPECT_EQ(pane.GetCurrentInstrument(), 1);
    // The step is taken when the button is released. Three instruments make both wraps visible,
    // from 1 back to 3 and from 3 on to 1.
    QTest::mouseRelease(&pane, Qt::BackButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(pane.GetCurrentInstrument(), 3) << "previous from 1 selects the last";
    QTest::mouseRelease(&pane, Qt::ForwardButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(pane.GetCurrentInstrument(), 1) << "next from the last selects 1";
    EXPECT_EQ(pane.Edit(Id::Number).text(), QStringLiteral("1"));
}

TEST_F(InstrumentPaneTest, TypedValuesFollowTheFormatsRules)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Instrument &instrument = document.AddInstrument(1);
    instrument.m_Panning = 128;
    CCtrlInstruments &pane = OpenInstrumentsPage();
    EXPECT_EQ(pane.Edit(Id::Panning).text(), QStringLiteral("32")) << "IT shows a quarter";
    // The typed number is multiplied by 4 for IT, so 40 is stored as 160, just as the stored 128
    // was shown as 32.
    Type(pane.Edit(Id::Panning), QStringLiteral("40"));
    EXPECT_EQ(instrument.m_Panning, 160u);

    Type(pane.Edit(Id::FadeOut), QStringLiteral("100"));
    // Rounding waits until the focus moves away, as half-typed numbers must not be altered. 100 is
    // nearest to 3 * 32 = 96, and 112 lies halfway between 96 and 128 and goes up.
    pane.Edit(Id::Name).setFocus(Qt::TabFocusReason);
    Pump();
    EXPECT_EQ(instrument.m_FadeOut, 96u) << "rounded when the field is left";
    EXPECT_EQ(pane.Edit(Id::FadeOut).text(), QStringLiteral("96"));
    Type(pane.Edit(Id::FadeOut), QStringLiteral("112"));
    pane.Edit(Id::Name).setFocus(Qt::TabFocusReason);
    Pump();
    EXPECT_EQ(instrument.m_FadeOut, 128u);

    // Each typed character is applied at once. The 4 is in range and stored, then 40 is out of
    // range and refused, which leaves 4.
    Type(pane.Edit(Id::Separation), QStringLiteral("40"));
    EXPECT_EQ(instrument.m_PitchPanSeparation, 4) << "4 was typed on the way; 40 is ignored";
    Type(pane.Edit(Id::Separation), QStringLiteral("-32"));
    EXPECT_EQ(instrument.m_PitchPanSeparation, -32);
    // The four steps are the panning, the two visits to the fade-out and the one visit to the
    // separation. The rounding on leaving adds none, and both separation values share a step as
    // the focus stayed there.
    EXPECT_EQ(document.UndoSteps(1), 4u) << "one step per field edit";
}

TEST_F(InstrumentPaneTest, RampingIsClampedAndZeroShowsDefault)
{
    auto &document = MakeDocument(MOD_TYPE_NATIVE);
    Instrument &instrument = document.AddInstrument(1);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    EXPECT_EQ(pane.Edit(Id::Ramping).text(), QStringLiteral("default"));
    // The value is clamped to 2000 instead of being refused, and the slider and the spin button
    // have to follow the clamped value.
    Type(pane.Edit(Id::Ramping), QStringLiteral("5000"));
    Pump();
    EXPECT_EQ(instrument.m_VolumeRamping, 2000);
    EXPECT_EQ(pane.Slider(Id::RampingSlider).value(), 2000);
    EXPECT_EQ(pane.Spin(Id::RampingSpin).Pos(), 2000);
    // Zero is stored as a plain 0, and only the field shows it as a word.
    Type(pane.Edit(Id::Ramping), QStringLiteral("0"));
    Pump();
    EXPECT_EQ(instrument.m_VolumeRamping, 0);
    EXPECT_EQ(pane.Edit(Id::Ramping).text(), QStringLiteral("default"));
}

TEST_F(InstrumentPaneTest, SetPanAsksAboutTheSamplesThatPanThemselves)
{
    for (const bool yes : {true, false})
    {
        auto &document = MakeDocument(MOD_TYPE_IT);
        document.Song().m_NumSamples = 2;
        Instrument &instrument = document.AddInstrument(1, 1);
        // Key 40 brings in sample 2, so the question concerns both samples that have their own
        // panning.
        instrument.m_SampleMap[40] = 2;
        for (SAMPLEINDEX s : {1, 2})
            document.Song().m_Samples[s].m_Flags |= SampleFlag::Panning;
        CCtrlInstruments &pane = OpenInstrumentsPage();
        m_User.boxes.clear();
        // The answer has to be there before the click, which opens the box at once.
        m_User.boxAnswers = {yes ? MessageBoxResult::Yes : MessageBoxResult::No};
        document.host.treeHints.clear();
        QTest::mouseClick(&pane.Check(Id::SetPan), Qt::LeftButton);
        ASSERT_EQ(m_User.boxes.size(), 1u);
        EXPECT_TRUE(instrument.m_Flags & InstrumentFlag::Panning);
        // Yes clears the flag in both samples and No keeps it in both, while the instrument's own
        // flag is set either way.
        for (SAMPLEINDEX s : {1, 2})
            EXPECT_EQ((document.Song().m_Samples[s].m_Flags & SampleFlag::Panning) != 0, !yes);
        const std::vector<std::uint32_t> hints = Hints();
        // The hint 0x111 goes out only if the samples were changed.
        EXPECT_EQ(std::find(hints.begin(), hints.end(), 0x111u) != hints.end(), yes);
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(InstrumentPaneTest, FilterControlsShowTheirTextAndTips)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Instrument &instrument = document.AddInstrument(1);
    // Bit 0x80 means the cutoff is in use. Without it the stored 127 has no effect and the label
    // says so; the click sets the bit and keeps the value.
    instrument.m_FilterCutoff = 127;
    instrument.m_FilterResonance = 127;
    instrument.m_FadeOut = 256;
    CCtrlInstruments &pane = OpenInstrumentsPage();
    EXPECT_EQ(pane.FilterLabel().text(), QStringLiteral("No Change"));
    QTest::mouseClick(&pane.Check(Id::CutoffEnabled), Qt::LeftButton);
    EXPECT_EQ(instrument.m_FilterCutoff, 0x80 | 127);
    EXPECT_EQ(pane.FilterLabel().text(), QStringLiteral("Z7F (Off)"));
    zik::ustring tip;
    ASSERT_TRUE(pane.GetToolTipText(Id::Resonance, tip));
    EXPECT_EQ(tip, u"127 (24 dB)");
    ASSERT_TRUE(pane.GetToolTipText(Id::FadeOut, tip));
    EXPECT_EQ(tip, u"128 ticks (Higher value <-> Faster fade out)");
    EXPECT_FALSE(pane.Combo(Id::Resampling).isEnabled()) << "native only";
    ASSERT_TRUE(pane.GetToolTipText(Id::Resampling, tip));
    EXPECT_EQ(tip, u"Only available in ZIKM format");
}

TEST_F(InstrumentPaneTest, SliderDragsAreOneUndoStepAndVoicesFollow)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    Instrument &instrument = document.AddInstrument(1);
    instrument.m_FilterCutoff = 0x80 | 10;
    // A channel counts as playing the instrument through its pointer, so no audio has to run for
    // this test.
    PlaybackChannel &voice = document.Song().m_PlayState.channels[3];
    voice.instrument = &instrument;
    CCtrlInstruments &pane = OpenInstrumentsPage();
    QSlider &cutoff = pane.Slider(Id::Cutoff);
    // The three values arrive while the slider is held down and therefore share one undo step.
    // Letting go ends that step.
    cutoff.setSliderDown(true);
    for (int v : {20, 30, 40})
        cutoff.setValue(v);
    cutoff.setSliderDown(false);
    Pump();
    EXPECT_EQ(instrument.m_FilterCutoff, 0x80 | 40);
    // The voice gets the bare value 40, without the bit 0x80 that the instrument stores.
    EXPECT_EQ(voice.cutoff, 40);
    EXPECT_EQ(document.UndoSteps(1), 1u);
}
