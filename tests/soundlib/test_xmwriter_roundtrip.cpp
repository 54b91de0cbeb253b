// Songs written by the XM writer and read back by the XM reader.

#include "SongBuilder.h"

#include "common/FileCursor.h"
#include "soundlib/Pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{

// Uses EXPECT because the ASSERT macros return without a value and don't compile in a function
// that returns a string. After a failed save the bytes written so far are still handed on.
std::string Write(CSoundFile &song, bool compatibilityExport)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveXM(out, compatibilityExport));
    return out.str();
}

// The cursor reads from the caller's bytes, which must stay alive during the call. The song is
// returned even if the read failed, so the caller's own checks then report what is missing.
std::unique_ptr<CSoundFile> ReadBack(const std::string &bytes)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor cursor(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadXM(cursor, LoadFlags::Complete));
    return song;
}

// Cells that XM stores as they are: notes in its range, key off, instruments, the volume column's volume and
// panning steps, and effects with a plain MOD/XM number.
void FillPatterns(SongBuilder &b, CHANNELINDEX channels)
{
    const EffectCommand effects[] = {EffectCommand::PortamentoUp, EffectCommand::Vibrato, EffectCommand::VolumeSlide,
                                     EffectCommand::SampleOffset, EffectCommand::GlobalVolume, EffectCommand::Tremor};
    // Three different lengths, so a row count that gets lost or swapped between patterns is
    // noticed.
    const uint32_t rows[] = {64, 32, 100};
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
    {
        b.Pattern(pat, rows[pat]);
        // Only every third row gets a cell, and its channel moves with row and pattern. The gaps
        // check that empty cells come back empty.
        for (uint32_t row = 0; row < rows[pat]; row += 3)
        {
            PatternCell &cell = b.Cell(pat, row, static_cast<CHANNELINDEX>((row + pat) % channels));
            // Notes stay within 13 to 108, the 96 notes of XM. Row 3 of pattern 0 gives 13 + 21 =
            // 34.
            cell.note = row % 9 == 0 ? Notes::KeyOff : static_cast<uint8_t>(13 + (row * 7 + pat) % 96);
            cell.instr = static_cast<uint8_t>(1 + row % 2);
            cell.command = effects[row % 6];
            // Runs from 1 to 100 and is never 0.
            cell.param = static_cast<uint8_t>(1 + row);
            if (row % 4 == 0)
            {
                cell.volcmd = VolumeCommand::Volume;
                // The remainder keeps the volume within 0 to 64.
                cell.vol = static_cast<uint8_t>(row % 65);
            }
            else if (row % 5 == 0)
            {
                cell.volcmd = VolumeCommand::Panning;
                // Panning in the volume column has just 16 steps, so the value is a multiple of 4.
                // Row 15 gives 15 * 4 = 60.
                cell.vol = static_cast<uint8_t>(row % 16 * 4);
            }
        }
    }
}

Sample &AddStereo16(SongBuilder &b, SAMPLEINDEX slot, uint32_t frames)
{
    Sample &sample = b->m_Samples[slot];
    // Must come before the flags are added and the data is allocated, as it resets the sample's
    // fields.
    sample.ResetToDefaults(MOD_TYPE_XM);
    sample.m_Length = frames;
    sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.AllocateData();
    int16_t *values = static_cast<int16_t *>(const_cast<void *>(sample.GetData()));
    // Two values per frame, left and right. The sum wraps around at 16 bits, and the large step
    // makes neighbouring values differ clearly, so swapped channels would show.
    for (uint32_t i = 0; i < 2 * frames; i++)
        values[i] = static_cast<int16_t>(i * 997 - 20000);
    // Only ever raises the count, so slots may be filled in any order.
    b->m_NumSamples = std::max(b->m_NumSamples, slot);
    return sample;
}

void ExpectSameSample(const Sample &a, const Sample &b, SAMPLEINDEX slot)
{
    SCOPED_TRACE(slot);
    // Has to be fatal: the memcmp at the end reads as many bytes from the second sample as the
    // first one has. It leaves just this function, and the calling test goes on.
    ASSERT_EQ(a.m_Length, b.m_Length);
    EXPECT_EQ(a.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop | SampleFlag::PingPongLoop),
              b.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop | SampleFlag::PingPongLoop));
    EXPECT_EQ(a.m_LoopStart, b.m_LoopStart);
    EXPECT_EQ(a.m_LoopEnd, b.m_LoopEnd);
    EXPECT_EQ(a.m_Volume, b.m_Volume);
    EXPECT_EQ(a.m_Panning, b.m_Panning);
    EXPECT_EQ(a.m_Finetune, b.m_Finetune);
    EXPECT_EQ(a.m_Transpose, b.m_Transpose);
    EXPECT_EQ(0, std::memcmp(a.GetData(), b.GetData(), a.GetSizeInBytes()));
}

} // namespace

TEST(XMWriterRoundTrip, FullSong)
{
    SongBuilder b(MOD_TYPE_XM, 6);
    // The 1 is the restart position, checked again after reading.
    b.Orders({0, 2, 1, 0}, 1);
    FillPatterns(b, 6);
    b->m_Patterns[1].SetName("the middle");
    std::strcpy(b->m_ChannelSettings[3].name, "lead");
    b->m_SongName = "Round trip";
    b->m_SongMessage = "Line one\rLine two";
    b->m_DefaultSpeed = 5;
    b->m_DefaultTempo = 140 * 10000;
    b->m_SongFlags |= SongFlag::LinearSlides;

    Sample &looped = b.AddSample(1, 100);
    for (uint32_t i = 0; i < 100; i++)
        looped.GetSample8()[i] = static_cast<int8_t>(i * 5);
    looped.SetLoopPoints(10, 90, true, false, b->m_CompatFlags);
    looped.m_Volume = 128;
    looped.m_Finetune = -16;
    looped.m_Transpose = 3;
    Sample &stereo = AddStereo16(b, 2, 50);
    stereo.SetLoopPoints(4, 40, true, true, b->m_CompatFlags);
    stereo.m_Panning = 200;
    b.AddSample(3, 30);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        b.Song().SetSampleName(s, "sample " + std::to_string(s));

    Instrument &two = b.AddInstrument(1, 1);
    // Splits the keys between samples 1 and 2. XM stores samples inside their instruments, so they
    // come back numbered in instrument order. With 1 and 2 here and 3 in the next instrument, the
    // slots can be compared one to one.
    for (std::size_t note = 60; note < 120; note++)
        two.m_SampleMap[note] = 2;
    std::strcpy(two.m_Name, "two samples");
    two.m_VolumeEnvelope.assign({{0, 64}, {10, 32}, {300, 0}});
    two.m_VolumeEnvelope.m_Flags = EnvelopeFlag::Enabled;
    two.m_FadeOut = 512;
    Instrument &one = b.AddInstrument(2, 3);
    std::strcpy(one.m_Name, "one sample");

    const auto song = ReadBack(Write(b.Song(), false));
    EXPECT_EQ(song->m_SongName, "Round trip");
    EXPECT_EQ(std::string(song->m_SongMessage), "Line one\rLine two");
    EXPECT_EQ(song->m_DefaultSpeed, 5u);
    EXPECT_EQ(song->m_DefaultTempo, 140u * 10000);
    EXPECT_TRUE(song->m_SongFlags & SongFlag::LinearSlides);
    EXPECT_EQ(song->GetNumChannels(), 6);
    EXPECT_STREQ(song->m_ChannelSettings[3].name, "lead");
    EXPECT_EQ(std::vector<PATTERNINDEX>(song->m_Sequences()), (std::vector<PATTERNINDEX>{0, 2, 1, 0}));
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 1);
    EXPECT_EQ(song->m_Patterns[1].GetName(), "the middle");
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
    {
        ASSERT_TRUE(song->m_Patterns.IsValidPat(pat));
        EXPECT_EQ(song->m_Patterns[pat].GetNumRows(), b->m_Patterns[pat].GetNumRows());
        // Compares whole cells, which works because FillPatterns uses only values that XM can
        // hold.
        EXPECT_EQ(song->m_Patterns[pat].Cells(), b->m_Patterns[pat].Cells()) << "pattern " << pat;
    }

    ASSERT_EQ(song->GetNumSamples(), 3);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        ExpectSameSample(b->m_Samples[s], song->m_Samples[s], s);
        EXPECT_EQ(song->GetSampleName(s), "sample " + std::to_string(s));
    }
    ASSERT_EQ(song->GetNumInstruments(), 2);
    for (INSTRUMENTINDEX i = 1; i <= 2; i++)
    {
        const Instrument &written = *b->m_Instruments[i], &read = *song->m_Instruments[i];
        EXPECT_STREQ(read.m_Name, written.m_Name);
        // Covers just the 96 keys of an XM instrument; the map entries outside them aren't stored
        // in the file.
        for (std::size_t note = 12; note < 108; note++)
            EXPECT_EQ(read.m_SampleMap[note], written.m_SampleMap[note]) << "instrument " << i << " note " << note;
    }
    const Instrument &read = *song->m_Instruments[1];
    EXPECT_EQ(read.m_FadeOut, 512u);
    ASSERT_EQ(read.m_VolumeEnvelope.size(), 3u);
    EXPECT_EQ(read.m_VolumeEnvelope[2].m_Tick, 300);
    EXPECT_EQ(read.m_VolumeEnvelope[1].m_Value, 32);
    EXPECT_TRUE(read.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Enabled);
}

TEST(XMWriterRoundTrip, CompatibilityExportKeepsToFT2Limits)
{
    SongBuilder b(MOD_TYPE_XM, 40);
    std::vector<PATTERNINDEX> orders(300, 0);
    // The limit is 256 orders, so index 255 is the last one kept and 256 the first one cut. The
    // differing patterns tell them apart.
    orders[255] = 1;
    orders[256] = 2;
    b->m_Sequences().assign(orders.begin(), orders.end());
    b.Pattern(0, 64).Pattern(1, 64).Pattern(2, 64);
    // Channels count from 0: 31 is the last of the 32 that are kept, and the note in 32 is dropped
    // with its channel.
    b.Note(0, 0, 31, 61, 1).Note(0, 0, 32, 62, 1);
    b->m_SongMessage = "Not for FT2";
    b->m_Patterns[0].SetName("unnamed there");
    b->m_SongFlags |= SongFlag::ExtendedFilterRange;
    Instrument &many = b.AddInstrument(1, 1);
    // Twenty samples on keys 13 to 32 of one instrument, four more than the 16 that the format
    // allows. The extra ones must be left out of the file.
    for (SAMPLEINDEX s = 1; s <= 20; s++)
    {
        b.AddSample(s, 8);
        many.m_SampleMap[12 + s] = s;
    }

    const auto song = ReadBack(Write(b.Song(), true));
    EXPECT_EQ(song->GetNumChannels(), 32);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 31).note, 61);
    EXPECT_EQ(song->m_Sequences().GetLength(), 256);
    EXPECT_EQ(song->m_Sequences()[255], 1);
    // The message, the pattern names and the extended filter range are additions to the plain
    // format, so this kind of export leaves them out, while the full export above keeps the first
    // two.
    EXPECT_TRUE(song->m_SongMessage.empty());
    EXPECT_TRUE(song->m_Patterns[0].GetName().empty());
    EXPECT_FALSE(song->m_SongFlags & SongFlag::ExtendedFilterRange);
    EXPECT_EQ(song->GetNumSamples(), 16);
}
