/*
 * Assembles DSIK modules chunk by chunk and checks how CSoundFile::ReadDSM reads their header,
 * cells and samples. DSMImage gathers PATT and INST chunks in the order its methods are called,
 * and Build puts the file form and the SONG chunk in front of them. Header fields are plain values
 * that can still change after chunks were added, since they are only written in Build. Adding a
 * pattern does not raise numPatterns, so a test with more than one has to set it.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

namespace
{

struct DSMImage
{
    bool riff = true;
    uint16_t restartPos = 0, numPatterns = 1, channels = 4;
    uint8_t globalVolume = 64, masterVolume = 0x80, speed = 6, bpm = 125;
    std::vector<uint8_t> pan = std::vector<uint8_t>(16, 64);
    std::vector<uint8_t> orders{0};
    ByteImage chunks;

    // Appends at once to chunks, so call order is file order. It returns the image to let calls be
    // chained.
    DSMImage &Chunk(const char *id, const ByteImage &body)
    {
        chunks.Text(id, 4).U32(body.size()).Bytes(body.bytes);
        return *this;
    }
    // Flag 4 marks 16-bit data, so the first length is halved to count frames. CellsAndSamples
    // shows two more flags: without 2 the bytes are unsigned, and 0x40 marks delta data.
    DSMImage &Instrument(const std::vector<uint8_t> &data, uint16_t flags = 0x02, const char *name = "dsm sample")
    {
        ByteImage b;
        b.Text("SAMPLE.WAV", 13).U16(flags).U8(64).U32(data.size() / ((flags & 4) ? 2 : 1)).U32(0);
        b.U32(data.size()).U32(0).U32(8363).Text(name, 28).Bytes(data);
        return Chunk("INST", b);
    }
    DSMImage &Pattern(const std::vector<uint8_t> &rows)
    {
        ByteImage b;
        // The stored size counts its own two bytes: four bytes of row data give 6.
        b.U16(rows.size() + 2).Bytes(rows);
        return Chunk("PATT", b);
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage song;
        // The field between the order and pattern counts stays 0 even with instruments added;
        // CellsAndSamples still expects all six samples. With 16 pan bytes and at most 128 orders
        // the body is 192 bytes long.
        song.Text("dsm song", 28).Fill(6).U16(restartPos).U16(orders.size()).U16(0).U16(numPatterns).U16(channels);
        song.U8(globalVolume).U8(masterVolume).U8(speed).U8(bpm).Bytes(pan).Bytes(orders).Fill(128 - orders.size());
        ByteImage out;
        if (riff)
            out.Text("RIFF", 4).U32(0).Text("DSMF", 4);
        else
            out.Text("DSMF", 4).Fill(12);
        out.Text("SONG", 4).U32(song.size()).Bytes(song.bytes).Bytes(chunks.bytes);
        return out.bytes;
    }
};

std::vector<uint8_t> Square()
{
    std::vector<uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    return data;
}

DSMImage Playable()
{
    DSMImage image;
    // 0x80 announces a note and 0x40 an instrument, the low four bits are the channel, and the
    // final 0 ends the row. Note 37 is expected back as 49, twelve higher.
    image.Pattern({0x80 | 0x40, 37, 1, 0});
    image.Instrument(Square(), 0x03);
    return image;
}

} // namespace

TEST(DSMReader, FormsAndSongHeader)
{
    for (bool riff : {true, false})
    {
        DSMImage image = Playable();
        image.riff = riff;
        const auto song = LoadWith<&CSoundFile::ReadDSM>(image.Build());
        EXPECT_EQ(song->GetType(), MOD_TYPE_DSM);
        EXPECT_EQ(song->m_FormatDetails.formatName, u"DSIK Format");
        EXPECT_EQ(song->m_SongName, "dsm song");
        EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
    }
    std::vector<uint8_t> other = Playable().Build();
    // In the RIFF form byte 8 is the first letter of the "DSMF" form type.
    other[8] = 'X';
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDSM>(other, LoadFlags::ProbeOnly));

    // The probe looks at the first chunk only; the load checks the ranges.
    DSMImage wide = Playable();
    wide.channels = 17;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadDSM>(wide.Build(), LoadFlags::ProbeOnly));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDSM>(wide.Build()));

    struct Case
    {
        uint8_t master, global;
        uint16_t channels;
        uint32_t preAmp, globalVolume;
    } cases[] = {{0x80, 0, 6, 42, 256}, {0x80, 100, 1, 128, 256}, {0xC0, 32, 4, 0x40, 128}};
    for (const Case &c : cases)
    {
        DSMImage image = Playable();
        image.masterVolume = c.master;
        image.globalVolume = c.global;
        image.channels = c.channels;
        // 200 must land in the middle at 128, as 64 does, and not at the right edge.
        image.pan[0] = 200;
        image.pan[1] = 64;
        const auto song = LoadWith<&CSoundFile::ReadDSM>(image.Build());
        EXPECT_EQ(song->m_SamplePreAmp, c.preAmp) << c.channels;
        EXPECT_EQ(song->m_DefaultGlobalVolume, c.globalVolume) << c.channels;
        EXPECT_EQ(song->m_ChannelSettings[0].panning, 128);
        EXPECT_EQ(song->m_ChannelSettings[1].panning, 128);
        EXPECT_EQ(song->m_ChannelSettings[2].panning, 128);
    }
}

TEST(DSMReader, CellsAndSamples)
{
    DSMImage image;
    // 0xFC sets all four flags for channel 12, so its five data bytes must be consumed although
    // the channel is dropped; otherwise the global volume cell after it would be misread.
    image.Pattern({
        0x80 | 0x20, 108, 80,        // channel 0: note 120, volume 64
        0x81, 109,                   // channel 1: 109 stays
        0x82, 255,                   // channel 2: 255 stays
        0x13, 0x13, 0x55,            // channel 3: extra fine portamento group, always 0x91
        0,                           //
        0x10, 0x25, 0x12,            // offset
        0x11, 0x15, 0x34,            // dropped
        0xFC, 13, 2, 30, 0x0C, 0x20, // channel 12 of 4: read and dropped
        0x12, 0x10, 0x20,            // global volume
    });
    for (int i = 0; i < 5; i++)
        image.Instrument({uint8_t(i), 0x80}, i == 4 ? 0x40 : 0, i == 4 ? "delta" : "unsigned");
    image.Instrument({0x00, 0x10, 0x00, 0x20}, 0x06);
    const auto song = LoadWith<&CSoundFile::ReadDSM>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).note, 120);
    EXPECT_EQ(p.GetCell(0, 0).vol, 64);
    EXPECT_EQ(p.GetCell(0, 1).note, 109);
    EXPECT_EQ(p.GetCell(0, 2).note, 255);
    EXPECT_EQ(p.GetCell(0, 3).command, EffectCommand::ExtraFinePortamento);
    EXPECT_EQ(p.GetCell(0, 3).param, 0x91);
    EXPECT_EQ(p.GetCell(1, 0).command, EffectCommand::SampleOffset);
    EXPECT_EQ(p.GetCell(1, 0).param, 0x12);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(1, 2).command, EffectCommand::GlobalVolume);

    ASSERT_EQ(song->GetNumSamples(), 6);
    for (SAMPLEINDEX smp = 1; smp <= 4; smp++)
        EXPECT_EQ(song->m_Samples[smp].GetSample8()[0], int8_t(smp - 1 - 0x80)) << smp;
    EXPECT_EQ(song->GetSampleName(5), "delta");
    // Delta data adds up: 4, then 4 + 0x80 = 0x84, which is -124 as a signed byte.
    EXPECT_EQ(song->m_Samples[5].GetSample8()[1], int8_t(4 + 0x80));
    EXPECT_EQ(song->m_Samples[6].GetSample16()[1], 0x2000);
    EXPECT_EQ(std::string(song->m_Samples[1].m_FileName, 10), "SAMPLE.WAV");
}

TEST(DSMReader, EveryCutIsSafeAndItPlays)
{
    DSMImage small = Playable();
    small.Instrument({1, 2, 3, 4}, 0x41);
    ExpectEveryCutIsSafe<&CSoundFile::ReadDSM>(small.Build());
    WriteSeedIfAsked("dsm", "square.dsm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"dsm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
