/*
 * Builds small WAVE files in memory and checks how CSoundFile::ReadWAV turns them into a song
 * whose pattern triggers one sample per audio channel. Square16 makes the audio, WaveFile wraps it
 * in RIFF chunks, and the test helpers hand the result to the reader. The timing rule that picks
 * speed and order count is tested on its own, without a file.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/formats/WAVModuleTiming.h"
#include "soundlib/model/Pattern.h"

namespace
{

// A RIFF WAVE file: format tag, channels, rate, bits and the interleaved data.
std::vector<uint8_t> WaveFile(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t> &data)
{
    // Bits are rounded up to whole bytes, so 24-bit mono gives 3 and a 4-bit format still gives 1.
    const uint16_t block = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    ByteImage out;
    // The RIFF size leaves out its own 8-byte header: 4 for the WAVE id, 24 for the fmt chunk, 8
    // for the data chunk's header, then the data.
    out.Text("RIFF", 4).U32(static_cast<uint32_t>(4 + 24 + 8 + data.size())).Text("WAVE", 4);
    out.Text("fmt ", 4).U32(16).U16(format).U16(channels).U32(rate).U32(rate * block).U16(block).U16(bits);
    out.Text("data", 4).U32(static_cast<uint32_t>(data.size())).Bytes(data);
    return out.bytes;
}

// Frames of a square wave, each channel with its own level, as 16-bit values.
std::vector<uint8_t> Square16(uint16_t channels, uint32_t frames)
{
    // The first 32 frames are negative and the level grows with the channel, so the first frame of
    // four channels is -1000, -2000, -3000, -4000. A swapped channel shows at once.
    ByteImage out;
    for (uint32_t f = 0; f < frames; f++)
        for (uint16_t c = 0; c < channels; c++)
            out.U16(static_cast<uint16_t>(((f / 32) % 2 ? 1 : -1) * 1000 * (c + 1)));
    return out.bytes;
}

} // namespace

TEST(WAVModule, Timing)
{
    struct Case
    {
        uint32_t frames, rate, speed, orders;
    } cases[] = {
        {44100, 44100, 1, 1},
        {48000 * 600, 48000, 30, 16},
        {105840000, 44100, 31, 61}, // 40 minutes: ticks beyond 32 bits before the division
        {0, 0, 1, 1},
    };
    // The expected values agree with 50 ticks a second and 64 rows an order. 600 seconds are 30000
    // ticks, at speed 30 that is 1000 rows, which need 16 orders. The last case has a rate of 0,
    // which must not be divided by.
    for (const Case &c : cases)
    {
        const WavModuleTiming t = ComputeWavModuleTiming(c.frames, c.rate);
        EXPECT_EQ(t.speed, c.speed) << c.frames;
        EXPECT_EQ(t.orders, c.orders) << c.frames;
    }
}

TEST(WAVModule, ChannelsBecomeSamples)
{
    // Mono: one sample that both trigger channels play.
    auto song = LoadWith<&CSoundFile::ReadWAV>(WaveFile(1, 1, 44100, 16, Square16(1, 44100)));
    EXPECT_EQ(song->GetType(), MOD_TYPE_NATIVE);
    EXPECT_EQ(song->m_ContainerType, 7u);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"RIFF WAVE");
    EXPECT_EQ(song->GetNumChannels(), 2);
    EXPECT_EQ(song->GetNumSamples(), 1);
    EXPECT_EQ(song->m_DefaultSpeed, 1u);
    EXPECT_EQ(song->m_Sequences().size(), 1u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 1).instr, 1);
    EXPECT_EQ(song->m_Samples[1].m_Panning, 128);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::Panning);
    EXPECT_EQ(song->m_Samples[1].GetSample16()[0], -1000);

    // Four channels: two more pans and surround on their trigger channels.
    song = LoadWith<&CSoundFile::ReadWAV>(WaveFile(1, 4, 8000, 16, Square16(4, 100)));
    const uint16_t pans[4] = {0, 256, 64, 192};
    for (SAMPLEINDEX s = 1; s <= 4; s++)
    {
        EXPECT_EQ(song->m_Samples[s].m_Panning, pans[s - 1]) << s;
        EXPECT_EQ(song->m_Samples[s].GetSample16()[0], -1000 * s) << s;
        EXPECT_EQ(song->m_Patterns[0].GetCell(0, s - 1).instr, s) << s;
    }
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 2).command, EffectCommand::S3MExtended);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 3).param, 0x91);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 1).command, EffectCommand::None);

    // 24 bits keep their top 16; 8 bits are unsigned; float is scaled to 16 bits.
    song = LoadWith<&CSoundFile::ReadWAV>(WaveFile(1, 1, 8000, 24, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0x80}));
    // The bytes are little-endian: 0x563412 keeps 0x5634, and 0x80FFFF keeps 0x80FF, which is
    // -0x7F01. The low byte is dropped without rounding.
    EXPECT_EQ(song->m_Samples[1].GetSample16()[0], 0x5634);
    EXPECT_EQ(song->m_Samples[1].GetSample16()[1], -0x7F01);
    song = LoadWith<&CSoundFile::ReadWAV>(WaveFile(1, 1, 8000, 8, {0x80, 0xFF, 0x00}));
    EXPECT_FALSE(song->m_Samples[1].m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[1], 127);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[2], -128);
    ByteImage floats;
    floats.U32(0x3F000000).U32(0xC0000000); // 0.5 and -2.0
    song = LoadWith<&CSoundFile::ReadWAV>(WaveFile(3, 1, 8000, 32, floats.bytes));
    // 0.5 * 32768 is 16384, while -2.0 lies outside the range and is clipped to the lowest 16-bit
    // value.
    EXPECT_EQ(song->m_Samples[1].GetSample16()[0], 16384);
    EXPECT_EQ(song->m_Samples[1].GetSample16()[1], -32768);

    struct Refused
    {
        // 1024 bytes of data come with each case, so the refusal is due to the format, channel
        // count or bit depth, and the probe alone must give it.
        uint16_t format, channels, bits;
    } refused[] = {{3, 1, 64}, {2, 1, 4}, {1, 0, 16}, {1, 128, 16}};
    for (const Refused &r : refused)
        EXPECT_FALSE(Accepts<&CSoundFile::ReadWAV>(
            WaveFile(r.format, r.channels, 8000, r.bits, std::vector<uint8_t>(1024)), LoadFlags::ProbeOnly))
            << r.format << " " << r.channels << " " << r.bits;
}

TEST(WAVModule, EveryCutIsSafeAndItPlays)
{
    const std::vector<uint8_t> small = WaveFile(1, 3, 8000, 16, Square16(3, 8));
    ExpectEveryCutIsSafe<&CSoundFile::ReadWAV>(small);
    WriteSeedIfAsked("wavmodule", "small.wav", small);

    // One second of stereo: each channel becomes a sample of 22050 frames.
    const std::vector<uint8_t> bytes = WaveFile(1, 2, 22050, 16, Square16(2, 22050));
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->GetNumSamples(), 2);
    EXPECT_EQ(song->m_Samples[2].m_Length, 22050u);
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
