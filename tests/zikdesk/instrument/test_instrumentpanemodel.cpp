/*
 * Tests the rules behind the instrument page on the model alone, without a window. The fixture
 * joins a song, a document and a recorder that keeps the hints, undo descriptions and questions
 * and gives the answer to a question. Most tests add an instrument, make it current, call the
 * model's setters and then look at the instrument, the recorder and the undo steps. A setter's
 * result tells whether it changed something, so refused and repeated values give false.
 */
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "soundlib/mixer/ResonantFilter.h"

#include <gtest/gtest.h>

using zik::test::InstrumentModelFixture;
namespace Id = InstrumentPaneId;

TEST(InstrumentPaneModel, GroupsFollowTheFormatAndTheInstrumentCount)
{
    // Each row gives a format, whether the song has an instrument, and the expected state of the
    // three groups.
    struct Case
    {
        MODTYPE type;
        bool withInstrument, a, b, n;
    };
    // The IT rows differ only in the instrument, so an empty song alone is enough to disable the
    // groups. S3M gets none of them even with an instrument, and only the native format gets group
    // N.
    const Case cases[] = {
        {MOD_TYPE_IT, false, false, false, false}, {MOD_TYPE_IT, true, true, true, false},
        {MOD_TYPE_XM, true, true, false, false},   {MOD_TYPE_NATIVE, true, true, true, true},
        {MOD_TYPE_S3M, true, false, false, false},
    };
    for (const Case &c : cases)
    {
        InstrumentModelFixture f(c.type);
        if (c.withInstrument)
            f.AddInstrument(1);
        f.model.SetCurrent(1);
        const InstrumentPaneLayout layout = f.model.Layout();
        EXPECT_EQ(layout.groupA, c.a) << c.type;
        EXPECT_EQ(layout.groupB, c.b) << c.type;
        EXPECT_EQ(layout.groupN, c.n) << c.type;
    }
}

TEST(InstrumentPaneModel, NativeOnlyControlsStayEnabledWhileTheInstrumentUsesThem)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    EXPECT_FALSE(f.model.Layout().ramping);
    EXPECT_FALSE(f.model.Layout().filterMode);
    // These values are written straight into the instrument, like a song that already holds them.
    // The controls then stay enabled in IT so that the values can still be changed, while the
    // unused resampling stays disabled.
    instrument.m_VolumeRamping = 10;
    instrument.m_FilterMode = 1;
    EXPECT_TRUE(f.model.Layout().ramping);
    EXPECT_TRUE(f.model.Layout().filterMode);
    EXPECT_FALSE(f.model.Layout().resampling);
}

TEST(InstrumentPaneModel, FilterText)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    instrument.m_FilterCutoff = 0x80 | 127;
    EXPECT_EQ(f.model.FilterText(), u"Z7F (Off)");
    // Neither value has bit 0x80 now, so the filter is left as it is and no cutoff is shown.
    instrument.m_FilterCutoff = 127;
    instrument.m_FilterResonance = 0;
    EXPECT_EQ(f.model.FilterText(), u"No Change");
    // Only the resonance is in use here. With flag 36 set the text treats the cutoff as 127 and
    // gives its frequency; with the flag cleared the same instrument shows no change.
    instrument.m_FilterResonance = 0x80 | 10;
    f.Song().m_CompatFlags.Set(36, true);
    // The expected frequency comes from the same function as the model's, so this checks the text
    // and not the filter's formula.
    const std::string hz = std::to_string(FilterCutoffToHz(f.Song(), 127, 256));
    EXPECT_EQ(f.model.FilterText(), u"Z7F (" + zik::ustring(hz.begin(), hz.end()) + u" Hz)");
    f.Song().m_CompatFlags.Set(36, false);
    EXPECT_EQ(f.model.FilterText(), u"No Change");
    // The cutoff is shown in hexadecimal after the Z, so 0x20 reads as Z20.
    instrument.m_FilterCutoff = 0x80 | 0x20;
    const std::string hz20 = std::to_string(FilterCutoffToHz(f.Song(), 0x20, 256));
    EXPECT_EQ(f.model.FilterText(), u"Z20 (" + zik::ustring(hz20.begin(), hz20.end()) + u" Hz)");
}

TEST(InstrumentPaneModel, ToolTips)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    // The model has no current instrument yet, so there are no values to describe.
    EXPECT_EQ(f.model.ToolTip(Id::FadeOut, true), u"") << "no tips without an instrument";
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    const std::pair<int, const char16_t *> resonance[] = {{127, u"127 (24 dB)"}, {5, u"5 (1 dB)"}, {0, u"0 (0 dB)"}};
    for (const auto &[r, text] : resonance)
    {
        instrument.m_FilterResonance = static_cast<std::uint8_t>(r);
        EXPECT_EQ(f.model.ToolTip(Id::Resonance, true), text);
    }
    instrument.m_FadeOut = 256;
    EXPECT_EQ(f.model.ToolTip(Id::FadeOut, true), u"128 ticks (Higher value <-> Faster fade out)");
    // Zero means that the fade is off, so it gets a text of its own instead of a number of ticks.
    instrument.m_FadeOut = 0;
    EXPECT_EQ(f.model.ToolTip(Id::FadeOut, true), u"Fade disabled");
    instrument.m_VolumeRandomVariation = 12;
    EXPECT_EQ(f.model.ToolTip(Id::VolumeVariation, true), u"\u00B112% volume variation");
    // The second argument tells whether the control is enabled. A disabled one explains which
    // formats have it, and an enabled one without a text of its own gives an empty tip.
    EXPECT_EQ(f.model.ToolTip(Id::CutoffVariation, false), u"Only available in ZIKM format");
    EXPECT_EQ(f.model.ToolTip(Id::Separation, false), u"Only available in IT / ZIKM format");
    EXPECT_EQ(f.model.ToolTip(Id::Separation, true), u"");
}

TEST(InstrumentPaneModel, PanningIsShownAsAQuarterInIT)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_XM, MOD_TYPE_NATIVE})
    {
        InstrumentModelFixture f(type);
        Instrument &instrument = f.AddInstrument(1);
        f.model.SetCurrent(1);
        instrument.m_Panning = 200;
        // The factor applies both ways in IT: 200 is shown as 50, and 40 is stored as 160. The
        // limit of 256 holds for the stored value, so 1000 ends there in all three formats.
        const int factor = type == MOD_TYPE_IT ? 4 : 1;
        EXPECT_EQ(f.model.PanningShown(), 200 / factor);
        EXPECT_TRUE(f.model.SetPanning(40));
        EXPECT_EQ(instrument.m_Panning, 40u * factor);
        EXPECT_TRUE(f.model.SetPanning(1000));
        EXPECT_EQ(instrument.m_Panning, 256u) << "clamped";
    }
}

TEST(InstrumentPaneModel, FieldEditsMakeOneUndoStepPerFocus)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    // Starts a new edit. The first change after this call makes the undo step, and the later ones
    // join it, as when typing 1, 10 and 100.
    f.model.BeginFieldEdit();
    EXPECT_TRUE(f.model.SetFadeOut(1));
    EXPECT_TRUE(f.model.SetFadeOut(10));
    EXPECT_TRUE(f.model.SetFadeOut(100));
    EXPECT_FALSE(f.model.SetFadeOut(100)) << "the same value is no change";
    EXPECT_EQ(f.UndoSteps(1), 1u);
    // A value past the limit is clamped and still counts as a change, within the same step.
    EXPECT_EQ(f.model.SetFadeOut(99999), true);
    EXPECT_EQ(instrument.m_FadeOut, 8192u) << "IT's limit";
    f.model.BeginFieldEdit();
    EXPECT_TRUE(f.model.SetGlobalVolume(20));
    EXPECT_EQ(f.UndoSteps(1), 2u);
    EXPECT_EQ(f.recorder.descriptions.back(), "Set Global Volume");
    EXPECT_EQ(f.recorder.hints.back(), (1u << 10) | 0x190);
    // The newest step is undone first and restores only the volume. The second one takes back all
    // the fade-out values at once, to the 256 from before the first.
    ASSERT_TRUE(f.doc.GetInstrumentUndo().Undo(1));
    EXPECT_EQ(instrument.m_GlobalVolume, 64u);
    ASSERT_TRUE(f.doc.GetInstrumentUndo().Undo(1));
    EXPECT_EQ(instrument.m_FadeOut, 256u);
}

TEST(InstrumentPaneModel, SliderDragsMakeOneUndoStep)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    // The cutoff starts in use with the value 0, so the check below can tell whether the bit
    // outlives the edits.
    instrument.m_FilterCutoff = 0x80;
    for (int v : {10, 20, 30})
        EXPECT_TRUE(f.model.SetCutoff(v));
    EXPECT_FALSE(f.model.SetCutoff(128)) << "outside the slider";
    EXPECT_EQ(instrument.m_FilterCutoff, 0x80 | 30) << "the enable bit stays";
    // Ends the drag, so the volume variation that follows gets a step of its own. The refused 128
    // and 101 make none.
    f.model.EndSliderDrag();
    EXPECT_TRUE(f.model.SetVolumeVariation(50));
    EXPECT_FALSE(f.model.SetVolumeVariation(101));
    EXPECT_EQ(f.UndoSteps(1), 2u);
}

TEST(InstrumentPaneModel, LeavingTheFadeOutInITRoundsToMultiplesOf32)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    // The stored fade-out is 0 and stays out of the result, as the rounding works on the field's
    // text.
    f.AddInstrument(1).m_FadeOut = 0;
    f.model.SetCurrent(1);
    EXPECT_EQ(f.model.RoundedFadeOut(u"100"), 96);
    // 112 is 3.5 * 32, and the half is rounded up to 4 * 32 = 128.
    EXPECT_EQ(f.model.RoundedFadeOut(u"112"), 128);
    // -1 means that there is nothing to round, here because the text is no number.
    EXPECT_EQ(f.model.RoundedFadeOut(u"x"), -1);
    InstrumentModelFixture xm(MOD_TYPE_XM);
    xm.AddInstrument(1);
    xm.model.SetCurrent(1);
    EXPECT_EQ(xm.model.RoundedFadeOut(u"100"), -1) << "only IT stores fade-outs that way";
}

TEST(InstrumentPaneModel, RampingSeparationAndCentreRanges)
{
    InstrumentModelFixture f(MOD_TYPE_NATIVE);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    // The result is the value after clamping, which lets the caller show what was really stored.
    EXPECT_EQ(f.model.SetRamping(5000, false), 2000);
    EXPECT_EQ(instrument.m_VolumeRamping, 2000);
    EXPECT_EQ(f.model.SetRamping(0, false), 0);
    // Unlike the ramping, a separation outside -32 to 32 is refused and the old value stays. The
    // centre likewise refuses 120.
    EXPECT_FALSE(f.model.SetSeparation(40));
    EXPECT_EQ(instrument.m_PitchPanSeparation, 0);
    EXPECT_TRUE(f.model.SetSeparation(-32));
    EXPECT_EQ(instrument.m_PitchPanSeparation, -32);
    EXPECT_TRUE(f.model.SetSeparation(32));
    EXPECT_EQ(instrument.m_PitchPanSeparation, 32);
    EXPECT_FALSE(f.model.SetCentre(120));
    EXPECT_TRUE(f.model.SetCentre(0));
}

TEST(InstrumentPaneModel, SetPanAsksToClearTheSamplesOwnPanning)
{
    for (const bool yes : {true, false})
    {
        InstrumentModelFixture f(MOD_TYPE_IT);
        f.Song().m_NumSamples = 3;
        Instrument &instrument = f.AddInstrument(1, 1);
        // The instrument now uses samples 1 and 2. Sample 3 has the same flag but belongs to no
        // key, so it must keep it whichever answer is given.
        instrument.m_SampleMap[10] = 2;
        for (SAMPLEINDEX s : {1, 2, 3})
            f.Song().m_Samples[s].m_Flags |= SampleFlag::Panning;
        f.model.SetCurrent(1);
        f.recorder.answerYes = yes;
        EXPECT_TRUE(f.model.SetPanFlag(true));
        EXPECT_EQ(f.recorder.questions.size(), 1u);
        EXPECT_TRUE(instrument.m_Flags & InstrumentFlag::Panning);
        for (SAMPLEINDEX s : {1, 2})
            EXPECT_EQ((f.Song().m_Samples[s].m_Flags & SampleFlag::Panning) != 0, !yes) << s;
        EXPECT_TRUE(f.Song().m_Samples[3].m_Flags & SampleFlag::Panning) << "not the instrument's";
        // The views hear about the samples only if their flags were really cleared.
        const bool broadcastSamples =
            std::find(f.recorder.hints.begin(), f.recorder.hints.end(), 0x111u) != f.recorder.hints.end();
        EXPECT_EQ(broadcastSamples, yes);
    }
}

TEST(InstrumentPaneModel, VoicesFollowVolumeAndFilterEdits)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    Sample &sample = f.Song().m_Samples[1];
    sample.m_GlobalVolume = 32;
    PlaybackChannel &voice = f.Song().m_PlayState.channels[5];
    voice.instrument = &instrument;
    voice.sample = &sample;
    PlaybackChannel &other = f.Song().m_PlayState.channels[6];
    // Channel 6 plays no instrument, so its volume shows whether the edit reaches channels it
    // should leave alone.
    other.instrumentVolume = 7;
    EXPECT_TRUE(f.model.SetGlobalVolume(48));
    // The sample's own volume counts too: 48 * 32 / 64 = 24.
    EXPECT_EQ(voice.instrumentVolume, 24);
    EXPECT_EQ(other.instrumentVolume, 7);

    instrument.m_FilterCutoff = 40;
    EXPECT_TRUE(f.model.ToggleCutoff(true));
    EXPECT_EQ(voice.cutoff, 40);
    // With the cutoff no longer in use the voice goes to the fully open 0x7F, although the
    // instrument keeps its 40.
    EXPECT_TRUE(f.model.ToggleCutoff(false));
    EXPECT_EQ(voice.cutoff, 0x7F);
    EXPECT_TRUE(f.model.ToggleResonance(true));
    EXPECT_TRUE(f.model.SetResonance(90));
    EXPECT_EQ(voice.resonance, 90);
    EXPECT_TRUE(f.model.SetFilterMode(1));
    EXPECT_EQ(voice.filterMode, 1);
    // 255 stands for no filter mode of the instrument's own, so the voice stays at the 1 set
    // before.
    EXPECT_TRUE(f.model.SetFilterMode(255));
    EXPECT_EQ(voice.filterMode, 1) << "the channel's own mode is kept";
}

TEST(InstrumentPaneModel, NamesAreStoredInTheirFieldAndComparedAsStored)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1, 1, "Bass");
    f.model.SetCurrent(1);
    EXPECT_FALSE(f.model.SetName(u"Bass"));
    const zik::ustring longName(40, u'x');
    EXPECT_TRUE(f.model.SetName(longName));
    // The field keeps 31 characters and the closing zero.
    EXPECT_EQ(std::string(instrument.m_Name), std::string(31, 'x'));
    // Cut to 31 characters, the longer name equals the stored one, so no change is reported.
    EXPECT_FALSE(f.model.SetName(longName + u"y")) << "what does not fit changes nothing";
    EXPECT_EQ(f.recorder.hints.back(), (1u << 10) | 0x1C0);
}

TEST(InstrumentPaneModel, EditsWithoutAnInstrumentDoNothing)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    // Slot 1 is chosen in a song without instruments, and each setter has to notice that before it
    // writes or sends a hint.
    f.model.SetCurrent(1);
    EXPECT_FALSE(f.model.SetFadeOut(10));
    EXPECT_FALSE(f.model.SetName(u"x"));
    EXPECT_FALSE(f.model.ToggleCutoff(true));
    EXPECT_FALSE(f.model.SetPanFlag(true));
    EXPECT_TRUE(f.recorder.hints.empty());
}

TEST(InstrumentPaneModel, CopyFromAnotherSongMakesAFirstInstrument)
{
    InstrumentModelFixture source(MOD_TYPE_IT);
    // Only slot 2 is filled, so asking for slot 3 below tests a source that has no such
    // instrument.
    source.AddInstrument(2, 1, "Lead");
    InstrumentModelFixture f(MOD_TYPE_IT);
    bool first = false;
    EXPECT_FALSE(f.model.CopyFromSong(nullptr, 1, first));
    EXPECT_FALSE(f.model.CopyFromSong(&source.Song(), 3, first));
    // The refused copies must not leave a new empty instrument behind.
    EXPECT_EQ(f.Song().GetNumInstruments(), 0);
    EXPECT_TRUE(f.model.CopyFromSong(&source.Song(), 2, first));
    // Tells the caller that the copy had to make the song's first instrument, which goes into slot
    // 1 whatever its slot in the source was.
    EXPECT_TRUE(first);
    EXPECT_EQ(f.Song().GetNumInstruments(), 1);
    ASSERT_NE(f.Song().m_Instruments[1], nullptr);
    EXPECT_STREQ(f.Song().m_Instruments[1]->m_Name, "Lead");
}
