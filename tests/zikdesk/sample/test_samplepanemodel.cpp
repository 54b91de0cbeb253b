/*
 * Checks the model behind the sample pane directly, with no window involved. A test builds a
 * ModelFixture for one song format, fills sample slots with sines and calls the model, then
 * compares what it returns with what the song now stores. Where formats differ, a table of cases
 * runs the same steps with a fresh fixture or a static call per row, so no state leaks from one
 * row to the next. The model answers for slot 1 unless another sample is selected. Edits that
 * should count as one undo step are preceded by BeginFieldEdit.
 */
#include "tests/zikdesk/sample/SampleTestSupport.h"

#include "zikdesk/sample/SampleLoopSnap.h"

#include <gtest/gtest.h>

using zik::test::ModelFixture;

TEST(SamplePaneModel, ASongWithoutSamplesGetsOneAndOutOfRangeNumbersAreRefused)
{
    ModelFixture f(MOD_TYPE_IT);
    // With the count at 0, even the refused SelectSample(0) creates the first sample, which is why
    // the count is checked after that call. Sample 2 is then still out of range, and 1 is
    // accepted.
    f.Song().m_NumSamples = 0;
    EXPECT_FALSE(f.model.SelectSample(0));
    EXPECT_EQ(f.Song().GetNumSamples(), 1);
    EXPECT_FALSE(f.model.SelectSample(2));
    EXPECT_TRUE(f.model.SelectSample(1));
    EXPECT_EQ(f.model.Current(), 1);
}

TEST(SamplePaneModel, VibratoTypesFollowTheFormat)
{
    struct Case
    {
        MODTYPE type;
        std::uint8_t current;
        std::vector<std::pair<std::u16string, int>> items;
    };
    // The two ramps swap their numbers between formats: Ramp Up is 3 in XM but 2 in IT, and Ramp
    // Down the other way round. A current value the format does not offer is added to its list, as
    // 4 (Random) is for XM and 2 (Ramp Up) for IT, so that the sample's own setting can still be
    // shown.
    const Case cases[] = {
        {MOD_TYPE_XM, 0, {{u"Sine", 0}, {u"Square", 1}, {u"Ramp Up", 3}, {u"Ramp Down", 2}}},
        {MOD_TYPE_XM, 4, {{u"Sine", 0}, {u"Square", 1}, {u"Ramp Up", 3}, {u"Ramp Down", 2}, {u"Random", 4}}},
        {MOD_TYPE_IT, 0, {{u"Sine", 0}, {u"Square", 1}, {u"Ramp Down", 3}, {u"Random", 4}}},
        {MOD_TYPE_IT, 2, {{u"Sine", 0}, {u"Square", 1}, {u"Ramp Up", 2}, {u"Ramp Down", 3}, {u"Random", 4}}},
        {MOD_TYPE_NATIVE, 0, {{u"Sine", 0}, {u"Square", 1}, {u"Ramp Up", 2}, {u"Ramp Down", 3}, {u"Random", 4}}},
    };
    for (const Case &c : cases)
    {
        std::vector<std::pair<std::u16string, int>> items;
        // Text and number are collected as pairs in list order, so a right set of items in the
        // wrong order fails too.
        for (const SamplePaneItem &item : SamplePaneModel::VibratoTypes(c.type, c.current))
            items.emplace_back(item.text, item.data);
        EXPECT_EQ(items, c.items) << "type " << c.type << " current " << int(c.current);
    }
}

TEST(SamplePaneModel, FormatsEnableTheirControls)
{
    struct Case
    {
        MODTYPE type;
        bool finetune, sustain, globalVolume, panning;
        int panningMax, depthMax, loopTypes;
    };
    const Case cases[] = {
        {MOD_TYPE_MOD, true, false, false, false, 64, 32, 2},
        {MOD_TYPE_S3M, false, false, false, false, 64, 32, 2},
        {MOD_TYPE_XM, true, false, false, true, 255, 15, 3},
        {MOD_TYPE_IT, false, true, true, true, 64, 32, 3},
    };
    for (const Case &c : cases)
    {
        ModelFixture f(c.type);
        f.AddSine(1, 100);
        ASSERT_TRUE(f.model.SelectSample(1));
        const SamplePaneLayout layout = f.model.Layout();
        EXPECT_EQ(layout.finetuneFormat, c.finetune) << c.type;
        // The label follows the same property as finetuneFormat: MOD and XM store a finetune, S3M
        // and IT a frequency.
        EXPECT_EQ(layout.pitchLabel, c.finetune ? u"Finetune" : u"Freq. (Hz)");
        EXPECT_EQ(layout.sustainEnabled, c.sustain) << c.type;
        EXPECT_EQ(layout.globalVolumeEnabled, c.globalVolume) << c.type;
        EXPECT_EQ(layout.panningEnabled, c.panning) << c.type;
        EXPECT_EQ(layout.panningMax, c.panningMax) << c.type;
        EXPECT_EQ(layout.depthMax, c.depthMax) << c.type;
        EXPECT_EQ(layout.loopTypes.size(), std::size_t(c.loopTypes)) << c.type;
        // Transpose has no column in the table, since MOD is the one format of the four that lacks
        // it.
        EXPECT_EQ(layout.transposeEnabled, c.type != MOD_TYPE_MOD);
    }
    // The format alone does not decide. IT allows loops and sustain loops, but a sample flagged
    // OPL switches both off, and its info text names the instrument instead of a length.
    ModelFixture opl(MOD_TYPE_IT);
    opl.AddSine(1, 100).m_Flags |= SampleFlag::OPL;
    EXPECT_FALSE(opl.model.Layout().loopEnabled);
    EXPECT_FALSE(opl.model.Layout().sustainEnabled);
    EXPECT_EQ(opl.model.Texts().info, u"OPL instrument");
}

TEST(SamplePaneModel, TextsShowTheSample)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = f.AddSine(1, 12345);
    sample.m_Flags |= SampleFlag::Stereo;
    // Volume and panning are stored at four times the value shown in IT: 128 / 4 = 32 and 64 / 4 =
    // 16.
    sample.m_Volume = 128;
    sample.m_Panning = 64;
    sample.m_C5Rate = 16726;
    const SamplePaneTexts texts = f.model.Texts();
    EXPECT_EQ(texts.info, u"16-bit stereo, len: 12,345");
    EXPECT_EQ(texts.name, u"sine");
    EXPECT_EQ(texts.volume, u"32");
    EXPECT_EQ(texts.panning, u"16");
    EXPECT_EQ(texts.pitch, u"16726");
    // One octave above 8363 Hz is C-6: item 60 of the 120 notes, 12 above C-5.
    EXPECT_EQ(texts.transposeIndex, 60);
    EXPECT_EQ(SamplePaneModel::TransposeItems()[60], u"C-6");
    EXPECT_EQ(SamplePaneModel::TransposeItems()[48], u"C-5");
    // This flag takes precedence over the stored volume: m_Volume is still 128 here, yet the text
    // is "none".
    sample.m_Flags |= 0x8000;
    EXPECT_EQ(f.model.Texts().volume, u"none");
}

TEST(SamplePaneModel, DefaultVolumeIsClampedAndClearsNoVolume)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = f.AddSine(1, 100);
    sample.m_Volume = 100;
    sample.m_Flags |= 0x8000;
    // Opens one field edit. The changes up to the end of the test belong to it and share a single
    // undo step.
    f.model.BeginFieldEdit();
    // 65 is clamped to 64 and stored as 64 * 4 = 256. Setting 64 next would store the same 256, so
    // it reports no change; -3 is clamped to 0, which is a change again.
    EXPECT_TRUE(f.model.SetDefaultVolume(65));
    EXPECT_EQ(sample.m_Volume, 256);
    EXPECT_EQ(sample.m_Flags & 0x8000, 0);
    EXPECT_FALSE(f.model.SetDefaultVolume(64));
    EXPECT_TRUE(f.model.SetDefaultVolume(-3));
    EXPECT_EQ(sample.m_Volume, 0);
    // Both changes of the one edit are one step.
    EXPECT_EQ(f.UndoSteps(1), 1u);
}

TEST(SamplePaneModel, FrequencyLimitsDependOnTheFormat)
{
    struct Case
    {
        MODTYPE type;
        int value;
        bool taken;
    };
    // The upper limit is 65535 in S3M and 9999999 in IT, both inclusive. Zero is refused, and 8363
    // returns false for another reason: the new sample already has that rate. In the refused cases
    // the rate stays at 8363.
    const Case cases[] = {
        {MOD_TYPE_S3M, 65535, true},    {MOD_TYPE_S3M, 65536, false}, {MOD_TYPE_IT, 9999999, true},
        {MOD_TYPE_IT, 10000000, false}, {MOD_TYPE_IT, 0, false},      {MOD_TYPE_IT, 8363, false},
    };
    for (const Case &c : cases)
    {
        ModelFixture f(c.type);
        f.AddSine(1, 100);
        EXPECT_EQ(f.model.SetPitchValue(c.value), c.taken) << c.type << " " << c.value;
        EXPECT_EQ(f.Song().m_Samples[1].m_C5Rate, c.taken ? std::uint32_t(c.value) : 8363u);
    }
}

TEST(SamplePaneModel, FinetuneInModWrapsInSixteenths)
{
    struct Case
    {
        MODTYPE type;
        int value;
        int stored;
        std::u16string shown;
    };
    // MOD has sixteen steps from -8 to 7, stored times 16: 7 becomes 112, while 8 gives 128, which
    // wraps to -128 in a signed byte and is therefore shown as -8. XM stores the number itself,
    // and 128, one above the signed byte's range, leaves 0.
    const Case cases[] = {
        {MOD_TYPE_MOD, 8, -128, u"-8"},  {MOD_TYPE_MOD, -8, -128, u"-8"}, {MOD_TYPE_MOD, 7, 112, u"7"},
        {MOD_TYPE_XM, 100, 100, u"100"}, {MOD_TYPE_XM, 128, 0, u"0"},
    };
    for (const Case &c : cases)
    {
        ModelFixture f(c.type);
        f.AddSine(1, 100);
        f.model.SetPitchValue(c.value);
        EXPECT_EQ(f.Song().m_Samples[1].m_Finetune, c.stored) << c.value;
        EXPECT_EQ(f.model.Texts().pitch, c.shown) << c.value;
    }
}

TEST(SamplePaneModel, FinetuneSpinKeepsTheRateInRange)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = f.AddSine(1, 100);
    // At either end of the range, 1 and 9999999, a step outwards leaves the rate where it is
    // instead of running past the limit or down to zero.
    sample.m_C5Rate = 1;
    f.model.StepFinetune(-1, 10);
    EXPECT_EQ(sample.m_C5Rate, 1u);
    sample.m_C5Rate = 9999999;
    f.model.StepFinetune(1, 10);
    EXPECT_EQ(sample.m_C5Rate, 9999999u);
    sample.m_C5Rate = 8363;
    // The second argument is in cents, so one step of 1200 is an octave: 8363 * 2 = 16726, and the
    // transpose index moves from 48 to 60.
    f.model.StepFinetune(1, 1200);
    EXPECT_EQ(sample.m_C5Rate, 16726u);
    EXPECT_EQ(f.model.TransposeIndex(), 60);
}

TEST(SamplePaneModel, TransposeOfARateMovesItBySemitones)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = f.AddSine(1, 100);
    EXPECT_TRUE(f.model.SetTranspose(12));
    EXPECT_EQ(sample.m_C5Rate, 16726u);
    // The rate already stands 12 semitones up, so setting 12 again is no change. The value is
    // absolute, not added to the present one.
    EXPECT_FALSE(f.model.SetTranspose(12));
    ModelFixture xm(MOD_TYPE_XM);
    xm.AddSine(1, 100);
    // XM keeps the semitones in m_Transpose, so the number is stored as it is and no rate has to
    // be computed.
    EXPECT_TRUE(xm.model.SetTranspose(-5));
    EXPECT_EQ(xm.Song().m_Samples[1].m_Transpose, -5);
}

TEST(SamplePaneModel, XmVibratoReachesEverySampleOfTheInstrumentsUsingIt)
{
    ModelFixture f(MOD_TYPE_XM);
    CSoundFile &song = f.Song();
    for (SAMPLEINDEX s = 1; s <= 4; s++)
        f.AddSine(s, 100);
    Instrument *first = song.CreateInstrumentSlot(1, 1);
    Instrument *second = song.CreateInstrumentSlot(2, 3);
    ASSERT_TRUE(first && second);
    // Both instruments now use sample 1: the first maps samples 1 and 2, the second 3 and 1. A
    // depth set on sample 1 therefore has to reach 1, 2 and 3, while sample 4, in neither map,
    // keeps 0.
    first->m_SampleMap[60] = 2;
    second->m_SampleMap[30] = 1;
    ASSERT_TRUE(f.model.SelectSample(1));
    EXPECT_TRUE(f.model.SetVibratoDepth(9));
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        EXPECT_EQ(song.m_Samples[s].m_VibratoDepth, 9) << s;
    EXPECT_EQ(song.m_Samples[4].m_VibratoDepth, 0);
    // Beyond XM's depth range the value is ignored.
    EXPECT_FALSE(f.model.SetVibratoDepth(16));
}

TEST(SamplePaneModel, PanningAndPanFlagFollowTheFormat)
{
    ModelFixture xm(MOD_TYPE_XM);
    xm.AddSine(1, 100);
    // XM panning is stored unscaled and clamped to 255. IT shows 0 to 64 and stores four times
    // that, so 40 becomes 160.
    EXPECT_TRUE(xm.model.SetPanning(300));
    EXPECT_EQ(xm.Song().m_Samples[1].m_Panning, 255);
    ModelFixture it(MOD_TYPE_IT);
    it.AddSine(1, 100);
    EXPECT_TRUE(it.model.SetPanning(40));
    EXPECT_EQ(it.Song().m_Samples[1].m_Panning, 160);
    EXPECT_TRUE(it.model.SetPanFlag(true));
    EXPECT_TRUE(it.Song().m_Samples[1].m_Flags & SampleFlag::Panning);
}

TEST(SamplePaneModel, KeepOnDiskNeedsAStoredPath)
{
    ModelFixture f(MOD_TYPE_NATIVE);
    f.AddSine(1, 100).m_Flags |= SampleFlag::External;
    f.AddSine(2, 100);
    f.Song().SetExternalSamplePath(2, u"/tmp/two.wav");
    // The call covers samples other than the selected one: slot 2 gains the flag because it has a
    // path, and slot 1 loses the one it had because it has none.
    f.model.SetKeepOnDisk(true, true);
    EXPECT_FALSE(f.Song().m_Samples[1].m_Flags & SampleFlag::External);
    EXPECT_TRUE(f.Song().m_Samples[2].m_Flags & SampleFlag::External);
}

TEST(SamplePaneModel, NamesAreStoredInTheLocaleCharsetWithUndo)
{
    ModelFixture f(MOD_TYPE_IT);
    f.AddSine(1, 100);
    f.model.BeginFieldEdit();
    EXPECT_TRUE(f.model.SetName(u"kick"));
    EXPECT_TRUE(f.model.SetName(u"kick drum with a very long name that does not fit"));
    // The long name is cut to 31 characters. Both names were set within one field edit, so a
    // single undo skips "kick" and goes straight back to "sine".
    EXPECT_EQ(f.Song().GetSampleName(1).size(), 31u);
    EXPECT_EQ(f.UndoSteps(1), 1u);
    EXPECT_TRUE(f.doc.GetSampleUndo().Undo(1));
    EXPECT_EQ(f.Song().GetSampleName(1), "sine");
}

TEST(SamplePaneModel, ToolTipsExplainTheValues)
{
    struct Case
    {
        MODTYPE type;
        std::uint32_t id;
        int value;
        std::u16string text;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, 1115, 32, u"50 cents"},  {MOD_TYPE_IT, 1116, 0, u"Stopped"},
        {MOD_TYPE_IT, 1114, 8, u"512 ticks"}, // IT songs count to full depth (x 256)
        {MOD_TYPE_IT, 1114, 0, u"No Vibrato"}, {MOD_TYPE_XM, 1114, 5, u"5 ticks"},
        {MOD_TYPE_XM, 1105, 0, u"8363Hz"},     {MOD_TYPE_IT, 1105, 0, u""},
        {MOD_TYPE_IT, 1107, 64, u"+0.00 dB"},
    };
    for (const Case &c : cases)
    {
        ModelFixture f(c.type);
        // The vibrato depth enters the IT tick count: 16 * 256 / 8 = 512 ticks for a value of 8.
        // In XM the value itself is the number of ticks, so 5 gives "5 ticks".
        f.AddSine(1, 100).m_VibratoDepth = 16;
        EXPECT_EQ(f.model.ToolTip(c.id, c.value), c.text) << c.type << " " << c.id;
    }
}
