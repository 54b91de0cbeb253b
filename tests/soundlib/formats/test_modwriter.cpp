/*
 * Builds small songs in memory, saves them as MOD and compares the resulting bytes with
 * hand-computed values. A test fills a SongBuilder, passes its song to Save and reads the returned
 * ModFile at fixed offsets. Those offsets follow the MOD layout: a 20-byte title, 31 sample
 * headers of 30 bytes, the order count at 950, the restart position at 951, orders from 952, the
 * tag at 1080, patterns from 1084 and sample data last.
 */
#include "tests/soundlib/SongBuilder.h"

#include "soundlib/formats/MODEffects.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
struct ModFile
{
    std::string bytes;

    // The cast to unsigned keeps bytes above 127 from going negative when BE16 joins them. at()
    // throws past the end, so a short file fails the test instead of yielding stray memory.
    uint8_t At(std::size_t offset) const { return static_cast<uint8_t>(bytes.at(offset)); }
    uint16_t BE16(std::size_t offset) const { return static_cast<uint16_t>((At(offset) << 8) | At(offset + 1)); }
    std::string Tag() const { return bytes.substr(1080, 4); }
    // Sample header of slot 1..31.
    std::size_t SampleHeader(int slot) const { return 20 + 30 * (slot - 1); }
    std::size_t Cell(int pattern, int row, int channel, int channels) const
    {
        return 1084 + (std::size_t(pattern) * 64 * channels + std::size_t(row) * channels + channel) * 4;
    }
};

// A wrong return value is recorded without stopping, so the caller still gets the bytes to
// examine.
ModFile Save(CSoundFile &song, bool expectOk = true)
{
    std::ostringstream out;
    EXPECT_EQ(song.SaveMOD(out), expectOk);
    return {out.str()};
}

struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
};
} // namespace

TEST(MODWriter, TagsByChannelsAndPatterns)
{
    struct Case
    {
        CHANNELINDEX channels;
        PATTERNINDEX highestPattern;
        const char *tag;
    } cases[] = {{4, 63, "M.K."}, {4, 64, "M!K!"}, {3, 0, "3CHN"}, {8, 0, "8CHN"}, {12, 0, "12CH"}, {127, 0, "99CH"}};
    for (const Case &c : cases)
    {
        SongBuilder b(MOD_TYPE_MOD, c.channels);
        b.Orders({0, c.highestPattern});
        b.Pattern(0, 64);
        const ModFile f = Save(b.Song());
        EXPECT_EQ(f.Tag(), c.tag) << c.channels << " channels";
        // The size counts patterns up to the highest one in the orders, though just pattern 0 was
        // created: pattern 64 means 65 written patterns. With 127 channels, tag and cells both
        // stop at 99.
        const std::size_t written = std::min<std::size_t>(c.channels, 99);
        EXPECT_EQ(f.bytes.size(), 1084 + std::size_t(c.highestPattern + 1) * 64 * written * 4);
    }
}

TEST(MODWriter, OrdersSkipMarkersAndCountRestart)
{
    SongBuilder b(MOD_TYPE_MOD, 4);
    // Markers are dropped, which shifts later positions: order 4 becomes entry 2 of 0, 1, 2, and
    // the restart position must move with it.
    b.Orders({0, kOrderSkip, 1, kOrderStop, 2}, 4);
    const ModFile f = Save(b.Song());
    EXPECT_EQ(f.At(950), 3);
    EXPECT_EQ(f.At(951), 2); // two entries were written before order 4
    EXPECT_EQ(f.At(952), 0);
    EXPECT_EQ(f.At(953), 1);
    EXPECT_EQ(f.At(954), 2);
    EXPECT_EQ(f.bytes.size(), 1084u + 3 * 1024);
}

TEST(MODWriter, CellsAndLosses)
{
    SongBuilder b(MOD_TYPE_MOD, 4);
    b.Orders({0});
    b.Pattern(0, 32);
    b.Pattern(5, 64);
    b.Note(5, 0, 0, 49); // a pattern after the last one in the orders
    // Instrument 17 is 0x11 and is split over the high nibbles of bytes 0 and 2. The break row 25
    // is stored as decimal digits, 0x25.
    b.Note(0, 0, 0, 49, 17, EffectCommand::PatternBreak, 25);
    b.Cell(0, 1, 1).volcmd = VolumeCommand::Volume;
    b.Cell(0, 1, 1).vol = 80;
    b.Note(0, 2, 2, 49, 40);                             // instrument beyond MOD's 31
    b.Note(0, 3, 3, 24, 1, EffectCommand::Retrigger, 3); // note below the table, XM-only effect
    CollectingLog log;
    b->m_CustomLog = &log;
    const ModFile f = Save(b.Song());

    const std::size_t c0 = f.Cell(0, 0, 0, 4);
    EXPECT_EQ(f.At(c0), 0x13); // period 856 = 0x358, instrument 17 has bit 4
    EXPECT_EQ(f.At(c0 + 1), 0x58);
    EXPECT_EQ(f.At(c0 + 2), 0x1D);
    EXPECT_EQ(f.At(c0 + 3), 0x25);
    const std::size_t c1 = f.Cell(0, 1, 1, 4);
    EXPECT_EQ(f.At(c1 + 2), 0x0C);
    EXPECT_EQ(f.At(c1 + 3), 64);
    // 40 is 0x28, so a merely truncated number would leave 8 in this nibble.
    EXPECT_EQ(f.At(f.Cell(0, 2, 2, 4) + 2) >> 4, 0);
    const std::size_t c3 = f.Cell(0, 3, 3, 4);
    EXPECT_EQ(f.BE16(c3) & 0x0FFF, 0);
    EXPECT_EQ(f.At(c3 + 2), 0x10);
    EXPECT_EQ(f.At(c3 + 3), 0);
    EXPECT_EQ(f.At(f.Cell(0, 40, 0, 4) + 1), 0); // rows beyond the pattern are empty

    // ASSERT, because the lines below index the list.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_NE(log.messages[0].find(u"sample slots higher than 31"), zik::ustring::npos);
    EXPECT_NE(log.messages[1].find(u"after the highest pattern number"), zik::ustring::npos);
}

TEST(MODWriter, SampleHeadersAndData)
{
    SongBuilder b(MOD_TYPE_MOD, 4);
    b.Orders({0});
    b.Pattern(0, 64);
    Sample &oneShot = b.AddSample(1, 5);
    oneShot.GetSample8()[0] = 10;
    oneShot.GetSample8()[1] = 20;
    oneShot.GetSample8()[2] = 30;
    oneShot.m_Transpose = -1;
    oneShot.m_Volume = 128;
    b->SetSampleName(1, "kick");
    Sample &looped = b.AddSample(2, 100, true);
    looped.GetSample8()[0] = 10;
    // Loop points are stored in words: start 21 rounds down to 10, end 80 gives 40, so the length
    // is 30.
    looped.m_LoopStart = 21;
    looped.m_LoopEnd = 80;
    // Three semitones up exceed the finetune nibble, which is held at 7; the -1 above becomes -8,
    // stored as 8.
    looped.m_Transpose = 3;
    b.AddSample(3, 0); // no data
    const ModFile f = Save(b.Song());

    const std::size_t h1 = f.SampleHeader(1), h2 = f.SampleHeader(2);
    EXPECT_EQ(f.bytes.substr(h1, 4), "kick");
    EXPECT_EQ(f.BE16(h1 + 22), 3); // 5 frames rounded up to 6 bytes
    EXPECT_EQ(f.At(h1 + 24), 8);
    EXPECT_EQ(f.At(h1 + 25), 32);
    EXPECT_EQ(f.BE16(h1 + 26), 0);
    EXPECT_EQ(f.BE16(h1 + 28), 1);
    EXPECT_EQ(f.At(h2 + 24), 7);
    EXPECT_EQ(f.BE16(h2 + 26), 10);
    EXPECT_EQ(f.BE16(h2 + 28), 40 - 10);
    EXPECT_EQ(f.BE16(f.SampleHeader(3) + 22), 0);

    const std::size_t data = 1084 + 1024;
    ASSERT_EQ(f.bytes.size(), data + 6 + 100);
    EXPECT_EQ(f.At(data), 0); // the one-shot sample's first word is silenced
    EXPECT_EQ(f.At(data + 1), 0);
    EXPECT_EQ(f.At(data + 2), 30);
    EXPECT_EQ(f.At(data + 5), 0);  // padding
    EXPECT_EQ(f.At(data + 6), 10); // looped samples keep theirs
}

TEST(MODWriter, InstrumentsChooseTheSlots)
{
    SongBuilder b(MOD_TYPE_XM, 4);
    b.Orders({0});
    b.Pattern(0, 64);
    // Sample 7 must land in slot 1, because instrument 1 plays it; 50 frames make 25 words.
    b.AddSample(7, 50);
    b.AddInstrument(1, 7);
    b->SetSampleName(7, "lead");
    const ModFile f = Save(b.Song());
    EXPECT_EQ(f.bytes.substr(f.SampleHeader(1), 4), "lead");
    EXPECT_EQ(f.BE16(f.SampleHeader(1) + 22), 25);
}

TEST(MODWriter, FailuresAreReported)
{
    SongBuilder noChannels(MOD_TYPE_MOD, 0);
    Save(noChannels.Song(), false);

    SongBuilder b(MOD_TYPE_MOD, 4);
    b.Orders({0});
    b.Pattern(0, 64);
    // Save makes its own healthy stream, so the broken one is passed to SaveMOD directly.
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(b->SaveMOD(out));
}
