// Songs written by the XM writer read back as they were.

#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace
{

// Writes the song to memory and parses those bytes into a fresh CSoundFile, so nothing in the
// result is shared with the source object. Both steps use EXPECT, so after a failed write or read
// the caller still gets a non-null song and its own checks go on.
std::unique_ptr<CSoundFile> WriteAndRead(CSoundFile &song, bool compatibilityExport = false)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveXM(out, compatibilityExport));
    const std::string bytes = out.str();
    auto back = std::make_unique<CSoundFile>();
    // The cursor is built from pointers into bytes, which therefore has to outlive the ReadXM
    // call.
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(back->ReadXM(file, LoadFlags::Complete));
    return back;
}

// Fills the buffer with a repeatable pattern that varies with seed. Length, format flags and
// sample data must be set up beforehand, because they decide how many values are written and at
// what width.
void FillSample(Sample &sample, int seed)
{
    const std::size_t values = std::size_t(sample.m_Length) * sample.ChannelCount();
    // Values wrap to the sample width, so both signs occur. With seed 3 in 16 bits, i = 1 gives
    // 980 * 31 = 30380, while i = 2 gives 60667, stored as -4869.
    if (sample.m_Flags & SampleFlag::SixteenBit)
        for (std::size_t i = 0; i < values; i++)
            sample.GetSample16()[i] = static_cast<int16_t>((i * 977 + seed) * 31);
    else
        for (std::size_t i = 0; i < values; i++)
            sample.GetSample8()[i] = static_cast<int8_t>(i * 7 + seed);
}

void BuildSong(SongBuilder &b)
{
    CSoundFile &song = b.Song();
    song.m_SongName = "Round trip";
    song.m_DefaultSpeed = 5;
    // Tempo is scaled by 10000, so 140 is held as 1400000.
    song.m_DefaultTempo = 140 * 10000;
    song.m_SongFlags |= SongFlag::LinearSlides;
    song.m_DefaultRowsPerBeat = 3; // only the song extension block holds this
    b.Orders({0, 1, 0}, 1);
    // The patterns differ in length, so row counts are tested too; row 31, used below, is the last
    // row of pattern 1.
    b.Pattern(0, 64).Pattern(1, 32);
    b.Note(0, 0, 0, 61, 1, EffectCommand::Arpeggio, 0x37);
    b.Cell(0, 0, 0).volcmd = VolumeCommand::Volume;
    b.Cell(0, 0, 0).vol = 40;
    b.Note(0, 1, 1, Notes::KeyOff);
    // This cell has only a volume column entry, whereas row 0 combines note, instrument, volume
    // and effect in one cell.
    b.Cell(0, 2, 2).volcmd = VolumeCommand::Panning;
    b.Cell(0, 2, 2).vol = 32;
    b.Note(0, 3, 3, 100, 2, EffectCommand::Vibrato, 0x48);
    b.Cell(0, 3, 3).volcmd = VolumeCommand::VolSlideUp;
    b.Cell(0, 3, 3).vol = 5;
    b.Note(1, 31, 0, 13, 1, EffectCommand::SampleOffset, 0x10);

    Sample &a = b.AddSample(1, 100, true);
    // XM stores sample volume as 0 to 64, so 200 is scaled in the file. It is compared for
    // equality later, so a value that rounds on the way would fail.
    a.m_Volume = 200;
    a.m_Panning = 64;
    a.m_Finetune = -16;
    a.m_Transpose = 3;
    FillSample(a, 1);
    Sample &bright = b.AddSample(2, 50);
    FillSample(bright, 2);
    Sample &wide = b.AddSample(3, 0);
    // Length and flags come before AllocateData, which takes no arguments and sizes the buffer
    // from the sample itself: 40 frames * 2 channels * 2 bytes = 160 bytes.
    wide.m_Length = 40;
    wide.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    wide.AllocateData();
    FillSample(wide, 3);
    for (SAMPLEINDEX smp = 1; smp <= 3; smp++)
        song.SetSampleName(smp, "sample " + std::to_string(smp));

    // XM keeps samples inside their instruments, and sample numbers are compared after loading.
    // The instruments therefore use them in ascending order: 1 and 2 here, 3 in the second.
    Instrument &first = b.AddInstrument(1, 1);
    for (std::size_t note = 72; note < 108; note++)
        first.m_SampleMap[note] = 2;
    first.m_FadeOut = 1024;
    first.m_ResamplingMode = 2; // only the instrument extension block holds this
    std::strcpy(first.m_Name, "first");
    Instrument &second = b.AddInstrument(2, 3);
    std::strcpy(second.m_Name, "second");
    song.m_NumInstruments = 2;
}

} // namespace

TEST(XMReaderRoundTrip, SongWrittenBySaveXMReadsBackEqual)
{
    for (bool compatibilityExport : {false, true})
    {
        SongBuilder b(MOD_TYPE_XM, 4);
        BuildSong(b);
        // This is a reference, so the expected values are read from the song as it stands after
        // saving.
        const CSoundFile &song = b.Song();
        const auto back = WriteAndRead(b.Song(), compatibilityExport);
        SCOPED_TRACE(compatibilityExport);

        EXPECT_EQ(back->m_SongName, song.m_SongName);
        EXPECT_EQ(back->GetNumChannels(), 4);
        EXPECT_EQ(back->m_DefaultSpeed, 5u);
        EXPECT_EQ(back->m_DefaultTempo, 140u * 10000);
        EXPECT_TRUE(back->m_SongFlags & SongFlag::LinearSlides);
        const Sequence &order = back->m_Sequences();
        EXPECT_EQ(std::vector<PATTERNINDEX>(order.begin(), order.end()), (std::vector<PATTERNINDEX>{0, 1, 0}));
        EXPECT_EQ(order.GetRestartPos(), 1);

        for (PATTERNINDEX pat : {0, 1})
        {
            // A missing pattern ends the test here, before the lines below index it.
            ASSERT_TRUE(back->m_Patterns.IsValidPat(pat));
            EXPECT_EQ(back->m_Patterns[pat].GetNumRows(), song.m_Patterns[pat].GetNumRows());
            EXPECT_EQ(back->m_Patterns[pat].Cells(), song.m_Patterns[pat].Cells()) << pat;
        }

        ASSERT_EQ(back->GetNumInstruments(), 2);
        ASSERT_EQ(back->GetNumSamples(), 3);
        for (INSTRUMENTINDEX ins = 1; ins <= 2; ins++)
        {
            const Instrument &expected = *song.m_Instruments[ins];
            const Instrument &got = *back->m_Instruments[ins];
            EXPECT_STREQ(got.m_Name, expected.m_Name);
            EXPECT_EQ(got.m_FadeOut, expected.m_FadeOut);
            // XM maps 96 notes per instrument, which are entries 12 to 107 here; entries outside
            // that range have no place in the file.
            for (std::size_t note = 12; note < 108; note++)
                EXPECT_EQ(got.m_SampleMap[note], expected.m_SampleMap[note]) << ins << " " << note;
        }
        for (SAMPLEINDEX smp = 1; smp <= 3; smp++)
        {
            const Sample &expected = song.m_Samples[smp];
            const Sample &got = back->m_Samples[smp];
            SCOPED_TRACE(smp);
            EXPECT_EQ(back->GetSampleName(smp), song.GetSampleName(smp));
            EXPECT_EQ(got.m_Volume, expected.m_Volume);
            EXPECT_EQ(got.m_Panning, expected.m_Panning);
            EXPECT_EQ(got.m_Finetune, expected.m_Finetune);
            EXPECT_EQ(got.m_Transpose, expected.m_Transpose);
            EXPECT_EQ(got.m_LoopStart, expected.m_LoopStart);
            EXPECT_EQ(got.m_LoopEnd, expected.m_LoopEnd);
            // Stereo is left out of the mask because the compatibility export drops it for sample
            // 3.
            const uint16_t format = SampleFlag::SixteenBit | SampleFlag::Loop;
            EXPECT_EQ(got.m_Flags & format, expected.m_Flags & format);
            // The compatibility export writes stereo samples as their left channel.
            if (compatibilityExport && (expected.m_Flags & SampleFlag::Stereo))
                continue;
            ASSERT_EQ(got.m_Length, expected.m_Length);
            // The memcmp below reads the expected byte count from both buffers, so the sizes have
            // to match first.
            ASSERT_EQ(got.GetSizeInBytes(), expected.GetSizeInBytes());
            EXPECT_EQ(std::memcmp(got.GetData(), expected.GetData(), expected.GetSizeInBytes()), 0);
        }
        // The extension blocks follow the plug-in chunks; the compatibility export has none of them.
        EXPECT_EQ(back->m_Instruments[1]->m_ResamplingMode, compatibilityExport ? Instrument::ResamplingDefault : 2);
        EXPECT_EQ(back->m_DefaultRowsPerBeat, compatibilityExport ? 4u : 3u);
        EXPECT_EQ(back->m_FormatDetails.formatName, u"FastTracker 2 v1.04");
        EXPECT_EQ(back->m_FormatDetails.madeWithTracker, u"Quaviro 1.30.00.05");
        EXPECT_EQ(back->m_LastSavedWithVersion, 0x01300005u);
    }
}

TEST(XMReaderRoundTrip, NamesMessageAndMacros)
{
    SongBuilder b(MOD_TYPE_XM, 6);
    CSoundFile &song = b.Song();
    // Pattern 1 is not in the order list, yet its name is expected back.
    b.Orders({0}).Pattern(0, 64).Pattern(1, 64);
    b.Note(1, 0, 0, 61);
    song.m_Patterns[1].SetName("chorus");
    std::strcpy(song.m_ChannelSettings[2].name, "bass");
    song.m_SongMessage.SetText("line one\nline two", SongMessage::leLF);
    MacroConfiguration::SetText(song.m_MidiCfg.SFx[3], "F0F001z");
    const auto back = WriteAndRead(song);
    EXPECT_EQ(back->m_Patterns[1].GetName(), "chorus");
    // Names must stay with their pattern index; one shifted onto the unnamed pattern 0 would show
    // up here.
    EXPECT_TRUE(back->m_Patterns[0].GetName().empty());
    EXPECT_STREQ(back->m_ChannelSettings[2].name, "bass");
    EXPECT_EQ(back->m_SongMessage, song.m_SongMessage);
    // Compares the whole configuration, so macros left at their initial values must survive along
    // with the edited one.
    EXPECT_EQ(back->m_MidiCfg, song.m_MidiCfg);
}
