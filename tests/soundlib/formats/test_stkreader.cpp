#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/STKReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A 15-sample Soundtracker file: 600-byte header, 4-channel patterns, sample data.
struct StkImage
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(600, 0);

    StkImage()
    {
        std::memcpy(bytes.data(), "old song", 8);
        Sample(1, 50, 64, 0, 1); // one plain sample so that the header is plausible
        bytes[470] = 1;          // one order, pattern 0
    }
    void BE16(std::size_t offset, uint16_t value)
    {
        bytes[offset] = static_cast<uint8_t>(value >> 8);
        bytes[offset + 1] = static_cast<uint8_t>(value);
    }
    void Sample(int slot, uint16_t words, uint8_t volume, uint16_t loopStartBytes, uint16_t loopWords)
    {
        const std::size_t h = 20 + 30 * (slot - 1);
        BE16(h + 22, words);
        bytes[h + 25] = volume;
        BE16(h + 26, loopStartBytes);
        BE16(h + 28, loopWords);
    }
    void AddPatterns(int count) { bytes.resize(bytes.size() + std::size_t(count) * 1024, 0); }
    void Cell(int pattern, int row, int channel, uint16_t period, uint8_t instr, uint8_t effect, uint8_t param)
    {
        const std::size_t c = 600 + (std::size_t(pattern) * 256 + row * 4 + channel) * 4;
        bytes[c] = static_cast<uint8_t>((period >> 8) | (instr & 0x10));
        bytes[c + 1] = static_cast<uint8_t>(period);
        bytes[c + 2] = static_cast<uint8_t>((instr << 4) | effect);
        bytes[c + 3] = param;
    }
    // A note on every row of channel 3: long runs of empty cells after a break are evidence of their own.
    void FillChannel3(int pattern)
    {
        for (int row = 0; row < 64; row++)
        {
            Cell(pattern, row, 3, 428, 1, 0, 0);
        }
    }
    void AddSampleData(std::size_t n)
    {
        for (std::size_t i = 0; i < n; i++)
        {
            bytes.push_back(static_cast<uint8_t>(i));
        }
    }
};

std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, bool expectOk = true)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(song->ReadSTK(file, LoadFlags::Complete), expectOk);
    return song;
}
} // namespace

TEST(STKReader, ImplausibleHeadersFail)
{
    std::array<uint8_t, 600> zeros{};
    EXPECT_FALSE(ValidateSTKHeader(zeros));
    std::vector<uint8_t> zeroFile(600 + 1024, 0);
    Load(zeroFile, false);

    StkImage noisyPattern;
    noisyPattern.AddPatterns(1);
    for (int i = 0; i < 17; i++)
    {
        noisyPattern.bytes[600 + i * 4] = 0x10;
    }
    noisyPattern.AddSampleData(100);
    Load(noisyPattern.bytes, false);

    StkImage finetune; // Soundtrackers had no finetune
    finetune.bytes[20 + 24] = 1;
    finetune.AddPatterns(1);
    Load(finetune.bytes, false);
}

TEST(STKReader, TempoByte)
{
    struct Case
    {
        uint8_t tempoByte;
        uint32_t tempo;
    } cases[] = {{0, 1250000}, {120, 1250000}, {100, 1038318}};
    for (const Case &c : cases)
    {
        StkImage stk;
        stk.bytes[471] = c.tempoByte;
        stk.AddPatterns(1);
        stk.AddSampleData(100);
        EXPECT_EQ(Load(stk.bytes)->m_DefaultTempo, c.tempo) << int(c.tempoByte);
    }
}

TEST(STKReader, PatternBreaksTellTheVersion)
{
    StkImage rowZero;
    rowZero.AddPatterns(1);
    rowZero.FillChannel3(0);
    rowZero.Cell(0, 0, 0, 428, 1, 0xD, 0x00); // a lone D00 on row 0 does not count
    rowZero.AddSampleData(100);
    auto early = Load(rowZero.bytes);
    EXPECT_NE(early->m_FormatDetails.madeWithTracker, u"SoundTracker 2.0 / 2.1 / 2.2");
    EXPECT_EQ(early->m_Patterns[0].GetCell(0, 0).command, EffectCommand::VolumeSlide); // D was a volume slide

    StkImage rowFive;
    rowFive.AddPatterns(1);
    rowFive.FillChannel3(0);
    rowFive.Cell(0, 5, 0, 428, 1, 0xD, 0x00);
    rowFive.AddSampleData(100);
    auto late = Load(rowFive.bytes);
    EXPECT_EQ(late->m_FormatDetails.madeWithTracker, u"SoundTracker 2.0 / 2.1 / 2.2");
    EXPECT_EQ(late->m_Patterns[0].GetCell(5, 0).command, EffectCommand::PatternBreak);
    EXPECT_EQ(late->m_Patterns[0].GetCell(5, 0).param, 0);
    EXPECT_EQ(late->m_FormatDetails.formatName, u"Soundtracker");
}

TEST(STKReader, AutoSlideOfTheFirstTrackers)
{
    StkImage stk;
    stk.AddPatterns(1);
    stk.Cell(0, 0, 1, 428, 1, 0xE, 0x04); // before SoundTracker IX: starts an automatic volume slide
    stk.Cell(0, 1, 1, 428, 1, 0x1, 0x12); // a cell with an effect carries the slide
    stk.Cell(0, 2, 1, 428, 1, 0x0, 0x00); // parameter 0 ends it
    stk.Cell(0, 3, 1, 428, 1, 0x1, 0x12);
    stk.AddSampleData(100);
    auto song = Load(stk.bytes);
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(1, 1).volcmd, VolumeCommand::VolSlideDown);
    EXPECT_EQ(p.GetCell(1, 1).vol, 4);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::PortamentoUp); // E made it SoundTracker II at least
    EXPECT_EQ(p.GetCell(3, 1).volcmd, VolumeCommand::None);
    EXPECT_EQ(p.GetCell(0, 1).note, 61);
}

TEST(STKReader, ThePartBeforeTheLoopIsDropped)
{
    StkImage stk;
    stk.Sample(1, 100, 64, 100, 50); // 200 bytes, loop from byte 100 for 100 bytes
    stk.AddPatterns(1);
    stk.AddSampleData(200);
    auto song = Load(stk.bytes);
    const Sample &s = song->m_Samples[1];
    ASSERT_EQ(s.m_Length, 100u);
    EXPECT_EQ(s.m_LoopStart, 0u);
    EXPECT_EQ(s.m_LoopEnd, 100u);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(static_cast<uint8_t>(s.GetSample8()[0]), 100);
}

TEST(STKReader, LoadsThroughTheLoadEntryLast)
{
    StkImage stk;
    stk.AddPatterns(1);
    stk.Cell(0, 0, 0, 856, 1, 0xC, 0x20);
    stk.AddSampleData(100);
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(stk.bytes.data(), stk.bytes.data() + stk.bytes.size());
    ASSERT_TRUE(song->LoadFromFile(file, LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"stk");
    EXPECT_EQ(song->GetNumSamples(), 15);
    EXPECT_EQ(song->m_SongName, "old song");
}

TEST(STKReader, UltimateSoundtrackerEffects)
{
    StkImage stk;
    stk.AddPatterns(1);
    stk.Cell(0, 0, 0, 428, 1, 0x1, 0x37); // arpeggio in the first trackers
    stk.Cell(0, 1, 0, 428, 1, 0x2, 0x30); // 2x0: slide down by x
    stk.Cell(0, 2, 0, 428, 1, 0x2, 0x05); // 20y: slide up by y
    stk.Cell(0, 3, 0, 428, 1, 0x0, 0x02); // too small to be an arpeggio
    stk.AddSampleData(100);
    auto song = Load(stk.bytes);
    // 137 is an arpeggio of the first trackers; without sample names the file counts as made from sample disks.
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Ultimate Soundtracker 1.8-2.0");
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).command, EffectCommand::Arpeggio);
    EXPECT_EQ(p.GetCell(1, 0).command, EffectCommand::PortamentoDown);
    EXPECT_EQ(p.GetCell(1, 0).param, 3);
    EXPECT_EQ(p.GetCell(2, 0).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(p.GetCell(2, 0).param, 5);
    EXPECT_EQ(p.GetCell(3, 0).command, EffectCommand::None);
}
