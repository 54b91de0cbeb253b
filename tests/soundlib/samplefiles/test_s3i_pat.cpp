// S3I and SBI files (PCM and OPL samples) and GUS patches.

#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{

// Builds the 80-byte header, so a `dataOffset` of 80 means that the data follows directly. The
// offset is stored in 16-byte units, with the bits above 16 in byte 13 and the low word in bytes
// 14 and 15: 80 is stored as 0 and 5. The name starts at byte 48 and the magic at byte 76.
FileBytes S3IHeader(uint8_t type, uint32_t dataOffset, uint32_t length, uint8_t pack, uint8_t flags,
                    const std::string &magic)
{
    FileBytes h;
    h.U8(type).Field("file.s3i", 12).U8((dataOffset / 16) >> 16).U16((dataOffset / 16) & 0xFFFF);
    h.U32(length).U32(0).U32(0).U8(64).U8(0).U8(pack).U8(flags).U32(16000).Zeros(12).Field("An S3I", 28).Text(magic);
    return h;
}

// The magic and the name take 36 bytes, and rising values from 0x10 fill the rest up to `size`. A
// size of 52 therefore gives 16 bytes, 0x10 to 0x1F.
FileBytes SBIFile(std::size_t size)
{
    FileBytes f;
    f.Text("SBI\x1A").Field("FM piano", 32);
    for (uint8_t i = 0; f.Size() < size; i++)
        f.U8(0x10 + i);
    return f;
}

// Keeps each message with its level, so that a test can check what was logged and how often. It
// takes effect once a song's m_CustomLog points to it.
struct LogRecorder final : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

// A patch of the given waves: (low, high, root frequency in milli-hertz, scale factor, balance, modes, bytes).
struct Wave
{
    uint32_t low, high, root;
    uint16_t scaleFactor;
    uint8_t balance;
    // Bit 0 marks 16-bit data and bit 1 unsigned data, so 0x03 is 16-bit unsigned and `bytes` is
    // then twice the number of frames.
    uint8_t modes;
    uint32_t bytes;
    // Comes last and has a default, so the tests' brace lists can leave it out.
    uint16_t rate = 44100;
};

// Writes 239 bytes of file, instrument and layer headers, then for every wave a 96-byte header
// followed directly by its data. The number of waves is stored twice, as a word in the file header
// and as a byte in the layer header, and both have to agree with `waves`.
FileBytes Patch(const std::vector<Wave> &waves, const std::string &version = "110",
                const std::string &instrumentName = "Drums")
{
    FileBytes f;
    f.Field("GF1PATCH" + version, 12).Field("ID#000002", 10).Zeros(60).U8(1).U8(14).U8(0).U16(uint16_t(waves.size()));
    f.U16(127).U32(0).Zeros(36);
    f.U16(0).Field(instrumentName, 16).U32(0).U8(1).Zeros(40);
    f.U8(0).U8(0).U32(0).U8(uint8_t(waves.size())).Zeros(40);
    for (std::size_t i = 0; i < waves.size(); i++)
    {
        const Wave &w = waves[i];
        f.Field("wave" + std::to_string(i), 7).U8(0).U32(w.bytes).U32(0).U32(0).U16(w.rate).U32(w.low).U32(w.high);
        f.U32(w.root).U16(0).U8(w.balance).Zeros(12).Zeros(3).Zeros(3).U8(w.modes).U16(0).U16(w.scaleFactor).Zeros(36);
        // Each wave is filled with its one-based number, so the data of different waves can be
        // told apart.
        for (uint32_t b = 0; b < w.bytes; b++)
            f.U8(uint8_t(i + 1));
    }
    return f;
}

// Milli-hertz of a note: 2044 x 2^(note / 12).
uint32_t NoteFrequency(int note)
{
    // The result is cut to a whole number. Note 0 gives 2044, note 12 gives 4088 and note 60 gives
    // 65408.
    return static_cast<uint32_t>(2044.0 * std::exp2(note / 12.0));
}

} // namespace

TEST(ReadS3ISample, PCMAndRefusals)
{
    // Sixteen table bytes come before the packed data. The two bytes after them hold two 4-bit
    // codes each, which makes four frames.
    const FileBytes adpcmBody = FileBytes().Zeros(16).U8(0x21).U8(0x43);
    struct Case
    {
        uint8_t pack, flags;
        FileBytes data;
        uint32_t frames;
        uint16_t format;
    } cases[] = {
        {0, 0, FileBytes().U8(0x80).U8(0x90), 2, 0},
        {4, 0, adpcmBody, 4, 0},                                                // 4-bit ADPCM
        {4, 4, FileBytes().U16(0x8000).U16(0x9000), 2, SampleFlag::SixteenBit}, // packing ignored for 16 bits
    };
    for (const Case &c : cases)
    {
        const FileBytes file = FileBytes().Bytes(S3IHeader(1, 80, c.frames, c.pack, c.flags, "SCRS")).Bytes(c.data);
        SongBuilder song(MOD_TYPE_S3M);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_Length, c.frames);
        // Masking with SixteenBit compares just the sample width, so `format` is either 0 or that
        // flag.
        EXPECT_EQ(sample.m_Flags & SampleFlag::SixteenBit, c.format);
        EXPECT_EQ(song->GetSampleName(1), "An S3I");
    }
    // The offset points to byte 160, but the file has only 82 bytes: the header and two of data.
    // The reader has to refuse it.
    const FileBytes beyond = FileBytes().Bytes(S3IHeader(1, 160, 2, 0, 0, "SCRS")).U8(1).U8(2);
    SongBuilder song(MOD_TYPE_S3M);
    zik::FileCursor cursor = beyond.Cursor();
    EXPECT_FALSE(song->ReadS3ISample(1, cursor));
    // Here the offset is valid and the type byte, 3, is what the reader must not accept.
    const FileBytes wrongType = FileBytes().Bytes(S3IHeader(3, 80, 2, 0, 0, "SCRI")).U8(1).U8(2);
    cursor = wrongType.Cursor();
    EXPECT_FALSE(song->ReadS3ISample(1, cursor));
}

TEST(SaveS3ISample, OPLAndPCM)
{
    SongBuilder song(MOD_TYPE_S3M);
    Sample &fm = song.AddSample(1, 0);
    OPLPatch patch;
    for (uint8_t i = 0; i < 12; i++)
        patch[i] = static_cast<uint8_t>(i == 8 || i == 9 ? i - 7 : 0xA0 + i); // waveforms 1 and 2
    fm.SetOPLPatch(true, patch);
    std::ostringstream opl;
    ASSERT_TRUE(song->SaveS3ISample(1, opl));
    const std::string oplFile = opl.str();
    // An OPL sample has no waveform data, so the file is just the header.
    ASSERT_EQ(oplFile.size(), 80u);
    EXPECT_EQ(oplFile[0], 2);
    EXPECT_EQ(oplFile.substr(76, 4), "SCRI");
    // The patch takes bytes 16 to 27, where the header of a PCM sample has its length and loop
    // points.
    EXPECT_EQ(oplFile.substr(16, 12), std::string(patch.begin(), patch.end()));

    Sample &pcm = song.AddSample(2, 3);
    // The lowest signed value has to be written as 0, because the file stores 8-bit data unsigned,
    // shifted by 128.
    pcm.GetSample8()[0] = -128;
    song->SetSampleName(2, "pcm");
    std::ostringstream out;
    ASSERT_TRUE(song->SaveS3ISample(2, out));
    const std::string pcmFile = out.str();
    // The 80-byte header plus three 8-bit frames.
    ASSERT_EQ(pcmFile.size(), 83u);
    EXPECT_EQ(pcmFile.substr(36, 12), "Quaviro 1.30");
    EXPECT_EQ(uint8_t(pcmFile[14]), 5u); // data at 80, in 16-byte units
    EXPECT_EQ(uint8_t(pcmFile[80]), 0u); // unsigned

    // Reads the saved file into a different slot of a new song. The patch has to come back
    // unchanged, and the import must also leave m_OPL set.
    SongBuilder other(MOD_TYPE_S3M);
    zik::FileCursor cursor(oplFile.data(), oplFile.data() + oplFile.size());
    ASSERT_TRUE(other->ImportSampleFile(4, cursor, false, true));
    EXPECT_TRUE(other->m_Samples[4].IsOPL());
    EXPECT_EQ(other->m_Samples[4].GetOPLPatch(), patch);
    EXPECT_NE(other->m_OPL, nullptr);
}

TEST(ReadSBISample, SizeAndSongType)
{
    SongBuilder s3m(MOD_TYPE_S3M);
    const FileBytes file = SBIFile(52);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(s3m->ImportSampleFile(1, cursor, false, true));
    EXPECT_TRUE(s3m->m_Samples[1].IsOPL());
    // The patch starts right after the 36 bytes of magic and name, so its first byte is the first
    // fill value.
    EXPECT_EQ(s3m->m_Samples[1].GetOPLPatch()[0], 0x10);
    EXPECT_EQ(s3m->GetSampleName(1), "FM piano");

    const FileBytes tooLong = SBIFile(70);
    cursor = tooLong.Cursor();
    // Calls the SBI reader directly, so the refusal is its own and does not depend on the other
    // readers in the import chain.
    EXPECT_FALSE(s3m->ReadSBISample(2, cursor));

    SongBuilder it(MOD_TYPE_IT);
    // In an IT song the file counts as handled, so the import returns true, but the existing
    // ten-frame sample stays and one message is logged.
    it.AddSample(3, 10);
    LogRecorder log;
    it->m_CustomLog = &log;
    cursor = file.Cursor();
    ASSERT_TRUE(it->ImportSampleFile(3, cursor, false, true));
    EXPECT_FALSE(it->m_Samples[3].IsOPL());
    EXPECT_EQ(it->m_Samples[3].m_Length, 10u);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].first, 4);
    EXPECT_EQ(log.messages[0].second, u"OPL instruments are not supported by this format.");
}

TEST(ReadPATInstrument, SingleWaveCoversEveryNote)
{
    const FileBytes file = Patch({{0, 0, NoteFrequency(60), 0, 7, 0, 100}});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ImportInstrumentFile(1, cursor, false));
    const Instrument &instrument = *song->m_Instruments[1];
    EXPECT_STREQ(instrument.m_Name, "Drums");
    EXPECT_EQ(instrument.m_FadeOut, 2048u);
    EXPECT_EQ(instrument.m_NewNoteAction, 2);
    for (int note = 0; note < 120; note++)
    {
        // With both range limits at 0, the single wave serves all 120 notes. A scale factor of 0
        // means that the key does not change the pitch, so every note plays the same entry, 61.
        // Entries are one above the note index, so 61 stands for note 60.
        EXPECT_EQ(instrument.m_SampleMap[note], 1u);
        EXPECT_EQ(instrument.m_NoteMap[note], 61u);
    }
    const Sample &sample = song->m_Samples[1];
    EXPECT_EQ(sample.m_Length, 100u);
    // Balance 7 lies just left of the middle and becomes 120, where 128 is the centre.
    EXPECT_EQ(sample.m_Panning, 120u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Panning);
    EXPECT_EQ(song->GetSampleName(1), "wave0");

    // Only the version digits differ from the patch accepted above.
    const FileBytes refused = Patch({{0, 0, NoteFrequency(60), 0, 7, 0, 100}}, "120");
    cursor = refused.Cursor();
    EXPECT_FALSE(song->ReadPATInstrument(2, cursor));
}

TEST(ReadPATInstrument, DrumWavesByTheirRanges)
{
    // The first wave covers note 36 alone and the second notes 38 to 40. That leaves note 37 as a
    // gap and everything below 36 and above 40 outside the ranges.
    const FileBytes file = Patch({{NoteFrequency(36), NoteFrequency(36), NoteFrequency(36), 0, 16, 0, 10},
                                  {NoteFrequency(38), NoteFrequency(40), NoteFrequency(38), 0, 16, 0x03, 20}});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ReadPATInstrument(1, cursor));
    const Instrument &instrument = *song->m_Instruments[1];
    EXPECT_EQ(instrument.m_SampleMap[36], 1u);
    EXPECT_EQ(instrument.m_SampleMap[38], 2u);
    EXPECT_EQ(instrument.m_SampleMap[40], 2u);
    EXPECT_EQ(instrument.m_SampleMap[10], 1u); // below every range: the lowest wave
    EXPECT_EQ(instrument.m_SampleMap[37], 1u); // a gap: the nearest mapped note below
    // Above every range, the nearest mapped note below is 40, so the second wave is used.
    EXPECT_EQ(instrument.m_SampleMap[100], 2u);
    EXPECT_EQ(instrument.m_NoteMap[36], 61u);
    // Note 37 borrows the first wave but lies outside its range, so it keeps its own entry, one
    // above its index, and does not get the fixed 61.
    EXPECT_EQ(instrument.m_NoteMap[37], 38u);
    // Balance 16 is outside the range of 0 to 15, so the sample gets the centre value and no
    // panning flag.
    EXPECT_EQ(song->m_Samples[1].m_Panning, 128u);
    EXPECT_FALSE(song->m_Samples[1].m_Flags & SampleFlag::Panning);
    // 16-bit unsigned: 20 bytes are 10 frames.
    EXPECT_EQ(song->m_Samples[2].m_Length, 10u);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & SampleFlag::SixteenBit);
}

TEST(ReadPATSample, FirstWaveRetunedToItsRoot)
{
    // The first root leaves the stored rate of 44100 as it is. The second is an octave higher, so
    // the rate is halved to 22050 to bring the wave to the same pitch.
    for (const auto &[root, rate] : {std::pair<uint32_t, uint32_t>{2044 * 128, 44100}, {2044 * 256, 22050}})
    {
        const FileBytes file = Patch({{0, 0, root, 1024, 16, 0, 50}}, "100", " spaced");
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
        EXPECT_EQ(song->m_Samples[1].m_C5Rate, rate);
        EXPECT_EQ(song->GetSampleName(1), "wave0"); // the instrument's name begins with a space
        // The cursor is put back to the start, so the refusal comes from the last argument, now
        // false, and not from a cursor that has already been read.
        cursor = file.Cursor();
        EXPECT_FALSE(song->ImportSampleFile(2, cursor, false, false));
    }
}
