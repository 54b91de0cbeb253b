/*
 * Assembles Farandole Composer files in memory and checks what the reader makes of them. A test
 * takes the small audible image from Playable, alters fields or raw pattern bytes, and calls
 * Build, which works out the lengths and tables from the current contents. The bytes then go to
 * the reader directly, or through the general load entry where detection and playback matter.
 * Since Build derives the sizes last, an edited image stays consistent unless a test overrides a
 * length or patches the finished bytes.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

struct FARImage
{
    // A negative value means the real length is computed; zero or more is written as given, which
    // lets a test make the header lie.
    int headerLengthOverride = -1;
    uint8_t speed = 4;
    std::array<uint8_t, 16> onOff{}, panning{};
    std::string message;
    std::vector<uint8_t> orders{0};
    uint8_t restartPos = 0;
    std::vector<std::vector<uint8_t>> patterns; // whole pattern bytes, by number; empty = absent
    // One bit per sample slot, lowest bit first: 0x01 in byte 0 is song sample 1, and 0x20 there
    // is sample 6. The samples list needs one entry for each bit set, because the file stores
    // nothing for the gaps.
    uint8_t sampleMap[8] = {};
    struct SampleDef
    {
        uint8_t volume, type, loop;
        // Loop points count bytes, as the data size does, so for 16-bit data the reader halves
        // them.
        uint32_t loopStart, loopEnd;
        std::vector<uint8_t> data;
    };
    std::vector<SampleDef> samples; // in map order

    FARImage()
    {
        onOff.fill(1);
        panning.fill(7);
    }
    // A pattern of the given rows with a break byte; cells set afterwards with Cell.
    void AddPattern(uint32_t rows, uint8_t breakByte = 0)
    {
        // Two leading bytes, then 16 channels of 4 bytes for each row. The reader gets the row
        // count back from this size.
        std::vector<uint8_t> p(2 + rows * 64, 0);
        p[0] = breakByte;
        patterns.push_back(p);
    }
    // Overwrites one cell in place; the pattern must already exist and contain the row, as nothing
    // is checked. Row 10, channel 1 starts at 2 + (10 * 16 + 1) * 4 = 646. The four bytes are
    // note, instrument, volume and effect.
    void Cell(std::size_t pattern, int row, int channel, std::array<uint8_t, 4> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), patterns[pattern].begin() + 2 + (row * 16 + channel) * 4);
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // 98 fixed bytes come before the message. The 771 after it are 256 orders, 3 single-byte
        // values and 256 pattern sizes of 2 bytes. Changing the layout below means changing these
        // sums too.
        const std::size_t headerLength = 98 + message.size() + 771;
        out.Bytes({'F', 'A', 'R', 0xFE}).Text("far song", 40).Bytes({0x0D, 0x0A, 0x1A});
        out.U16(headerLengthOverride >= 0 ? headerLengthOverride : headerLength).U8(0x10);
        out.Bytes(std::vector<uint8_t>(onOff.begin(), onOff.end())).Fill(9).U8(speed);
        out.Bytes(std::vector<uint8_t>(panning.begin(), panning.end())).Fill(4).U16(message.size());
        out.Text(message, message.size());
        out.Bytes(orders).Fill(256 - orders.size(), 0xFF).U8(patterns.size()).U8(orders.size()).U8(restartPos);
        // The size table has 256 entries whatever the number of patterns. A size of 0 marks an
        // absent pattern, which then takes no bytes in the data that follows.
        for (std::size_t p = 0; p < 256; p++)
            out.U16(p < patterns.size() ? patterns[p].size() : 0);
        for (const auto &p : patterns)
            out.Bytes(p);
        out.Bytes(std::vector<uint8_t>(sampleMap, sampleMap + 8));
        for (const SampleDef &s : samples)
        {
            out.Text("far sample", 32).U32(s.data.size()).U8(0).U8(s.volume).U32(s.loopStart).U32(s.loopEnd);
            out.U8(s.type).U8(s.loop).Bytes(s.data);
        }
        return out.bytes;
    }
};

FARImage Playable()
{
    FARImage image;
    image.AddPattern(64);
    // Note 13 reads back as 49, instrument 0 as 1 and volume 16 as 60.
    image.Cell(0, 0, 0, {13, 0, 16, 0});
    std::vector<uint8_t> square(1000);
    // Signed 8-bit values of -80 and +80, switching every 16 samples, so the looped sample is
    // plainly audible when rendered.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    image.sampleMap[0] = 1;
    image.samples.push_back({16, 0, 8, 0, 1000, square});
    return image;
}

} // namespace

TEST(FARReader, HeaderChannelsAndProbe)
{
    FARImage image = Playable();
    image.onOff[3] = 0;
    image.panning[1] = 0x37;
    image.message = "a message";
    const auto song = LoadWith<&CSoundFile::ReadFAR>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_FAR);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Farandole Composer");
    EXPECT_EQ(song->GetNumChannels(), 16);
    // Tempo is held in ten-thousandths of a beat per minute, so this is 80.
    EXPECT_EQ(song->m_DefaultTempo, 800000u);
    EXPECT_EQ(song->m_DefaultSpeed, 4u);
    EXPECT_EQ(song->m_SongName, "far song");
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 9), "a message");
    EXPECT_EQ(song->m_ChannelSettings[3].flags, ChannelSettings::FlagMute);
    // Just the low digit of 0x37 counts: 7 * 16 + 8 = 120.
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 120);
    EXPECT_EQ(song->m_Sequences().size(), 1u);
    const PatternCell &cell = song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(cell.note, 49);
    EXPECT_EQ(cell.instr, 1);
    EXPECT_EQ(cell.vol, 60);

    // 97 is one less than the fixed part of the header. 100000 overflows the 16-bit field, whose
    // low bits give 34464, still past the end of this 6023-byte image.
    for (int length : {97, 100000})
    {
        FARImage bad = Playable();
        bad.headerLengthOverride = length;
        EXPECT_FALSE(Accepts<&CSoundFile::ReadFAR>(bad.Build(), LoadFlags::ProbeOnly)) << length;
    }
    std::vector<uint8_t> noOrders(image.Build());
    // Keeps the fixed header and the 9-byte message but 700 of the 771 bytes after them. The
    // header length at offset 47 is then lowered to 98, so that the refusal comes from the
    // incomplete order and size tables.
    noOrders.resize(98 + 9 + 700);
    ByteImage patched{noOrders};
    patched.PutU16At(47, 98);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadFAR>(patched.bytes));
}

TEST(FARReader, PatternsAndEffects)
{
    FARImage image = Playable();
    image.patterns[0][0] = 5; // break after row 6
    image.AddPattern(62, 60); // break byte 60 = rows - 2: none
    image.patterns.push_back(std::vector<uint8_t>(65, 0)); // too short: no pattern, bytes skipped
    image.patterns.push_back(std::vector<uint8_t>(66, 0)); // one row
    image.Cell(3, 0, 0, {1, 2, 0, 0x42});
    // The high digit of an effect byte picks the command and the low digit its parameter: 0x34
    // becomes a portamento of 4 * 4 = 16, 0xF3 a speed of 3.
    struct Case
    {
        uint8_t effect;
        EffectCommand command;
        uint8_t param;
    } cases[] = {
        {0x42, EffectCommand::Retrigger, 3},     {0x47, EffectCommand::Retrigger, 1},
        {0xC0, EffectCommand::S3MExtended, 0x0F}, {0xC1, EffectCommand::S3MExtended, 0x0D},
        {0x73, EffectCommand::VolumeSlide, 0x18}, {0x34, EffectCommand::TonePortamento, 16},
        {0xB5, EffectCommand::S3MExtended, 0x85}, {0xF3, EffectCommand::SetSpeed, 3},
    };
    for (std::size_t i = 0; i < std::size(cases); i++)
        image.Cell(0, 10 + int(i), 1, {0, 0, 0, cases[i].effect});
    image.Cell(0, 20, 2, {0, 0, 0, 0xA3});
    // Note 73 is out of range, so the whole cell is dropped, instrument included.
    image.Cell(0, 21, 2, {73, 5, 0, 0});
    const auto song = LoadWith<&CSoundFile::ReadFAR>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    for (std::size_t i = 0; i < std::size(cases); i++)
    {
        EXPECT_EQ(p.GetCell(10 + uint32_t(i), 1).command, cases[i].command) << int(cases[i].effect);
        EXPECT_EQ(p.GetCell(10 + uint32_t(i), 1).param, cases[i].param) << int(cases[i].effect);
        EXPECT_EQ(p.GetCell(10 + uint32_t(i), 1).volcmd, VolumeCommand::None);
    }
    EXPECT_EQ(p.GetCell(20, 2).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(p.GetCell(20, 2).vol, 16);
    EXPECT_EQ(p.GetCell(20, 2).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(21, 2), PatternCell{});
    bool breakOn6 = false;
    // The break may land in any channel of the row, wherever the reader finds room, so all 16 are
    // searched.
    for (CHANNELINDEX chn = 0; chn < 16; chn++)
        breakOn6 |= p.GetCell(6, chn).command == EffectCommand::PatternBreak;
    EXPECT_TRUE(breakOn6);
    // Byte 60 would put the break on row 61, the last of 62, where the pattern ends anyway.
    for (uint32_t row = 0; row < 62; row++)
        for (CHANNELINDEX chn = 0; chn < 16; chn++)
            EXPECT_NE(song->m_Patterns[1].GetCell(row, chn).command, EffectCommand::PatternBreak);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(2));
    ASSERT_TRUE(song->m_Patterns.IsValidPat(3));
    EXPECT_EQ(song->m_Patterns[3].GetNumRows(), 1u);
    EXPECT_EQ(song->m_Patterns[3].GetCell(0, 0).command, EffectCommand::Retrigger);
    // The samples after the patterns are still found.
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], int8_t(0xB0));
}

TEST(FARReader, SampleMap)
{
    FARImage image = Playable();
    image.sampleMap[0] = 0x20; // only sample 5 (0-based)
    std::vector<uint8_t> data(1000);
    // Little-endian samples whose high byte is their index: sample 3 has its high byte at offset 7
    // and reads as 3 << 8.
    for (std::size_t i = 0; i < data.size(); i += 2)
        data[i + 1] = static_cast<uint8_t>(i / 2);
    image.samples = {{8, 1, 8, 200, 800, data}};
    const auto song = LoadWith<&CSoundFile::ReadFAR>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 6);
    for (SAMPLEINDEX smp = 1; smp <= 5; smp++)
        EXPECT_FALSE(song->m_Samples[smp].HasData()) << smp;
    const Sample &s = song->m_Samples[6];
    EXPECT_EQ(s.m_Length, 500u);
    EXPECT_EQ(s.m_LoopStart, 100u);
    EXPECT_EQ(s.m_LoopEnd, 400u);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_TRUE(s.m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(s.m_Volume, 128);
    EXPECT_EQ(s.GetSample16()[3], 3 << 8);
    EXPECT_EQ(song->GetSampleName(6), "far sample");
}

TEST(FARReader, EveryCutIsSafeAndItPlays)
{
    // Every prefix of the file gets loaded, so the image is shrunk to 1203 bytes. With 4 rows a
    // break byte of 2 would mean none; 1 still produces a break.
    FARImage small = Playable();
    small.patterns[0].resize(2 + 4 * 64);
    small.patterns[0][0] = 1;
    small.samples[0].data.resize(20);
    ExpectEveryCutIsSafe<&CSoundFile::ReadFAR>(small.Build());
    WriteSeedIfAsked("far", "small.far", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"far");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
