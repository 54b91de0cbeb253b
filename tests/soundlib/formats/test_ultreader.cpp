#include "tests/soundlib/formats/CutTesting.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

namespace
{

struct ULTImage
{
    char version = '4';
    std::string message = "hello";
    struct SampleDef
    {
        std::vector<uint8_t> data;
        uint32_t loopStart = 0, loopEnd = 0;
        uint8_t flags = 0;
        int16_t finetune = 0;
    };
    std::vector<SampleDef> samples;
    std::vector<uint8_t> orders{0};
    uint8_t channels = 4, patterns = 1;
    std::vector<uint8_t> pans{0, 15, 0, 15};
    std::vector<uint8_t> events; // channel by channel, pattern by pattern

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        const unsigned lines = static_cast<unsigned>((message.size() + 31) / 32);
        out.Text("MAS_UTrack_V00", 14).U8(static_cast<uint8_t>(version)).Text("ult song", 32).U8(lines);
        out.Text(message, lines * 32);
        out.U8(static_cast<unsigned>(samples.size()));
        for (const SampleDef &s : samples)
        {
            out.Text("ult sample", 32).Text("file.wav", 12).U32(s.loopStart).U32(s.loopEnd);
            const uint32_t frames = static_cast<uint32_t>(s.data.size() / ((s.flags & 4) ? 2 : 1));
            out.U32(100).U32(100 + frames).U8(200).U8(s.flags);
            if (version >= '4')
                out.U16(22050);
            out.U16(static_cast<uint16_t>(s.finetune));
        }
        out.Bytes(orders).Fill(256 - orders.size(), 0xFF);
        out.U8(channels - 1u).U8(patterns - 1u);
        if (version >= '3')
            out.Bytes(pans);
        out.Bytes(events);
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

// A run of equal cells.
std::vector<uint8_t> CellRun(uint8_t repeat, uint8_t note, uint8_t instr, uint8_t commands, uint8_t p1, uint8_t p2)
{
    return {0xFC, repeat, note, instr, commands, p1, p2};
}

ULTImage Playable()
{
    ULTImage image;
    std::vector<uint8_t> square(2000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    image.samples.push_back({square, 0, 2000, 0x08});
    // Channel 0: a note on the first row, then silence; the other channels stay empty.
    image.events = CellRun(1, 25, 1, 0, 0, 0);
    const auto empty = CellRun(64, 0, 0, 0, 0, 0);
    image.events.insert(image.events.end(), {0xFC, 63, 0, 0, 0, 0, 0});
    for (int c = 1; c < 4; c++)
        image.events.insert(image.events.end(), empty.begin(), empty.end());
    return image;
}

} // namespace

TEST(ULTReader, HeaderAndSamples)
{
    ULTImage v5 = Playable();
    v5.version = '5';
    EXPECT_FALSE(Accepts<&CSoundFile::ReadULT>(v5.Build(), LoadFlags::ProbeOnly));
    ULTImage many = Playable();
    many.channels = 128;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadULT>(many.Build()));

    ULTImage image = Playable();
    image.samples.push_back({std::vector<uint8_t>(400), 40, 400, 0x04 | 0x08 | 0x10, 32767});
    const auto song = LoadWith<&CSoundFile::ReadULT>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_ULT);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"UltraTracker 1.6");
    EXPECT_EQ(song->m_SongMessage.substr(0, 5), "hello");
    EXPECT_EQ(song->GetNumChannels(), 4);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 15 * 16 + 8);
    const Sample &s1 = song->m_Samples[1];
    EXPECT_EQ(s1.m_Length, 2000u);
    EXPECT_EQ(s1.m_C5Rate, 22050u);
    EXPECT_EQ(s1.m_Volume, 200);
    EXPECT_TRUE(s1.m_Flags & SampleFlag::SustainLoop);
    EXPECT_EQ(s1.m_SustainEnd, 2000u);
    EXPECT_EQ(s1.GetSample8()[16], 0x50);
    const Sample &s2 = song->m_Samples[2];
    EXPECT_TRUE(s2.m_Flags & SampleFlag::SixteenBit);
    EXPECT_TRUE(s2.m_Flags & SampleFlag::PingPongSustain);
    EXPECT_EQ(s2.m_SustainStart, 20u);
    EXPECT_EQ(s2.m_SustainEnd, 100u);
    EXPECT_GT(s2.m_C5Rate, 22050u);
    EXPECT_LT(s2.m_C5Rate, 22050u * 1.0595);
    EXPECT_EQ(song->GetSampleName(1), "ult sample");
}

TEST(ULTReader, CellsAndCommands)
{
    ULTImage image = Playable();
    image.channels = 2;
    image.pans = {0, 0};
    std::vector<uint8_t> &e = image.events;
    e.clear();
    // Channel 0: note 60 then 61 on rows 0 and 1; 16 rows of one cell; repeat 0 ends the channel's pattern.
    e.insert(e.end(), {60, 1, 0, 0, 0, 61, 1, 0, 0, 0});
    const auto sixteen = CellRun(16, 10, 1, 0x99, 0x12, 0x40); // both columns an offset
    e.insert(e.end(), sixteen.begin(), sixteen.end());
    const auto stop = CellRun(0, 0, 0, 0, 0, 0);
    e.insert(e.end(), stop.begin(), stop.end());
    // Channel 1: arpeggio, key-off and tremolo, then an empty rest.
    e.insert(e.end(), {0, 0, 0x00, 0x37, 0, 0, 0, 0x05, 0x0C, 0, 0, 0, 0x07, 0x44, 0});
    const auto rest = CellRun(61, 0, 0, 0, 0, 0);
    e.insert(e.end(), rest.begin(), rest.end());

    auto song = LoadWith<&CSoundFile::ReadULT>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).note, 96);
    EXPECT_EQ(p.GetCell(1, 0).note, Notes::None);
    for (uint32_t row = 2; row < 18; row++)
    {
        EXPECT_EQ(p.GetCell(row, 0).note, 46) << row;
        EXPECT_EQ(p.GetCell(row, 0).command, EffectCommand::SampleOffset) << row;
        EXPECT_EQ(p.GetCell(row, 0).param, 0x49) << row;
        EXPECT_EQ(p.GetCell(row, 0).volcmd, VolumeCommand::None) << row;
    }
    EXPECT_TRUE(p.GetCell(18, 0).IsEmpty());
    EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::Arpeggio);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::KeyOff);
    EXPECT_EQ(p.GetCell(2, 1).command, EffectCommand::Tremolo);

    // Version 2 knows none of the three and pans its channels left and right.
    image.version = '2';
    song = LoadWith<&CSoundFile::ReadULT>(image.Build());
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 64);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 192);
    for (uint32_t row = 0; row < 3; row++)
        EXPECT_EQ(song->m_Patterns[0].GetCell(row, 1).command, EffectCommand::None) << row;
}

TEST(ULTReader, EveryCutIsSafeAndItPlays)
{
    ULTImage small = Playable();
    small.samples[0].data.resize(32);
    small.samples[0].loopEnd = 32;
    small.events.insert(small.events.begin(), {0xFC, 2, 30, 1, 0x3F, 0, 0x10});
    ExpectEveryCutIsSafe<&CSoundFile::ReadULT>(small.Build());
    WriteSeedIfAsked("ult", "small.ult", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"ult");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(ULTReader, OnlyThePatternsTheDataHoldsAreMade)
{
    // Two header bytes claim 256 patterns on 127 channels; the file holds no pattern data at all, then that of
    // one pattern on the first channel.
    ULTImage none;
    none.channels = 127;
    none.pans.assign(127, 7);
    none.patterns = 0; // the header byte holds the count less one: 0xFF, 256 patterns
    const std::vector<uint8_t> bytes = none.Build();
    const auto empty = LoadWith<&CSoundFile::ReadULT>(bytes);
    EXPECT_EQ(empty->GetNumChannels(), 127);
    for (const Pattern &pattern : empty->m_Patterns)
        EXPECT_FALSE(pattern.IsValid());
    WriteSeedIfAsked("ult", "256-patterns-no-data.ult", bytes);

    ULTImage one = none;
    one.events = CellRun(64, 25, 1, 0, 0, 0);
    const auto song = LoadWith<&CSoundFile::ReadULT>(one.Build());
    EXPECT_TRUE(song->m_Patterns.IsValidPat(0));
    EXPECT_EQ(song->m_Patterns[0].GetCell(63, 0).instr, 1);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
}

TEST(ULTReader, ACutFileIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole file: inside the header and the message, the sample headers, the order list,
    // the channel panning, the pattern data and the sample data, and on each boundary between them.
    const std::vector<uint8_t> bytes = Playable().Build();
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_ULT, EveryCut(bytes.size()));
    // Version 2 files store shorter sample headers and no panning; without samples, the pattern data ends the file.
    ULTImage old = Playable();
    old.version = '2';
    ULTImage noSamples = Playable();
    noSamples.samples.clear();
    for (const std::vector<uint8_t> &other : {old.Build(), noSamples.Build()})
        ExpectCutsRefusedOrReported(other, MOD_TYPE_ULT, EveryCut(other.size()));
}
