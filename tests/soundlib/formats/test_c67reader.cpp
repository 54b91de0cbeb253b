/*
 * Builds Composer 670 files byte by byte in memory and checks what CSoundFile::ReadC67 makes of
 * them. Playable sets up a C67Image with one looped sample, one FM instrument and a short pattern;
 * tests then change a field and call Build, or patch the built bytes at fixed offsets. Those
 * offsets depend on the order and widths that Build writes. Covered are the header, refused files,
 * pattern decoding, truncated files and a render through the general loader.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// A Composer 670 file: the 1954-byte header, the pattern offset and length tables, 128 pattern streams (empty
// ones are a single end command padded to the 3-byte minimum), then the sample data.
struct C67Image
{
    uint8_t speed = 6, restartPos = 0;
    struct SampleDef
    {
        uint32_t loopStart, loopEnd;
        std::vector<uint8_t> data;
    };
    std::array<SampleDef, 32> samples{};
    std::array<std::array<uint8_t, 11>, 32> fm{};
    std::array<uint8_t, 256> orders{};
    std::array<std::vector<uint8_t>, 128> patterns;

    C67Image()
    {
        // 0xFF ends the order list and loads as kOrderStop, so a default image plays pattern 0
        // alone.
        orders.fill(0xFF);
        orders[0] = 0;
        for (auto &p : patterns)
            p = {0x60, 0, 0};
    }
    // The header adds up as 2 + 32*13 + 32*16 + 32*13 + 32*11 + 256 = 1954, which puts the FM
    // records at 1346 and the orders at 1698. ProbeAndPatternTables patches those positions, so a
    // change of order or width here must be carried over there.
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.U8(speed).U8(restartPos);
        for (int i = 0; i < 32; i++)
            out.Text(i == 0 ? "piano" : "", 13);
        for (const SampleDef &s : samples)
            out.U32(0).U32(s.data.size()).U32(s.loopStart).U32(s.loopEnd);
        for (int i = 0; i < 32; i++)
            out.Text(i == 0 ? "organ" : "", 13);
        for (const auto &instr : fm)
            out.Bytes(std::vector<uint8_t>(instr.begin(), instr.end()));
        out.Bytes(std::vector<uint8_t>(orders.begin(), orders.end()));
        uint32_t offset = 0;
        for (const auto &p : patterns)
        {
            // Offsets count from the first stream, not from the start of the file: pattern 0 of
            // Playable has 9 bytes, so pattern 1 starts at 9 and pattern 2 at 12.
            out.U32(offset);
            offset += p.size();
        }
        for (const auto &p : patterns)
            out.U32(p.size());
        for (const auto &p : patterns)
            out.Bytes(p);
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

C67Image Playable()
{
    C67Image image;
    std::vector<uint8_t> square(1000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0xD0 : 0x30;
    image.samples[0] = {0, 1000, square};
    image.fm[0] = {0x01, 0x21, 0x10, 0xF0, 0x44, 0x01, 0x31, 0x00, 0xF0, 0x44, 0x02};
    image.patterns[0] = {0x00, 0x35, 0x0F, 0x04, 0x40, 0x0F, 0x40, 2, 0x60};
    return image;
}

} // namespace

TEST(C67Reader, HeaderSamplesAndFMInstruments)
{
    const std::vector<uint8_t> bytes = Playable().Build();
    WriteSeedIfAsked("c67", "piano-organ.c67", bytes);
    const auto song = LoadWith<&CSoundFile::ReadC67>(bytes);
    EXPECT_EQ(song->GetType(), MOD_TYPE_S3M);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"CDFM");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Composer 670");
    EXPECT_EQ(song->GetNumChannels(), 13);
    EXPECT_EQ(song->GetNumSamples(), 64);
    // Tempo is held in ten-thousandths, so this is 143 BPM.
    EXPECT_EQ(song->m_DefaultTempo, 1430000u);
    EXPECT_TRUE(song->m_CompatFlags.Test(95));
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 192);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 64);
    EXPECT_EQ(song->GetSampleName(1), "piano");
    EXPECT_EQ(song->GetSampleName(33), "organ");
    const Sample &piano = song->m_Samples[1];
    EXPECT_EQ(piano.m_C5Rate, 8287u);
    EXPECT_TRUE(piano.m_Flags & SampleFlag::Loop);
    // The file stores unsigned samples: 0x30 loads as 48 - 128 = -80.
    EXPECT_EQ(piano.GetSample8()[0], int8_t(0x30 - 0x80));
    const Sample &organ = song->m_Samples[33];
    ASSERT_TRUE(organ.IsOPL());
    // The file keeps the five bytes of each operator together after byte 0, while the patch
    // interleaves them: bytes 1 and 6 become 0x21, 0x31, bytes 2 and 7 become 0x10, 0x00, and byte
    // 0 moves to entry 10.
    EXPECT_EQ(organ.GetOPLPatch(), (OPLPatch{0x21, 0x31, 0x10, 0x00, 0xF0, 0xF0, 0x44, 0x44, 0x01, 0x02, 0x01, 0}));
    EXPECT_EQ(song->m_Sequences()[0], 0);
    EXPECT_EQ(song->m_Sequences()[1], kOrderStop);
}

TEST(C67Reader, ProbeAndPatternTables)
{
    const std::vector<uint8_t> good = Playable().Build();
    // One byte is set per case, so a refusal can only come from that byte. An order has to name
    // one of the 128 patterns or be 255, which entry 3 already holds. Offset 2 + 12 is the last
    // byte of the first name, where a terminator has to remain.
    struct Case
    {
        const char *what;
        std::size_t offset;
        uint8_t value;
        bool accepted;
    } cases[] = {
        {"speed 0", 0, 0, false},          {"speed 16", 0, 16, false},        {"speed 15", 0, 15, true},
        {"order 128", 1698 + 3, 128, false}, {"order 255", 1698 + 3, 255, true}, {"name not ended", 2 + 12, 'x', false},
        {"FM byte 0", 1346, 16, false},    {"FM byte 5", 1346 + 5, 4, false},
    };
    for (const Case &c : cases)
    {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(Accepts<&CSoundFile::ReadC67>(bytes, LoadFlags::ProbeOnly), c.accepted) << c.what;
    }
    C67Image silent;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadC67>(silent.Build(), LoadFlags::ProbeOnly));

    // Build recomputes the offsets, which leaves the length itself as the only fault: 2 is under
    // the 3-byte minimum and 4097 is one above 4096. The order list does not reach pattern 5, yet
    // the file is refused.
    for (std::size_t length : {2u, 4097u})
    {
        C67Image image = Playable();
        image.patterns[5].assign(length, 0x60);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadC67>(image.Build())) << length;
    }
    C67Image bad = Playable();
    bad.patterns[3] = {0x41, 0, 0};
    EXPECT_FALSE(Accepts<&CSoundFile::ReadC67>(bad.Build()));
}

TEST(C67Reader, PatternEvents)
{
    C67Image image = Playable();
    // The low bits of a command byte pick the channel, counted from 0. In 0x2F the high nibble
    // gives instrument 2 + 1 = 3 and the low nibble the volume step. FM instruments come after the
    // 32 samples and the top bit of 0x80 adds 16, hence 33 + 16 = 49.
    image.patterns[1] = {
        0x02, 0x35, 0x2F, // note 78, instrument 3, volume 64
        0x05, 0x80, 0x03, // FM channel: note 13, instrument 49, volume 32
        0x26, 0x0A,       // FM channel volume 58
        0x21, 0x01,       // sample channel volume 8
        0x40, 5,          // five rows on
        0x60, 0, 0,       // break on row 4
    };
    image.patterns[2] = {0x60, 0, 0}; // on row 0: no break
    const auto song = LoadWith<&CSoundFile::ReadC67>(image.Build());
    const Pattern &p = song->m_Patterns[1];
    EXPECT_EQ(p.GetCell(0, 2).note, 78);
    EXPECT_EQ(p.GetCell(0, 2).instr, 3);
    EXPECT_EQ(p.GetCell(0, 2).vol, 64);
    EXPECT_EQ(p.GetCell(0, 5).note, 13);
    EXPECT_EQ(p.GetCell(0, 5).instr, 49);
    EXPECT_EQ(p.GetCell(0, 5).vol, 32);
    EXPECT_EQ(p.GetCell(0, 5).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(p.GetCell(0, 1).vol, 8);
    EXPECT_EQ(p.GetCell(0, 6).vol, 58);
    // The skip has already moved the position to row 5, and the break belongs on the row before
    // it.
    EXPECT_EQ(p.GetCell(4, 0).command, EffectCommand::PatternBreak);
    for (uint32_t row = 0; row < 64; row++)
        EXPECT_EQ(song->m_Patterns[2].GetCell(row, 0).command, EffectCommand::None) << row;
    // Pattern 0 skips two rows after its first events and then ends: the break lands on the last row, 1.
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).command, EffectCommand::PatternBreak);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 4).instr, 33 + 0);
}

TEST(C67Reader, EveryCutIsSafeAndItPlays)
{
    C67Image small = Playable();
    // Twenty sample bytes instead of 1000 bring the file from 4368 down to 3388 bytes, so there
    // are fewer lengths to cut it at.
    small.samples[0] = {0, 20, std::vector<uint8_t>(20, 0x90)};
    ExpectEveryCutIsSafe<&CSoundFile::ReadC67>(small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // LoadFromFile is not told the format, so this also checks that the file is recognised as c67.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"c67");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
