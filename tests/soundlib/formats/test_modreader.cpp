/*
 * Builds MOD files as byte vectors, loads them with CSoundFile::ReadMOD and checks what the song
 * then holds, including the guesses made about tracker, channel count and timing. ModImage starts
 * as a bare header and grows in file order: patterns have to be appended before Cell can write
 * into them, and sample data goes on last. Load runs the reader and checks its verdict, and Saved
 * supplies written bytes for the round trip. Tags and sample headers are also tested directly,
 * without a song.
 */
#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/formats/MODReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A MOD file put together byte by byte: header, patterns of 64 rows, sample data.
struct ModImage
{
    // The header is 20 bytes of title, 31 sample headers of 30 bytes, the order count and restart
    // byte at 950, 128 orders and a tag of 4 bytes: 1084 in all.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1084, 0);

    explicit ModImage(const char *tag = "M.K.") { std::memcpy(&bytes[1080], tag, 4); }
    void BE16(std::size_t offset, uint16_t value)
    {
        bytes[offset] = static_cast<uint8_t>(value >> 8);
        bytes[offset + 1] = static_cast<uint8_t>(value);
    }
    // Slots count from 1, so slot 1 starts at byte 20 and slot 31 ends at 950. Length and loop
    // fields are in words of two bytes: 50 words stand for 100 bytes of sample data.
    void SampleHeader(int slot, uint16_t words, uint8_t finetune, uint8_t volume, uint16_t loopStart,
                      uint16_t loopLength)
    {
        const std::size_t h = 20 + 30 * (slot - 1);
        BE16(h + 22, words);
        bytes[h + 24] = finetune;
        bytes[h + 25] = volume;
        BE16(h + 26, loopStart);
        BE16(h + 28, loopLength);
    }
    // The count is separate from the list, so a test can fill in orders beyond the official
    // length.
    void Orders(std::initializer_list<uint8_t> orders, uint8_t count, uint8_t restart = 0)
    {
        bytes[950] = count;
        bytes[951] = restart;
        std::size_t i = 952;
        for (uint8_t o : orders)
        {
            bytes[i++] = o;
        }
    }
    // Appends patterns of the given channel count; cells are set afterwards with Cell.
    void AddPatterns(int count, int channels) { bytes.resize(bytes.size() + std::size_t(count) * channels * 256, 0); }
    // The channel count must match the one given to AddPatterns, or the offset lands in another
    // cell. For pattern 1, row 63, channel 3 of 4 it is 1084 + (256 + 252 + 3) * 4 = 3128, the
    // last cell of two patterns.
    void Cell(int pattern, int row, int channel, int channels, uint16_t period, uint8_t instr, uint8_t effect,
              uint8_t param)
    {
        const std::size_t c = 1084 + (std::size_t(pattern) * 64 * channels + row * channels + channel) * 4;
        // The instrument number is split: 31 puts 0x10 here, next to the top four bits of the
        // period, and 0xF0 in the third byte, where the cast drops the bit already stored. An
        // effect above 0xF would spill into the instrument.
        bytes[c] = static_cast<uint8_t>((period >> 8) | (instr & 0x10));
        bytes[c + 1] = static_cast<uint8_t>(period);
        bytes[c + 2] = static_cast<uint8_t>((instr << 4) | effect);
        bytes[c + 3] = param;
    }
    void AddSampleData(std::size_t n, uint8_t value = 0x11) { bytes.insert(bytes.end(), n, value); }
};

// The song is returned even when reading fails, and a wrong verdict does not stop the test, so
// callers go on to inspect the song either way. The cursor points into the caller's bytes, which
// must live until ReadMOD returns; a temporary argument does.
std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, bool expectOk = true,
                                 LoadFlags flags = LoadFlags::Complete)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(song->ReadMOD(file, flags), expectOk);
    return song;
}

std::vector<uint8_t> Saved(CSoundFile &song)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveMOD(out));
    const std::string s = out.str();
    return {s.begin(), s.end()};
}
} // namespace

TEST(MODTag, KnownTagsAndChannelCounts)
{
    // The channel digit sits in different places: first in 6CHN, third in CD61, last in TDZ5, and
    // 32CH uses two. A known pattern with an impossible count, such as 0CHN or FA09, is refused.
    // Channels and tracker are not compared in the refused rows.
    struct Case
    {
        const char *tag;
        bool ok;
        uint16_t channels;
        const char16_t *tracker;
    } cases[] = {
        {"M.K.", true, 4, u"Generic ProTracker or compatible"},
        {"N.T.", true, 4, u"NoiseTracker"},
        {"OCTA", true, 8, u"Oktalyzer"},
        {"CD61", true, 6, u"Octalyser (Atari)"},
        {"FA08", true, 8, u"Digital Tracker"},
        {"FA09", false, 0, u""},
        {"FLT8", true, 8, u"Startrekker"},
        {"EXO4", true, 4, u"Startrekker"},
        {"6CHN", true, 6, u"Generic MOD-compatible Tracker"},
        {"0CHN", false, 0, u""},
        {"32CH", true, 32, u"Generic MOD-compatible Tracker"},
        {"16CN", true, 16, u"Generic MOD-compatible Tracker"},
        {"TDZ5", true, 5, u"TakeTracker"},
        {"ABCD", false, 0, u""},
    };
    for (const Case &c : cases)
    {
        std::array<uint8_t, 4> tag;
        std::memcpy(tag.data(), c.tag, 4);
        MODTagInfo info;
        EXPECT_EQ(IdentifyMODTag(tag, info), c.ok) << c.tag;
        if (c.ok)
        {
            EXPECT_EQ(info.channels, c.channels) << c.tag;
            EXPECT_EQ(std::u16string(info.trackerName), c.tracker) << c.tag;
        }
    }
    // An 8 followed by three zero bytes is a tag too.
    MODTagInfo inconexia;
    EXPECT_TRUE(IdentifyMODTag({'8', 0, 0, 0}, inconexia));
    EXPECT_EQ(inconexia.channels, 8);
    EXPECT_EQ(inconexia.invalidByteThreshold, 1);
}

TEST(MODSampleHeader, LengthsLoopsAndSuspiciousFields)
{
    // The return value counts suspicious fields. In the third row, start 10 and length 20 words
    // become bytes 20 to 60. In the fourth, start 120 would be byte 240 of 200, so it is taken as
    // bytes already: 120 + 80 = 200. In the last, neither reading fits 20 bytes, so the start is
    // cut to 19 while the end stays at (30 + 2) * 2 = 64; this call does not clip it.
    struct Case
    {
        uint16_t words, loopStart, loopLength;
        uint8_t finetune, volume;
        uint32_t length, expectStart, expectEnd;
        bool loop;
        unsigned suspicious;
    } cases[] = {
        {1, 0, 1, 0, 64, 0, 0, 0, false, 0},           // one word: empty
        {100, 10, 1, 0, 64, 200, 0, 0, false, 0},      // a loop of one word is none
        {100, 10, 20, 0, 64, 200, 20, 60, true, 0},    // words to bytes
        {100, 120, 40, 0, 64, 200, 120, 200, true, 0}, // start past the end in words, fits as bytes
        {100, 0, 4, 0, 64, 200, 0, 0, false, 0},       // ProTracker's idle loop
        {100, 0, 20, 0x1F, 80, 200, 0, 40, true, 2},   // finetune byte and volume out of range
        {10, 30, 2, 0, 64, 20, 19, 64, true, 1},       // a start past the end is cut to the last frame
    };
    for (const Case &c : cases)
    {
        std::vector<uint8_t> h(30, 0);
        h[22] = uint8_t(c.words >> 8), h[23] = uint8_t(c.words);
        h[24] = c.finetune, h[25] = c.volume;
        h[26] = uint8_t(c.loopStart >> 8), h[27] = uint8_t(c.loopStart);
        h[28] = uint8_t(c.loopLength >> 8), h[29] = uint8_t(c.loopLength);
        // A control character inside the name has to come out as a space.
        h[0] = 'a', h[1] = 0x07, h[2] = 'b';
        zik::FileCursor file(h.data(), h.data() + h.size());
        Sample s;
        std::array<char, 22> name{};
        EXPECT_EQ(ReadMODSampleHeader(file, s, name, true), c.suspicious) << c.words << "/" << c.loopStart;
        EXPECT_EQ(s.m_Length, c.length);
        EXPECT_EQ(s.m_LoopStart, c.expectStart) << c.words << "/" << c.loopStart;
        EXPECT_EQ(s.m_LoopEnd, c.expectEnd) << c.words << "/" << c.loopStart;
        EXPECT_EQ((s.m_Flags & SampleFlag::Loop) != 0, c.loop);
        EXPECT_EQ(std::string(name.data(), 3), "a b");
    }
    // Fewer bytes than the 30 of a header give an empty sample, not an error.
    std::vector<uint8_t> shortHeader(10, 0xFF);
    zik::FileCursor file(shortHeader.data(), shortHeader.data() + shortHeader.size());
    Sample s;
    std::array<char, 22> name{};
    EXPECT_EQ(ReadMODSampleHeader(file, s, name, true), 0u); // read as zeros
    EXPECT_EQ(s.m_Length, 0u);
}

TEST(MODReader, CellsEffectsAndOrders)
{
    ModImage mod;
    mod.Orders({0, 1}, 2);
    mod.AddPatterns(2, 4);
    mod.Cell(0, 0, 0, 4, 856, 1, 0xD, 0x25);
    mod.Cell(0, 1, 1, 4, 3424, 2, 0xF, 0x1F);
    mod.Cell(0, 2, 2, 4, 0xFFF, 0, 0xF, 0x20);
    // The last cell of the last pattern shows up a wrong stride, and instrument 31 needs both
    // halves of the split number.
    mod.Cell(1, 63, 3, 4, 0, 31, 0xC, 0x40);
    auto song = Load(mod.bytes);
    ASSERT_EQ(song->GetNumChannels(), 4);
    const Pattern &p0 = song->m_Patterns[0];
    EXPECT_EQ(p0.GetCell(0, 0).note, 49);
    EXPECT_EQ(p0.GetCell(0, 0).command, EffectCommand::PatternBreak);
    EXPECT_EQ(p0.GetCell(0, 0).param, 25);
    EXPECT_EQ(p0.GetCell(1, 1).note, 25);
    EXPECT_EQ(p0.GetCell(1, 1).command, EffectCommand::SetSpeed);
    EXPECT_EQ(p0.GetCell(1, 1).param, 31);
    EXPECT_EQ(p0.GetCell(2, 2).note, 0);
    EXPECT_EQ(p0.GetCell(2, 2).command, EffectCommand::SetTempo);
    EXPECT_EQ(p0.GetCell(2, 2).param, 32);
    EXPECT_EQ(song->m_Patterns[1].GetCell(63, 3).instr, 31);
    EXPECT_EQ(song->m_Sequences(0).size(), 2u);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"ProTracker MOD (M.K.)");
    EXPECT_EQ(song->m_DefaultSpeed, 6u);
    // Tempo is stored in units of 1/10000 BPM, so this is 125 BPM.
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
}

TEST(MODReader, ModsGraveHasEightChannelsUnderMK)
{
    ModImage mod;
    // The file size tells the channel count apart, so the sample length has to match the data
    // appended below. Read with eight channels the file needs 1084 + 4096 + 100 = 5280 bytes,
    // which is its real size; with four it would need 3232.
    mod.SampleHeader(1, 50, 0, 64, 0, 1);
    mod.Orders({0, 1}, 2);
    mod.AddPatterns(2, 8);
    mod.Cell(1, 0, 7, 8, 428, 1, 0, 0);
    mod.AddSampleData(100);
    auto song = Load(mod.bytes);
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Mod's Grave");
    EXPECT_EQ(song->m_Patterns[1].GetCell(0, 7).note, 61);
    EXPECT_EQ(song->m_Samples[1].m_Length, 100u);
}

TEST(MODReader, OrdersBeyondTheOfficialOnesPointingAtGarbage)
{
    ModImage mod("M!K!");  // "M.K." files are checked for Mod's Grave instead
    mod.Orders({0, 1}, 1); // the official list uses pattern 0 only
    mod.AddPatterns(2, 4); // "pattern 1" is garbage: every cell has bits 5-7 set
    // Sets the first byte of each cell in the second pattern. Bits 5-7 belong neither to the
    // period nor to the instrument number.
    for (std::size_t i = 1084 + 1024; i < 1084 + 2048; i += 4)
    {
        mod.bytes[i] = 0xE0;
    }
    mod.AddSampleData(7); // the file size does not vouch for the second pattern either
    auto song = Load(mod.bytes);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
    EXPECT_TRUE(song->m_Patterns.IsValidPat(0));
}

TEST(MODReader, HighOrderEntriesAreMarkersUnlessTheFileSizeSaysOtherwise)
{
    ModImage mod;
    // As pattern numbers, 254 and 255 would need a far larger file than the single pattern below,
    // so they are read as skip and stop markers.
    mod.Orders({0, 254, 0, 255}, 4);
    mod.AddPatterns(1, 4);
    auto song = Load(mod.bytes);
    const Sequence &order = song->m_Sequences(0);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], kOrderSkip);
    EXPECT_EQ(order[3], kOrderStop);
}

TEST(MODReader, RestartPositionAndFLT8)
{
    ModImage mk;
    // Position 0x78 (120) lies far past the single order, so it is not used as a restart.
    mk.Orders({0}, 1, 0x78);
    mk.AddPatterns(1, 4);
    EXPECT_EQ(Load(mk.bytes)->m_Sequences(0).GetRestartPos(), 0);

    // An FLT8 pattern of eight channels is stored as two four-channel patterns in a row, so six
    // stored ones make three, and the even order entries 0, 2, 4 are halved. Channel 2 of a second
    // half becomes 4 + 2 = 6.
    ModImage flt("FLT8");
    flt.Orders({0, 2, 4}, 3);
    flt.AddPatterns(6, 4);
    flt.Cell(3, 5, 2, 4, 856, 1, 0, 0); // stored pattern 3: channels 5-8 of pattern 1
    auto song = Load(flt.bytes);
    const Sequence &order = song->m_Sequences(0);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(song->m_Patterns[1].GetCell(5, 6).note, 49);
    EXPECT_TRUE(song->m_CompatFlags[5]); // Startrekker: VBlank timing
}

TEST(MODReader, ProbeAndRejection)
{
    // One byte less than the header.
    std::vector<uint8_t> tooShort(1083, 0);
    Load(tooShort, false);
    ModImage unknown("ABCD");
    Load(unknown.bytes, false);
    ModImage mk;
    mk.AddPatterns(1, 4);
    auto probed = std::make_unique<CSoundFile>();
    zik::FileCursor file(mk.bytes.data(), mk.bytes.data() + mk.bytes.size());
    EXPECT_TRUE(probed->ReadMOD(file, LoadFlags::ProbeOnly));

    ModImage garbage;
    // The tag is a known one, but 62 suspicious fields over all slots outweigh it.
    for (int slot = 1; slot <= 31; slot++)
    {
        garbage.SampleHeader(slot, 1, 0xFF, 0xFF, 0, 0); // two bad fields each
    }
    Load(garbage.bytes, false);
}

TEST(MODReader, ProTrackerHeuristics)
{
    ModImage mod;
    mod.SampleHeader(1, 10, 0, 64, 0, 1);
    mod.Orders({0}, 1);
    mod.AddPatterns(1, 4);
    mod.Cell(0, 0, 0, 4, 428, 1, 0, 0);
    mod.AddSampleData(20);
    auto song = Load(mod.bytes);
    EXPECT_TRUE(song->m_SongFlags & SongFlag::ProTrackerMode);
    EXPECT_TRUE(song->m_SongFlags & SongFlag::AmigaLimits);
    EXPECT_TRUE(song->m_CompatFlags[84]);
    EXPECT_TRUE(song->m_CompatFlags[83]);

    // A note outside the Amiga range and restart 0x7F: ScreamTracker wrote it.
    ModImage st;
    st.Orders({0}, 1, 0x7F);
    st.AddPatterns(1, 4);
    st.Cell(0, 0, 0, 4, 28, 1, 0, 0);
    auto stSong = Load(st.bytes);
    EXPECT_EQ(stSong->m_FormatDetails.madeWithTracker, u"ScreamTracker");
    EXPECT_FALSE(stSong->m_SongFlags & SongFlag::ProTrackerMode);
}

// Speed 31 in the first pattern and F20 in the others: under CIA timing F20 is tempo 32 at speed 31 (about 2.4 s
// a row, eleven minutes in all), under VBlank timing it is speed 32 at 125 BPM (0.64 s a row).
TEST(MODReader, VBlankTimingGuessedFromAnAbsurdCIALength)
{
    // Plays pattern 0 once to set the speed, then pattern 1 as often as asked. firstSpeed has to
    // stay below 0x20 to count as a speed. With four repeats CIA timing gives about 4 * 155 s plus
    // 40 s, VBlank timing about 204 s in total.
    const auto build = [](int tempoPatterns, bool speedWithTempo, uint8_t firstSpeed = 0x1F)
    {
        ModImage mod;
        std::vector<uint8_t> orders{0};
        orders.insert(orders.end(), tempoPatterns, 1);
        // The list length is known only at run time, so the bytes are written here without Orders,
        // which takes an initializer list.
        mod.bytes[950] = static_cast<uint8_t>(orders.size());
        std::copy(orders.begin(), orders.end(), mod.bytes.begin() + 952);
        mod.AddPatterns(2, 4);
        mod.Cell(0, 0, 0, 4, 0, 0, 0xF, firstSpeed);
        mod.Cell(1, 0, 0, 4, 0, 0, 0xF, 0x20);
        if (speedWithTempo)
        {
            mod.Cell(1, 0, 1, 4, 0, 0, 0xF, 0x1F); // speed and tempo on one row: definitely CIA
        }
        return mod.bytes;
    };

    auto vblank = Load(build(4, false));
    EXPECT_TRUE(vblank->m_CompatFlags[5]);
    EXPECT_EQ(vblank->m_FormatDetails.madeWithTracker, u"ProTracker (VBlank)");

    // Too short to be suspicious, definitely CIA, or as long with VBlank timing (speed 6: 0.47 s a row under CIA
    // timing, 21 patterns of it): nothing changes.
    for (const auto &bytes : {build(1, false), build(4, true), build(21, false, 6)})
    {
        // One repeat lasts about 195 s under CIA timing. The 21 repeats at speed 6 take about 630
        // s that way but about 860 s under VBlank timing, so switching would not shorten the song.
        auto cia = Load(bytes);
        EXPECT_FALSE(cia->m_CompatFlags[5]);
        EXPECT_NE(cia->m_FormatDetails.madeWithTracker, u"ProTracker (VBlank)");
    }
}

TEST(MODReader, SevenBitPanningIsDoubled)
{
    ModImage mod("6CHN");
    mod.Orders({0}, 1);
    mod.AddPatterns(1, 6);
    // Here 0x40 is the middle of a 0 to 0x80 scale and must become 0x80, the middle of the full
    // byte range. 0xA4 lies outside that scale and means surround, so it turns into another
    // command instead of being doubled.
    mod.Cell(0, 0, 0, 6, 0, 0, 0x8, 0x40);
    mod.Cell(0, 1, 0, 6, 0, 0, 0x8, 0xA4);
    auto song = Load(mod.bytes);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).param, 0x80);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).command, EffectCommand::S3MExtended);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).param, 0x91);
}

TEST(MODReader, TruncatedDataStillLoads)
{
    ModImage mod;
    mod.SampleHeader(1, 1000, 0, 64, 0, 1);
    // The second order asks for a pattern of which 500 of 1024 bytes will exist.
    mod.Orders({0, 1}, 2);
    mod.AddPatterns(1, 4);
    mod.Cell(0, 0, 0, 4, 856, 1, 0, 0);
    mod.bytes.resize(mod.bytes.size() + 500); // half a pattern, no sample data
    auto song = Load(mod.bytes);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
    // The header claims 2000 bytes but none are left; a shortened length is accepted as well as
    // the full one.
    EXPECT_EQ(song->m_Samples[1].m_Length <= 2000u, true);
}

TEST(MODRoundTrip, WrittenSongsReadBackEqual)
{
    SongBuilder b(MOD_TYPE_MOD, 4);
    b.Orders({0, 2, 1});
    b.Pattern(0, 64).Pattern(1, 64).Pattern(2, 64);
    b.Note(0, 0, 0, 49, 1, EffectCommand::SetVolume, 0x20);
    b.Note(1, 10, 3, 72, 2, EffectCommand::Vibrato, 0x44);
    b.Note(2, 63, 2, 25, 31, EffectCommand::PatternBreak, 12);
    // The reference is read again after more AddSample calls, so the test relies on samples
    // staying where they are.
    Sample &s1 = b.AddSample(1, 400, true);
    for (uint32_t i = 0; i < 400; i++)
    {
        // Stepping by 7 wraps through all 256 byte values, so the memcmp below notices a lost sign
        // or a shifted start.
        s1.GetSample8()[i] = static_cast<int8_t>(i * 7);
    }
    // Both values are chosen on the coarser MOD steps: finetune has 16 of them, 16 units apart,
    // and volume runs from 0 to 64, so 200 is stored as 50. A value such as 201 would not come
    // back equal.
    s1.m_Finetune = -32;
    s1.m_Volume = 200;
    b->SetSampleName(1, "bass");
    b.AddSample(2, 64);
    // The last slot, with empty ones before it, shows that sample data is matched to slots in
    // order.
    b.AddSample(31, 128, true);
    b->m_SongName = "round trip";

    const std::vector<uint8_t> bytes = Saved(b.Song());
    auto back = Load(bytes);
    EXPECT_EQ(back->m_SongName, "round trip");
    ASSERT_EQ(back->m_Sequences(0).size(), 3u);
    EXPECT_EQ(back->m_Sequences(0)[1], 2);
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
    {
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX chn = 0; chn < 4; chn++)
            {
                EXPECT_EQ(back->m_Patterns[pat].GetCell(row, chn), b.Song().m_Patterns[pat].GetCell(row, chn))
                    << pat << "/" << row << "/" << chn;
            }
        }
    }
    const Sample &r1 = back->m_Samples[1];
    EXPECT_EQ(r1.m_Length, 400u);
    EXPECT_EQ(r1.m_LoopStart, 0u);
    EXPECT_EQ(r1.m_LoopEnd, 400u);
    EXPECT_EQ(r1.m_Finetune, -32);
    EXPECT_EQ(r1.m_Volume, 200);
    EXPECT_EQ(std::memcmp(r1.GetSample8(), s1.GetSample8(), 400), 0);
    EXPECT_EQ(back->GetSampleName(1), "bass");
    EXPECT_EQ(back->m_Samples[31].m_Length, 128u);
}
