// Songs written by the XM writer and read back by the XM reader.

#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"
#include "soundlib/model/Pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{

std::string Write(CSoundFile &song, bool compatibilityExport)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveXM(out, compatibilityExport));
    return out.str();
}

// The cursor is built from bare pointers into bytes, so the string must live until ReadXM returns;
// a temporary passed by a caller does, as it lasts to the end of the full expression.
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
    const EffectCommand effects[] = {EffectCommand::PortamentoUp, EffectCommand::Vibrato,
                                     EffectCommand::VolumeSlide,  EffectCommand::SampleOffset,
                                     EffectCommand::GlobalVolume, EffectCommand::Tremor};
    const uint32_t rows[] = {64, 32, 100};
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
    {
        b.Pattern(pat, rows[pat]);
        for (uint32_t row = 0; row < rows[pat]; row += 3)
        {
            PatternCell &cell = b.Cell(pat, row, static_cast<CHANNELINDEX>((row + pat) % channels));
            // Notes run from 13 to 108, as % 96 gives 0 to 95: row 3 of pattern 0 has 13 + 21 =
            // 34. Rows divisible by 9 get key off.
            cell.note = row % 9 == 0 ? Notes::KeyOff : static_cast<uint8_t>(13 + (row * 7 + pat) % 96);
            cell.instr = static_cast<uint8_t>(1 + row % 2);
            cell.command = effects[row % 6];
            // One more than the row: never 0, and at most 100 in the longest pattern, so it fits
            // the byte.
            cell.param = static_cast<uint8_t>(1 + row);
            if (row % 4 == 0)
            {
                cell.volcmd = VolumeCommand::Volume;
                // The remainder keeps the volume within 0 to 64: row 60 gives 60, row 96 gives 31.
                cell.vol = static_cast<uint8_t>(row % 65);
            }
            else if (row % 5 == 0)
            {
                cell.volcmd = VolumeCommand::Panning;
                // Panning goes up to 60 in steps of 4, which the column's 16 steps hold exactly:
                // row 15 gives 60, row 45 gives 52. Volume is checked first, so row 60 gets a
                // volume instead.
                cell.vol = static_cast<uint8_t>(row % 16 * 4);
            }
        }
    }
}

Sample &AddStereo16(SongBuilder &b, SAMPLEINDEX slot, uint32_t frames)
{
    Sample &sample = b->m_Samples[slot];
    sample.ResetToDefaults(MOD_TYPE_XM);
    // Length and flags come first: AllocateData takes no size of its own.
    sample.m_Length = frames;
    sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.AllocateData();
    int16_t *values = static_cast<int16_t *>(const_cast<void *>(sample.GetData()));
    // Two values per frame, left and right in turn. The larger results outgrow 16 bits and wrap,
    // which gives the delta coding some big steps to carry.
    for (uint32_t i = 0; i < 2 * frames; i++)
        values[i] = static_cast<int16_t>(i * 997 - 20000);
    // The slot was filled without AddSample, so the sample count is raised here; max keeps it from
    // sinking when a later slot is in use.
    b->m_NumSamples = std::max(b->m_NumSamples, slot);
    return sample;
}

void ExpectSameSample(const Sample &a, const Sample &b, SAMPLEINDEX slot)
{
    SCOPED_TRACE(slot);
    // A mismatch has to stop the comparison here, because the memcmp below reads a's size from
    // both buffers. ASSERT leaves only this function, and the test goes on to the next sample.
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

// Names, message, macros and the basic header fields are covered by the reader's own round trip; this one
// packs many kinds of cells into patterns of several lengths, loops both ways and an envelope.
TEST(XMWriterRoundTrip, PatternsSamplesAndEnvelopes)
{
    SongBuilder b(MOD_TYPE_XM, 6);
    b.Orders({0, 2, 1, 0}, 1);
    // With six channels, an even number, no padding channel is added, so whole patterns can be
    // compared cell by cell.
    FillPatterns(b, 6);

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

    Instrument &two = b.AddInstrument(1, 1);
    for (std::size_t note = 60; note < 120; note++)
        two.m_SampleMap[note] = 2;
    // Tick 300 does not fit a byte, so this also shows that envelope positions are stored wider.
    two.m_VolumeEnvelope.assign({{0, 64}, {10, 32}, {300, 0}});
    two.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On;
    b.AddInstrument(2, 3);

    const auto song = ReadBack(Write(b.Song(), false));
    EXPECT_EQ(std::vector<PATTERNINDEX>(song->m_Sequences()), (std::vector<PATTERNINDEX>{0, 2, 1, 0}));
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
    {
        ASSERT_TRUE(song->m_Patterns.IsValidPat(pat));
        EXPECT_EQ(song->m_Patterns[pat].GetNumRows(), b->m_Patterns[pat].GetNumRows());
        EXPECT_EQ(song->m_Patterns[pat].Cells(), b->m_Patterns[pat].Cells()) << "pattern " << pat;
    }
    ASSERT_EQ(song->GetNumSamples(), 3);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        ExpectSameSample(b->m_Samples[s], song->m_Samples[s], s);
    ASSERT_EQ(song->GetNumInstruments(), 2);
    const Instrument &read = *song->m_Instruments[1];
    // XM maps 96 notes, entries 12 to 107 here; those outside are not compared.
    for (std::size_t note = 12; note < 108; note++)
        EXPECT_EQ(read.m_SampleMap[note], two.m_SampleMap[note]) << note;
    ASSERT_EQ(read.m_VolumeEnvelope.size(), 3u);
    EXPECT_EQ(read.m_VolumeEnvelope[2].m_Tick, 300);
    EXPECT_EQ(read.m_VolumeEnvelope[1].m_Value, 32);
    EXPECT_TRUE(read.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
}

TEST(XMWriterRoundTrip, SampleOnlySongComesBackWithOneInstrumentPerSample)
{
    SongBuilder b(MOD_TYPE_XM, 4);
    b.Orders({0}).Pattern(0, 64);
    // In a song without instruments the number 3 means sample 3, and it must still lead there once
    // each sample has an instrument of the same number.
    b.Note(0, 0, 0, 61, 3);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        Sample &sample = b.AddSample(s, 20 * s);
        for (uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample8()[i] = static_cast<int8_t>(i * s);
        b.Song().SetSampleName(s, "sample " + std::to_string(s));
    }
    const auto song = ReadBack(Write(b.Song(), false));
    ASSERT_EQ(song->GetNumSamples(), 3);
    ASSERT_EQ(song->GetNumInstruments(), 3);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        ExpectSameSample(b->m_Samples[s], song->m_Samples[s], s);
        EXPECT_EQ(song->GetSampleName(s), "sample " + std::to_string(s));
        EXPECT_EQ(song->m_Instruments[s]->m_SampleMap[60], s);
    }
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).instr, 3);
}

TEST(XMWriterRoundTrip, CompatibilityExportKeepsToFT2Limits)
{
    SongBuilder b(MOD_TYPE_XM, 40);
    std::vector<PATTERNINDEX> orders(300, 0);
    // The table keeps 256 entries, so 255 is the last to survive and 256 the first to go; their
    // own pattern numbers tell them apart from the zeros.
    orders[255] = 1;
    orders[256] = 2;
    b->m_Sequences().assign(orders.begin(), orders.end());
    b.Pattern(0, 64).Pattern(1, 64).Pattern(2, 64);
    // The same boundary for channels: 31 is the last of 32, and 32 is cut.
    b.Note(0, 0, 31, 61, 1).Note(0, 0, 32, 62, 1);
    b->m_SongMessage = "Not for FT2";
    b->m_Patterns[0].SetName("unnamed there");
    b->m_SongFlags |= SongFlag::ExtendedFilterRange;
    Instrument &many = b.AddInstrument(1, 1);
    // Twenty samples on notes 13 to 32 of one instrument, of which only 16 come back.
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
    EXPECT_TRUE(song->m_SongMessage.empty());
    EXPECT_TRUE(song->m_Patterns[0].GetName().empty());
    EXPECT_FALSE(song->m_SongFlags & SongFlag::ExtendedFilterRange);
    EXPECT_EQ(song->GetNumSamples(), 16);
}
