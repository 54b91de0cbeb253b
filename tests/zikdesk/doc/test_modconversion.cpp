/*
 * Converts songs between module formats and checks what changes in them, what is reported as lost
 * and when the user is asked. Open() has to come first in a test: it makes a document of the
 * wanted type, points song at it and has warnings gathered in the log. The test then puts the
 * feature in question into the song, sets the answer for a question that may come, and calls
 * ChangeModType(). Results are read back from the same song, which is converted in place. The hack
 * finder uses the same fixture but changes no format.
 */
#include "common/Charset.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct ConversionTest : ::testing::Test
{
    // Declared before the document, so it is destroyed after it.
    FakeDocumentHost host;
    RecordingBoxes boxes;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;

    // May be called several times in one test. Each call destroys the previous document, and with
    // it the samples, cells and log that earlier references point to.
    void Open(MODTYPE type)
    {
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        doc->SetLogMode(1); // gather the warnings instead of showing them
    }
    // The length must be set before AllocateData(), which sizes the data by it.
    void GiveData(SAMPLEINDEX slot)
    {
        Sample &sample = song->m_Samples[slot];
        sample.m_Length = 16;
        ASSERT_GT(sample.AllocateData(), 0u);
        song->m_NumSamples = std::max(song->m_NumSamples, slot);
    }
    bool Logged(const zik::ustring &text) const
    {
        const auto &log = doc->GetLog();
        // Compares the whole text, so a changed word or number in a warning counts as not logged.
        return std::any_of(log.begin(), log.end(), [&](const LogEntry &e) { return e.text == text; });
    }
    PatternCell &Cell(PATTERNINDEX p, uint32_t row, CHANNELINDEX c) { return song->m_Patterns[p].GetCell(row, c); }
    static PatternCell Effect(EffectCommand command, uint8_t param)
    {
        PatternCell cell;
        cell.command = command;
        cell.param = param;
        return cell;
    }
};

TEST_F(ConversionTest, ITWithInstrumentsToMODAsksOnceAndReportsInOrder)
{
    Open(MOD_TYPE_IT);
    GiveData(1);
    GiveData(2);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    song->m_Instruments[1]->m_SampleMap[59] = 2; // instrument 1 plays sample 2 on C-5
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    song->m_Sequences().assign({0, 1});
    ASSERT_EQ(doc->RearrangeChannels({0, 1, 2, 3}, false), 4);
    // Note 60 is looked up at index 59 of the sample map, as notes count from 1. The cell names
    // instrument 1 but sounds sample 2, so it must say 2 once the instruments are gone.
    Cell(0, 0, 0) = PatternCell{60, 1};
    boxes.answer = MessageBoxResult::Yes;

    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_MOD));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Warning");
    EXPECT_EQ(song->GetType(), MOD_TYPE_MOD);
    EXPECT_EQ(song->GetNumInstruments(), 0);
    EXPECT_EQ(Cell(0, 0, 0).instr, 2);
    // The pattern grows from 32 to 64 rows, so a break to row 0 has to stand on row 31, the last
    // of the old ones, or 32 empty rows would be played. The channel it lands in does not matter,
    // hence the search over the whole row.
    ASSERT_EQ(song->m_Patterns[1].GetNumRows(), 64u);
    bool breakOnRow31 = false;
    for (CHANNELINDEX c = 0; c < song->GetNumChannels(); c++)
        breakOnRow31 |= Cell(1, 31, c).command == EffectCommand::PatternBreak && Cell(1, 31, c).param == 0;
    EXPECT_TRUE(breakOnRow31);
    ASSERT_GE(doc->GetLog().size(), 2u);
    EXPECT_EQ(doc->GetLog()[0].text, u"1 patterns have been resized to 64 rows");
    EXPECT_TRUE(Logged(u"All instruments have been converted to samples."));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ConversionTest, ITToMODListsWhatTheMODCannotKeep)
{
    Open(MOD_TYPE_IT);
    song->m_SongMessage.assign("made for a demo");
    // Sample 1: 16-bit stereo, a second of it, tuned an octave and a third up.
    Sample &sample = song->m_Samples[1];
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.m_Length = 8;
    ASSERT_GT(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < 8; i++)
    {
        sample.GetSample16()[2 * i] = std::int16_t(0x4000);
        sample.GetSample16()[2 * i + 1] = std::int16_t(0x2000);
    }
    // Five times the rate is about 28 semitones up. Note 61 on its own is inside the range C-4 to
    // B-6, which is 49 to 84, but 61 + 28 = 89 is not, and that brings the warning about the three
    // octaves.
    sample.m_C5Rate = 8363 * 5;
    song->m_NumSamples = 1;
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    // An envelope has to be switched on here to be reported as a loss.
    song->m_Instruments[1]->m_VolumeEnvelope.m_Flags |= EnvelopeFlag::On;
    Cell(0, 0, 0) = PatternCell{61, 1}; // C-5
    boxes.answer = MessageBoxResult::Yes;

    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_MOD));
    for (const char16_t *loss :
         {u"The song message will be lost.", u"Instrument envelopes will be lost.",
          u"16-bit and stereo samples have been converted to 8-bit mono.",
          u"Some notes lie outside the three octaves of ProTracker (C-4 to B-6) and will not "
          u"play as written in Amiga players.",
          u"The song keeps more than 4 channels; ProTracker and most Amiga players play only 4."})
        EXPECT_TRUE(Logged(loss)) << std::string(zik::FromWide(zik::Charset::UTF8, loss));
    // The Samples page shows the song as it will be saved.
    const Sample &converted = song->m_Samples[1];
    EXPECT_EQ(converted.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), 0u);
    ASSERT_EQ(converted.m_Length, 8u);
    // The channels are averaged first and then cut to 8 bits: (0x4000 + 0x2000 + 1) / 2 = 0x3000,
    // and shifted by 8 that is 0x30.
    EXPECT_EQ(converted.GetSample8()[7], std::int8_t((0x4000 + 0x2000 + 1) / 2 >> 8));
    // And the conversion can be undone sample by sample.
    EXPECT_TRUE(doc->GetSampleUndo().CanUndo(1));
}

// MOD counts a sample's length in 65535 words: a longer sample is cut at the conversion and named in the list,
// one at the limit is left alone, and Undo brings the whole sample back.
TEST_F(ConversionTest, ITToMODShortensAndListsTheSamplesTooLongForMOD)
{
    Open(MOD_TYPE_IT);
    // The limit is 65535 * 2 = 131070 frames at 8 bits. The three lengths lie far above it,
    // exactly on it and one frame above it.
    const std::uint32_t lengths[] = {352800, 131070, 131071};
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        Sample &sample = song->m_Samples[s];
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
        sample.m_Length = lengths[s - 1];
        ASSERT_GT(sample.AllocateData(), 0u);
        // Marks the last frame, so that sample 2 can prove its end was kept: 0x7F00 in 16 bits
        // becomes 0x7F in 8.
        sample.GetSample16()[sample.m_Length - 1] = 0x7F00;
        sample.m_LoopStart = 1000;
        sample.m_LoopEnd = sample.m_Length;
    }
    song->m_NumSamples = 3;
    boxes.answer = MessageBoxResult::Yes;

    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_MOD));
    EXPECT_EQ(song->m_Samples[1].m_Length, 131070u);
    EXPECT_EQ(song->m_Samples[2].m_Length, 131070u);
    EXPECT_EQ(song->m_Samples[3].m_Length, 131070u);
    EXPECT_EQ(song->m_Samples[2].GetSample8()[131069], 0x7F);
    // The loop ended at 352800 and has to come down with the length, or it would point past the
    // data.
    EXPECT_LE(song->m_Samples[1].m_LoopEnd, 131070u);
    EXPECT_TRUE(Logged(u"Sample 1 has been shortened from 352800 to 131070 frames, the longest sample the new "
                       u"format holds."));
    EXPECT_TRUE(Logged(u"Sample 3 has been shortened from 131071 to 131070 frames, the longest sample the new "
                       u"format holds."));
    const auto &log = doc->GetLog();
    // Two entries, for samples 1 and 3; sample 2 on the limit must not be listed.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const LogEntry &e) { return e.text.find(u"has been shortened") != zik::ustring::npos; }),
              2);

    // One step restores both the length and the 16-bit flag, so shortening and the change of depth
    // share a single undo entry.
    ASSERT_TRUE(doc->GetSampleUndo().Undo(1));
    EXPECT_EQ(song->m_Samples[1].m_Length, 352800u);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::SixteenBit);
}

TEST_F(ConversionTest, DecliningTheQuestionChangesNothing)
{
    Open(MOD_TYPE_IT);
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 32));
    // The 32-row pattern is there to show that no conversion work is done before the answer is
    // known.
    boxes.answer = MessageBoxResult::No;
    EXPECT_FALSE(doc->ChangeModType(MOD_TYPE_S3M));
    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 32u);
    // Converting to the type the song already has succeeds, although the prepared answer is still
    // No.
    EXPECT_TRUE(doc->ChangeModType(MOD_TYPE_IT));
}

TEST_F(ConversionTest, FlagsAndInstrumentWarnings)
{
    Open(MOD_TYPE_XM);
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_IT));
    EXPECT_NE(song->m_SongFlags & SongFlag::ITCompatGxx, 0u);

    Open(MOD_TYPE_IT);
    GiveData(1);
    ASSERT_TRUE(doc->ConvertSamplesToInstruments());
    // Sends one note to another, which is enough for the note map to count as used.
    song->m_Instruments[1]->m_NoteMap[10] = 20;
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_XM));
    EXPECT_TRUE(Logged(u"Instrument Note Mapping is not supported by the new format."));

    Open(MOD_TYPE_NATIVE);
    // The tempo is cut to a multiple of 10000: 1255000 loses 5000 and becomes 1250000.
    song->m_DefaultTempo = 1255000;
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_IT));
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_TRUE(Logged(u"Fractional tempo is not supported by the new format."));
}

TEST_F(ConversionTest, FourChannelMODsInTheAmigaRangeUseTheAmigaResampler)
{
    // 84 is the highest note of the Amiga range and 85 the first above it. A single note outside
    // is enough to leave the flag unset.
    for (uint8_t highest : {84, 85})
    {
        Open(MOD_TYPE_S3M);
        ASSERT_EQ(doc->RearrangeChannels({0, 1, 2, 3}, false), 4);
        Cell(0, 0, 0).note = 49;
        Cell(0, 1, 1).note = highest;
        boxes.answer = MessageBoxResult::Yes;
        ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_MOD));
        EXPECT_EQ((song->m_SongFlags & SongFlag::AmigaEra) != 0, highest == 84) << int(highest);
    }
}

TEST_F(ConversionTest, TheHackFinder)
{
    Open(MOD_TYPE_IT);
    // Takes back the gathering that Open() switched on, so the result appears in a message box
    // where it can be checked.
    doc->SetLogMode(0);
    doc->OnFindHacks();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"No hacks found."), zik::ustring::npos) << zik::EncodeUTF8(boxes.boxes[0].text);
    EXPECT_NE(boxes.boxes[0].flags & MessageBoxFlags::IconInformation, 0u);

    Open(MOD_TYPE_IT);
    // Eight characters are copied, seven of text and the closing NUL, so nothing left in the macro
    // follows the "s". One fixed and one parametered macro are set, which is why two entries are
    // expected below.
    std::copy_n("F0F000s", 8, song->m_MidiCfg.SFx[0].data());
    std::copy_n("F0F001s", 8, song->m_MidiCfg.Zxx[3].data());
    EXPECT_TRUE(doc->FindFormatHacks());
    EXPECT_EQ(std::count_if(doc->GetLog().begin(), doc->GetLog().end(),
                            [](const LogEntry &e) { return e.text == u"Found SysEx checksum variable in MIDI macro"; }),
              2);

    Open(MOD_TYPE_XM);
    // 300 rows exceed the 256 that XM allows.
    ASSERT_TRUE(song->m_Patterns.CreateAt(1, 300));
    EXPECT_TRUE(doc->FindFormatHacks());
    EXPECT_TRUE(Logged(u"Found incompatible pattern lengths (must be between 1 and 256 rows)"));
}

} // namespace

TEST_F(ConversionTest, PatternDelaysKeepTheOneThatCountsInTheTargetsRules)
{
    // IT plays the first delay of a row, FT2 the last: converting to XM removes the later ones.
    Open(MOD_TYPE_IT);
    ASSERT_EQ(doc->RearrangeChannels({0, 1, 2, 3}, false), 4);
    // Both formats write a pattern delay as 0xE in the high digit and the length in the low one.
    // The parameter therefore stays 0xE2 while the command changes from the S3M to the MOD kind.
    Cell(0, 3, 0) = Effect(EffectCommand::S3MExtended, 0xE2);
    Cell(0, 3, 2) = Effect(EffectCommand::S3MExtended, 0xE5);
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_XM));
    EXPECT_EQ(Cell(0, 3, 0).command, EffectCommand::ModExtended);
    EXPECT_EQ(Cell(0, 3, 0).param, 0xE2);
    // The delay of 5 in channel 2 must go. FT2 would obey it as the last of the row, whereas IT
    // played the 2 in channel 0.
    EXPECT_EQ(Cell(0, 3, 2).command, EffectCommand::None);

    // And back: in XM the last delay counts, so the earlier ones go.
    Open(MOD_TYPE_XM);
    ASSERT_EQ(doc->RearrangeChannels({0, 1, 2, 3}, false), 4);
    Cell(0, 3, 0) = Effect(EffectCommand::ModExtended, 0xE2);
    Cell(0, 3, 2) = Effect(EffectCommand::ModExtended, 0xE5);
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_IT));
    EXPECT_EQ(Cell(0, 3, 0).command, EffectCommand::None);
    EXPECT_EQ(Cell(0, 3, 2).command, EffectCommand::S3MExtended);
    EXPECT_EQ(Cell(0, 3, 2).param, 0xE5);
}

TEST_F(ConversionTest, AnXMLoopStartWithoutAnExitGetsABreakOnTheLastRow)
{
    // FT2 jumps back to a loop start below row 0 at the pattern's end; a break to row 0 keeps the IT order.
    struct Case
    {
        uint32_t loopRow;
        bool breakAfter;
        bool expectBreak;
    };
    // A start on row 4 needs the break, and one on row 0 does not, because a jump back to row 0 is
    // harmless. In the third case the break on row 10, after the loop start, already leaves the
    // pattern.
    for (const Case c : {Case{4, false, true}, Case{0, false, false}, Case{4, true, false}})
    {
        Open(MOD_TYPE_IT);
        // A loop start is 0xB0 here and 0x60 in XM: the high digit changes with the command, and
        // the 0 in the low digit marks the start of the loop in both.
        Cell(0, c.loopRow, 1) = Effect(EffectCommand::S3MExtended, 0xB0);
        if (c.breakAfter)
            Cell(0, 10, 2) = Effect(EffectCommand::PatternBreak, 0);
        ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_XM));
        // The added break may stand in any channel of the last row, so the whole row is searched.
        const uint32_t last = song->m_Patterns[0].GetNumRows() - 1;
        bool breakOnLast = false;
        for (CHANNELINDEX ch = 0; ch < song->GetNumChannels(); ch++)
            breakOnLast |= Cell(0, last, ch).command == EffectCommand::PatternBreak;
        EXPECT_EQ(breakOnLast, c.expectBreak) << "loop on row " << c.loopRow << ", break " << c.breakAfter;
        EXPECT_EQ(Cell(0, c.loopRow, 1).command, EffectCommand::ModExtended);
        EXPECT_EQ(Cell(0, c.loopRow, 1).param, 0x60);
    }
}
