/*
 * Builds STP song files in memory and checks what CSoundFile::ReadSTP makes of them. Playable
 * gives a small song that sounds, a test changes its fields or places cells with PutCell, and
 * Build turns the image into big-endian bytes in the layout of the chosen version. The test
 * helpers pass those bytes to the reader, and the expectations look at the loaded song. A
 * pattern's row and channel counts must be right before PutCell runs, because it computes offsets
 * from them.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"

namespace
{

// The version decides the layout. Version 0 has a pattern count and bare cells on 4 channels; from
// version 1 on, samples carry a loop list and patterns a header, with 0xFFFF closing the pattern
// list. Version 2 also puts a length before each sample record.
struct STPImage
{
    uint16_t version = 2, speed = 6, fraction = 0, timer = 3546;
    uint8_t patternLength = 64;
    // At most 128 entries: Build pads the table by 128 - orders.size(), an unsigned subtraction
    // that would wrap beyond that.
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        uint16_t number = 1;
        std::vector<uint8_t> data;
        uint32_t loopStart = 0, loopLength = 0;
        std::vector<std::pair<uint32_t, uint32_t>> loops;
        // Zero or more replaces the loop count word without adding loops to the file, so a test
        // can promise more than the bytes hold; -1 writes the true count.
        int loopCountOverride = -1;
    };
    std::vector<SampleDef> samples;
    struct PatternDef
    {
        uint16_t number = 0, rows = 64, channels = 4;
        std::vector<uint8_t> cells; // padded with zeros
    };
    std::vector<PatternDef> patterns{PatternDef{}};
    bool cutAfterSamples = false;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("STP3", 4).U16BE(version).U8(static_cast<unsigned>(orders.size())).U8(patternLength);
        out.Bytes(orders).Fill(128 - orders.size());
        out.U16BE(speed).U16BE(fraction).U16BE(timer).Fill(6).U16BE(50).Fill(50);
        out.U16BE(static_cast<unsigned>(samples.size())).U16BE(82);
        for (const SampleDef &s : samples)
        {
            out.U16BE(s.number);
            ByteImage record;
            if (version < 2)
                record.Text("dh0:samples/square", 31).U8(0).Text("square", 30);
            else
            {
                record.Text("dh0:samples/square", 19).U8(0).Text("square", 7);
                if (record.size() & 1)
                    record.U8(0);
            }
            record.U32BE(static_cast<uint32_t>(s.data.size())).U8(64).U8(0).U32BE(s.loopStart).U32BE(s.loopLength);
            record.U32BE(0).U8(0).U8(0);
            // The text takes 19 + 1 + 7 = 27 bytes, padded to 28, and the fixed fields take 20.
            // The record is 48 bytes long, so 50 is written here.
            if (version == 2)
                out.U32BE(static_cast<uint32_t>(record.size() + 2));
            out.Bytes(record.bytes);
            if (version >= 1)
            {
                out.U16BE(s.loopCountOverride >= 0 ? unsigned(s.loopCountOverride) : unsigned(s.loops.size()));
                for (const auto &[start, length] : s.loops)
                    out.U32BE(start).U32BE(length);
            }
        }
        if (cutAfterSamples)
            return out.bytes;
        if (version == 0)
            out.U16BE(static_cast<unsigned>(patterns.size()));
        for (const PatternDef &p : patterns)
        {
            if (version >= 1)
                out.U16BE(p.number).U16BE(p.rows).U16BE(p.channels);
            std::vector<uint8_t> cells = p.cells;
            // Version 0 stores no pattern header, so the size comes from patternLength and 4
            // channels, not from the pattern's own fields. The resize pads short data with zeros
            // and cuts long data: 1024 bytes placed for 64 rows shrink to 16 * 4 * 4 = 256 when
            // patternLength is 16.
            cells.resize(std::size_t(version >= 1 ? p.rows : patternLength) * (version >= 1 ? p.channels : 4) * 4);
            out.Bytes(cells);
        }
        // The marker stands where the next pattern's number would be. It is written even without
        // patterns, which is how a version 1 file says that it has none.
        if (version >= 1)
            out.U16BE(0xFFFF).U16BE(0xFFFF).Fill(34);
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

// Cells are stored row by row, four bytes each: instrument, note, effect, parameter. Row 2,
// channel 3 of a 4-channel pattern starts at (2 * 4 + 3) * 4 = 44. The position must lie inside
// the pattern and the cell must not exceed four bytes, as nothing is checked here.
void PutCell(STPImage::PatternDef &p, uint32_t row, uint32_t chn, std::initializer_list<uint8_t> cell)
{
    p.cells.resize(std::size_t(p.rows) * p.channels * 4);
    std::copy(cell.begin(), cell.end(), p.cells.begin() + (row * p.channels + chn) * 4);
}

// One sample of 1000 bytes, looped as a whole, played by a note on row 0. The wave changes level
// every 16 bytes and starts low, so byte 16 is the first 0x50; tests use this to tell which stored
// byte ended up where. The stored note 24 loads as 49.
STPImage Playable()
{
    STPImage image;
    STPImage::SampleDef s;
    for (int i = 0; i < 1000; i++)
        s.data.push_back((i / 16) % 2 ? 0x50 : 0xB0);
    s.loopLength = 1000;
    image.samples.push_back(s);
    PutCell(image.patterns[0], 0, 0, {1, 24, 0, 0});
    return image;
}

} // namespace

TEST(STPReader, HeaderAndTempo)
{
    STPImage bad = Playable();
    bad.version = 3;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTP>(bad.Build(), LoadFlags::ProbeOnly));
    bad = Playable();
    bad.timer = 0;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTP>(bad.Build(), LoadFlags::ProbeOnly));
    bad = Playable();
    bad.samples[0].number = 4000;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTP>(bad.Build()));

    STPImage image = Playable();
    STPImage::PatternDef &p = image.patterns[0];
    // The low 12 bits of the two bytes are the timer: 0x0DDA is 3546, as in the header. Both
    // therefore give tempo 125, which m_DefaultTempo holds times 10000.
    PutCell(p, 1, 0, {0, 0, 0xFD, 0xDA}); // timer 3546
    // A timer of 0 gives no tempo, so this cell must load without a command.
    PutCell(p, 2, 0, {0, 0, 0xF0, 0x00});
    const auto song = LoadWith<&CSoundFile::ReadSTP>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_STP);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Soundtracker Pro II v2");
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).command, EffectCommand::SetTempo);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).param, 125);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 0).command, EffectCommand::None);
    EXPECT_EQ(song->GetSampleName(1), "square");
    EXPECT_EQ(song->m_Samples[1].GetSample8()[16], 0x50);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::Loop);

    // Version 0 reads its pattern count from the file; a version 1 file may have no pattern at all.
    STPImage v0 = Playable();
    v0.version = 0;
    v0.patternLength = 16;
    v0.patterns.resize(2);
    v0.patterns[0].rows = v0.patterns[1].rows = 16;
    EXPECT_TRUE(LoadWith<&CSoundFile::ReadSTP>(v0.Build())->m_Patterns.IsValidPat(1));
    STPImage none = Playable();
    none.version = 1;
    // The order list still names pattern 0, and the file must load without it.
    none.patterns.clear();
    const auto empty = LoadWith<&CSoundFile::ReadSTP>(none.Build());
    EXPECT_FALSE(empty->m_Patterns.IsValidPat(0));
    EXPECT_EQ(empty->GetNumChannels(), 4);
}

TEST(STPReader, RunningEffectsAndSpeedFraction)
{
    STPImage image = Playable();
    image.fraction = 2;
    STPImage::PatternDef &p = image.patterns[0];
    PutCell(p, 0, 1, {1, 24, 0x05, 0x03}); // portamento up that keeps running
    PutCell(p, 4, 1, {1, 26, 0, 0});       // until the next note
    PutCell(p, 0, 2, {0, 0, 0x0B, 0x20});  // running fine volume slide in the volume column
    PutCell(p, 6, 0, {0, 0, 0x4F, 0x04});  // a whole speed ends the fraction
    for (uint32_t c = 0; c < 4; c++)
        PutCell(p, 2, c, {0, 0, 0x49, 0x10}); // row 2 has no free effect column
    const auto song = LoadWith<&CSoundFile::ReadSTP>(image.Build());
    const Pattern &pat = song->m_Patterns[0];
    for (uint32_t row = 1; row < 4; row++)
    {
        // The cells of row 2 hold an effect of their own. Row 3 shows that it does not end the
        // running portamento.
        if (row == 2)
            continue;
        EXPECT_EQ(pat.GetCell(row, 1).command, EffectCommand::PortamentoUp) << row;
        EXPECT_EQ(pat.GetCell(row, 1).param, 3) << row;
    }
    EXPECT_EQ(pat.GetCell(4, 1).command, EffectCommand::None);
    EXPECT_EQ(pat.GetCell(5, 2).volcmd, VolumeCommand::FineVolDown);
    EXPECT_EQ(pat.GetCell(5, 2).vol, 2);
    // The row delay on even rows goes into the first channel with room.
    EXPECT_EQ(pat.GetCell(0, 0).command, EffectCommand::S3MExtended);
    EXPECT_EQ(pat.GetCell(0, 0).param, 0x61);
    EXPECT_EQ(pat.GetCell(1, 0).command, EffectCommand::None);
    EXPECT_EQ(pat.GetCell(4, 0).command, EffectCommand::S3MExtended);
    EXPECT_EQ(pat.GetCell(4, 3).command, EffectCommand::None);
    EXPECT_EQ(pat.GetCell(8, 0).command, EffectCommand::None);
}

TEST(STPReader, SeveralLoops)
{
    STPImage image = Playable();
    // The loops are joined without the gaps between them: 100 + 50 + 300 = 450 bytes. The second
    // then starts at 100 and the third at 150, and these become the cue points.
    image.samples[0].loops = {{0, 100}, {200, 50}, {500, 300}};
    STPImage::PatternDef &p = image.patterns[0];
    PutCell(p, 1, 0, {1, 0, 0x16, 0x02}); // to the start of the second loop
    PutCell(p, 2, 0, {1, 0, 0x17, 0x03}); // a copy of the third loop
    const auto song = LoadWith<&CSoundFile::ReadSTP>(image.Build());
    const Sample &s = song->m_Samples[1];
    EXPECT_EQ(s.m_Length, 450u);
    EXPECT_EQ(s.m_LoopStart, 0u);
    EXPECT_EQ(s.m_LoopEnd, 450u);
    EXPECT_EQ(s.m_CuePoints[0], 100u);
    EXPECT_EQ(s.m_CuePoints[1], 150u);
    EXPECT_EQ(s.GetSample8()[100], -0x50); // byte 200 of the stored data
    EXPECT_EQ(s.GetSample8()[150], 0x50);  // byte 500
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).volcmd, VolumeCommand::Offset);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).vol, 1);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 0).instr, 2);
    // The file stores one sample; the second is the looped copy made for the cell on row 2.
    ASSERT_EQ(song->GetNumSamples(), 2);
    EXPECT_EQ(song->m_Samples[2].m_Length, 300u);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & SampleFlag::Loop);

    // A loop count far beyond the data stops at its end.
    STPImage cut = Playable();
    cut.samples[0].loopCountOverride = 65535;
    cut.cutAfterSamples = true;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadSTP>(cut.Build()));
}

TEST(STPReader, EveryCutIsSafeAndItPlays)
{
    STPImage small = Playable();
    small.samples[0].data.resize(40);
    small.samples[0].loopLength = 40;
    small.samples[0].loops = {{0, 10}, {20, 10}};
    small.patterns[0].rows = 4;
    PutCell(small.patterns[0], 1, 0, {1, 0, 0x18, 0x01});
    PutCell(small.patterns[0], 2, 0, {1, 0, 0x19, 0x02});
    ExpectEveryCutIsSafe<&CSoundFile::ReadSTP>(small.Build());
    WriteSeedIfAsked("stp", "small.stp", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // LoadFromFile has to find the reader by itself, while LoadWith is told which one to use.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"stp");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(STPReader, JoinedLoopsAreChargedOnce)
{
    // Joining the loops replaces the 1000 bytes read by the 450 bytes of the loops: the budget holds the new
    // buffer only, as a load of the same file without loops holds the bytes read.
    const auto used = [](bool withLoops)
    {
        STPImage image = Playable();
        if (withLoops)
            image.samples[0].loops = {{0, 100}, {200, 50}, {500, 300}};
        LoadBudget budget;
        // The scope must be open before the load for the budget to be charged. Used() is read
        // while the song still exists, as locals are destroyed after the return value is computed.
        LoadBudget::Scope scope(budget);
        const auto song = LoadWith<&CSoundFile::ReadSTP>(image.Build());
        EXPECT_EQ(song->m_Samples[1].m_Length, withLoops ? 450u : 1000u);
        return budget.Used();
    };
    EXPECT_EQ(used(true) + 550, used(false));
}

TEST(STPReader, Version0PatternsEndWithTheData)
{
    // 400 bytes that declare 4000 patterns of 64 rows: the data holds part of one.
    STPImage v0;
    v0.version = 0;
    v0.patterns.clear();
    std::vector<uint8_t> bytes = v0.Build();
    // Without patterns and samples, a version 0 image ends with its pattern count. Dropping those
    // two bytes lets the count of 4000 and one cell take their place.
    bytes.resize(bytes.size() - 2);
    ByteImage rest;
    rest.U16BE(4000).Bytes({1, 24, 0, 0});
    bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
    // The count ends at byte 206, so 194 bytes are left for cells, where a full pattern needs 64 *
    // 4 * 4 = 1024.
    bytes.resize(400);
    const auto song = LoadWith<&CSoundFile::ReadSTP>(bytes);
    EXPECT_EQ(song->m_Patterns.Size(), 1u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).instr, 1);
    WriteSeedIfAsked("stp", "v0-4000-patterns.stp", bytes);
}
