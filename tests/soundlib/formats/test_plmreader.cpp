/*
 * Builds Disorder Tracker 2 files in memory and checks what CSoundFile::ReadPLM makes of them. An
 * order entry in this format puts a pattern at a row and channel of one long time line, and the
 * reader cuts that line into pages of 64 rows. The tests therefore look patterns up through the
 * loaded sequence, not by their number in the file. Playable gives the starting image, and Build
 * lays out the parts and works out their offsets. The last tests check how much the reader
 * converts when data is missing or entries pile up.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>
#include <utility>

namespace
{

struct PLMImage
{
    uint8_t headerSize = 96, version = 0x10, channels = 4;
    struct Order
    {
        // The row on the time line where the pattern starts; y is the channel its first column
        // goes to.
        uint16_t x;
        uint8_t y, pattern;
    };
    std::vector<Order> orders{{0, 0, 0}};
    struct PatternDef
    {
        uint8_t rows, channels;
        std::vector<uint8_t> cells; // rows x channels x 5, all "empty" unless set
        PatternDef(uint8_t r, uint8_t c) : rows(r), channels(c), cells(std::size_t(r) * c * 5)
        {
            // Zero is a real value in the volume and effect columns, so an empty cell needs 0xFF
            // in both. The five bytes are note, sample, volume, effect and parameter.
            for (std::size_t i = 2; i < cells.size(); i += 5)
                cells[i] = 0xFF; // no volume
            for (std::size_t i = 3; i < cells.size(); i += 5)
                cells[i] = 0xFF; // no effect either
        }
        // The offset uses this pattern's own channel count, which may differ from the song's.
        void Set(int row, int chn, std::array<uint8_t, 5> b) { std::copy(b.begin(), b.end(), cells.begin() + (row * channels + chn) * 5); }
    };
    std::vector<PatternDef> patterns;
    struct SampleDef
    {
        std::vector<uint8_t> data;
        uint8_t panning = 0xFF, flags = 0;
        uint32_t loopStart = 0, loopEnd = 0;
    };
    std::vector<SampleDef> samples;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Bytes({'P', 'L', 'M', 0x1A}).U8(headerSize).U8(version).Text("plm song", 48, ' ').U8(channels).U16(0);
        // The middle byte is the tempo: 125 loads as 1250000, in units of a ten-thousandth. The
        // last one is the speed.
        out.U8(48).U8(125).U8(6);
        for (int chn = 0; chn < 32; chn++)
            out.U8(chn % 16);
        out.U8(samples.size()).U8(patterns.size()).U16(orders.size());
        // The fields above fill exactly 96 bytes. A smaller headerSize changes only the stored
        // number, not the bytes written.
        out.Fill(headerSize > 96 ? headerSize - 96 : 0);
        for (const Order &o : orders)
            out.U16(o.x).U8(o.y).U8(o.pattern);
        // File position of the first pattern, just after the table of 4-byte offsets. The two
        // loops below advance it by what is written later: 32 bytes of header plus cells for a
        // pattern, 71 plus data for a sample. A change to either layout has to be made here too.
        std::size_t at = out.size() + 4 * (patterns.size() + samples.size());
        for (const PatternDef &p : patterns)
        {
            out.U32(at);
            at += 32 + p.cells.size();
        }
        for (const SampleDef &s : samples)
        {
            out.U32(at);
            at += 71 + s.data.size();
        }
        for (const PatternDef &p : patterns)
            out.Fill(4).U8(p.rows).U8(p.channels).Fill(26).Bytes(p.cells);
        for (const SampleDef &s : samples)
        {
            out.Text("PLMS", 4).U8(71).U8(0).Text("plm sample", 32).Text("plm.smp", 12).U8(s.panning).U8(64);
            out.U8(s.flags).U16(8363).Fill(4).U32(s.loopStart).U32(s.loopEnd).U32(s.data.size()).Bytes(s.data);
        }
        return out.bytes;
    }
};

PLMImage Playable()
{
    PLMImage image;
    image.patterns.emplace_back(64, 4);
    // The note byte holds the octave in its high nibble and the key in the low one: 0x50 is 5 * 12
    // + 0 + 13 = 73.
    image.patterns[0].Set(0, 0, {0x50, 1, 0xFF, 0xFF, 0});
    std::vector<uint8_t> square(1000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0xD0 : 0x30;
    image.samples.push_back({square, 0xFF, 0, 0, 1000});
    return image;
}

} // namespace

TEST(PLMReader, ProbeHeaderAndSamples)
{
    // The unary plus turns each lambda into a function pointer. Without it the three would have
    // different types and could not share one list.
    for (auto change : {+[](PLMImage &m) { m.headerSize = 95; }, +[](PLMImage &m) { m.version = 0x11; },
                        +[](PLMImage &m) { m.channels = 33; }})
    {
        PLMImage image = Playable();
        change(image);
        std::vector<uint8_t> bytes = image.Build();
        // The extra bytes make sure that a refusal comes from the changed field and not from a
        // file that is too short.
        bytes.resize(bytes.size() + 100);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadPLM>(bytes, LoadFlags::ProbeOnly));
    }

    PLMImage image = Playable();
    // Panning 7 becomes 7 * 17 = 119. With flags 3 the data is 16-bit and loops back and forth, so
    // 400 bytes and the loop 100 to 300 are halved. The next sample's panning of 16 is out of
    // range and leaves the flag unset.
    image.samples.push_back({std::vector<uint8_t>(400, 0x80), 7, 3, 100, 300});
    image.samples.push_back({std::vector<uint8_t>(10, 0x80), 16});
    const auto song = LoadWith<&CSoundFile::ReadPLM>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_PLM);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Disorder Tracker 2");
    EXPECT_EQ(song->m_SongName, "plm song");
    // One channel more than the file declares; the reader uses it for the row of a jump.
    ASSERT_EQ(song->GetNumChannels(), 5);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 34);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    ASSERT_EQ(song->GetNumSamples(), 3);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], int8_t(0x30 - 0x80));
    const Sample &wide = song->m_Samples[2];
    EXPECT_EQ(wide.m_Length, 200u);
    EXPECT_EQ(wide.m_LoopStart, 50u);
    EXPECT_EQ(wide.m_LoopEnd, 150u);
    EXPECT_EQ(wide.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::Panning),
              SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::Panning);
    EXPECT_EQ(wide.m_Panning, 119);
    EXPECT_FALSE(song->m_Samples[3].m_Flags & SampleFlag::Panning);
    EXPECT_EQ(song->GetSampleName(3), "plm sample");
}

TEST(PLMReader, TimeLinePages)
{
    PLMImage image = Playable();
    image.patterns.emplace_back(40, 2);
    image.patterns[1].Set(0, 0, {0x45, 2, 30, 0xFF, 0});
    image.patterns[1].Set(39, 1, {0x90, 2, 0xFF, 1, 3});
    // The second entry starts at row 100, which is 64 + 36: page 1, row 36. Its 40 rows end before
    // row 140, so page 2 gets 140 - 128 = 12 rows. Column 0 goes to channel 2 and column 1 to
    // channel 3.
    image.orders = {{0, 0, 0}, {100, 2, 1}};
    const auto song = LoadWith<&CSoundFile::ReadPLM>(image.Build());
    const Sequence &order = song->m_Sequences();
    ASSERT_EQ(order.size(), 3u);
    const Pattern &page1 = song->m_Patterns[order[1]];
    const Pattern &page2 = song->m_Patterns[order[2]];
    EXPECT_EQ(page1.GetNumRows(), 64u);
    EXPECT_EQ(page1.GetCell(36, 2).note, 66);
    EXPECT_EQ(page1.GetCell(36, 2).vol, 30);
    EXPECT_EQ(page2.GetNumRows(), 12u) << "cut where the last entry ends";
    // 0x90 would be 9 * 12 + 13 = 121, above the highest note, so the note is dropped while the
    // effect beside it stays.
    EXPECT_EQ(page2.GetCell(11, 3).note, 0);
    EXPECT_EQ(page2.GetCell(11, 3).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(song->m_Patterns[order[0]].GetCell(0, 0).note, 73);
}

TEST(PLMReader, GapsJumpsAndOverlaps)
{
    PLMImage image = Playable();
    image.patterns.emplace_back(4, 4);
    image.patterns[1].Set(0, 0, {0x50, 1, 0xFF, 11, 2});  // jump to entry 2, at x = 200
    image.patterns[1].Set(1, 0, {0, 0, 0xFF, 12, 0});     // jump to the end of this entry
    image.patterns[1].Set(2, 0, {0, 0, 0xFF, 23, 0});     // keeps the earlier entry's effect
    image.patterns[1].Set(3, 0, {0, 0, 0xFF, 13, 0x10});  // an offset takes the entry's last note
    // Row 642 of the time line, the row where the third cell of pattern 1 lands when the last
    // entry is placed at 640.
    image.patterns[0].Set(642 - 640, 0, {0, 0, 0xFF, 6, 0x44});
    // The entry at 640 comes first and creates page 10. Going back to 0 and 200 afterwards lands
    // in the gap before it, and the last entry lies on top of the first.
    image.orders = {{640, 0, 0}, {0, 0, 0}, {200, 0, 1}, {640, 0, 1}};
    const auto song = LoadWith<&CSoundFile::ReadPLM>(image.Build());
    const Sequence &order = song->m_Sequences();
    ASSERT_EQ(order.size(), 11u);
    // Page 0 lies in the gap that page 10 left, so the entry placed there is dropped; pages 0..9 share one empty
    // pattern.
    for (ORDERINDEX o = 0; o <= 9; o++)
        EXPECT_EQ(order[o], order[1]) << o;
    EXPECT_NE(order[1], order[10]);
    EXPECT_TRUE(song->m_Patterns.IsValidPat(order[1]));
    EXPECT_TRUE(song->m_Patterns[order[0]].GetCell(0, 0).IsEmpty());
    const Pattern &page10 = song->m_Patterns[order[10]];
    EXPECT_EQ(page10.GetCell(0, 0).command, EffectCommand::PositionJump);
    // The target is row 200 of the time line: page 200 / 64 = 3, row 200 - 192 = 8. The position
    // of entry 2 counts even though the entry itself was dropped.
    EXPECT_EQ(page10.GetCell(0, 0).param, 3);
    // A cell holds one effect command, so the row of the jump goes into the added channel, number
    // 4.
    EXPECT_EQ(page10.GetCell(0, 4).command, EffectCommand::PatternBreak);
    EXPECT_EQ(page10.GetCell(0, 4).param, 8);
    // The entry covers rows 640 to 643, so its end is row 644: page 10, row 4.
    EXPECT_EQ(page10.GetCell(1, 0).param, 10);
    EXPECT_EQ(page10.GetCell(1, 4).param, 4);
    EXPECT_EQ(page10.GetCell(2, 0).command, EffectCommand::Vibrato);
    EXPECT_EQ(page10.GetCell(3, 0).command, EffectCommand::SampleOffset);
    // The cell has no note of its own; 73 is the 0x50 from row 0 of the same entry.
    EXPECT_EQ(page10.GetCell(3, 0).note, 73);
}

TEST(PLMReader, EveryCutIsSafeAndItPlays)
{
    PLMImage small = Playable();
    small.patterns[0] = PLMImage::PatternDef(4, 4);
    // A jump to entry 0, the only one, so the cuts also meet a jump effect.
    small.patterns[0].Set(0, 0, {0x50, 1, 0xFF, 11, 0});
    small.samples[0].data.resize(20);
    small.samples[0].loopEnd = 20;
    ExpectEveryCutIsSafe<&CSoundFile::ReadPLM>(small.Build());
    WriteSeedIfAsked("plm", "small.plm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"plm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(PLMReader, AnEntryEndsWithTheData)
{
    // 65535 order entries of one pattern that declares 255 rows on 32 channels but holds one row: each entry
    // places that row and ends, rather than converting 254 rows of missing cells (as volume 0) onto four pages.
    PLMImage image;
    image.channels = 32;
    image.patterns.emplace_back(255, 32);
    // The declared 255 rows stay as they are; only the stored cells shrink to one row of 32 cells.
    // A later Set has to stay within that row.
    image.patterns[0].cells.resize(32 * 5);
    image.patterns[0].Set(0, 3, {0x50, 1, 40, 0xFF, 0});
    image.orders.assign(0xFFFF, PLMImage::Order{0, 0, 0});
    const std::vector<uint8_t> bytes = image.Build();
    const auto song = LoadWith<&CSoundFile::ReadPLM>(bytes);
    const Sequence &order = song->m_Sequences();
    // The entries all start at row 0, so they share a single page of one row.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(song->m_Patterns.Size(), 1u);
    const Pattern &page = song->m_Patterns[order[0]];
    EXPECT_EQ(page.GetNumRows(), 1u);
    EXPECT_EQ(page.GetCell(0, 3).note, 73);
    EXPECT_EQ(page.GetCell(0, 3).vol, 40);

    // A row whose first cell is cut is not placed; one cut after its first cell keeps the cells that are there.
    for (const auto &[missing, rows] : {std::pair{17, 63u}, std::pair{7, 64u}})
    {
        PLMImage cut = Playable();
        // With no samples the pattern is the end of the file, so the missing cells cannot be
        // filled from data that follows.
        cut.samples.clear();
        // Written before the resize, while the whole row still exists.
        cut.patterns[0].Set(63, 1, {0x50, 1, 20, 0xFF, 0});
        cut.patterns[0].cells.resize(cut.patterns[0].cells.size() - missing);
        const auto cutSong = LoadWith<&CSoundFile::ReadPLM>(cut.Build());
        ASSERT_EQ(cutSong->m_Sequences().size(), 1u);
        const Pattern &cutPage = cutSong->m_Patterns[cutSong->m_Sequences()[0]];
        EXPECT_EQ(cutPage.GetNumRows(), rows);
        if (rows == 64)
        {
            EXPECT_EQ(cutPage.GetCell(63, 1).vol, 20);
        }
    }
}

namespace
{

// Keeps the text of each message and drops the level.
struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
};

} // namespace

TEST(PLMReader, PlacingOnePatternOverItselfIsBounded)
{
    const zik::ustring kLeftOut = u"The order list places its patterns over one another more often than a song can "
                                  u"hold: its last entries are left out.";
    // 65535 order entries of one full pattern of 255 rows on 32 channels (300 KB): half a billion cells if every
    // entry were converted. The entries convert what eight full time lines hold, and the last one, placed further
    // on, is left out.
    PLMImage image;
    image.channels = 32;
    image.patterns.emplace_back(255, 32);
    image.patterns[0].Set(254, 31, {0x50, 1, 40, 0xFF, 0});
    image.orders.assign(0xFFFF, PLMImage::Order{0, 0, 0});
    // Far enough on, at page 16, that placing it would lengthen the sequence; the four orders
    // expected below prove that it was left out.
    image.orders.back().x = 1024;
    {
        auto song = std::make_unique<CSoundFile>();
        CollectingLog log;
        song->m_CustomLog = &log;
        const std::vector<uint8_t> bytes = image.Build();
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        // Called directly, because the log has to be attached to the song before reading starts.
        ASSERT_TRUE(song->ReadPLM(file, LoadFlags::Complete));
        EXPECT_EQ(log.messages, std::vector<zik::ustring>{kLeftOut});
        const Sequence &order = song->m_Sequences();
        ASSERT_EQ(order.size(), 4u);
        // 255 rows fill three pages and 63 rows of a fourth, so row 254 of the pattern is row 62
        // there.
        EXPECT_EQ(song->m_Patterns[order[3]].GetNumRows(), 255u - 3 * 64);
        EXPECT_EQ(song->m_Patterns[order[3]].GetCell(62, 31).vol, 40);
    }

    // A song that fills its time line several times over, entry by entry, is placed whole and says nothing.
    image.orders.clear();
    // Each entry starts one page after the last but covers four, so most pages are written by four
    // entries. The largest position, 999 * 64 = 63936, still fits in 16 bits.
    for (uint16_t k = 0; k < 1000; k++)
        image.orders.push_back({static_cast<uint16_t>(64 * k), 0, 0});
    auto song = std::make_unique<CSoundFile>();
    CollectingLog log;
    song->m_CustomLog = &log;
    const std::vector<uint8_t> bytes = image.Build();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(song->ReadPLM(file, LoadFlags::Complete));
    EXPECT_TRUE(log.messages.empty());
    const Sequence &order = song->m_Sequences();
    // The last entry starts on page 999 and covers four pages, up to page 1002.
    ASSERT_EQ(order.size(), 999u + 4);
    EXPECT_EQ(song->m_Patterns[order[999 + 3]].GetCell(62, 31).vol, 40);
}
