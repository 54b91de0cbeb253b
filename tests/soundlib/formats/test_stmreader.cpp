/*
 * Builds Scream Tracker 2 files in memory and checks how the reader accepts, decodes and times
 * them. STMImage holds the parts of a file in plain fields and Build lays them out as bytes;
 * Playable gives a small image that loads, and the tests change the parts they examine.
 * PatternBytes, SpeedCell and BreakCell make the pattern data. The bytes then go through Accepts
 * or LoadWith, and the timing tests compare the song's own length and position queries with
 * durations worked out by StmRowSeconds.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <utility>

namespace
{

// The defaults describe a version 2.21 file with one empty pattern, so a test sets just the fields
// it cares about before calling Build.
struct STMImage
{
    uint8_t minor = 21, tempo = 0x60, globalVolume = 64, dosEOF = 0x1A;
    std::vector<uint8_t> orders{0};
    std::vector<std::vector<uint8_t>> patterns{{}}; // cell bytes, padded with 0xFC (empty cells)
    struct SampleDef
    {
        std::vector<uint8_t> data;
        uint8_t volume = 64;
        uint16_t loopStart = 0, loopEnd = 0xFFFF;
        uint8_t terminator = 0;
    };
    std::vector<SampleDef> samples;

    // Order of parts: 48 bytes of header, 31 sample headers of 32 bytes, the order list, 1024
    // bytes per pattern, then sample data. The sample headers come before the data they point at,
    // so the offsets are computed ahead in at.
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("stm song", 20).Text("!Scream!", 8).U8(dosEOF).U8(2).U8(2).U8(minor).U8(tempo);
        out.U8(static_cast<unsigned>(patterns.size())).U8(globalVolume).Fill(13);
        const std::size_t orderBytes = minor == 0 ? 64 : 128;
        std::size_t at = 48 + 31 * 32 + orderBytes + 1024 * patterns.size();
        for (int i = 0; i < 31; i++)
        {
            const SampleDef *s = i < int(samples.size()) ? &samples[i] : nullptr;
            out.Text(s ? "sample.smp" : "", 12).U8(s ? s->terminator : 0).U8(0);
            // Sample headers store the offset divided by 16, so data must start on a multiple of
            // 16. With one pattern at is 48 + 992 + 128 + 1024 = 2192, stored as 137.
            at = (at + 15) & ~std::size_t(15);
            out.U16(s ? at / 16 : 0).U16(s ? s->data.size() : 0).U16(s ? s->loopStart : 0);
            out.U16(s ? s->loopEnd : 0xFFFF).U8(s ? s->volume : 0).U8(0).U16(8363).Fill(6);
            if (s)
                at += s->data.size();
        }
        // The unused tail is filled with 99, an end mark to the reader. The order list must not be
        // longer than orderBytes, or the subtraction wraps.
        out.Bytes(orders).Fill(orderBytes - orders.size(), 99);
        for (const auto &p : patterns)
        {
            std::vector<uint8_t> cells = p;
            // 1024 is the largest a pattern can be, 256 cells of four bytes; anything beyond it is
            // cut off.
            cells.resize(1024, 0xFC);
            out.Bytes(cells);
        }
        for (const SampleDef &s : samples)
        {
            // Must round exactly as the offset calculation above does, or the headers point beside
            // the data.
            out.Fill(((out.size() + 15) & ~std::size_t(15)) - out.size());
            out.Bytes(s.data);
        }
        return out.bytes;
    }
};

// A pattern's bytes from the cells that are not empty, each given as row x 4 + channel and its bytes.
std::vector<uint8_t> PatternBytes(const std::vector<std::pair<int, std::vector<uint8_t>>> &cells)
{
    std::vector<uint8_t> out;
    // 64 rows of four channels in file order; index 44 is row 11, channel 0. An empty cell takes
    // one byte and a given cell its own length, so the cells have no fixed offset.
    for (int i = 0; i < 256; i++)
    {
        const auto found = std::find_if(cells.begin(), cells.end(), [i](const auto &c) { return c.first == i; });
        if (found == cells.end())
            out.push_back(0xFC);
        else
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
    return out;
}

STMImage Playable()
{
    STMImage image;
    std::vector<uint8_t> square(1000);
    // Runs of 16 equal bytes, first 0xB0 (-80) and then 0x50 (80), so byte 16 is the first high
    // one.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    image.samples.push_back({square, 64, 0, 1000});
    // C-4 of sample 1 at volume 64 on channel 0.
    image.patterns[0] = {0x40, (1 << 3) | 0, 0x40, 0x00};
    return image;
}

} // namespace

TEST(STMReader, ProbeAndHeader)
{
    struct Case
    {
        const char *what;
        void (*change)(STMImage &);
    } refused[] = {
        {"minor version 11", [](STMImage &m) { m.minor = 11; }},
        {"global volume 65", [](STMImage &m) { m.globalVolume = 65; }},
        {"end-of-file mark", [](STMImage &m) { m.dosEOF = 0; }},
        {"65 patterns", [](STMImage &m) { m.patterns.resize(65); }},
    };
    // Each case starts from a fresh Playable image, so the refusal can only come from its one
    // change.
    for (const Case &c : refused)
    {
        STMImage image = Playable();
        c.change(image);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadSTM>(image.Build(), LoadFlags::ProbeOnly)) << c.what;
    }
    std::vector<uint8_t> cut = Playable().Build();
    // A cell takes at least one byte, so 256 is the least a pattern needs; 255 is one short.
    cut.resize(48 + 31 * 32 + 128 + 255);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTM>(cut, LoadFlags::ProbeOnly));

    // Tempo 0 means 0x60, as does decimal 60 before version 2.21; 88 is full global volume from 2.21 on.
    struct Tempo
    {
        uint8_t minor, tempo, globalVolume;
        uint32_t speed, globalExpected;
    } tempos[] = {{21, 0, 88, 6, 256}, {20, 60, 32, 6, 128}, {10, 0, 32, 6, 0}, {21, 0x05, 64, 1, 256}};
    // A version before 2.21 reads 60 as decimal digits: 60 / 10 = 6 ticks. A high nibble of 0, as
    // in 0x05, still gives speed 1. Volume 32 becomes 32 x 4 = 128, and a globalExpected of 0
    // marks a volume that isn't compared.
    for (const Tempo &t : tempos)
    {
        STMImage image = Playable();
        image.minor = t.minor;
        image.tempo = t.tempo;
        image.globalVolume = t.globalVolume;
        const auto song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
        EXPECT_EQ(song->m_DefaultSpeed, t.speed) << int(t.tempo);
        if (t.tempo != 0x05)
        {
            EXPECT_EQ(song->m_DefaultTempo, 1225000u) << int(t.tempo);
        }
        if (t.globalExpected != 0)
        {
            EXPECT_EQ(song->m_DefaultGlobalVolume, t.globalExpected) << int(t.minor);
        }
    }

    const auto song = LoadWith<&CSoundFile::ReadSTM>(Playable().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_STM);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Scream Tracker 2.21");
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 192);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 64);
    EXPECT_EQ(song->m_Samples[1].m_Length, 1000u);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[16], 0x50);
    EXPECT_EQ(song->GetSampleName(1), "sample.smp");

    STMImage badName = Playable();
    badName.samples[0].terminator = 'x';
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTM>(badName.Build()));
}

TEST(STMReader, OrdersAndCells)
{
    STMImage image = Playable();
    image.orders = {0, 99, 255, 0};
    image.samples.push_back({{1}, 64});         // length 1: empty
    image.samples.push_back({{1, 2, 3, 4}, 0}); // volume 0: no data
    const std::vector<std::pair<int, std::vector<uint8_t>>> row0 = {
        {0, {0xFB}}, {1, {0xFD}}, {2, {0x10, 0x11, 0x50, 0x00}}};
    // Row 10: B05, and no break follows it; row 11: D with both nibbles, A with decimal 60, C10 and I00.
    const std::vector<std::pair<int, std::vector<uint8_t>>> rest = {{40, {0xFF, 0x00, 0xF2, 0x05}},
                                                                    {44, {0xFF, 0x00, 0xF4, 0x34}},
                                                                    {45, {0xFF, 0x00, 0xF1, 0x60}},
                                                                    {46, {0xFF, 0x00, 0xF3, 0x10}},
                                                                    {47, {0xFF, 0x00, 0xF9, 0x00}}};
    auto cells = row0;
    cells.insert(cells.end(), rest.begin(), rest.end());
    image.patterns[0] = PatternBytes(cells);
    auto song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
    const std::vector<PATTERNINDEX> expected{0, kOrderStop, kOrderStop, 0};
    EXPECT_EQ(std::vector<PATTERNINDEX>(song->m_Sequences().begin(), song->m_Sequences().begin() + 4), expected);
    const Pattern &pat = song->m_Patterns[0];
    // 0xFB alone stands for a cell whose note, instrument and volume are all 0. Note byte 0x00
    // loads as 37, and 0x10, one octave up, as 12 more.
    EXPECT_EQ(pat.GetCell(0, 0).note, 37);
    EXPECT_EQ(pat.GetCell(0, 0).instr, 0);
    EXPECT_EQ(pat.GetCell(0, 0).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(pat.GetCell(0, 0).vol, 0);
    EXPECT_EQ(pat.GetCell(0, 1).note, Notes::NoteCut);
    EXPECT_EQ(pat.GetCell(0, 2).note, 12 + 37);
    EXPECT_EQ(pat.GetCell(0, 2).instr, 2);
    // 0x50 >> 1 gives 0x28 and the low three bits of 0x11 add 1, while 0x11 >> 3 is instrument 2.
    EXPECT_EQ(pat.GetCell(0, 2).vol, 0x29);
    EXPECT_TRUE(pat.GetCell(0, 3).IsEmpty());
    EXPECT_EQ(pat.GetCell(11, 0).param, 0x04);
    EXPECT_EQ(pat.GetCell(11, 1).command, EffectCommand::SetSpeed);
    EXPECT_EQ(pat.GetCell(11, 1).param, 0x60) << "the engine takes the whole byte";
    EXPECT_EQ(pat.GetCell(11, 2).command, EffectCommand::PatternBreak);
    // 0x10 is read as two decimal digits, so the break goes to row 10 and not 16.
    EXPECT_EQ(pat.GetCell(11, 2).param, 10);
    EXPECT_EQ(pat.GetCell(11, 3).command, EffectCommand::Tremor);
    // The pending jump goes to the break row 11, or before it where that row has no room.
    bool jump = false;
    // All four channels of row 11 hold a command, so the search covers the earlier rows too.
    for (uint32_t row = 0; row <= 11; row++)
        for (CHANNELINDEX c = 0; c < 4; c++)
            jump |= pat.GetCell(row, c).command == EffectCommand::PositionJump && pat.GetCell(row, c).param == 5;
    EXPECT_TRUE(jump);
    EXPECT_EQ(song->m_Samples[2].m_Length, 0u);
    EXPECT_FALSE(song->m_Samples[3].HasData());

    // Without a break the jump lands on row 63; a C00 after it becomes the jump itself.
    cells = row0;
    cells.push_back(rest[0]);
    image.patterns[0] = PatternBytes(cells);
    song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
    EXPECT_EQ(song->m_Patterns[0].GetCell(63, 0).command, EffectCommand::PositionJump);
    EXPECT_EQ(song->m_Patterns[0].GetCell(63, 0).param, 5);
    cells.push_back({80, {0xFF, 0x00, 0xF3, 0x00}}); // C00 on row 20
    image.patterns[0] = PatternBytes(cells);
    song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
    EXPECT_EQ(song->m_Patterns[0].GetCell(20, 0).command, EffectCommand::PositionJump);
    EXPECT_EQ(song->m_Patterns[0].GetCell(63, 0).command, EffectCommand::None);

    // Patterns end at 63, and 64 is no end mark either, so the file is refused.
    image.orders = {64};
    EXPECT_FALSE(Accepts<&CSoundFile::ReadSTM>(image.Build()));
}

TEST(STMReader, EveryCutIsSafeAndItPlays)
{
    STMImage small = Playable();
    small.samples[0].data.resize(32);
    small.samples[0].loopEnd = 32;
    ExpectEveryCutIsSafe<&CSoundFile::ReadSTM>(small.Build());
    WriteSeedIfAsked("stm", "small.stm", small.Build());

    // The cursor gets bare pointers into bytes, so the vector has to stay alive while loading.
    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"stm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

namespace
{
// Seconds one row lasts at a Scream Tracker 2 speed byte: the high nibble gives the ticks, the byte the tempo, and
// the song's mixer turns each tick into whole frames.
double StmRowSeconds(const CSoundFile &song, uint8_t speedByte)
{
    const uint32_t speed = speedByte >> 4;
    return speed * double(song.GetTickLength(CSoundFile::StmTempoToTempo(speedByte), speed, 4)) /
           song.m_MixerSettings.mixRate;
}

std::vector<uint8_t> SpeedCell(uint8_t param)
{
    // Note byte 0xFF sets no note; the low nibble of 0xF1 is the command, 1 for A, as the 3 in
    // BreakCell is C.
    return {0xFF, 0x00, 0xF1, param};
}
std::vector<uint8_t> BreakCell()
{
    return {0xFF, 0x00, 0xF3, 0x00};
}
} // namespace

TEST(STMReader, SpeedChangesPlayAtTheSpeedAndTempoOfTheirByte)
{
    // Four rows: A40 on row 0, A60 on row 2, and a break after row 3; then the same with bytes whose low nibbles
    // change the tempo as well.
    for (const auto &[first, second] : {std::pair<uint8_t, uint8_t>{0x40, 0x60}, {0x4F, 0x6F}})
    {
        STMImage image = Playable();
        image.patterns[0] =
            PatternBytes({{0, {0x40, (1 << 3) | 0, 0x41, first}}, {8, SpeedCell(second)}, {12, BreakCell()}});
        // Playing the pattern twice makes position 1 exist, whose start time is the end of the
        // four rows.
        image.orders = {0, 0};
        auto song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
        const double fast = StmRowSeconds(*song, first), slow = StmRowSeconds(*song, second);
        const double rowStarts[] = {0.0, fast, 2 * fast, 2 * fast + slow, 2 * fast + 2 * slow};
        for (uint32_t row = 0; row < 4; row++)
        {
            EXPECT_NEAR(song->TimeAtPosition(0, row, false, false), rowStarts[row], 1e-9) << row << " " << int(first);
        }
        EXPECT_NEAR(song->TimeAtPosition(1, 0, false, false), rowStarts[4], 1e-9) << int(first);
    }
    // Guards the second pass: with equal tempos it would only test the tick counts again.
    EXPECT_NE(CSoundFile::StmTempoToTempo(0x4F), CSoundFile::StmTempoToTempo(0x6F));

    // Two patterns: A40 on row 0 and a break after 16 rows, then A60 and a break after 48 more. The image keeps
    // the patterns' cells one after the other, as the file does.
    STMImage two = Playable();
    // Each pattern here takes 254 + 2 x 4 = 262 bytes. Both go into the first entry, since the
    // reader expects no padding between them, and the empty second entry keeps the pattern count
    // in the header at 2.
    const auto twoPatterns = [&](uint8_t first, uint8_t second)
    {
        std::vector<uint8_t> cells = PatternBytes({{0, SpeedCell(first)}, {15 * 4, BreakCell()}});
        const std::vector<uint8_t> next = PatternBytes({{0, SpeedCell(second)}, {47 * 4, BreakCell()}});
        cells.insert(cells.end(), next.begin(), next.end());
        two.patterns = {cells, {}};
    };
    twoPatterns(0x40, 0x60);
    two.orders = {0, 1};
    auto song = LoadWith<&CSoundFile::ReadSTM>(two.Build());
    const double tick = StmRowSeconds(*song, 0x40) / 4;
    const double expected = 16 * StmRowSeconds(*song, 0x40) + 48 * StmRowSeconds(*song, 0x60);
    auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    EXPECT_NEAR(results.back().duration, expected, tick);
    EXPECT_NEAR(song->TimeAtPosition(1, 0, false, false), 16 * StmRowSeconds(*song, 0x40), 1e-9);

    // A decimal A60 of a version before 2.21 is the same byte.
    two.minor = 20;
    // Decimal 40 and 60 turn into 0x40 and 0x60, so expected still holds.
    twoPatterns(40, 60);
    song = LoadWith<&CSoundFile::ReadSTM>(two.Build());
    results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    EXPECT_NEAR(results.back().duration, expected, tick);

    // The header's 0x60 with no change in the patterns: 64 rows of speed 6 at 122.5 beats per minute.
    song = LoadWith<&CSoundFile::ReadSTM>(Playable().Build());
    results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    EXPECT_NEAR(results.back().duration, 64 * StmRowSeconds(*song, 0x60), 1e-9);
    // The nominal time is 384 ticks of 2.5 / 122.5 s, about 7.837 s. Whole frames per tick shift
    // the real length a little, hence the tolerance of one tick.
    EXPECT_NEAR(results.back().duration, 64 * 6 * 2.5 / 122.5, tick);
}

TEST(STMReader, SpeedKeepsItsMeaningWhenConvertedToS3M)
{
    STMImage image = Playable();
    image.patterns[0] = PatternBytes({{0, SpeedCell(0x40)}});
    auto song = LoadWith<&CSoundFile::ReadSTM>(image.Build());
    // A copy, so the song's own cell keeps 0x40; S3M takes the tick count alone, 0x40 >> 4 = 4.
    PatternCell cell = song->m_Patterns[0].GetCell(0, 0);
    cell.ConvertEffect(MOD_TYPE_STM, MOD_TYPE_S3M, *song);
    EXPECT_EQ(cell.command, EffectCommand::SetSpeed);
    EXPECT_EQ(cell.param, 4);
}
