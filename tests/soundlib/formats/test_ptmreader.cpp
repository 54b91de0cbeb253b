/*
 * Builds small PolyTracker modules in memory and checks what CSoundFile::ReadPTM makes of them. A
 * test starts from Playable(), changes fields of the PTMImage, and Build() turns the result into
 * file bytes, which reach the reader through the helper templates or through LoadFromFile. Build()
 * fixes the offsets before it writes the data, so its layout pass and its writing pass must visit
 * samples and patterns in the same order and with the same sizes.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

namespace
{

struct PTMImage
{
    uint8_t versionHi = 2, versionLo = 0x03;
    uint16_t channels = 4;
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        uint8_t flags = 1;
        std::vector<uint8_t> data;
        uint32_t loopStart = 0, loopEnd = 0;
    };
    std::vector<SampleDef> samples;
    std::vector<std::vector<uint8_t>> patterns; // packed rows
    // At -1 the real count is written. A value from 0 up replaces it in the header only, so a file
    // can claim 0 or 256 samples while its sample headers and data stay as they are.
    int samplesOverride = -1, patternsOverride = -1;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("ptm song", 28).U8(0x1A).U8(versionLo).U8(versionHi).U8(0);
        out.U16(orders.size()).U16(samplesOverride >= 0 ? samplesOverride : samples.size());
        out.U16(patternsOverride >= 0 ? patternsOverride : patterns.size()).U16(channels).U16(0).U16(0);
        out.Text("PTMF", 4).Fill(16);
        for (int chn = 0; chn < 32; chn++)
            out.U8(chn % 16);
        // The order table takes a fixed 256 bytes, so an image may hold at most 256 orders; beyond
        // that the unsigned fill count would wrap.
        out.Bytes(orders).Fill(256 - orders.size(), 0xFF);
        // Patterns after the sample headers and data, each at a multiple of 16 bytes.
        std::size_t at = 608 + 80 * samples.size();
        // The 608 is the fixed part of the file: 96 bytes up to the end of the channel table, 256
        // orders and 128 pattern pointers of two bytes. Each sample header adds 80.
        std::vector<std::size_t> dataOffsets;
        for (const SampleDef &s : samples)
        {
            dataOffsets.push_back(at);
            at += s.data.size();
        }
        std::vector<std::size_t> patternOffsets;
        for (const auto &p : patterns)
        {
            // Rounds up to the next multiple of 16, because the pointer table stores offsets
            // divided by 16. In Playable() the sample data ends at 608 + 80 + 1000 = 1688, so the
            // pattern goes to 1696 and its pointer is 106.
            at = (at + 15) & ~std::size_t(15);
            patternOffsets.push_back(at);
            at += p.size();
        }
        for (std::size_t p = 0; p < 128; p++)
            out.U16(p < patterns.size() ? patternOffsets[p] / 16 : 0);
        for (std::size_t i = 0; i < samples.size(); i++)
        {
            const SampleDef &s = samples[i];
            out.U8(s.flags).Text("file.smp", 12).U8(64).U16(8363).U16(0).U32(dataOffsets[i]).U32(s.data.size());
            out.U32(s.loopStart).U32(s.loopEnd).Fill(14).Text("ptm sample", 28).Fill(4);
        }
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        for (std::size_t p = 0; p < patterns.size(); p++)
        {
            // Pads up to the offset promised in the pointer table. The subtraction is unsigned, so
            // the output must not have grown past that offset.
            out.Fill(patternOffsets[p] - out.size());
            out.Bytes(patterns[p]);
        }
        return out.bytes;
    }
};

// Delta bytes of a square wave.
std::vector<uint8_t> DeltaSquare(std::size_t n)
{
    std::vector<uint8_t> data(n);
    int8_t previous = 0;
    for (std::size_t i = 0; i < n; i++)
    {
        const int8_t v = (i / 16) % 2 ? 0x50 : -0x50;
        // The difference wraps at 8 bits: the step from -0x50 to 0x50 at i = 16 is stored as 0xA0,
        // and summing in 8 bits gives 0x50 again. Inside a half wave the delta is 0.
        data[i] = static_cast<uint8_t>(v - previous);
        previous = v;
    }
    return data;
}

// The valid module that the tests vary: one looped 8-bit sample, and a first row with note 49 and
// instrument 1 on channel 0. The last 0 ends the row.
PTMImage Playable()
{
    PTMImage image;
    image.samples.push_back({1 | 4, DeltaSquare(1000), 0, 1000});
    image.patterns.push_back({0x20, 49, 1, 0});
    return image;
}

} // namespace

TEST(PTMReader, ProbeAndHeader)
{
    struct Case
    {
        const char *what;
        void (*change)(PTMImage &);
    } refused[] = {
        {"major version 3", [](PTMImage &m) { m.versionHi = 3; }},
        {"no samples", [](PTMImage &m) { m.samplesOverride = 0; }},
        {"256 samples", [](PTMImage &m) { m.samplesOverride = 256; }},
        {"129 patterns", [](PTMImage &m) { m.patternsOverride = 129; }},
        {"33 channels", [](PTMImage &m) { m.channels = 33; }},
    };
    for (const Case &c : refused)
    {
        PTMImage image = Playable();
        c.change(image);
        std::vector<uint8_t> bytes = image.Build();
        // Adds room for 256 more sample headers, so that "256 samples" is refused for its count
        // and not because the file is too short.
        bytes.resize(bytes.size() + 80 * 256);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadPTM>(bytes, LoadFlags::ProbeOnly)) << c.what;
    }
    // The sample headers must be there.
    std::vector<uint8_t> cut = Playable().Build();
    cut.resize(608 + 79);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadPTM>(cut, LoadFlags::ProbeOnly));

    const auto song = LoadWith<&CSoundFile::ReadPTM>(Playable().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_PTM);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"PolyTracker");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"PolyTracker 2.03");
    EXPECT_EQ(song->GetNumChannels(), 4);
    // Channel byte n comes out as n * 16 + 4: 0 gives 4 and 3 gives 52.
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 4);
    EXPECT_EQ(song->m_ChannelSettings[3].panning, 52);
    ASSERT_EQ(song->m_Sequences().size(), 1u);
    // Twice the 8363 that Build() stores.
    EXPECT_EQ(song->m_Samples[1].m_C5Rate, 16726u);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], -0x50);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[16], 0x50);
    EXPECT_EQ(song->GetSampleName(1), "ptm sample");
}

TEST(PTMReader, SamplesAndPatterns)
{
    PTMImage image = Playable();
    std::vector<uint8_t> wide(2000);
    wide[1] = 0x10; // first value 0x1000, then the byte sum runs on
    image.samples.push_back({1 | 4 | 16, wide, 200, 1000});
    image.samples.push_back({2, std::vector<uint8_t>(10)}); // not sampled data
    image.channels = 16;
    std::vector<uint8_t> rows;
    // Flag 0x40 announces an effect and its parameter; the low five bits hold the channel.
    const auto effect = [&](uint8_t chn, uint8_t e, uint8_t x) { rows.insert(rows.end(), {uint8_t(0x40 | chn), e, x}); };
    effect(0, 8, 0x7F);
    effect(1, 8, 0x40);
    effect(2, 8, 0x85);
    effect(3, 8, 0x90);
    effect(4, 16, 80);
    effect(5, 24, 5);
    effect(6, 23, 0);
    rows.insert(rows.end(), {0x20 | 7, 121, 1, 0x20 | 8, 255, 1, 0x20 | 9, 254, 1, 0x80 | 10, 40});
    rows.insert(rows.end(), {0x40 | 20, 0x0F, 0x06, 0}); // channel 20 of 16: read and dropped
    rows.insert(rows.end(), {0x40 | 0, 0x0F, 0x03, 0});  // row 1
    image.patterns = {rows};
    const auto song = LoadWith<&CSoundFile::ReadPTM>(image.Build());
    const Sample &s = song->m_Samples[2];
    EXPECT_EQ(s.m_Length, 1000u);
    // The file counts the loop in bytes and the sample in 16-bit frames: 200 / 2 = 100, and the
    // end is 1000 / 2 less one.
    EXPECT_EQ(s.m_LoopStart, 100u);
    EXPECT_EQ(s.m_LoopEnd, 499u);
    EXPECT_TRUE(s.m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(s.GetSample16()[0], 0x1000);
    EXPECT_EQ(song->m_Samples[3].m_Length, 0u);

    const Pattern &p = song->m_Patterns[0];
    const uint8_t pans[4] = {255, 128, 0, 32};
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
    {
        EXPECT_EQ(p.GetCell(0, chn).command, EffectCommand::SetPanning) << chn;
        EXPECT_EQ(p.GetCell(0, chn).param, pans[chn]) << chn;
    }
    EXPECT_EQ(p.GetCell(0, 4).command, EffectCommand::GlobalVolume);
    // Parameter 80 has to stop at 128 rather than double to 160.
    EXPECT_EQ(p.GetCell(0, 4).param, 128);
    EXPECT_EQ(p.GetCell(0, 5).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(0, 6).command, EffectCommand::ReverseOffset);
    EXPECT_EQ(p.GetCell(0, 7).note, Notes::None);
    EXPECT_EQ(p.GetCell(0, 8).note, Notes::None);
    EXPECT_EQ(p.GetCell(0, 9).note, Notes::NoteCut);
    EXPECT_EQ(p.GetCell(0, 10).vol, 40);
    // Also shows that both effect bytes of the dropped channel 20 were consumed; otherwise they
    // would be taken for channel bytes and row 1 would shift.
    EXPECT_EQ(p.GetCell(1, 0).command, EffectCommand::SetSpeed);
    EXPECT_EQ(p.GetCell(1, 0).param, 3);
    for (CHANNELINDEX chn = 11; chn < 16; chn++)
        EXPECT_TRUE(p.GetCell(0, chn).IsEmpty()) << chn;
}

TEST(PTMReader, EveryCutIsSafeAndItPlays)
{
    PTMImage small = Playable();
    small.samples[0].data.resize(20);
    // The loop end moves with the shortened data so that the loop still fits the 20 bytes.
    small.samples[0].loopEnd = 20;
    small.patterns[0].insert(small.patterns[0].end(), {0x40 | 1, 0x10, 0x40, 0x80, 32, 0});
    ExpectEveryCutIsSafe<&CSoundFile::ReadPTM>(small.Build());
    WriteSeedIfAsked("ptm", "small.ptm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // Goes through the general loader instead of ReadPTM, so the format must also be recognised
    // there.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"ptm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
