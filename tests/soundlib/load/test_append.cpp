/*
 * Builds small target and source songs in memory, appends one to the other or copies single
 * samples and instruments between them, and checks what the target then holds: slot numbers, order
 * lists, cells and log messages. Sample lengths serve as marks that show which source sample
 * landed in which slot. The append tests go through Append, which gives AppendModule a host for
 * the target; the copy tests call the song's own copy methods. A test that expects a message
 * attaches its log to the target before the call. The lookup for document names is shared state,
 * so the two tests that set it clear it at their end.
 */
#include "tests/soundlib/SongBuilder.h"
#include "common/Charset.h"
#include "soundlib/load/AppendModule.h"
#include "soundlib/model/SongDocumentNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct CollectingLog : ILog
{
    std::vector<std::u16string> lines;
    void AddToLog(int, const zik::ustring &text) override { lines.push_back(text); }
    bool Has(const std::u16string &text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
};

// The ids carry the slot number, so a test can tell after the append which source slot a plug-in
// came from: 0x1002 is slot 2. A routing of 0 is the master, 0x80 + n is slot n.
void UsePlugin(CSoundFile &song, uint16_t slot, uint32_t routing = 0)
{
    song.m_MixPlugins[slot].info.pluginId1 = 0x1000 + slot;
    song.m_MixPlugins[slot].info.pluginId2 = 0x2000 + slot;
    song.m_MixPlugins[slot].info.outputRouting = routing;
}

void Append(SongBuilder &target, SongBuilder &source)
{
    SongAppendHost host(target.Song());
    AppendModule(target.Song(), source.Song(), host);
}

// Three instruments over samples 1..3, a pattern that plays instruments 1 and 2, a second pattern that jumps back.
SongBuilder InstrumentSong(MODTYPE type)
{
    SongBuilder song(type, 4);
    for (SAMPLEINDEX smp = 1; smp <= 3; smp++)
    {
        // Length and volume follow from the number (sample 2: length 200, volume 20), so a copy
        // can be recognised in whatever slot it ends up.
        song.AddSample(smp, 100 * smp).m_Volume = static_cast<uint16_t>(smp * 10);
        song.AddInstrument(smp, smp);
        song->SetSampleName(smp, "sample " + std::to_string(smp));
    }
    song.Pattern(0, 64).Pattern(1, 64).Orders({0, 1});
    song.Note(0, 0, 0, 61, 1).Note(0, 1, 1, 62, 2);
    // The jump on the last row names order position 1, where this pattern itself stands; after an
    // append the number has to move along with the pattern.
    song.Note(1, 63, 0, 0, 0, EffectCommand::PositionJump, 1);
    return song;
}
} // namespace

TEST(AppendModule, ShortPatternIntoS3MGetsABreakAndRenumberedSamples)
{
    SongBuilder target(MOD_TYPE_S3M, 4);
    target.AddSample(1, 50);
    target.Pattern(0, 64).Orders({0});

    SongBuilder source(MOD_TYPE_IT, 4);
    source.AddSample(1, 300).m_Volume = 128;
    source.AddSample(2, 10); // no pattern plays it
    // S3M patterns have 64 rows, so a source pattern of 32 is extended and needs a pattern break
    // on row 31 to keep its playing length.
    source.Pattern(0, 32).Orders({0});
    source.Note(0, 0, 2, 61, 1);
    Append(target, source);

    const Sequence &order = target->m_Sequences();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], kOrderStop);
    const Pattern &pattern = target->m_Patterns[order[2]];
    EXPECT_EQ(pattern.GetNumRows(), 64u);
    EXPECT_EQ(pattern.GetCell(0, 2).note, 61);
    // Target slot 1 is taken, so source sample 1 becomes 2.
    EXPECT_EQ(pattern.GetCell(0, 2).instr, 2);
    // The break may sit in any channel of the row, so all four are searched.
    bool breakOn31 = false;
    for (CHANNELINDEX ch = 0; ch < 4; ch++)
    {
        const PatternCell &cell = pattern.GetCell(31, ch);
        breakOn31 |= cell.command == EffectCommand::PatternBreak && cell.param == 0;
    }
    EXPECT_TRUE(breakOn31);
    EXPECT_EQ(target->GetNumSamples(), 2);
    EXPECT_EQ(target->m_Samples[2].m_Length, 300u);
    EXPECT_EQ(target->m_Samples[2].m_Volume, 128);
    EXPECT_EQ(target->m_Samples[1].m_Length, 50u); // untouched
}

TEST(AppendModule, PluginsAreRenumberedAndRoutingIntoMissingSlotsGoesToTheMaster)
{
    SongBuilder target(MOD_TYPE_IT, 4);
    UsePlugin(target.Song(), 0);
    target.AddSample(1, 10);
    target.AddInstrument(1, 1);
    target.Pattern(0, 64).Orders({0});

    SongBuilder source(MOD_TYPE_IT, 4);
    // Slot 0 of the target is taken, so source slot 0 goes to 1 while slot 2 stays 2. The routing
    // to slot 2 thus has the same value after renumbering.
    UsePlugin(source.Song(), 0, 0x80 + 2); // into slot 2, which is copied
    UsePlugin(source.Song(), 2, 0x80 + 7); // into slot 7, which is empty
    source.AddSample(1, 10);
    // Plug-in numbers in instruments count from 1: 3 is slot 2.
    source.AddInstrument(1, 1).m_MixPlugin = 3;
    source.Pattern(0, 64).Orders({0});
    source.Note(0, 0, 0, 61, 1);
    // On a PC note the instrument column holds a plug-in number. It follows the plug-in table and
    // stays 3, whereas the ordinary note's instrument 1 becomes 2.
    source.Note(0, 1, 1, Notes::PC, 3);
    Append(target, source);

    EXPECT_EQ(target->m_MixPlugins[1].info.pluginId1, 0x1000u);
    EXPECT_EQ(target->m_MixPlugins[2].info.pluginId1, 0x1002u);
    EXPECT_EQ(target->m_MixPlugins[1].info.outputRouting, 0x80u + 2);
    EXPECT_EQ(target->m_MixPlugins[2].info.outputRouting, 0u);
    ASSERT_NE(target->m_Instruments[2], nullptr);
    EXPECT_EQ(target->m_Instruments[2]->m_MixPlugin, 3); // source plug-in 3 is target plug-in 3
    const Pattern &pattern = target->m_Patterns[target->m_Sequences()[2]];
    EXPECT_EQ(pattern.GetCell(0, 0).instr, 2);
    EXPECT_EQ(pattern.GetCell(1, 1).instr, 3);
}

TEST(AppendModule, FullPluginTableStopsOnlyThePluginStep)
{
    SongBuilder target(MOD_TYPE_IT, 4);
    // Leaves one slot free, for the first of the source's two plug-ins; the second triggers the
    // message, and the sample is still copied.
    for (uint16_t slot = 0; slot < kMaxMixPlugins - 1; slot++)
        UsePlugin(target.Song(), slot);
    SongBuilder source(MOD_TYPE_IT, 4);
    UsePlugin(source.Song(), 3);
    UsePlugin(source.Song(), 4);
    source.AddSample(1, 10);
    source.Pattern(0, 64).Orders({0});
    source.Note(0, 0, 0, 61, 1);
    CollectingLog log;
    target->m_CustomLog = &log;
    Append(target, source);

    EXPECT_EQ(target->m_MixPlugins[kMaxMixPlugins - 1].info.pluginId1, 0x1003u);
    EXPECT_TRUE(log.Has(u"Too many plugins!"));
    EXPECT_EQ(target->m_Samples[1].m_Length, 10u);
}

TEST(AppendModule, SongIntoACopyOfItselfDuplicatesUsedInstrumentsOnly)
{
    SongBuilder target = InstrumentSong(MOD_TYPE_IT);
    SongBuilder source = InstrumentSong(MOD_TYPE_IT);
    Append(target, source);

    // Three old instruments and two new ones; no pattern plays source instrument 3.
    EXPECT_EQ(target->GetNumInstruments(), 5);
    EXPECT_EQ(target->m_Instruments[6], nullptr);
    // Instruments 4 and 5 play copies of samples 1 and 2 in new slots.
    const SAMPLEINDEX fourth = target->m_Instruments[4]->m_SampleMap[60];
    const SAMPLEINDEX fifth = target->m_Instruments[5]->m_SampleMap[60];
    EXPECT_GT(fourth, 3);
    EXPECT_GT(fifth, 3);
    EXPECT_NE(fourth, fifth);
    EXPECT_EQ(target->m_Samples[fourth].m_Length, 100u);
    EXPECT_EQ(target->m_Samples[fifth].m_Length, 200u);
    EXPECT_EQ(target->GetSampleName(fifth), "sample 2");

    // IT holds one sequence: the copy follows a stop item, its jump renumbered to its own second pattern.
    const Sequence &order = target->m_Sequences();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[2], kOrderStop);
    const Pattern &first = target->m_Patterns[order[3]];
    EXPECT_EQ(first.GetCell(0, 0).instr, 4);
    EXPECT_EQ(first.GetCell(1, 1).instr, 5);
    const PatternCell &jump = target->m_Patterns[order[4]].GetCell(63, 0);
    EXPECT_EQ(jump.command, EffectCommand::PositionJump);
    // The source's orders now start at position 3, so the jump to 1 becomes 1 + 3 = 4.
    EXPECT_EQ(jump.param, 4);
}

TEST(AppendModule, TwoSequencesIntoOneSequenceFormatKeepTheirOrder)
{
    SongBuilder target(MOD_TYPE_IT, 4);
    target.Pattern(0, 64).Orders({0});
    SongBuilder source(MOD_TYPE_NATIVE, 4);
    source.Pattern(0, 16).Pattern(1, 16).Pattern(2, 16);
    // Stop items at the end are dropped and the skip item inside is kept, so this sequence arrives
    // as 1, skip, 2.
    source.Orders({0, kOrderSkip, 1, kOrderStop, kOrderStop});
    // The new sequence becomes the current one, so the Orders call below fills it and not the
    // first.
    source->m_Sequences.AppendSequence();
    source.Orders({2, 0, 7}); // 7 does not exist and is dropped
    source.Note(2, 0, 0, 0, 0, EffectCommand::PositionJump, 1); // several sequences: left alone
    Append(target, source);

    const Sequence &order = target->m_Sequences();
    // Source patterns 0, 1, 2 become 1, 2, 3. The second sequence uses pattern 0 again and refers
    // to the same copy, 1. A stop item parts the two sequences, just as one parts them from the
    // target's own list.
    const std::vector<PATTERNINDEX> expected{0, kOrderStop, 1, kOrderSkip, 2, kOrderStop, 3, 1};
    EXPECT_EQ(std::vector<PATTERNINDEX>(order.begin(), order.end()), expected);
    EXPECT_EQ(target->m_Patterns[3].GetCell(0, 0).param, 1);
    EXPECT_EQ(target->m_Patterns[1].GetNumRows(), 16u);
}

TEST(AppendModule, NativeTargetGetsNewNamedSequencesAndPatternProperties)
{
    SongBuilder target(MOD_TYPE_NATIVE, 2);
    target.Pattern(0, 64).Orders({0});
    target->m_TempoMode = TempoMode::Modern;
    SongBuilder source(MOD_TYPE_NATIVE, 2);
    source.Pattern(0, 8).Orders({0});
    source->m_Sequences().SetName(u"verse");
    source->m_Patterns[0].SetName("intro");
    // The source pattern has no signature of its own. In the target it would fall under that
    // song's defaults, so the source's defaults are expected on the copied pattern itself.
    source->m_DefaultRowsPerBeat = 3;
    source->m_DefaultRowsPerMeasure = 12;
    // Two equal entries of twice Unity are expected back as Unity each: with both rows alike, only
    // their ratio counts.
    source->m_TempoSwing = TempoSwing{TempoSwing::Unity * 2, TempoSwing::Unity * 2};
    Append(target, source);

    ASSERT_EQ(target->m_Sequences.GetNumSequences(), 2);
    // Appending also moves the current sequence to the new one, and the checks below read the
    // current sequence.
    EXPECT_EQ(target->m_Sequences.GetCurrentIndex(), 1);
    EXPECT_EQ(target->m_Sequences().GetName(), u"verse");
    ASSERT_EQ(target->m_Sequences().size(), 1u);
    const Pattern &pattern = target->m_Patterns[target->m_Sequences()[0]];
    EXPECT_EQ(pattern.GetName(), "intro");
    EXPECT_EQ(pattern.GetRowsPerBeat(), 3u);
    EXPECT_EQ(pattern.GetRowsPerMeasure(), 12u);
    EXPECT_EQ(pattern.GetTempoSwing(), (TempoSwing{TempoSwing::Unity, TempoSwing::Unity}));
    EXPECT_EQ(pattern.GetNumRows(), 8u);
}

TEST(AppendModule, ModernTempoKeepsTheSourcesBeatWhenTheSwingsAgree)
{
    // In the modern tempo mode the rows per beat set the speed: a pattern that brings no swing of its own, from a
    // song whose swing is the target's, still brings its song's beat, whatever the format keeps of signatures.
    SongBuilder target(MOD_TYPE_IT, 2);
    target.Pattern(0, 64).Orders({0});
    target->m_TempoMode = TempoMode::Modern;
    SongBuilder source(MOD_TYPE_NATIVE, 2);
    source.Pattern(0, 8).Orders({0});
    source->m_DefaultRowsPerBeat = 3;
    source->m_DefaultRowsPerMeasure = 12;
    Append(target, source);
    const Pattern &pattern = target->m_Patterns[target->m_Sequences().back()];
    EXPECT_TRUE(pattern.HasOwnSignature());
    EXPECT_EQ(pattern.GetRowsPerBeat(), 3u);
    EXPECT_EQ(pattern.GetRowsPerMeasure(), 12u);
}

TEST(AppendModule, ChannelsGrowUpToTheFormatLimit)
{
    SongBuilder target(MOD_TYPE_S3M, 2);
    target.Pattern(0, 64).Orders({0});
    // A note from before the append; widening the target from 2 to 32 channels must leave it at
    // its row and channel.
    target.Note(0, 5, 1, 30);
    SongBuilder source(MOD_TYPE_IT, 40);
    source.Pattern(0, 64).Orders({0});
    // One note in the last channel that fits and one beyond it. The message is logged, and the 32
    // channels that fit are still used.
    source.Note(0, 0, 31, 40).Note(0, 0, 39, 41);
    CollectingLog log;
    target->m_CustomLog = &log;
    Append(target, source);

    EXPECT_TRUE(log.Has(u"Too many channels!"));
    EXPECT_EQ(target->GetNumChannels(), 32);
    EXPECT_EQ(target->m_Patterns[0].GetCell(5, 1).note, 30);
    EXPECT_EQ(target->m_Patterns[target->m_Sequences()[2]].GetCell(0, 31).note, 40);
}

// The target's patterns laid out anew for a wider source keep everything but their old rows' width: the cells in
// their channels, their names, signatures, swing and rows; the appended pattern finds the empty slot between them.
TEST(AppendModule, WiderRowsKeepEachPatternsProperties)
{
    SongBuilder target(MOD_TYPE_NATIVE, 2);
    target.Pattern(0, 32).Pattern(2, 48).Orders({0, 2});
    target.Note(0, 31, 1, 30).Note(2, 47, 0, 31);
    Pattern &first = target->m_Patterns[0];
    first.SetName("verse");
    first.SetSignature(3, 12);
    first.SetTempoSwing(TempoSwing{TempoSwing::Unity * 2, TempoSwing::Unity / 2});
    target->m_Patterns[2].SetName("chorus");
    // Read back after SetTempoSwing, so the comparison uses the values as stored, and kept as a
    // copy, because the append lays the patterns out anew and first is not used after it.
    const TempoSwing swing = first.GetTempoSwing();
    // An empty swing would make the later comparison prove nothing.
    ASSERT_FALSE(swing.empty());
    SongBuilder source(MOD_TYPE_NATIVE, 8);
    source.Pattern(0, 16).Orders({0});
    source.Note(0, 15, 7, 40);
    Append(target, source);

    ASSERT_EQ(target->GetNumChannels(), 8);
    const Pattern &verse = target->m_Patterns[0];
    EXPECT_EQ(verse.GetNumRows(), 32u);
    EXPECT_EQ(verse.GetName(), "verse");
    EXPECT_EQ(verse.GetRowsPerBeat(), 3u);
    EXPECT_EQ(verse.GetRowsPerMeasure(), 12u);
    EXPECT_EQ(verse.GetTempoSwing(), swing);
    EXPECT_EQ(verse.GetCell(31, 1).note, 30);
    EXPECT_EQ(verse.GetCell(31, 7).note, 0);
    EXPECT_EQ(target->m_Patterns[2].GetName(), "chorus");
    EXPECT_EQ(target->m_Patterns[2].GetNumRows(), 48u);
    EXPECT_EQ(target->m_Patterns[2].GetCell(47, 0).note, 31);
    // The appended pattern took the free slot 1.
    ASSERT_TRUE(target->m_Patterns.IsValidPat(1));
    EXPECT_EQ(target->m_Patterns[1].GetCell(15, 7).note, 40);
}

TEST(AppendModule, ItemConversionBetweenSampleAndInstrumentModes)
{
    {
        // Sample-mode target, instrument source: the sample each instrument plays at C-5.
        SongBuilder target(MOD_TYPE_S3M, 4);
        SongBuilder source = InstrumentSong(MOD_TYPE_IT);
        // Index 60 is C-5. Instrument 2 plays sample 3 there and sample 2 elsewhere, so a length
        // of 200 in the target would mean that another note was read.
        source->m_Instruments[2]->m_SampleMap[60] = 3;
        Append(target, source);
        EXPECT_EQ(target->GetNumInstruments(), 0);
        EXPECT_EQ(target->m_Samples[1].m_Length, 100u);
        EXPECT_EQ(target->m_Samples[2].m_Length, 300u);
        EXPECT_EQ(target->GetNumSamples(), 2);
    }
    {
        // Instrument-mode target, sample source: one new instrument per used sample.
        SongBuilder target(MOD_TYPE_IT, 4);
        target.AddSample(1, 10);
        target.AddInstrument(1, 1);
        SongBuilder source(MOD_TYPE_S3M, 4);
        source.AddSample(1, 20);
        source.AddSample(2, 30);
        source.Pattern(0, 64).Orders({0});
        // Only sample 2 is played. It becomes sample 2 and instrument 2 of the target, behind
        // those already there; its length of 30 tells it from source sample 1.
        source.Note(0, 0, 0, 61, 2);
        Append(target, source);
        ASSERT_NE(target->m_Instruments[2], nullptr);
        const SAMPLEINDEX smp = target->m_Instruments[2]->m_SampleMap[60];
        EXPECT_EQ(smp, 2);
        EXPECT_EQ(target->m_Samples[smp].m_Length, 30u);
        // The target had no orders, so no stop item comes first and the new pattern is at position
        // 0.
        EXPECT_EQ(target->m_Patterns[target->m_Sequences()[0]].GetCell(0, 0).instr, 2);
    }
    {
        // A sample-mode target in a format with instruments switches to instruments first.
        SongBuilder target(MOD_TYPE_IT, 4);
        target.AddSample(1, 10);
        target->SetSampleName(1, "kick");
        SongBuilder source = InstrumentSong(MOD_TYPE_IT);
        Append(target, source);
        ASSERT_NE(target->m_Instruments[1], nullptr);
        EXPECT_STREQ(target->m_Instruments[1]->m_Name, "kick");
        // The target's sample 1 becomes instrument 1 under the same number, and the two that the
        // source plays follow as 2 and 3.
        EXPECT_EQ(target->m_Instruments[1]->m_SampleMap[60], 1);
        EXPECT_NE(target->m_Instruments[2], nullptr);
        EXPECT_NE(target->m_Instruments[3], nullptr);
    }
}

TEST(AppendModule, LimitsAreLoggedAndEndOnlyTheirStep)
{
    SongBuilder target(MOD_TYPE_MOD, 4);
    for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
        target.AddSample(smp, 4);
    // 127 patterns leave one slot free, number 127, and the 31 samples leave none.
    for (PATTERNINDEX pat = 0; pat < 127; pat++)
        target.Pattern(pat, 64);
    target.Orders({0});
    SongBuilder source(MOD_TYPE_MOD, 4);
    source.AddSample(1, 8);
    // Pattern 0 fits, pattern 1 does not, and that ends the step: the third entry, pattern 0
    // again, is not added either, so the target ends with two orders.
    source.Pattern(0, 64).Pattern(1, 64).Orders({0, 1, 0});
    source.Note(0, 0, 0, 61, 1);
    source.Note(0, 0, 1, 61, 9); // beyond the source's samples
    CollectingLog log;
    target->m_CustomLog = &log;
    Append(target, source);

    EXPECT_TRUE(log.Has(u"Too many samples!"));
    EXPECT_TRUE(log.Has(u"Too many patterns!"));
    // MOD has no stop items: the one pattern that fitted follows directly, sample references cleared.
    const Sequence &order = target->m_Sequences();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], 127);
    // Without a sample to refer to, the number becomes 0, while the note itself is kept.
    EXPECT_EQ(target->m_Patterns[127].GetCell(0, 0).instr, 0);
    EXPECT_EQ(target->m_Patterns[127].GetCell(0, 1).instr, 0);
    EXPECT_EQ(target->m_Patterns[127].GetCell(0, 0).note, 61);
}

TEST(CopyFromSong, SampleCopyTakesHeaderDataNameAndPathEmbedded)
{
    SongBuilder source(MOD_TYPE_IT, 4);
    Sample &original = source.AddSample(2, 64, true);
    original.GetSample8()[10] = 55;
    original.m_Flags |= SampleFlag::External;
    source->SetSampleName(2, "snare");
    source->SetExternalSamplePath(2, u"/samples/snare.wav");

    SongBuilder target(MOD_TYPE_XM, 4);
    // Source slot 0, a slot past the source's last sample and a target slot out of range are
    // refused.
    EXPECT_FALSE(target->CopySampleFromSong(1, source.Song(), 0));
    EXPECT_FALSE(target->CopySampleFromSong(1, source.Song(), 3));
    EXPECT_FALSE(target->CopySampleFromSong(4000, source.Song(), 2));
    ASSERT_TRUE(target->CopySampleFromSong(5, source.Song(), 2));
    const Sample &copy = target->m_Samples[5];
    // Copying into slot 5 raises the count to 5, although slots 1 to 4 were never filled.
    EXPECT_EQ(target->GetNumSamples(), 5);
    EXPECT_EQ(copy.m_Length, 64u);
    ASSERT_TRUE(copy.HasData());
    // The copy must have a buffer of its own, or it would hang on the source song's lifetime.
    EXPECT_NE(copy.GetData(), original.GetData());
    EXPECT_EQ(copy.GetSample8()[10], 55);
    EXPECT_EQ(copy.m_Flags & SampleFlag::External, 0);
    EXPECT_EQ(target->GetSampleName(5), "snare");
    EXPECT_EQ(target->GetExternalSamplePath(5), u"/samples/snare.wav");

    // Onto itself, within one song: nothing is lost.
    ASSERT_TRUE(source->CopySampleFromSong(2, source.Song(), 2));
    EXPECT_EQ(source->m_Samples[2].GetSample8()[10], 55);
}

TEST(CopyFromSong, OPLSamplesWarnWhereTheFormatLacksThem)
{
    SongBuilder source(MOD_TYPE_S3M, 4);
    source.AddSample(1, 4).SetOPLPatch(true, OPLPatch{1, 2, 3});
    for (const auto &[type, warns] : {std::pair{MOD_TYPE_XM, true}, {MOD_TYPE_S3M, false}, {MOD_TYPE_NATIVE, false}})
    {
        SongBuilder target(type, 4);
        CollectingLog log;
        target->m_CustomLog = &log;
        // Losing the patch is no failure: the copy succeeds, and only the log tells.
        ASSERT_TRUE(target->CopySampleFromSong(1, source.Song(), 1));
        EXPECT_EQ(log.Has(u"OPL instruments are not supported by this format."), warns) << type;
        // The conversion to the target's type drops the patch where the format cannot play it.
        EXPECT_EQ(target->m_Samples[1].IsOPL(), !warns) << type;
        if (!warns)
        {
            EXPECT_EQ(target->m_Samples[1].GetOPLPatch()[2], 3);
            EXPECT_NE(target->m_OPL, nullptr); // the copy can play at once
        }
    }
}

TEST(CopyFromSong, InstrumentCopyBringsItsSamplesAndReplacesTheOldOne)
{
    SongBuilder source(MOD_TYPE_IT, 4);
    source.AddSample(1, 11);
    source.AddSample(2, 22);
    Instrument &instrument = source.AddInstrument(1, 1);
    // Together with the two lines below, the map has 0 on note 0, 9 on note 1, sample 1 on notes 2
    // to 59 and sample 2 from 60 up.
    std::fill(instrument.m_SampleMap.begin() + 60, instrument.m_SampleMap.end(), SAMPLEINDEX(2));
    instrument.m_SampleMap[0] = 0;
    instrument.m_SampleMap[1] = 9; // beyond the source's samples
    std::strcpy(instrument.m_Name, "piano");

    SongBuilder target(MOD_TYPE_IT, 4);
    target.AddSample(1, 5);  // used by the old instrument 1 alone
    target.AddSample(2, 6);  // shared with instrument 2
    target.AddSample(3, 7);  // used by instrument 2
    target.AddInstrument(1, 1).m_SampleMap[5] = 2;
    target.AddInstrument(2, 3).m_SampleMap[0] = 2;
    EXPECT_FALSE(target->CopyInstrumentFromSong(1, source.Song(), 2));
    ASSERT_TRUE(target->CopyInstrumentFromSong(1, source.Song(), 1));

    const Instrument &copy = *target->m_Instruments[1];
    EXPECT_STREQ(copy.m_Name, "piano");
    EXPECT_EQ(copy.m_SampleMap[0], 0);
    EXPECT_EQ(copy.m_SampleMap[1], 0);
    // The old instrument's own sample 1 was freed and reused; sample 2 stays with instrument 2.
    EXPECT_EQ(copy.m_SampleMap[2], 1);
    EXPECT_EQ(target->m_Samples[1].m_Length, 11u);
    const SAMPLEINDEX second = copy.m_SampleMap[60];
    // Slots 1 to 3 are in use by then, slot 1 by the copy's first sample, so the second goes to 4.
    EXPECT_EQ(second, 4);
    EXPECT_EQ(target->m_Samples[second].m_Length, 22u);
    EXPECT_EQ(target->m_Samples[2].m_Length, 6u);
    EXPECT_EQ(target->m_Samples[3].m_Length, 7u);
}

TEST(CopyFromSong, InstrumentTuningsMoveIntoTheTargetsCollection)
{
    SongBuilder source(MOD_TYPE_NATIVE, 4);
    source->m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    Tuning *tuning = source->m_TuneSpecificTunings->AddTuning(Tuning::Create12TET(u"twelve"));
    source.AddSample(1, 4);
    source.AddInstrument(1, 1).m_Tuning = tuning;

    SongBuilder target(MOD_TYPE_NATIVE, 4);
    // The same instrument is copied twice: the first copy adds the tuning to the target's
    // collection, and the second has to find it there instead of adding another.
    ASSERT_TRUE(target->CopyInstrumentFromSong(1, source.Song(), 1));
    ASSERT_TRUE(target->CopyInstrumentFromSong(2, source.Song(), 1));
    const Tuning *copied = target->m_Instruments[1]->m_Tuning;
    ASSERT_NE(copied, nullptr);
    // The pointer must differ, because the source's tuning belongs to the source's collection and
    // goes when that goes.
    EXPECT_NE(copied, tuning);
    EXPECT_EQ(*copied, *tuning);
    EXPECT_EQ(target->m_Instruments[2]->m_Tuning, copied);
    EXPECT_EQ(target->m_TuneSpecificTunings->GetNumTunings(), 1u);

    SongBuilder it(MOD_TYPE_IT, 4);
    // The copy succeeds, but without a tuning; the pointer must not be left on the one in the
    // source.
    ASSERT_TRUE(it->CopyInstrumentFromSong(1, source.Song(), 1));
    EXPECT_EQ(it->m_Instruments[1]->m_Tuning, nullptr);
}

TEST(AppendModule, FullInstrumentAndOrderTablesAreLogged)
{
    SongBuilder target(MOD_TYPE_IT, 4);
    target.AddSample(1, 4);
    // Instruments 1 to 255 are all taken, so none of the source's can be added.
    for (INSTRUMENTINDEX ins = 1; ins < 256; ins++)
        target->CreateInstrumentSlot(ins, 1);
    target.Pattern(0, 64);
    target->m_Sequences().assign(255, 0);
    SongBuilder source = InstrumentSong(MOD_TYPE_IT);
    CollectingLog log;
    target->m_CustomLog = &log;
    Append(target, source);

    EXPECT_TRUE(log.Has(u"Too many instruments!"));
    EXPECT_TRUE(log.Has(u"Too many order items!"));
    EXPECT_EQ(target->m_Sequences().size(), 255u);
    // With no instrument added, the samples those would have played are not copied either.
    EXPECT_EQ(target->GetNumSamples(), 1);
}

// A copy from another open song is named after its source: an instrument by the source's file name, a sample by
// its title; a name the copy brings, a source without a document and a copy within one song keep theirs.
TEST(CopyFromSong, ACopyFromAnotherDocumentTakesItsFileName)
{
    struct Document final : ISongDocument
    {
        void AddToLog(int, const zik::ustring &) override {}
        bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return false; }
        void ClearSampleRedo(uint16_t) override {}
        void RemoveFromRecordGroups(uint16_t) override {}
    } document;
    // The lookup holds for the whole program and here gives the same names for any document, so it
    // has to be cleared when the test ends.
    SetSongDocumentNamesLookup(
        [](const ISongDocument &) -> std::optional<SongDocumentNames>
        { return SongDocumentNames{u"a rather long file name of the source song.it", u"the source song's own title.it"}; });
    SongBuilder source(MOD_TYPE_IT, 4);
    source.AddSample(1, 8);
    source.AddSample(2, 8);
    std::strcpy(source->m_Samples[2].m_FileName, "kick.wav");
    source.AddInstrument(1, 1);
    source.AddInstrument(2, 2);
    std::strcpy(source->m_Instruments[2]->m_FileName, "lead.iti");

    SongBuilder target(MOD_TYPE_IT, 4);
    ASSERT_TRUE(target->CopyInstrumentFromSong(1, source.Song(), 1));
    EXPECT_STREQ(target->m_Instruments[1]->m_FileName, "") << "a song without a document";

    source->m_Document = &document;
    ASSERT_TRUE(target->CopyInstrumentFromSong(1, source.Song(), 1));
    // These are 31 characters, the last of them a space: the cut is not trimmed.
    EXPECT_EQ(std::string(target->m_Instruments[1]->m_FileName), "a rather long file name of the ") << "cut to 31";
    ASSERT_TRUE(target->CopyInstrumentFromSong(2, source.Song(), 2));
    EXPECT_STREQ(target->m_Instruments[2]->m_FileName, "lead.iti");
    ASSERT_TRUE(target->CopySampleFromSong(5, source.Song(), 1));
    EXPECT_EQ(std::string(target->m_Samples[5].m_FileName, 21), "the source song's own");
    EXPECT_EQ(target->m_Samples[5].m_FileName[21], '\0');
    ASSERT_TRUE(target->CopySampleFromSong(6, source.Song(), 2));
    EXPECT_STREQ(target->m_Samples[6].m_FileName, "kick.wav");

    ASSERT_TRUE(source->CopySampleFromSong(3, source.Song(), 1));
    EXPECT_EQ(source->m_Samples[3].m_FileName[0], '\0') << "within one song";
    source->m_Document = nullptr;
    SetSongDocumentNamesLookup(nullptr);
}

// The name fields take whole characters: in a multi-byte locale charset the cut never leaves half of one.
TEST(CopyFromSong, ANameFromTheOtherDocumentIsCutAtAWholeCharacter)
{
    struct Document final : ISongDocument
    {
        void AddToLog(int, const zik::ustring &) override {}
        bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return false; }
        void ClearSampleRedo(uint16_t) override {}
        void RemoveFromRecordGroups(uint16_t) override {}
    } document;
    // Being static, the text can be used in the lambda without a capture. Each character takes two
    // bytes in UTF-8, 80 in total, more than either field holds.
    static const zik::ustring accents(40, u'\u00E9');
    SetSongDocumentNamesLookup([](const ISongDocument &) -> std::optional<SongDocumentNames>
                               { return SongDocumentNames{accents, accents}; });
    SongBuilder source(MOD_TYPE_IT, 4);
    source.AddSample(1, 8);
    source.AddInstrument(1, 1);
    source->m_Document = &document;
    SongBuilder target(MOD_TYPE_IT, 4);
    ASSERT_TRUE(target->CopyInstrumentFromSong(1, source.Song(), 1));
    ASSERT_TRUE(target->CopySampleFromSong(5, source.Song(), 1));
    source->m_Document = nullptr;
    SetSongDocumentNamesLookup(nullptr);

    const std::string whole = zik::EncodeLocale(accents);
    // The number is the room for text; the byte after it has to hold the terminating zero when the
    // text fills the room.
    const std::pair<const char *, std::size_t> fields[] = {{target->m_Instruments[1]->m_FileName, 31},
                                                           {target->m_Samples[5].m_FileName, 21}};
    for (const auto &[field, room] : fields)
    {
        const std::string stored(field, std::find(field, field + room, '\0'));
        EXPECT_EQ(field[std::min(stored.size(), room)], '\0');
        EXPECT_EQ(whole.compare(0, stored.size(), stored), 0);
        // Half a character would not survive decoding and encoding again.
        EXPECT_EQ(zik::EncodeLocale(zik::DecodeLocale(stored)), stored) << "no character cut in half";
        // The cut may give up one byte at most: with two-byte characters, 15 of them fill 30 of 31
        // bytes, and 10 fill 20 of 21.
        EXPECT_GE(stored.size(), std::min<std::size_t>(whole.size(), room - 1));
    }
}
