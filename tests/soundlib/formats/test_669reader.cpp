/*
 * Puts small 669 modules together in memory and checks what CSoundFile::Read669 makes of them.
 * Image669 holds the header fields, patterns and samples as plain values; a test changes some of
 * them, and Build lays them out as bytes. Load runs those bytes through the reader and expects
 * success, while Accepts is used where a refusal may be the right answer. Playable gives several
 * tests a song that sounds, which they then damage, extend or cut. The last test goes through
 * LoadFromFile instead, so that the choice of reader is covered too.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// A 669 file: header, 25-byte sample headers, 64 x 8 x 3-byte patterns, sample data.
struct Image669
{
    std::string magic = "if";
    std::string message = "A test song";
    uint8_t restartPos = 0;
    std::array<uint8_t, 128> orders{};
    std::array<uint8_t, 128> tempos{};
    std::array<uint8_t, 128> breaks{};
    struct SampleDef
    {
        std::string name;
        uint32_t loopStart, loopEnd;
        std::vector<uint8_t> data;
        // Written to the sample header in its own right, apart from the data that Build appends
        // after the patterns.
        uint32_t length;
    };
    std::vector<SampleDef> samples;
    std::vector<std::vector<uint8_t>> patterns;

    Image669()
    {
        // 0xFF marks an order entry as unused and is read back as kOrderStop. The breaks hold the
        // index of the last row played, so 63 means a full 64-row pattern. The tempos of unused
        // entries can stay 0, as a tempo of 0 is refused just for an order in use.
        orders.fill(0xFF);
        breaks.fill(63);
    }
    // An empty pattern (every cell FF FF FF) at index p of the order list.
    std::size_t AddPattern(uint8_t tempo = 6, uint8_t lastRow = 63)
    {
        // The pattern takes the order entry of its own index, so tempo and last row, which the
        // format keeps per order entry, belong to it. The three tables have 128 entries, which is
        // the most patterns this can add.
        const std::size_t index = patterns.size();
        patterns.emplace_back(64 * 8 * 3, 0xFF);
        orders[index] = static_cast<uint8_t>(index);
        tempos[index] = tempo;
        breaks[index] = lastRow;
        return index;
    }
    void Cell(std::size_t pattern, int row, int channel, uint8_t b0, uint8_t b1, uint8_t b2)
    {
        // Cells lie row by row, eight channels to a row and three bytes to a cell: row 3, channel
        // 0 starts at byte (3 * 8 + 0) * 3 = 72.
        uint8_t *cell = &patterns[pattern][(row * 8 + channel) * 3];
        cell[0] = b0;
        cell[1] = b1;
        cell[2] = b2;
    }
    void AddSample(std::vector<uint8_t> data, uint32_t loopStart = 0, uint32_t loopEnd = 0, std::string name = "smp")
    {
        // Taken before the push_back below moves the data away.
        const uint32_t length = static_cast<uint32_t>(data.size());
        samples.push_back({std::move(name), loopStart, loopEnd, std::move(data), length});
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text(magic, 2).Text(message, 108);
        out.U8(static_cast<uint8_t>(samples.size())).U8(static_cast<uint8_t>(patterns.size())).U8(restartPos);
        out.Bytes(std::vector<uint8_t>(orders.begin(), orders.end()));
        out.Bytes(std::vector<uint8_t>(tempos.begin(), tempos.end()));
        out.Bytes(std::vector<uint8_t>(breaks.begin(), breaks.end()));
        for (const SampleDef &s : samples)
            out.Text(s.name, 13).U32(s.length).U32(s.loopStart).U32(s.loopEnd);
        for (const auto &p : patterns)
            out.Bytes(p);
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

std::unique_ptr<CSoundFile> Load(const Image669 &image)
{
    // LoadWith expects the read to succeed by default, so a refused image fails the test here
    // without stopping it.
    return LoadWith<&CSoundFile::Read669>(image.Build());
}

// A playable song: a note on row 0 of a square wave.
Image669 Playable()
{
    Image669 image;
    image.AddPattern();
    image.Cell(0, 0, 0, 0x60, 0x0F, 0xFF); // note 61, instrument 1, volume 15
    std::vector<uint8_t> square(1000);
    // Twenty bytes low and twenty high make a period of 40, and the 1000 bytes hold 25 whole
    // periods, so the loop from 0 to 1000 joins without a jump. The data is unsigned, with its
    // middle at 0x80.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 20) % 2 ? 0xF0 : 0x10;
    image.AddSample(square, 0, 1000);
    return image;
}

} // namespace

TEST(Reader669, SignaturesAndHeaderValues)
{
    for (const char *magic : {"if", "JN"})
    {
        Image669 image = Playable();
        image.magic = magic;
        const auto song = Load(image);
        EXPECT_EQ(song->GetType(), MOD_TYPE_669);
        EXPECT_EQ(song->m_FormatDetails.formatName, u"Composer 669");
        EXPECT_EQ(song->m_FormatDetails.madeWithTracker, magic[0] == 'J' ? u"UNIS 669" : u"Composer 669");
        EXPECT_EQ(song->GetNumChannels(), 8);
        // Tempos are held in ten-thousandths, so this is 78. It is the same for both signatures,
        // since the header has no song tempo.
        EXPECT_EQ(song->m_DefaultTempo, 780000u);
        EXPECT_EQ(song->m_DefaultSpeed, 4u);
        EXPECT_EQ(song->m_SongName, "A test song");
        // Channels 0 and 7 lie 80 to either side of the middle, 128.
        EXPECT_EQ(song->m_ChannelSettings[0].panning, 48);
        EXPECT_EQ(song->m_ChannelSettings[7].panning, 208);
    }
}

TEST(Reader669, ProbeRefusesOutOfRangeHeaders)
{
    const std::vector<uint8_t> good = Playable().Build();
    struct Case
    {
        const char *what;
        // Counted from the start of the file: 2 bytes of signature and 108 of message put the
        // sample count at 110, the pattern count at 111 and the restart position at 112. The
        // tables of 128 bytes follow: orders at 113, tempos at 241, breaks at 369. Order entry 5
        // is unused in this song, while entry 0, whose tempo and break are changed, is in use.
        std::size_t offset;
        uint8_t value;
        bool accepted;
    } cases[] = {
        {"65 samples", 110, 65, false},      {"129 patterns", 111, 129, false}, {"restart 128", 112, 128, false},
        {"order byte 200", 113 + 5, 200, false}, {"order byte 254", 113 + 5, 254, true},
        {"order byte 255", 113 + 5, 255, true},  {"break 64", 369, 64, false},    {"tempo 0 in use", 241, 0, false},
        {"bad signature", 0, 'X', false},
    };
    for (const Case &c : cases)
    {
        // A fresh copy for each case, so that one byte alone decides the result.
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(Accepts<&CSoundFile::Read669>(bytes, LoadFlags::ProbeOnly), c.accepted) << c.what;
    }
    // The probe does not look beyond the header; the load wants the sample headers and patterns.
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 497);
    EXPECT_TRUE(Accepts<&CSoundFile::Read669>(headerOnly, LoadFlags::ProbeOnly));
    // The 497 header bytes announce one sample and one pattern, and neither is there.
    EXPECT_FALSE(Accepts<&CSoundFile::Read669>(headerOnly));
}

TEST(Reader669, CellsAndRepeatingEffects)
{
    Image669 image;
    image.AddPattern();
    // The upper six bits of the first byte count notes from 37: 0x00 gives 37 and 0x04 gives 38.
    // In the second byte, the high nibble counts instruments from 0 and the low one is the volume.
    // The third is an effect and its parameter, or 0xFF for none.
    image.Cell(0, 0, 0, 0x00, 0x0F, 0x13);       // note 37, instrument 1, volume 15, portamento down 3
    image.Cell(0, 1, 0, 0xFE, 0x01, 0xFF);       // volume only; the slide goes on
    image.Cell(0, 2, 0, 0xFF, 0x00, 0xFF);       // nothing at all; the slide goes on
    image.Cell(0, 3, 0, 0x04, 0x20, 0xFF);       // a note ends it: note 38, instrument 3
    image.Cell(0, 4, 0, 0xFF, 0x00, 0xFF);
    // Each further channel is a case of its own, followed by a row without an effect that shows
    // whether the first one goes on.
    image.Cell(0, 0, 1, 0xFF, 0x00, 0x30);       // fine slide 0: once
    image.Cell(0, 1, 1, 0xFF, 0x00, 0xFF);
    image.Cell(0, 0, 2, 0xFF, 0x00, 0x42);       // arpeggio 0x22, kept
    image.Cell(0, 1, 2, 0xFF, 0x00, 0x50);       // speed 0: nothing, and the arpeggio ends
    // A second empty row, to show that the arpeggio does not come back after the speed command.
    image.Cell(0, 2, 2, 0xFF, 0x00, 0xFF);
    image.Cell(0, 0, 3, 0xFF, 0x00, 0x61);       // the panning slide
    image.Cell(0, 0, 4, 0xFF, 0x00, 0x57);       // speed 7, once
    image.Cell(0, 1, 4, 0xFF, 0x00, 0xFF);
    WriteSeedIfAsked("669", "effects.669", image.Build());
    const auto song = Load(image);
    const Pattern &p = song->m_Patterns[0];

    EXPECT_EQ(p.GetCell(0, 0).note, 37);
    EXPECT_EQ(p.GetCell(0, 0).instr, 1);
    EXPECT_EQ(p.GetCell(0, 0).volcmd, VolumeCommand::Volume);
    // The volume nibble runs from 0 to 15 and is stretched to 64: 15 becomes 64 and 1 becomes 4.
    EXPECT_EQ(p.GetCell(0, 0).vol, 64);
    EXPECT_EQ(p.GetCell(1, 0).vol, 4);
    EXPECT_EQ(p.GetCell(2, 0).volcmd, VolumeCommand::None);
    for (int row = 0; row < 3; row++)
    {
        EXPECT_EQ(p.GetCell(row, 0).command, EffectCommand::PortamentoDown) << row;
        EXPECT_EQ(p.GetCell(row, 0).param, 3) << row;
    }
    EXPECT_EQ(p.GetCell(3, 0).note, 38);
    EXPECT_EQ(p.GetCell(3, 0).instr, 3);
    EXPECT_EQ(p.GetCell(3, 0).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(4, 0).command, EffectCommand::None);

    EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(p.GetCell(0, 1).param, 0xF0);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(0, 2).command, EffectCommand::Arpeggio);
    EXPECT_EQ(p.GetCell(0, 2).param, 0x22);
    EXPECT_EQ(p.GetCell(1, 2).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(2, 2).command, EffectCommand::None);
    EXPECT_EQ(p.GetCell(0, 3).command, EffectCommand::PanningSlide);
    EXPECT_EQ(p.GetCell(0, 3).param, 0xF4);
    EXPECT_EQ(p.GetCell(0, 4).command, EffectCommand::SetSpeed);
    EXPECT_EQ(p.GetCell(0, 4).param, 7);
    EXPECT_EQ(p.GetCell(1, 4).command, EffectCommand::None);
}

TEST(Reader669, BreaksAndSpeedsArePlaced)
{
    Image669 image;
    image.AddPattern(3, 63); // full length: no break
    image.AddPattern(5, 0);  // a single row
    image.AddPattern(9, 31);
    const auto song = Load(image);
    // Searches the whole row, because the test leaves open in which channel the reader puts an
    // effect.
    const auto hasEffect = [&](PATTERNINDEX pat, uint32_t row, EffectCommand command, uint8_t param)
    {
        for (CHANNELINDEX chn = 0; chn < 8; chn++)
        {
            const PatternCell &cell = song->m_Patterns[pat].GetCell(row, chn);
            if (cell.command == command && cell.param == param)
                return true;
        }
        return false;
    };
    for (uint32_t row = 0; row < 64; row++)
        EXPECT_FALSE(hasEffect(0, row, EffectCommand::PatternBreak, 0)) << row;
    EXPECT_TRUE(hasEffect(0, 0, EffectCommand::SetSpeed, 3));
    EXPECT_TRUE(hasEffect(1, 0, EffectCommand::PatternBreak, 0));
    // Row 0 of this pattern needs the break and the speed at once. A cell has one command, so the
    // two must have gone to different channels.
    EXPECT_TRUE(hasEffect(1, 0, EffectCommand::SetSpeed, 5));
    EXPECT_TRUE(hasEffect(2, 31, EffectCommand::PatternBreak, 0));
    EXPECT_TRUE(hasEffect(2, 0, EffectCommand::SetSpeed, 9));
}

TEST(Reader669, OrdersRestartAndSamples)
{
    Image669 image = Playable();
    image.AddPattern();
    image.orders[2] = 0xFE;
    image.restartPos = 1;
    image.AddSample(std::vector<uint8_t>(100, 0x80), 0, 0xFFFFF);  // loop end past the end, start 0: no loop
    image.AddSample(std::vector<uint8_t>(100, 0x80), 10, 0xFFFFF); // clamped
    const auto song = Load(image);
    const Sequence &order = song->m_Sequences();
    // An ASSERT, as the entries up to 3 are read next.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], kOrderSkip);
    EXPECT_EQ(order[3], kOrderStop);
    EXPECT_EQ(order.GetRestartPos(), 1);

    ASSERT_EQ(song->GetNumSamples(), 3);
    const Sample &square = song->m_Samples[1];
    EXPECT_EQ(square.m_Length, 1000u);
    EXPECT_TRUE(square.m_Flags & SampleFlag::Loop);
    // Unsigned data becomes signed by taking 0x80 away: 0x10 turns into -112.
    EXPECT_EQ(square.GetSample8()[0], int8_t(0x10 - 0x80));
    EXPECT_EQ(song->GetSampleName(1), "smp");
    EXPECT_FALSE(song->m_Samples[2].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[2].m_LoopEnd, 0u);
    EXPECT_TRUE(song->m_Samples[3].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[3].m_LoopStart, 10u);
    EXPECT_EQ(song->m_Samples[3].m_LoopEnd, 100u);

    // A restart position on an order that is no pattern stays 0.
    image.restartPos = 2;
    EXPECT_EQ(Load(image)->m_Sequences().GetRestartPos(), 0);
}

TEST(Reader669, HugeSampleIsRefused)
{
    Image669 image = Playable();
    std::vector<uint8_t> bytes = image.Build();
    // Works on a copy of the bytes and overwrites the length field of the first sample header,
    // after the 497 header bytes and the 13-byte name. The file keeps its size, so just the
    // announced length differs.
    ByteImage patch{bytes};
    patch.PutU32At(497 + 13, 0x4000000);
    EXPECT_FALSE(Accepts<&CSoundFile::Read669>(patch.bytes));
    patch.PutU32At(497 + 13, 0x3FFFFFF); // far more than the file holds: loads, cut to the data
    EXPECT_TRUE(Accepts<&CSoundFile::Read669>(patch.bytes));
}

TEST(Reader669, EveryCutIsSafe)
{
    Image669 image = Playable();
    // With a second sample, some cuts fall between the two blocks of sample data and inside the
    // last one. The file is 497 + 2 * 25 + 1536 + 1003 = 3086 bytes long.
    image.AddSample({1, 2, 3});
    ExpectEveryCutIsSafe<&CSoundFile::Read669>(image.Build());
}

TEST(Reader669, OpensThroughTheLoadEntryAndPlays)
{
    const std::vector<uint8_t> bytes = Playable().Build();
    WriteSeedIfAsked("669", "square.669", bytes);
    auto song = std::make_unique<CSoundFile>();
    // Unlike Load, this has to recognise the format first. It is an ASSERT because a song that did
    // not load has nothing to render.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->GetType(), MOD_TYPE_669);
    EXPECT_EQ(song->m_FormatDetails.type, u"669");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
