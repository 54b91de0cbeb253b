/*
 * Builds Oktalyzer files as lists of chunks and checks what CSoundFile::ReadOKT makes of them.
 * Playable adds the chunks in a fixed order, and the tests replace, append or remove them by
 * position before Build joins them into one file. Numbers in the file are big-endian. Samples are
 * described together in one chunk while their data comes in separate ones, so several tests are
 * about how the two are matched.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

struct OKTImage
{
    struct Chunk
    {
        std::string id;
        std::vector<uint8_t> body;
    };
    // Positions in Playable: 0 CMOD, 1 SAMP, 2 SPEE, 3 SLEN, 4 PLEN, 5 PATT, 6 PBOD, 7 SBOD. The
    // tests index by these numbers, so a chunk added in the middle would shift them.
    std::vector<Chunk> chunks;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("OKTASONG", 8);
        // The size is taken from the body, so a test makes wrong lengths in the headers inside a
        // body and not here.
        for (const Chunk &c : chunks)
            out.Text(c.id, 4).U32BE(c.body.size()).Bytes(c.body);
        return out.bytes;
    }
    void Add(std::string id, const ByteImage &body) { chunks.push_back({std::move(id), body.bytes}); }
};

// One 32-byte sample header. Loop start and length count words of two bytes: 100 and 50 load as
// 200 and 300.
ByteImage OKTSample(uint32_t length, uint16_t loopStart, uint16_t loopLength, uint16_t mode)
{
    ByteImage h;
    h.Text("okt sample", 20).U32BE(length).U16BE(loopStart).U16BE(loopLength).U16BE(64).U16BE(mode);
    return h;
}

// A pattern body of the given rows for four channels; cells set by index.
struct PatternBody
{
    uint16_t rows;
    CHANNELINDEX channels;
    std::vector<uint8_t> cells;
    PatternBody(uint16_t r, CHANNELINDEX c) : rows(r), channels(c), cells(std::size_t(r) * c * 4) {}
    // A cell is note, sample, effect and parameter. Rows are stored one after another, so channel
    // 2 of row 1 with four channels starts at (4 + 2) * 4 = 24.
    void Set(int row, int chn, std::array<uint8_t, 4> b) { std::copy(b.begin(), b.end(), cells.begin() + (row * channels + chn) * 4); }
    ByteImage Body() const { return ByteImage().U16BE(rows).Bytes(cells); }
};

OKTImage Playable()
{
    OKTImage image;
    image.Add("CMOD", ByteImage().U16BE(0).U16BE(0).U16BE(0).U16BE(0));
    image.Add("SAMP", OKTSample(1000, 0, 0, 1));
    image.Add("SPEE", ByteImage().U16BE(6));
    image.Add("SLEN", ByteImage().U16BE(1));
    image.Add("PLEN", ByteImage().U16BE(1));
    image.Add("PATT", ByteImage().U8(0).Fill(127));
    PatternBody p(64, 4);
    p.Set(0, 0, {13, 0, 0, 0});
    image.Add("PBOD", p.Body());
    ByteImage data;
    // Signed data: 0x50 is 80 and 0xB0 is -80, switching every 16 bytes.
    for (int i = 0; i < 1000; i++)
        data.U8((i / 16) % 2 ? 0x50 : 0xB0);
    image.Add("SBOD", data);
    return image;
}

} // namespace

TEST(OKTReader, ChannelsAndSongChunks)
{
    EXPECT_FALSE(Accepts<&CSoundFile::ReadOKT>(ByteImage().Text("OKTASONX", 8).U32(0).bytes, LoadFlags::ProbeOnly));
    OKTImage noCmod = Playable();
    noCmod.chunks.erase(noCmod.chunks.begin());
    EXPECT_FALSE(Accepts<&CSoundFile::ReadOKT>(noCmod.Build(), LoadFlags::ProbeOnly));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadOKT>(noCmod.Build()));

    OKTImage image = Playable();
    // A nonzero word splits a channel in two, so 0, 1, 1, 0 gives 1 + 2 + 2 + 1 = 6 channels, and
    // both halves keep the panning of the channel they came from.
    image.chunks[0].body = ByteImage().U16BE(0).U16BE(1).U16BE(1).U16BE(0).bytes;
    // 300 does not fit the speed's range and becomes 255; the 0 further down becomes 1.
    image.chunks[2].body = ByteImage().U16BE(300).bytes;
    image.Add("CMOD", ByteImage().U16BE(1).U16BE(1).U16BE(1).U16BE(1)); // ignored
    image.Add("PATT", ByteImage().U8(0).U8(0).U8(5));                   // replaces the first
    // Three orders, so that the last one is the 5 found only in the second PATT chunk.
    image.chunks[4].body = ByteImage().U16BE(3).bytes;
    const auto song = LoadWith<&CSoundFile::ReadOKT>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_OKT);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Oktalyzer");
    ASSERT_EQ(song->GetNumChannels(), 6);
    const uint16_t pans[6] = {64, 192, 192, 192, 192, 64};
    for (CHANNELINDEX chn = 0; chn < 6; chn++)
        EXPECT_EQ(song->m_ChannelSettings[chn].panning, pans[chn]) << chn;
    EXPECT_EQ(song->m_DefaultSpeed, 255u);
    ASSERT_EQ(song->m_Sequences().size(), 3u);
    EXPECT_EQ(song->m_Sequences()[2], 5);

    OKTImage slow = Playable();
    slow.chunks[2].body = ByteImage().U16BE(0).bytes;
    EXPECT_EQ(LoadWith<&CSoundFile::ReadOKT>(slow.Build())->m_DefaultSpeed, 1u);
}

TEST(OKTReader, Samples)
{
    OKTImage image = Playable();
    ByteImage samp;
    samp.Bytes(OKTSample(300, 100, 50, 1).bytes).Bytes(OKTSample(300, 0, 1, 0).bytes);
    // The third sample has length 0 and takes no data chunk, so the third SBOD belongs to sample
    // 4.
    samp.Bytes(OKTSample(0, 0, 0, 1).bytes).Bytes(OKTSample(4, 0, 0, 2).bytes);
    image.chunks[1].body = samp.bytes;
    // Removes the SBOD of Playable, which would otherwise be given to the first sample.
    image.chunks.pop_back();
    image.Add("SBOD", ByteImage().Fill(300, 0x11));
    image.Add("SBOD", ByteImage().Fill(100, 0x22)); // shorter than the header says
    image.Add("SBOD", ByteImage().Bytes({0x50, 0xB0, 0x3F, 0xC0}));
    image.Add("SBOD", ByteImage().Fill(10)); // one body too many
    const auto song = LoadWith<&CSoundFile::ReadOKT>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 4);
    const Sample &first = song->m_Samples[1];
    EXPECT_EQ(first.m_Flags & SampleFlag::SustainLoop, SampleFlag::SustainLoop);
    EXPECT_EQ(first.m_SustainStart, 200u);
    EXPECT_EQ(first.m_SustainEnd, 300u);
    EXPECT_EQ(first.GetSample8()[0], 0x11);
    const Sample &second = song->m_Samples[2];
    EXPECT_FALSE(second.m_Flags & SampleFlag::SustainLoop);
    EXPECT_EQ(second.m_Length, 100u);
    EXPECT_FALSE(song->m_Samples[3].HasData());
    const Sample &seven = song->m_Samples[4];
    ASSERT_EQ(seven.m_Length, 4u);
    // Mode 2 data is limited to -64..63 and doubled: 0x50 is 80, becomes 63 and then 126. Limiting
    // after the doubling would give 127. 0xB0 is -80, becomes -64 and then -128.
    EXPECT_EQ(seven.GetSample8()[0], 126);
    EXPECT_EQ(seven.GetSample8()[1], -128);
}

TEST(OKTReader, PatternsAndEffects)
{
    OKTImage image = Playable();
    PatternBody p(8, 4);
    // Case i sits on row i of channel 1. Note slides put their step in the high nibble and hold
    // the amount to 15, so 20 gives 0x1F. The fine volume slides 0x6F and 0x7F stop at 14, since
    // 0xFF could not tell up from down.
    struct Case
    {
        uint8_t effect, param;
        EffectCommand command;
        uint8_t result;
    } cases[] = {
        {1, 0x23, EffectCommand::PortamentoUp, 0x03},   {13, 20, EffectCommand::NoteSlideDown, 0x1F},
        {17, 2, EffectCommand::NoteSlideUp, 0x52},       {31, 0x45, EffectCommand::VolumeSlide, 0x05},
        {31, 0x55, EffectCommand::VolumeSlide, 0x50},    {31, 0x6F, EffectCommand::VolumeSlide, 0xFE},
        {31, 0x7F, EffectCommand::VolumeSlide, 0xEF},    {28, 3, EffectCommand::SetSpeed, 3},
    };
    for (std::size_t i = 0; i < std::size(cases); i++)
        p.Set(int(i), 1, {0, 0, cases[i].effect, cases[i].param});
    // Effect 31 up to 0x40 sets the volume. Note 36 is the highest taken and loads as 36 + 48 =
    // 84; 37 on the next row is dropped, though its volume of 64 stays. Sample numbers count from
    // 0 in the file, so 4 becomes 5.
    p.Set(0, 2, {36, 4, 31, 0x20});
    p.Set(1, 2, {37, 4, 31, 0x40});
    p.Set(2, 2, {12, 4, 27, 0x00});
    image.chunks[6].body = p.Body().bytes;
    image.Add("PBOD", ByteImage().U8(0)); // too short: an empty pattern of 64 rows
    const auto song = LoadWith<&CSoundFile::ReadOKT>(image.Build());
    const Pattern &pat = song->m_Patterns[0];
    ASSERT_EQ(pat.GetNumRows(), 8u);
    for (std::size_t i = 0; i < std::size(cases); i++)
    {
        EXPECT_EQ(pat.GetCell(uint32_t(i), 1).command, cases[i].command) << i;
        EXPECT_EQ(pat.GetCell(uint32_t(i), 1).param, cases[i].result) << i;
    }
    EXPECT_EQ(pat.GetCell(0, 2).note, 84);
    EXPECT_EQ(pat.GetCell(0, 2).instr, 5);
    EXPECT_EQ(pat.GetCell(0, 2).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(pat.GetCell(0, 2).vol, 0x20);
    EXPECT_EQ(pat.GetCell(1, 2).note, 0);
    EXPECT_EQ(pat.GetCell(1, 2).vol, 64);
    PatternCell off;
    off.note = Notes::KeyOff;
    // The whole cell is compared: effect 27 leaves only the key off, without the note 12 or the
    // sample beside it.
    EXPECT_EQ(pat.GetCell(2, 2), off);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(1));
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 64u);
}

TEST(OKTReader, EveryCutIsSafeAndItPlays)
{
    OKTImage small = Playable();
    small.chunks.back().body.resize(20);
    // Two bytes of row count and four rows of four 4-byte cells. The count still says 64, so this
    // body ends early even before any cut.
    small.chunks[6].body.resize(2 + 4 * 4 * 4);
    ExpectEveryCutIsSafe<&CSoundFile::ReadOKT>(small.Build());
    WriteSeedIfAsked("okt", "small.okt", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"okt");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
