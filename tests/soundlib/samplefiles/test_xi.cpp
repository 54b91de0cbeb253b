// XI instruments: the one sample the chain takes, the panning rule of single-sample instruments, and the writer
// read back.

#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace
{

// An XI file whose notes all use file sample 0, except those given; sample i has (i + 1) x 2 frames of 8-bit
// delta data with every value i + 1.
FileBytes XIFile(uint16_t samples, const std::vector<std::pair<int, uint8_t>> &notes = {})
{
    // The instrument header takes 298 bytes: 44 up to the tracker name, 20 for that name, 2 for
    // the version, 96 for the note map and 136 for the rest, with the sample count last. The
    // sample headers of 40 bytes each follow together, and after them the data in the same order.
    FileBytes file;
    file.Text("Extended Instrument: ").Field("Piano", 22).U8(0x1A).Field("Someone", 20).U16(0x0102);
    std::vector<uint8_t> map(96, 0);
    for (const auto &[note, sample] : notes)
        map[note] = sample;
    for (uint8_t entry : map)
        file.U8(entry);
    file.Zeros(96).Zeros(10).U8(0).U8(0).U8(0).U8(0).U16(500).Zeros(22).U16(samples);
    for (uint16_t i = 0; i < samples; i++)
        file.U32(2 * (i + 1))
            .U32(0)
            .U32(0)
            .U8(48)
            .U8(0)
            .U8(0)
            .U8(0x40)
            .U8(0)
            .U8(0)
            .Field("xi " + std::to_string(i), 22);
    // Delta data stores differences, so the first byte sets the value i + 1 and the zeros after it
    // hold that value to the end.
    for (uint16_t i = 0; i < samples; i++)
    {
        file.U8(i + 1);
        for (uint16_t f = 1; f < 2 * (i + 1); f++)
            file.U8(0);
    }
    return file;
}

} // namespace

// Note 48 points to the third sample, which has 2 * 3 = 6 frames. The reader must skip the 2 + 4
// bytes of the first two samples to reach it.
TEST(ReadXISample, TakesTheSampleOfNote48)
{
    const FileBytes file = XIFile(3, {{48, 2}});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
    const Sample &sample = song->m_Samples[1];
    EXPECT_EQ(sample.m_Length, 6u);
    EXPECT_EQ(sample.GetSample8()[5], 3); // its data comes after the first two samples'
    EXPECT_EQ(song->GetSampleName(1), "xi 2");
    EXPECT_FALSE(sample.m_Flags & SampleFlag::Panning);

    cursor = file.Cursor();
    EXPECT_FALSE(song->ImportSampleFile(2, cursor, false, false));
    const std::string bytes = file.Str();
    // The same bytes with another version number at offset 64. The reader is called directly, so
    // the rest of the import chain plays no part in the refusal.
    const FileBytes broken = FileBytes().Text(bytes.substr(0, 64)).U16(0x0101).Text(bytes.substr(66));
    cursor = broken.Cursor();
    EXPECT_FALSE(song->ReadXISample(2, cursor));
}

TEST(ReadXIInstrument, PanningFlagOfSingleSampleInstruments)
{
    // File notes start at index 12 of the instrument's map, so note 50 is found at 62, and index 0
    // stays unmapped. Both files store the same panning byte for each sample, but the flag is
    // expected only with two samples.
    for (const uint16_t count : {1, 2})
    {
        const FileBytes file = XIFile(count, {{50, uint8_t(count - 1)}});
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ImportInstrumentFile(1, cursor, false));
        const Instrument &instrument = *song->m_Instruments[1];
        EXPECT_STREQ(instrument.m_Name, "Piano");
        EXPECT_EQ(instrument.m_SampleMap[12], 1u);
        EXPECT_EQ(instrument.m_SampleMap[62], count);
        EXPECT_EQ(instrument.m_SampleMap[0], 0u);
        EXPECT_EQ(song->GetNumSamples(), count);
        EXPECT_EQ(bool(song->m_Samples[1].m_Flags & SampleFlag::Panning), count == 2) << count;
        EXPECT_EQ(song->m_Samples[count].GetSample8()[0], count);
    }
}

TEST(SaveXIInstrument, WritesTheTrackerNameAndReadsBack)
{
    SongBuilder song(MOD_TYPE_XM);
    song.AddSample(1, 40);
    song.AddSample(2, 30);
    song->m_Samples[2].GetSample8()[29] = -5;
    song->SetSampleName(2, "Second");
    Instrument &instrument = song.AddInstrument(1, 2);
    // These ten notes use sample 1 while the lower ones keep sample 2. Sample 2 comes first in the
    // file, so the slots return swapped: 30 frames in slot 1 and 40 in slot 2.
    for (size_t n = 60; n < 70; n++)
        instrument.m_SampleMap[n] = 1;
    std::strcpy(instrument.m_Name, "Lead");
    instrument.m_PanningEnvelope.push_back({0, 32});
    instrument.m_PanningEnvelope.push_back({10, 60});
    std::ostringstream out;
    ASSERT_TRUE(song->SaveXIInstrument(1, out));
    EXPECT_FALSE(song->SaveXIInstrument(2, out));
    const std::string file = out.str();
    // The name has 18 characters and is filled up to 20 with spaces.
    EXPECT_EQ(file.substr(44, 20), "Quaviro 1.30.00.05  ");
    EXPECT_NE(file.find("XKIZ", 298), std::string::npos);

    SongBuilder other(MOD_TYPE_XM);
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(other->ImportInstrumentFile(1, cursor, false));
    const Instrument &back = *other->m_Instruments[1];
    EXPECT_STREQ(back.m_Name, "Lead");
    EXPECT_EQ(back.m_SampleMap[12], 1u);
    EXPECT_EQ(back.m_SampleMap[60], 2u);
    EXPECT_EQ(back.m_PanningEnvelope.size(), 2u);
    EXPECT_EQ(other->m_Samples[1].m_Length, 30u);
    EXPECT_EQ(other->m_Samples[1].GetSample8()[29], -5);
    EXPECT_EQ(other->GetSampleName(1), "Second");
    EXPECT_EQ(other->m_Samples[2].m_Length, 40u);
}
