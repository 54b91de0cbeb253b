/*
 * Tests CSoundFile::ReadPSM16 with files assembled in memory. PSM16Image holds the header fields
 * and tables as plain members, and its Build turns them into bytes with matching offsets. Most
 * tests take the image from Playable, change a few members, build it and check either a refusal or
 * the song that was loaded. The last two cut the bytes short at many lengths, and one of them also
 * loads the whole file through LoadFromFile and renders it.
 */
#include "tests/soundlib/formats/CutTesting.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <cmath>

namespace
{

// The older "PSM" 0xFE layout: the header, then the tagged tables in the order orders, panning, samples, patterns,
// then the sample data and the comment.
struct PSM16Image
{
    uint8_t songType = 0, formatVersion = 0x10, patternVersion = 0, masterVolume = 0xFF;
    uint16_t played = 4, stored = 4;
    std::vector<uint8_t> orders{0};
    std::vector<uint8_t> panning = std::vector<uint8_t>(32, 8);
    struct SampleDef
    {
        uint16_t number;
        std::vector<uint8_t> data;
        uint8_t flags = 0, finetune = 0x70;
    };
    std::vector<SampleDef> samples;
    struct PatternDef
    {
        uint8_t rows;
        std::vector<uint8_t> data;
    };
    std::vector<PatternDef> patterns;
    std::string comment;

    // Builds the tables first, since the header holds their offsets, and puts the header in front
    // at the end. For Playable() the orders land at 150, the panning at 155, the sample records at
    // 191, the pattern at 259 and the sample data at 275.
    std::vector<uint8_t> Build() const
    {
        ByteImage tables;
        // The header's length: its fields take 102 bytes and the final Fill adds 44. Every offset
        // rests on this sum, so a field added below must be taken from the fill.
        const std::size_t base = 146;
        // Offsets point behind a table's four-byte tag, not at it.
        const std::size_t orderAt = base + 4;
        tables.Text("PORD", 4).Bytes(orders);
        const std::size_t panAt = base + tables.size() + 4;
        tables.Text("PPAN", 4).Bytes(panning);
        const std::size_t sampleAt = base + tables.size() + 4;
        // Sample records come before the patterns but hold offsets to data behind them, so the
        // padded pattern sizes are added up in advance. The 64 is the length of one record as
        // written below.
        std::size_t dataAt = sampleAt + 64 * samples.size();
        for (const PatternDef &p : patterns)
            dataAt += (p.data.size() + 4 + 15) & ~std::size_t(15);
        dataAt += 4; // the patterns' tag
        tables.Text("PSAH", 4);
        for (const SampleDef &s : samples)
        {
            tables.Text("smp.raw", 13).Text("psm16 sample", 24).U32(dataAt).U32(0).U16(s.number).U8(s.flags);
            tables.U32(s.data.size()).U32(0).U32(s.data.size()).U8(s.finetune).U8(64).U16(16000);
            dataAt += s.data.size();
        }
        const std::size_t patternAt = base + tables.size() + 4;
        tables.Text("PPAT", 4);
        for (const PatternDef &p : patterns)
        {
            // The stored size counts its own four header bytes but not the padding. Four data
            // bytes give a size of 8 and 8 bytes of fill, the same rounding as in the sum for
            // dataAt.
            const std::size_t size = p.data.size() + 4;
            tables.U16(size).U8(p.rows).U8(4).Bytes(p.data).Fill(((size + 15) & ~std::size_t(15)) - size);
        }
        for (const SampleDef &s : samples)
            tables.Bytes(s.data);
        // Zero in the header stands for no comment; otherwise the offset leads to a 16-bit length
        // and the text, last in the file.
        const std::size_t commentAt = comment.empty() ? 0 : base + tables.size();
        if (!comment.empty())
            tables.U16(comment.size()).Text(comment, comment.size());

        ByteImage out;
        out.Bytes({'P', 'S', 'M', 0xFE}).Text("psm16 song", 59).U8(0x1A).U8(songType).U8(formatVersion);
        out.U8(patternVersion).U8(6).U8(125).U8(masterVolume).U16(0).U16(orders.size()).U16(patterns.size());
        out.U16(samples.size()).U16(played).U16(stored);
        out.U32(orderAt).U32(panAt).U32(patternAt).U32(sampleAt).U32(commentAt).Fill(44);
        return out.Bytes(tables.bytes).bytes;
    }
};

// Makes a square wave, 16 frames low and 16 high, stored as differences. The first byte is 0xB0
// (-0x50), then zeros, then 0xA0 at frame 16: 0xB0 + 0xA0 wraps to 0x50 in eight bits, so the cast
// loses nothing.
std::vector<uint8_t> DeltaSquare(std::size_t n)
{
    std::vector<uint8_t> data(n);
    int8_t previous = 0;
    for (std::size_t i = 0; i < n; i++)
    {
        const int8_t v = (i / 16) % 2 ? 0x50 : -0x50;
        data[i] = static_cast<uint8_t>(v - previous);
        previous = v;
    }
    return data;
}

// The smallest image that makes a sound: one looped sample and one pattern whose first row plays
// note 13 with sample 1 on channel 0. The last zero ends that row, and the other 63 rows get no
// events.
PSM16Image Playable()
{
    PSM16Image image;
    image.samples.push_back({1, DeltaSquare(1000), 0x80});
    image.patterns.push_back({64, {0x80, 13, 1, 0}});
    return image;
}

} // namespace

TEST(PSM16Reader, ProbeAndHeader)
{
    struct Case
    {
        const char *what;
        void (*change)(PSM16Image &);
    } refused[] = {
        {"format version 2", [](PSM16Image &m) { m.formatVersion = 0x02; }},
        {"pattern version 1", [](PSM16Image &m) { m.patternVersion = 1; }},
        {"song type 1", [](PSM16Image &m) { m.songType = 1; }},
        {"128 channels", [](PSM16Image &m) { m.stored = 128; }},
        {"no channels", [](PSM16Image &m) { m.played = m.stored = 0; }},
    };
    // Each case starts from a fresh image, so the one changed field is the reason for the refusal,
    // and the probe alone must notice it.
    for (const Case &c : refused)
    {
        PSM16Image image = Playable();
        c.change(image);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadPSM16>(image.Build(), LoadFlags::ProbeOnly)) << c.what;
    }

    PSM16Image image = Playable();
    image.played = 4;
    // More channels stored than played: the song must take the larger count, 8.
    image.stored = 8;
    image.panning[0] = 0;
    image.panning[1] = 8;
    image.panning[2] = 15;
    image.comment = "line one\r\nline two";
    auto song = LoadWith<&CSoundFile::ReadPSM16>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_PSM);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Epic MegaGames MASI (Old Version)");
    EXPECT_EQ(song->m_SongName, "psm16 song");
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(song->m_SamplePreAmp, 48u);
    // Panning runs the other way round, with 0 at 256 and 15 at 0. In between, (15 - 8) * 256 / 15
    // is about 119.5, which rounds to 120.
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 120);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 0);
    // Stops before the line break, so the check does not depend on how the message stores line
    // ends.
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 8), "line one");
    ASSERT_EQ(song->m_Sequences().size(), 1u);

    image.masterVolume = 0x40;
    EXPECT_EQ(LoadWith<&CSoundFile::ReadPSM16>(image.Build())->m_SamplePreAmp, 64u);
}

TEST(PSM16Reader, Samples)
{
    PSM16Image image = Playable();
    // The third sample ends up in the highest slot that counts: the repeated slot 1 must leave the
    // first one's 100 frames alone, and number 4000 must not raise the sample count.
    image.samples = {
        {1, DeltaSquare(100), 0x80, 0x70},
        {2, std::vector<uint8_t>(100, 0x90), 0x08 | 0x04 | 0x20, 0x78}, // unsigned 16-bit, ping-pong
        {3, std::vector<uint8_t>(10, 0x10), 0x01, 0x77},                 // signed
        {1, std::vector<uint8_t>(10, 0x10), 0x01},                       // slot 1 again: ignored
        {4000, std::vector<uint8_t>(10, 0x10), 0x01},
    };
    const auto song = LoadWith<&CSoundFile::ReadPSM16>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 3);
    const Sample &delta = song->m_Samples[1];
    EXPECT_EQ(delta.m_Length, 100u);
    EXPECT_EQ(delta.GetSample8()[0], -0x50);
    EXPECT_EQ(delta.GetSample8()[16], 0x50);
    EXPECT_EQ(delta.m_C5Rate, 16000u);
    EXPECT_TRUE(delta.m_Flags & SampleFlag::Loop);
    const Sample &wide = song->m_Samples[2];
    // 100 bytes make 50 frames of 16 bits.
    EXPECT_EQ(wide.m_Length, 50u);
    EXPECT_EQ(wide.m_Flags & (SampleFlag::SixteenBit | SampleFlag::PingPongLoop | SampleFlag::Loop),
              SampleFlag::SixteenBit | SampleFlag::PingPongLoop);
    EXPECT_EQ(wide.GetSample16()[0], 0x9090 - 0x8000);
    // The low half of the finetune byte is signed, in sixteenths of a semitone, and 0x70 is
    // neutral. Here 8 means -8/16, so 16000 drops to about 15544; 7 in the next sample means +7/16
    // and gives about 16409.
    EXPECT_NEAR(wide.m_C5Rate, 16000 * std::exp2(-0.5 / 12), 1.0);
    // Frame 1 tells the encodings apart: read as differences it would be 0x20, while frame 0 is
    // 0x10 either way.
    EXPECT_EQ(song->m_Samples[3].GetSample8()[1], 0x10);
    EXPECT_NEAR(song->m_Samples[3].m_C5Rate, 16000 * std::exp2(7.0 / 192), 1.0);
}

TEST(PSM16Reader, PatternsAndEffects)
{
    PSM16Image image = Playable();
    // An event is a byte of flags and channel, then the fields that the flags announce: 0x80 note
    // and sample, 0x40 volume, 0x20 effect. Effect 40 takes three bytes, so a reader that took one
    // would lose its place in the event after it.
    image.patterns = {
        {32,
         {0x80 | 0x40 | 0x20, 13, 2, 80, 42, 0x00, // note, volume 64 and a retrigger-free cut with a note
          0x20 | 1, 42, 0x00,                     // no note: a note cut
          0x20 | 2, 1, 0x03,                      // fine slide up
          0x20 | 3, 40, 0x00, 0x20, 0x00,         // offset from the next byte
          0x20 | 30, 60, 0x04,                    // channel 30 of 4: the last channel
          0}},
        {64, {0}},
    };
    const auto song = LoadWith<&CSoundFile::ReadPSM16>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    ASSERT_EQ(p.GetNumRows(), 32u);
    // Notes are shifted by three octaves: 13 + 36 = 49.
    EXPECT_EQ(p.GetCell(0, 0).note, 49);
    EXPECT_EQ(p.GetCell(0, 0).instr, 2);
    // The stored volume of 80 is limited to 64.
    EXPECT_EQ(p.GetCell(0, 0).vol, 64);
    EXPECT_EQ(p.GetCell(0, 0).command, EffectCommand::S3MExtended);
    // Effect 42 depends on the cell: beside a note it becomes a cut after one tick, while without
    // a note, on channel 1, it turns into a note cut and leaves no command.
    EXPECT_EQ(p.GetCell(0, 0).param, 0xC1);
    EXPECT_EQ(p.GetCell(0, 1).note, Notes::NoteCut);
    EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(0, 2).command, EffectCommand::VolumeSlide);
    EXPECT_EQ(p.GetCell(0, 2).param, 0x3F);
    // Channel 30 is moved to channel 3, the last one, and its event comes later in the row, so it
    // replaces the sample offset read just before.
    EXPECT_EQ(p.GetCell(0, 3).command, EffectCommand::SetSpeed);
    EXPECT_EQ(p.GetCell(0, 3).param, 4);
    bool breakOn31 = false;
    // The break may sit on any channel, so the whole last row is searched. A 64-row pattern must
    // not get one.
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
        breakOn31 |= p.GetCell(31, chn).command == EffectCommand::PatternBreak;
    EXPECT_TRUE(breakOn31);
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
        EXPECT_NE(song->m_Patterns[1].GetCell(63, chn).command, EffectCommand::PatternBreak);
}

TEST(PSM16Reader, EveryCutIsSafeAndItPlays)
{
    PSM16Image small = Playable();
    // Only 20 of 1000 sample bytes remain, which brings the file down to 299 bytes and keeps
    // trying its lengths cheap. The comment adds a block behind the sample data.
    small.samples[0].data.resize(20);
    small.patterns[0].rows = 4;
    small.comment = "hi";
    ExpectEveryCutIsSafe<&CSoundFile::ReadPSM16>(small.Build());
    WriteSeedIfAsked("psm16", "small.psm", small.Build());

    // Kept in a named variable because the cursor works on pointers into it.
    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Epic MegaGames MASI (Old Version)");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(PSM16Reader, ACutFileIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole file: inside the header, each tagged table, the pattern, the sample data and
    // the comment, and on each boundary between them.
    // With and without the comment, which the header places at the end of the file.
    PSM16Image commented = Playable();
    commented.comment = "a comment";
    for (const std::vector<uint8_t> &bytes : {Playable().Build(), commented.Build()})
        ExpectCutsRefusedOrReported(bytes, MOD_TYPE_PSM, EveryCut(bytes.size()));
}
