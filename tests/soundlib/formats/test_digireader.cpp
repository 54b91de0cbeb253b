/*
 * Builds small DIGI Booster modules in memory and checks what CSoundFile::ReadDIGI makes of them.
 * Playable fills a DIGIImage with one looped square wave and one note, a test changes the fields
 * it cares about, and Build turns the result into bytes in file order. Those bytes go through
 * LoadWith or Accepts, or through LoadFromFile for the playback check. The fields are independent,
 * so a test that shortens the sample data must shorten the loop length too.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// A DIGI Booster file: the 610-byte header, names, patterns (plain or row-masked) and signed sample data.
struct DIGIImage
{
    // packed picks the pattern layout in Build: 0 is plain, any other value masked. channels sizes
    // the plain patterns only; a masked row has room for eight channels whatever it says.
    uint8_t version = 0x17, channels = 4, packed = 0;
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        uint32_t loopStart, loopLength;
        uint8_t volume, finetune;
        std::vector<uint8_t> data;
    };
    std::vector<SampleDef> samples;
    // Cells by (row, channel); plain patterns store every cell, masked ones only those given here.
    struct CellDef
    {
        int row, channel;
        std::array<uint8_t, 4> bytes;
    };
    std::vector<std::vector<CellDef>> patterns{{}};

    // Needs at least one pattern and 1 to 128 orders: both counts are stored less one, and the
    // padding after the orders is an unsigned subtraction that would wrap.
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("DIGI Booster module", 20).Text("V1.7", 4).U8(version).U8(channels).U8(packed).Fill(19);
        out.U8(patterns.size() - 1).U8(orders.size() - 1).Bytes(orders).Fill(128 - orders.size());
        // The values lie in three tables, 31 lengths, then 31 loop starts, then 31 loop lengths,
        // not in one record per sample.
        for (int field = 0; field < 3; field++)
            for (std::size_t i = 0; i < 31; i++)
            {
                const SampleDef *s = i < samples.size() ? &samples[i] : nullptr;
                out.U32BE(!s ? 0 : field == 0 ? s->data.size() : field == 1 ? s->loopStart : s->loopLength);
            }
        for (std::size_t i = 0; i < 31; i++)
            out.U8(i < samples.size() ? samples[i].volume : 0);
        for (std::size_t i = 0; i < 31; i++)
            out.U8(i < samples.size() ? samples[i].finetune : 0);
        out.Text("digi song", 32);
        for (int i = 0; i < 31; i++)
            out.Text("digi sample", 30);
        for (const auto &cells : patterns)
        {
            if (!packed)
            {
                // Plain patterns are stored channel by channel: row 5 of channel 1 starts at (64 +
                // 5) * 4 = 276. A cell's channel must be below channels, or the copy runs past the
                // vector.
                std::vector<uint8_t> plain(channels * 64 * 4, 0);
                for (const CellDef &c : cells)
                    std::copy(c.bytes.begin(), c.bytes.end(), plain.begin() + (c.channel * 64 + c.row) * 4);
                out.Bytes(plain);
                continue;
            }
            // The top bit stands for channel 0, so a row with cells in channels 0 and 2 gets 0x80
            // | 0x20 = 0xA0.
            std::array<uint8_t, 64> masks{};
            for (const CellDef &c : cells)
                masks[c.row] |= static_cast<uint8_t>(0x80 >> c.channel);
            ByteImage body;
            body.Bytes(std::vector<uint8_t>(masks.begin(), masks.end()));
            // Cells are written by row, then channel, in whatever order the test lists them.
            // Listing one cell twice would write eight bytes for a single mask bit.
            for (int row = 0; row < 64; row++)
                for (int chn = 0; chn < 8; chn++)
                    for (const CellDef &c : cells)
                        if (c.row == row && c.channel == chn)
                            body.Bytes({c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]});
            // The size includes the 64 mask bytes: four cells give 64 + 16 = 80.
            out.U16BE(body.size()).Bytes(body.bytes);
        }
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

// Period 428 (note 61 in the MOD table), sample 1.
constexpr std::array<uint8_t, 4> kNote{0x01, 0xAC, 0x10, 0x00};

DIGIImage Playable()
{
    DIGIImage image;
    std::vector<uint8_t> square(1000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    image.samples.push_back({0, 1000, 64, 0x0F, square});
    image.patterns[0].push_back({0, 0, kNote});
    return image;
}

} // namespace

TEST(DIGIReader, HeaderAndProbe)
{
    DIGIImage image = Playable();
    image.channels = 5;
    const auto song = LoadWith<&CSoundFile::ReadDIGI>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_DIGI);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digi Booster 1.7");
    EXPECT_EQ(song->m_SamplePreAmp, 51u);
    EXPECT_EQ(song->GetNumChannels(), 5);
    EXPECT_EQ(song->m_SongName, "digi song");
    EXPECT_EQ(song->GetSampleName(31), "digi sample");
    const Sample &s = song->m_Samples[1];
    // 0x0F read as a signed nibble is -1, and -1 * 16 is -16.
    EXPECT_EQ(s.m_Finetune, -16);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(s.GetSample8()[0], int8_t(0xB0));
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 61);

    const std::vector<uint8_t> good = Playable().Build();
    // Offset 19 is the last signature byte, 25 the channel count just outside 1 to 8, and 47 the
    // order count less one, so 128 there means 129 orders.
    for (auto [offset, value] : {std::pair{19, 'x'}, {25, 0}, {25, 9}, {47, 128}})
    {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = static_cast<uint8_t>(value);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadDIGI>(bytes, LoadFlags::ProbeOnly)) << offset;
    }
}

TEST(DIGIReader, MaskedRowsAndEffects)
{
    DIGIImage image = Playable();
    image.packed = 1;
    image.patterns[0] = {
        {0, 0, {0x01, 0xAC, 0x1E, 0x40}}, // E40: note cut
        {0, 2, {0x00, 0x00, 0x0E, 0x85}}, // E85: S3M panning
        {1, 1, {0x00, 0x00, 0x08, 0x40}}, // 8xx: nothing
        {1, 3, {0x00, 0x00, 0x0E, 0x31}}, // play backwards
    };
    const auto song = LoadWith<&CSoundFile::ReadDIGI>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).note, Notes::NoteCut);
    EXPECT_EQ(p.GetCell(0, 0).instr, 1);
    EXPECT_EQ(p.GetCell(0, 0).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(0, 1), PatternCell{});
    EXPECT_EQ(p.GetCell(0, 2).command, EffectCommand::S3MExtended);
    EXPECT_EQ(p.GetCell(0, 2).param, 0xA5);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(1, 3).param, 0x9F);
    // The sample data follows the masked pattern directly, so this value is right only if the
    // reader consumed exactly the packed size.
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], int8_t(0xB0));
}

TEST(DIGIReader, EveryCutIsSafeAndItPlays)
{
    for (uint8_t packed : {0, 1})
    {
        DIGIImage image = Playable();
        image.packed = packed;
        image.samples[0].data.resize(20);
        image.samples[0].loopLength = 20;
        image.patterns.push_back({{5, 1, kNote}});
        ExpectEveryCutIsSafe<&CSoundFile::ReadDIGI>(image.Build());
        WriteSeedIfAsked("digi", packed ? "masked.digi" : "plain.digi", image.Build());
    }
    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"digi");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
