// The XM writer, checked on the bytes it writes.

#include "tests/soundlib/SongBuilder.h"

#include "common/FilePath.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/formats/XMWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

// Keeps the text of each message and drops the level, so that a test can look for an exact wording
// after the save.
struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
    bool Has(const zik::ustring &text) const
    {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
};

using Bytes = std::vector<uint8_t>;

// The written file, walked the way a reader of version 1.04 walks it.
struct XMView
{
    std::string bytes;
    std::vector<std::size_t> patternAt;    // offsets of the pattern headers
    std::vector<std::size_t> instrumentAt; // offsets of the instrument headers
    std::size_t end = 0;                   // after the last instrument's sample data

    // The cast keeps bytes from 0x80 up from turning negative where char is signed; at() throws
    // past the end, so a file cut short fails the test.
    uint8_t At(std::size_t offset) const { return static_cast<uint8_t>(bytes.at(offset)); }
    uint16_t LE16(std::size_t offset) const { return static_cast<uint16_t>(At(offset) | (At(offset + 1) << 8)); }
    uint32_t LE32(std::size_t offset) const { return LE16(offset) | (uint32_t(LE16(offset + 2)) << 16); }
    std::string Text(std::size_t offset, std::size_t n) const { return bytes.substr(offset, n); }

    uint16_t OrderCount() const { return LE16(64); }
    uint16_t Channels() const { return LE16(68); }
    uint16_t Patterns() const { return LE16(70); }
    uint16_t Instruments() const { return LE16(72); }
    uint16_t Flags() const { return LE16(74); }
    // The size at offset 60 counts from offset 60 itself and includes 20 bytes of fixed fields, so
    // a size of 21 leaves one order byte at offset 80.
    Bytes OrderTable() const
    {
        const std::size_t n = LE32(60) - 20;
        return Bytes(bytes.begin() + 80, bytes.begin() + 80 + n);
    }

    uint16_t Rows(std::size_t pat) const { return LE16(patternAt.at(pat) + 5); }
    Bytes Packed(std::size_t pat) const
    {
        const std::size_t at = patternAt.at(pat) + 9;
        return Bytes(bytes.begin() + at, bytes.begin() + at + LE16(patternAt.at(pat) + 7));
    }

    uint32_t InstrumentSize(std::size_t ins) const { return LE32(instrumentAt.at(ins)); }
    uint16_t SampleCount(std::size_t ins) const { return LE16(instrumentAt.at(ins) + 27); }
    // The headers, 40 bytes each, follow the instrument header. memcpy is used because the offset
    // need not suit the struct's alignment; smp must lie below SampleCount.
    XMSampleHeader SampleHeader(std::size_t ins, std::size_t smp) const
    {
        XMSampleHeader h;
        std::memcpy(&h, bytes.data() + instrumentAt.at(ins) + InstrumentSize(ins) + 40 * smp, sizeof(h));
        return h;
    }
    std::string SampleName(std::size_t ins, std::size_t smp) const
    {
        const XMSampleHeader h = SampleHeader(ins, smp);
        std::string name(h.name, sizeof(h.name));
        // A name of nothing but spaces gives npos, and npos + 1 wraps to 0, which leaves an empty
        // string.
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }

    // Each pattern or instrument is found by adding up the sizes of those before it, so one wrong
    // size in the file shifts all later offsets.
    explicit XMView(std::string data) : bytes(std::move(data))
    {
        std::size_t at = 60 + LE32(60);
        for (uint16_t pat = 0; pat < Patterns(); pat++)
        {
            patternAt.push_back(at);
            at += LE32(at) + LE16(at + 7);
        }
        for (uint16_t ins = 0; ins < Instruments(); ins++)
        {
            instrumentAt.push_back(at);
            const uint16_t samples = LE16(at + 27);
            at += LE32(at);
            // An instrument's sample headers stand together before the data, so the loop steps
            // over them while it sums the data lengths, and the sum is added afterwards.
            std::size_t data = 0;
            for (uint16_t s = 0; s < samples; s++, at += 40)
                data += LE32(at);
            at += data;
        }
        end = at;
    }
};

XMView Save(CSoundFile &song, bool compatibilityExport = false)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveXM(out, compatibilityExport));
    return XMView(out.str());
}

Bytes Repeat(uint8_t value, std::size_t n)
{
    return Bytes(n, value);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(XMWriter, Header)
{
    SongBuilder b(MOD_TYPE_XM, 4);
    b.Orders({0}).Pattern(0, 64);
    b->m_SongName = "A song name longer than twenty";
    b->m_DefaultSpeed = 40;
    // A tempo of 150.5 in steps of 1/10000. The file has whole numbers, and the fraction is
    // dropped, not rounded up.
    b->m_DefaultTempo = 150 * 10000 + 5000;
    b->m_SongFlags |= SongFlag::LinearSlides;
    b->m_Sequences().SetRestartPos(1);
    const XMView f = Save(b.Song());
    EXPECT_EQ(f.Text(0, 17), "Extended Module: ");
    EXPECT_EQ(f.Text(17, 20), "A song name longer t");
    EXPECT_EQ(f.At(37), 0x1A);
    EXPECT_EQ(f.Text(38, 20), "Quaviro 1.30.00.05  ");
    EXPECT_EQ(f.LE16(58), 0x0104);
    EXPECT_EQ(f.LE32(60), 21u);
    EXPECT_EQ(f.LE16(66), 1);
    EXPECT_EQ(f.Flags(), 0x0001);
    EXPECT_EQ(f.LE16(76), 31);
    EXPECT_EQ(f.LE16(78), 150);
}

// An odd count below 32 gets one more channel, so 5 becomes 6 and 31 becomes 32; above 32 it is
// written as it is, as with 33. The compatibility export ends at 32.
TEST(XMWriter, ChannelCounts)
{
    struct Case
    {
        CHANNELINDEX song;
        bool compatibilityExport;
        uint16_t written;
    } cases[] = {{5, false, 6}, {4, false, 4}, {31, true, 32}, {33, false, 33}, {40, false, 40}, {40, true, 32}};
    for (const Case &c : cases)
    {
        SongBuilder b(MOD_TYPE_XM, c.song);
        b.Orders({0}).Pattern(0, 64);
        EXPECT_EQ(Save(b.Song(), c.compatibilityExport).Channels(), c.written) << c.song;
    }
}

TEST(XMWriter, PaddingChannelEndsEveryRow)
{
    SongBuilder b(MOD_TYPE_XM, 5);
    // Pattern 1 has 32 rows of 6 cells, 192 in all: 190 empty ones, then the break in the fifth
    // channel of the last row and the padding cell as the last byte.
    b.Orders({0, 1}).Pattern(0, 2).Pattern(1, 32);
    for (uint32_t row = 0; row < 2; row++)
        for (CHANNELINDEX chn = 0; chn < 5; chn++)
            b.Note(0, row, chn, 61);
    const XMView f = Save(b.Song());
    // 0x81 says that only a note follows. Note 61 becomes 49, since the file counts notes 12
    // lower.
    const Bytes noteRow = {0x81, 49, 0x81, 49, 0x81, 49, 0x81, 49, 0x81, 49, 0x80};
    EXPECT_EQ(f.Packed(0), Concat({noteRow, noteRow}));
    // In an empty pattern the break sits in the last real channel, the padding still follows.
    EXPECT_EQ(f.Packed(1), Concat({Repeat(0x80, 32 * 6 - 2), {0x88, 0x0D, 0x80}}));
}

TEST(XMWriter, CompatibilityExportDropsChannelsBeyond32)
{
    SongBuilder b(MOD_TYPE_XM, 40);
    b.Orders({0}).Pattern(0, 1);
    // Channels count from 0, so 39 is the last of 40. Cut to 32 channels, the row is one note and
    // 31 empty cells; in full, 38 empty cells lie between the two notes.
    b.Note(0, 0, 0, 61).Note(0, 0, 39, 62);
    EXPECT_EQ(Save(b.Song(), true).Packed(0), Concat({{0x81, 49}, Repeat(0x80, 31)}));
    EXPECT_EQ(Save(b.Song(), false).Packed(0), Concat({{0x81, 49}, Repeat(0x80, 38), {0x81, 50}}));
}

TEST(XMWriter, OrderTable)
{
    // Skip and stop items are left out wherever they stand, and what follows a stop item is still
    // written: {0, skip, 1, stop, 2} gives 0, 1, 2. The compatibility export fills the table up to
    // 256 bytes, 3 orders and 253 zeros, while the count stays 3.
    struct Case
    {
        std::initializer_list<PATTERNINDEX> orders;
        bool compatibilityExport;
        Bytes table;
        uint16_t count;
        // Expected where an entry is lost from within the list, be it a skip item, a stop item or
        // 300, which does not fit a byte. Stop items at the very end go without notice.
        bool notice;
    } cases[] = {
        {{0, kOrderSkip, 1, kOrderStop, 2}, false, {0, 1, 2}, 3, true},
        {{0, 1, kOrderStop, kOrderStop}, false, {0, 1}, 2, false},
        {{0, 300, 1}, false, {0, 1}, 2, true},
        {{0, kOrderSkip, 1, kOrderStop, 2}, true, Concat({{0, 1, 2}, Repeat(0, 253)}), 3, true},
        {{}, false, {}, 0, false},
    };
    for (const Case &c : cases)
    {
        SongBuilder b(MOD_TYPE_XM);
        b.Orders(c.orders).Pattern(0, 64).Pattern(1, 64).Pattern(2, 64);
        CollectingLog log;
        b->m_CustomLog = &log;
        const XMView f = Save(b.Song(), c.compatibilityExport);
        EXPECT_EQ(f.OrderTable(), c.table);
        EXPECT_EQ(f.OrderCount(), c.count);
        EXPECT_EQ(log.Has(u"Skip and stop order list items (+++ and ---) are not saved in XM files."), c.notice);
    }
}

// Entries left out before the restart position would make it point one entry further for each.
TEST(XMWriter, RestartPositionFollowsTheWrittenTable)
{
    SongBuilder b(MOD_TYPE_XM);
    // Entry 4, the restart position, is pattern 2. Two skip items stand before it and are not
    // written, so the position becomes 4 - 2 = 2.
    b.Orders({0, kOrderSkip, 1, kOrderSkip, 2, 3}, 4).Pattern(0, 64).Pattern(1, 64).Pattern(2, 64).Pattern(3, 64);
    const XMView f = Save(b.Song());
    EXPECT_EQ(f.OrderTable(), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(f.LE16(66), 2); // pattern 2, as before
}

TEST(XMWriter, PatternCountCoversSlotsAndOrders)
{
    SongBuilder b(MOD_TYPE_XM);
    // The count has to reach the highest pattern that a slot or an order names: the slots end at
    // 3, the order list names 6, so patterns 0 to 6 are written.
    b.Orders({0, 6}).Pattern(0, 64).Pattern(3, 16);
    b.Note(3, 0, 0, 61);
    const XMView f = Save(b.Song());
    ASSERT_EQ(f.Patterns(), 7);
    EXPECT_EQ(f.Rows(3), 16);
    // 16 rows of 4 channels are 64 cells; the one with the note takes 2 bytes and the other 63
    // take one, 65 in all.
    EXPECT_EQ(f.Packed(3).size(), 2u + 16 * 4 - 1);
    for (std::size_t pat : {1, 2, 4, 5, 6})
    {
        EXPECT_EQ(f.Rows(pat), 64);
        EXPECT_TRUE(f.Packed(pat).empty());
    }
}

TEST(XMWriter, EmptyPatterns)
{
    SongBuilder b(MOD_TYPE_XM, 4);
    // The empty pattern of 64 rows is written without packed data. The one of 32 rows carries a
    // pattern break in its last cell: 32 rows of 4 channels are 128 cells, 127 empty and the
    // break.
    b.Orders({0, 1}).Pattern(0, 32).Pattern(1, 64);
    const XMView f = Save(b.Song());
    EXPECT_EQ(f.Rows(0), 32);
    EXPECT_EQ(f.Packed(0), Concat({Repeat(0x80, 127), {0x88, 0x0D}}));
    EXPECT_EQ(f.Rows(1), 64);
    EXPECT_TRUE(f.Packed(1).empty());
}

// A packed cell starts with 0x80 plus a bit for each field that follows: 1 note, 2 instrument, 4
// volume column, 8 effect, 0x10 parameter. So 0x97 announces all but the effect. With all five
// present the lead byte is left out, as in the second case.
TEST(XMWriter, CellBytes)
{
    struct Case
    {
        // Only notes 13 to 108 have a number in the file, 1 to 96. 12 and 109 are dropped, while
        // the instrument beside 109 stays; key off and note cut both become 97.
        uint8_t note, instr;
        VolumeCommand volcmd;
        // The volume column packs command and value into one byte: volume 40 is 0x10 + 40 = 0x38,
        // and 200 is held to 64, 0x50. Panning 64 would be step 16 where 15 is the last, and ends
        // as 0xCF. Of the slide 0x23 the low digit stays, 0x73.
        uint8_t vol;
        EffectCommand command;
        uint8_t param;
        bool compatibilityExport;
        Bytes expected;
    } cases[] = {
        // XM effect 0 is no effect, so the arpeggio costs the plain form.
        {61, 1, VolumeCommand::Volume, 40, EffectCommand::Arpeggio, 0x37, false, {0x97, 49, 1, 0x38, 0x37}},
        {61, 2, VolumeCommand::Volume, 10, EffectCommand::PortamentoUp, 0x12, false, {49, 2, 0x1A, 0x01, 0x12}},
        {0, 0, VolumeCommand::Panning, 64, EffectCommand::None, 0, false, {0x84, 0xCF}},
        {0, 0, VolumeCommand::Volume, 200, EffectCommand::None, 0, false, {0x84, 0x50}},
        {Notes::KeyOff, 0, VolumeCommand::None, 0, EffectCommand::None, 0, false, {0x81, 97}},
        {Notes::NoteCut, 0, VolumeCommand::None, 0, EffectCommand::None, 0, false, {0x81, 97}},
        {12, 0, VolumeCommand::None, 0, EffectCommand::None, 0, false, {0x80}},
        {109, 3, VolumeCommand::None, 0, EffectCommand::None, 0, false, {0x82, 3}},
        {0, 0, VolumeCommand::VolSlideUp, 0x23, EffectCommand::None, 0, false, {0x84, 0x73}},
        {0, 0, VolumeCommand::VolSlideUp, 0, EffectCommand::None, 0, false, {0x84, 0x70}},
        {0, 0, VolumeCommand::VolSlideUp, 0, EffectCommand::None, 0, true, {0x80}},
        {0, 0, VolumeCommand::VibratoDepth, 0, EffectCommand::None, 0, true, {0x84, 0xB0}},
        {0, 0, VolumeCommand::TonePortamento, 5, EffectCommand::None, 0, true, {0x84, 0xF5}},
        {0, 0, VolumeCommand::Offset, 5, EffectCommand::None, 0, false, {0x80}},
        {0, 0, VolumeCommand::None, 0, EffectCommand::PatternBreak, 0, false, {0x88, 0x0D}},
    };
    for (const Case &c : cases)
    {
        SongBuilder b(MOD_TYPE_XM, 2);
        b.Orders({0}).Pattern(0, 64);
        PatternCell &cell = b.Cell(0, 0, 0);
        // PatternCell takes both commands before both values, unlike Case, which keeps each pair
        // together.
        cell = PatternCell{c.note, c.instr, c.volcmd, c.command, c.vol, c.param};
        const Bytes packed = Save(b.Song(), c.compatibilityExport).Packed(0);
        const Bytes expected = Concat({c.expected, Repeat(0x80, 2 * 64 - 1)});
        EXPECT_EQ(packed, expected) << int(c.note) << " " << int(c.volcmd) << " " << int(c.command);
    }
}

TEST(XMWriter, OversizedPatternIsCut)
{
    SongBuilder b(MOD_TYPE_XM, 32);
    b.Orders({0}).Pattern(0, 1024);
    // Every cell has all five fields and so takes 5 bytes: 1024 * 32 * 5 = 163840, far above the
    // 65535 that the 16-bit size field can state.
    for (uint32_t row = 0; row < 1024; row++)
        for (CHANNELINDEX chn = 0; chn < 32; chn++)
            b.Cell(0, row, chn) = PatternCell{61, 1, VolumeCommand::Volume, EffectCommand::PortamentoUp, 10, 1};
    CollectingLog log;
    b->m_CustomLog = &log;
    const XMView f = Save(b.Song());
    EXPECT_EQ(f.Rows(0), 1024);
    EXPECT_EQ(f.Packed(0).size(), 0xFFFFu);
    EXPECT_TRUE(log.Has(u"Warning: File format limit was reached. Some pattern data may not get written to file. "
                        u"(pattern 0)"));
}

TEST(XMWriter, SampleOnlySongGetsOneInstrumentPerSample)
{
    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        Sample &sample = b.AddSample(s, 4);
        // Sample 3 holds 0, 30, 60, 90, which the file stores as the differences 0, 30, 30, 30.
        for (int i = 0; i < 4; i++)
            sample.GetSample8()[i] = static_cast<int8_t>(s * 10 * i);
        b.Song().SetSampleName(s, "sample " + std::to_string(s));
    }
    b->m_Samples[2].m_VibratoDepth = 8;
    b->m_Samples[2].m_VibratoSweep = 20;
    const XMView f = Save(b.Song());
    ASSERT_EQ(f.Instruments(), 3);
    for (std::size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(f.InstrumentSize(i), 263u);
        EXPECT_EQ(f.SampleCount(i), 1);
        EXPECT_EQ(f.Text(f.instrumentAt[i] + 4, 22), std::string(22, '\0'));
        EXPECT_EQ(f.SampleName(i, 0), "sample " + std::to_string(i + 1));
        EXPECT_EQ(f.SampleHeader(i, 0).length, 4u);
    }
    // Song of type XM: the sweep is kept as it is.
    EXPECT_EQ(f.At(f.instrumentAt[1] + 33 + 203), 20);
    EXPECT_EQ(f.At(f.instrumentAt[1] + 33 + 204), 8);
    // Delta-coded data right after the sample header.
    const std::size_t data = f.instrumentAt[2] + 263 + 40;
    EXPECT_EQ(f.Text(data, 4), std::string("\0\x1E\x1E\x1E", 4));
    EXPECT_EQ(f.end, data + 4);
}

TEST(XMWriter, UnnamedSamplesTravelWithTheirNeighbour)
{
    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    for (SAMPLEINDEX s = 1; s <= 7; s++)
    {
        b.AddSample(s, 10);
        b.Song().SetSampleName(s, std::to_string(s));
    }
    // Instrument 1 plays sample 2 and, on one note, sample 5. No instrument plays 3, 4 and 6, so
    // they are written behind the played ones: 3 and 4 go with 2, and 6 goes with 5.
    Instrument &first = b.AddInstrument(1, 2);
    first.m_SampleMap[70] = 5;
    b.AddInstrument(3, 7);
    b.AddInstrument(4, 1); // slot 2 stays empty
    const XMView f = Save(b.Song());
    ASSERT_EQ(f.Instruments(), 4);
    std::vector<std::string> names;
    for (std::size_t s = 0; s < f.SampleCount(0); s++)
        names.push_back(f.SampleName(0, s));
    EXPECT_EQ(names, (std::vector<std::string>{"2", "5", "3", "4", "6"}));
    // Notes play only the samples the instrument names.
    EXPECT_EQ(f.At(f.instrumentAt[0] + 33), 0);
    // The file's note map starts at note 12, so entry 70 is at 70 - 12 = 58. Its value counts the
    // instrument's own samples from 0: 1 is sample 5, second in the list.
    EXPECT_EQ(f.At(f.instrumentAt[0] + 33 + 70 - 12), 1);
    // The empty slot still takes a place, which keeps instruments 3 and 4 at their numbers; it is
    // a bare header without samples.
    EXPECT_EQ(f.InstrumentSize(1), 33u);
    EXPECT_EQ(f.SampleCount(1), 0);
    EXPECT_EQ(f.LE32(f.instrumentAt[1] + 29), 0u);
    EXPECT_EQ(f.SampleCount(2), 1);
    EXPECT_EQ(f.SampleCount(3), 1); // sample 2 is named, so nothing follows sample 1
}

TEST(XMWriter, SampleHeadersMatchTheData)
{
    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    Sample &stereo = b->m_Samples[1];
    stereo.ResetToDefaults(MOD_TYPE_XM);
    stereo.m_Length = 3;
    // Length and flags have to be set before AllocateData, which takes no size and can only go by
    // them.
    stereo.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    stereo.AllocateData();
    int16_t *values = static_cast<int16_t *>(const_cast<void *>(stereo.GetData()));
    const int16_t frames[] = {100, -100, 300, -300, 200, -200};
    std::copy(std::begin(frames), std::end(frames), values);
    Sample &opl = b->m_Samples[2];
    opl.ResetToDefaults(MOD_TYPE_XM);
    opl.SetOPLPatch(true);
    Sample &dataless = b->m_Samples[3];
    dataless.ResetToDefaults(MOD_TYPE_XM);
    // A length without allocated data: the header must state 0, or a reader would look for 500
    // frames that are not there.
    dataless.m_Length = 500;
    b->m_NumSamples = 4; // slot 4 never touched

    const XMView full = Save(b.Song());
    EXPECT_EQ(full.SampleHeader(0, 0).length, 12u);
    EXPECT_EQ(full.SampleHeader(0, 0).type, XMSampleHeader::SixteenBit | XMSampleHeader::Stereo);
    // Left frames, then right frames, each channel delta-coded on its own.
    const std::size_t data = full.instrumentAt[0] + 263 + 40;
    // The left differences are 100, 200, -100 and the right ones -100, -200, 100, low byte first:
    // 200 is C8 00, -200 is 38 FF.
    const Bytes expected = {0x64, 0, 0xC8, 0, 0x9C, 0xFF, 0x9C, 0xFF, 0x38, 0xFF, 0x64, 0};
    EXPECT_EQ(Bytes(full.bytes.begin() + data, full.bytes.begin() + data + 12), expected);
    for (std::size_t ins : {1, 2, 3})
        EXPECT_EQ(full.SampleHeader(ins, 0).length, 0u) << ins;
    EXPECT_EQ(full.Text(full.end, 4), "SKIZ"); // the song extensions follow the last sample

    const XMView compatible = Save(b.Song(), true);
    EXPECT_EQ(compatible.SampleHeader(0, 0).length, 6u);
    EXPECT_EQ(compatible.SampleHeader(0, 0).type, XMSampleHeader::SixteenBit);
    EXPECT_EQ(compatible.end, compatible.bytes.size());
}

TEST(XMWriter, ExtendedFilterRangeFlag)
{
    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    b->m_SongFlags |= SongFlag::ExtendedFilterRange;
    EXPECT_EQ(Save(b.Song()).Flags(), 0x1000);
    EXPECT_EQ(Save(b.Song(), true).Flags(), 0);
}

TEST(XMWriter, TrailingChunks)
{
    SongBuilder b(MOD_TYPE_XM, 4);
    // Slot 1 stays empty but still takes its 32 bytes among the names: 3 * 32 = 96, with "third"
    // at 2 * 32 = 64.
    b.Orders({0}).Pattern(0, 64).Pattern(2, 64);
    b->m_Patterns[2].SetName("third");
    // The channel names end with the last named channel: 2 * 20 = 40 bytes although the song has 4
    // channels.
    std::strcpy(b->m_ChannelSettings[1].name, "bass");
    b->m_SongMessage = "Hello\rworld";
    b.AddSample(1, 4);
    b.AddInstrument(1, 1);

    const XMView f = Save(b.Song());
    // The first three chunks are a four-letter tag, a 32-bit size and the data, so the next one
    // begins 8 plus the size further on.
    std::size_t at = f.end;
    EXPECT_EQ(f.Text(at, 4), "text");
    EXPECT_EQ(f.LE32(at + 4), 11u);
    EXPECT_EQ(f.Text(at + 8, 11), "Hello\rworld");
    at += 8 + 11;
    EXPECT_EQ(f.Text(at, 4), "PNAM");
    EXPECT_EQ(f.LE32(at + 4), 96u);
    EXPECT_EQ(f.Text(at + 8 + 64, 6), std::string("third\0", 6));
    at += 8 + 96;
    EXPECT_EQ(f.Text(at, 4), "CNAM");
    EXPECT_EQ(f.LE32(at + 4), 40u);
    EXPECT_EQ(f.Text(at + 8 + 20, 5), std::string("bass\0", 5));
    at += 8 + 40;
    EXPECT_EQ(f.Text(at, 4), "XKIZ");
    EXPECT_NE(f.bytes.find("SKIZ", at), std::string::npos);

    EXPECT_EQ(Save(b.Song(), true).end, Save(b.Song(), true).bytes.size());
}

TEST(XMWriter, FailedStreamIsReported)
{
    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(b->SaveXM(broken));
}

namespace
{
// Files may grow only to a few bytes while it lives; a write beyond fails instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        // The signal is ignored before the limit drops: by default it would end the process at the
        // first write beyond it.
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is changed. An ordinary process that lowered the hard one could not
        // raise it again afterwards.
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = nullptr;
};
} // namespace

TEST(XMWriter, SavingToAFileKeepsTheOldOneOnFailure)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quaviro_xm_save_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "song.xm";
    // The temporary stream is closed at the end of this statement, so the old content is in the
    // file before the save.
    std::ofstream(target) << "old";
    const zik::FilePath path = zik::FilePath::FromNative(target.string());
    auto readFile = [&]
    {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Counts the directory's entries, so a temporary file left behind by a save would show as a
    // second one.
    auto filesInDir = [&] { return std::distance(std::filesystem::directory_iterator(dir), {}); };

    SongBuilder b(MOD_TYPE_XM);
    b.Orders({0}).Pattern(0, 64);
    b.AddSample(1, 5000);
    CollectingLog log;
    b->m_CustomLog = &log;
    {
        // The block ends the limit before the second save, which has to succeed.
        const FileSizeLimit limit(1000);
        EXPECT_FALSE(SaveXMFile(b.Song(), path));
    }
    EXPECT_EQ(readFile(), "old");
    EXPECT_EQ(filesInDir(), 1);
    EXPECT_EQ(log.messages.size(), 1u);

    EXPECT_TRUE(SaveXMFile(b.Song(), path, true));
    EXPECT_EQ(readFile().substr(0, 17), "Extended Module: ");
    EXPECT_EQ(filesInDir(), 1);
    std::filesystem::remove_all(dir);
}
