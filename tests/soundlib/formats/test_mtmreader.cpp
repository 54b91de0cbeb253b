/*
 * Builds MTM song files in memory and checks what CSoundFile::ReadMTM makes of them. Playable
 * gives a small valid MTMImage, a test changes its fields, and Build turns the fields into bytes,
 * so the counts in the header follow the vectors. The reader runs as a probe that only accepts or
 * refuses, as a full load, and in the last test through LoadFromFile, which is not told the
 * format.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// Patterns refer to tracks by 1-based number and use 0 for no track, so a test can leave a channel
// empty or name a track that does not exist.
struct MTMImage
{
    uint8_t version = 0x10, channels = 4, rowsPerTrack = 64;
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        std::vector<uint8_t> data;
        // Byte offsets, even when attributes marks the data as 16-bit; the loaded sample then
        // counts in frames, half of these.
        uint32_t loopStart = 0, loopEnd = 0;
        int8_t finetune = 0;
        uint8_t attributes = 0;
    };
    std::vector<SampleDef> samples;
    std::vector<std::vector<uint8_t>> tracks; // 192 bytes each
    std::vector<std::array<uint16_t, 32>> patterns;
    std::string comment;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // The header stores the index of the last pattern and of the last order, not the counts,
        // so both lists need at least one entry or the subtraction wraps.
        out.Text("MTM", 3).U8(version).Text("mtm song", 20).U16(tracks.size()).U8(patterns.size() - 1);
        out.U8(orders.size() - 1).U16(comment.size()).U8(samples.size()).U8(0).U8(rowsPerTrack).U8(channels);
        // One panning byte for each of 32 channels, whatever the channel count says. The value 1
        // on channel 1 is expected to load as 24, which is 1 * 16 + 8.
        for (int chn = 0; chn < 32; chn++)
            out.U8(chn % 16);
        for (const SampleDef &s : samples)
            out.Text("mtm sample", 22).U32(s.data.size()).U32(s.loopStart).U32(s.loopEnd).U8(uint8_t(s.finetune)).U8(64).U8(s.attributes);
        // The order table takes 128 bytes. The condition keeps the unsigned subtraction from
        // wrapping when a test supplies 129 orders; nothing is padded then.
        out.Bytes(orders).Fill(orders.size() < 128 ? 128 - orders.size() : 0);
        for (const auto &t : tracks)
            out.Bytes(t);
        for (const auto &p : patterns)
            for (uint16_t t : p)
                out.U16(t);
        out.Text(comment, comment.size());
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
    // Track t (1-based), row r: three cell bytes.
    void Cell(std::size_t t, int row, std::array<uint8_t, 3> b)
    {
        // The caller keeps t at 1 or more and row within 0 to 63, since a row takes three of the
        // track's 192 bytes.
        std::copy(b.begin(), b.end(), tracks[t - 1].begin() + row * 3);
    }
};

MTMImage Playable()
{
    MTMImage image;
    image.tracks.assign(1, std::vector<uint8_t>(192));
    // The note fills the top six bits of the first byte, so 24 is shifted up by two. The high
    // nibble of the second byte carries the sample number and the low nibble the effect: 0x10 is
    // sample 1 with effect 0.
    image.Cell(1, 0, {24 << 2, 0x10, 0}); // note 24 + 37, sample 1
    image.patterns.push_back({1});
    std::vector<uint8_t> square(1000);
    // A square wave with a period of 32 bytes, 0x50 above and below the unsigned midpoint 0x80,
    // loud enough for the peak check in the last test.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0xD0 : 0x30;
    image.samples.push_back({square, 0, 1000});
    return image;
}

} // namespace

TEST(MTMReader, ProbeAndHeader)
{
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer.
    struct Case
    {
        const char *what;
        void (*change)(MTMImage &);
        bool accepted;
    } cases[] = {
        {"version 0x20", [](MTMImage &m) { m.version = 0x20; }, false},
        {"version 0x1F", [](MTMImage &m) { m.version = 0x1F; }, true},
        {"33 channels", [](MTMImage &m) { m.channels = 33; }, false},
        {"no channels", [](MTMImage &m) { m.channels = 0; }, false},
        {"order 128", [](MTMImage &m) { m.orders.assign(129, 0); }, false},
        {"65 rows", [](MTMImage &m) { m.rowsPerTrack = 65; }, false},
    };
    for (const Case &c : cases)
    {
        // Each case starts from a new image, so one change cannot hide the effect of another.
        MTMImage image = Playable();
        c.change(image);
        EXPECT_EQ(Accepts<&CSoundFile::ReadMTM>(image.Build(), LoadFlags::ProbeOnly), c.accepted) << c.what;
    }
    // The tables must all be there: cut the file one byte before the end of the comment.
    MTMImage image = Playable();
    image.comment = std::string(80, 'x');
    // Without sample headers and data the comment is the last thing in the file, so the pop_back
    // below removes its final byte.
    image.samples.clear();
    std::vector<uint8_t> bytes = image.Build();
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMTM>(bytes, LoadFlags::ProbeOnly));
    bytes.pop_back();
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMTM>(bytes, LoadFlags::ProbeOnly));

    const auto song = LoadWith<&CSoundFile::ReadMTM>(Playable().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_MTM);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"MultiTracker");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"MultiTracker 1.0");
    EXPECT_EQ(song->m_SongName, "mtm song");
    EXPECT_EQ(song->GetNumChannels(), 4);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 24);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 61);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).instr, 1);
}

TEST(MTMReader, SamplesAndComment)
{
    MTMImage image = Playable();
    // In the last sample 400 bytes make 200 frames, and the odd loop end 301 is halved downwards
    // to 150.
    image.samples = {
        {std::vector<uint8_t>(100, 0x80), 10, 14},    // too short a loop
        {std::vector<uint8_t>(100, 0x80), 0, 1},      // loop end 1 becomes 0
        {std::vector<uint8_t>(2, 0x11)},              // too short to play
        {std::vector<uint8_t>(400, 0x90), 100, 301, -8, 1}, // 16-bit
    };
    // Two lines of 39 letters and a null, 40 bytes each; every null comes back as a carriage
    // return.
    image.comment = std::string(39, 'a') + '\0' + std::string(39, 'b') + '\0';
    const auto song = LoadWith<&CSoundFile::ReadMTM>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 4);
    EXPECT_FALSE(song->m_Samples[1].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[1].m_LoopEnd, 0u);
    EXPECT_EQ(song->m_Samples[2].m_LoopEnd, 0u);
    EXPECT_FALSE(song->m_Samples[2].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[3].m_Length, 0u);
    const Sample &wide = song->m_Samples[4];
    EXPECT_EQ(wide.m_Length, 200u);
    EXPECT_EQ(wide.m_LoopStart, 50u);
    EXPECT_EQ(wide.m_LoopEnd, 150u);
    EXPECT_TRUE(wide.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(wide.m_Finetune, -8);
    // The two bytes of the short sample are passed over: the 16-bit data starts after them.
    EXPECT_EQ(wide.GetSample16()[0], int16_t(0x9090 - 0x8000));
    EXPECT_EQ(std::string(song->m_SongMessage), std::string(39, 'a') + "\r" + std::string(39, 'b') + "\r");
}

TEST(MTMReader, TracksAndEffects)
{
    MTMImage image = Playable();
    // The tracks still store 192 bytes, but only the first 32 * 3 = 96 belong to the pattern.
    image.rowsPerTrack = 32;
    image.tracks.assign(2, std::vector<uint8_t>(192));
    image.Cell(1, 0, {24 << 2, 0x10, 0});
    // Case i sits on row i of track 2. For 0xA with 0x35 both slide nibbles are set and only the
    // upper one survives, giving 0x30; 0xE with 0x52 turns into the S3M form 0x22.
    struct Case
    {
        uint8_t command, param;
        EffectCommand expected;
        uint8_t expectedParam;
    } cases[] = {
        {0x8, 0x40, EffectCommand::None, 0},          {0xE, 0x31, EffectCommand::None, 0},
        {0xE, 0x41, EffectCommand::None, 0},          {0xE, 0x61, EffectCommand::None, 0},
        {0xE, 0x71, EffectCommand::None, 0},          {0xE, 0xF1, EffectCommand::None, 0},
        {0xE, 0x01, EffectCommand::None, 0},          {0x0, 0x00, EffectCommand::None, 0},
        {0xE, 0x52, EffectCommand::S3MExtended, 0x22}, {0xE, 0x93, EffectCommand::Retrigger, 0x03},
        {0xA, 0x35, EffectCommand::VolumeSlide, 0x30}, {0xA, 0x05, EffectCommand::VolumeSlide, 0x05},
        {0xF, 0x06, EffectCommand::SetSpeed, 6},
    };
    for (std::size_t i = 0; i < std::size(cases); i++)
        image.Cell(2, int(i), {0, cases[i].command, cases[i].param});
    // 12 + 37 = 49 must arrive on row 31. The 13 on the next line would load as 50, so a reader
    // that took the wrong row would show it.
    image.Cell(2, 31, {12 << 2, 0x00, 0}); // the last of 32 rows
    image.Cell(2, 32, {13 << 2, 0x00, 0}); // beyond the rows read
    image.patterns = {{1, 2, 0, 7}};
    image.channels = 4;
    const auto song = LoadWith<&CSoundFile::ReadMTM>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    ASSERT_EQ(p.GetNumRows(), 32u);
    EXPECT_EQ(p.GetCell(0, 0).note, 61);
    for (std::size_t i = 0; i < std::size(cases); i++)
    {
        EXPECT_EQ(p.GetCell(uint32_t(i), 1).command, cases[i].expected) << i;
        // A None case checks the command alone; its expectedParam is only filler.
        if (cases[i].expected != EffectCommand::None)
        {
            EXPECT_EQ(p.GetCell(uint32_t(i), 1).param, cases[i].expectedParam) << i;
        }
    }
    EXPECT_EQ(p.GetCell(31, 1).note, 49);
    // Track 0 and a track beyond the count leave their channels empty.
    for (uint32_t row = 0; row < 32; row++)
    {
        EXPECT_TRUE(p.GetCell(row, 2).IsEmpty());
        EXPECT_TRUE(p.GetCell(row, 3).IsEmpty());
    }
}

TEST(MTMReader, EveryCutIsSafeAndItPlays)
{
    MTMImage small = Playable();
    small.samples[0].data.resize(20);
    // The loop end follows the shortened data, so the uncut small file stays consistent.
    small.samples[0].loopEnd = 20;
    small.comment = "a comment";
    ExpectEveryCutIsSafe<&CSoundFile::ReadMTM>(small.Build());
    WriteSeedIfAsked("mtm", "small.mtm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // The cursor is built from raw pointers, so the vector is a named variable that outlives the
    // load.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"mtm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
