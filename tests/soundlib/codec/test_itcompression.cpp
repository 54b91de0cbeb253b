#include "soundlib/codec/ITCompression.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

Sample MakeSample(uint32_t frames, bool sixteenBit, bool stereo)
{
    Sample sample;
    sample.m_Length = frames;
    sample.m_Flags =
        static_cast<uint16_t>((sixteenBit ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0));
    sample.AllocateData();
    return sample;
}

// Runs of deltas of random size around the limits of every code width, so that every width and every kind of
// width change occurs; plain noise would stay at the widest code.
void FillWithRuns(Sample &sample, uint32_t seed)
{
    std::mt19937 rng(seed);
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    static const std::vector<int> limits8{0, 1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 59, 60, 63, 64, 123, 124, 127, 128};
    static const std::vector<int> limits16{0,   1,   3,    4,    7,    31,   32,    55,    56,    119,   120,   247,
                                           248, 503, 1015, 2039, 4087, 8183, 16375, 16376, 32759, 32760, 32767, 32768};
    const std::vector<int> &limits = sixteenBit ? limits16 : limits8;
    const std::size_t values = std::size_t(sample.m_Length) * sample.ChannelCount();
    int current = 0;
    for (std::size_t i = 0; i < values;)
    {
        const int limit = limits[rng() % limits.size()];
        const std::size_t run = 1 + rng() % 40;
        for (std::size_t k = 0; k < run && i < values; k++, i++)
        {
            current += static_cast<int>(rng() % (2 * limit + 1)) - limit;
            if (sixteenBit)
                sample.GetSample16()[i] = static_cast<int16_t>(current);
            else
                sample.GetSample8()[i] = static_cast<int8_t>(current);
        }
    }
}

std::string Compress(const Sample &sample, bool is215, uint32_t maxFrames = 0)
{
    std::ostringstream out;
    const SampleCodec codec(sample.m_Flags & SampleFlag::SixteenBit ? 16 : 8,
                            sample.ChannelCount() == 2 ? SampleCodec::StereoSplit : SampleCodec::Mono,
                            SampleCodec::LittleEndian, is215 ? SampleCodec::IT215 : SampleCodec::IT214);
    const std::size_t written = codec.WriteSample(out, sample, maxFrames);
    EXPECT_EQ(written, out.str().size());
    return out.str();
}

// Decodes through the sample codec, as every reader does; the result and the bytes it consumed.
Sample Decompress(const std::string &bytes, uint32_t frames, bool sixteenBit, bool stereo, bool is215,
                  std::size_t *consumed = nullptr)
{
    const SampleCodec codec(sixteenBit ? 16 : 8, stereo ? SampleCodec::StereoSplit : SampleCodec::Mono,
                            SampleCodec::LittleEndian, is215 ? SampleCodec::IT215 : SampleCodec::IT214);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    Sample sample;
    sample.m_Length = frames;
    const std::size_t read = codec.ReadSample(sample, file);
    if (consumed)
        *consumed = read;
    return sample;
}

bool SameData(const Sample &a, const Sample &b)
{
    return a.m_Length == b.m_Length && a.GetSizeInBytes() == b.GetSizeInBytes() &&
           std::memcmp(a.GetData(), b.GetData(), a.GetSizeInBytes()) == 0;
}

// The sizes of the blocks of a compressed stream, header excluded.
std::vector<std::size_t> BlockSizes(const std::string &bytes)
{
    std::vector<std::size_t> sizes;
    for (std::size_t pos = 0; pos + 2 <= bytes.size();)
    {
        const std::size_t n = uint8_t(bytes[pos]) | (std::size_t(uint8_t(bytes[pos + 1])) << 8);
        sizes.push_back(n);
        pos += 2 + n;
    }
    return sizes;
}

} // namespace

TEST(ITCompression, CompressThenDecompressIsTheIdentity)
{
    struct Case
    {
        bool sixteenBit, stereo, is215;
        uint32_t frames;
    };
    // Lengths cross block boundaries (32768 8-bit, 16384 16-bit frames).
    const Case cases[] = {
        {false, false, false, 40000}, {false, false, true, 40000}, {false, true, false, 33000},
        {false, true, true, 1000},    {true, false, false, 20000}, {true, false, true, 20000},
        {true, true, false, 17000},   {true, true, true, 3000},    {false, false, true, 1},
        {true, false, false, 2},
    };
    uint32_t seed = 1;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sixteenBit << c.stereo << c.is215 << " " << c.frames);
        Sample original = MakeSample(c.frames, c.sixteenBit, c.stereo);
        FillWithRuns(original, seed++);
        const std::string packed = Compress(original, c.is215);
        std::size_t consumed = 0;
        const Sample decoded = Decompress(packed, c.frames, c.sixteenBit, c.stereo, c.is215, &consumed);
        EXPECT_TRUE(SameData(original, decoded));
        EXPECT_EQ(consumed, packed.size());
        EXPECT_EQ(ITSampleCompressor(original, c.is215, nullptr).GetCompressedSize(), packed.size());
    }
}

TEST(ITCompression, PlainNoiseRoundTrips)
{
    std::mt19937 rng(7);
    for (bool sixteenBit : {false, true})
    {
        Sample original = MakeSample(5000, sixteenBit, true);
        auto *bytes = static_cast<uint8_t *>(original.GetData());
        for (std::size_t i = 0; i < original.GetSizeInBytes(); i++)
            bytes[i] = static_cast<uint8_t>(rng());
        for (bool is215 : {false, true})
            EXPECT_TRUE(SameData(original, Decompress(Compress(original, is215), 5000, sixteenBit, true, is215)));
    }
}

TEST(ITCompression, BlocksHoldAtMost32768Bytes)
{
    EXPECT_EQ(BlockSizes(Compress(MakeSample(32768, false, false), false)).size(), 1u);
    EXPECT_EQ(BlockSizes(Compress(MakeSample(16384, true, false), false)).size(), 1u);

    // One frame more makes a second block of that one frame.
    Sample sample = MakeSample(32769, false, false);
    sample.GetSample8()[32768] = 0;
    const std::vector<std::size_t> sizes = BlockSizes(Compress(sample, true));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], 2u); // one frame is cheapest at the default width: 9 bits
    const std::vector<std::size_t> sizes16 = BlockSizes(Compress(MakeSample(16385, true, false), false));
    ASSERT_EQ(sizes16.size(), 2u);
    EXPECT_EQ(sizes16[1], 3u);
}

TEST(ITCompression, SilenceNarrowsToOneBitPerFrame)
{
    // The default-width escape to width 1 (256 in 9 bits, 65536 in 17 bits), then one zero bit per frame.
    const std::string packed8 = Compress(MakeSample(100, false, false), false);
    EXPECT_EQ(packed8, std::string("\x0E\x00\x00\x01", 4) + std::string(12, '\0'));
    const std::string packed16 = Compress(MakeSample(100, true, false), true);
    EXPECT_EQ(packed16, std::string("\x0F\x00\x00\x00\x01", 5) + std::string(12, '\0'));
}

TEST(ITCompression, StereoStoresAllLeftBlocksThenAllRightBlocks)
{
    Sample stereo = MakeSample(40000, false, true);
    FillWithRuns(stereo, 11);
    Sample left = MakeSample(40000, false, false), right = MakeSample(40000, false, false);
    for (uint32_t i = 0; i < 40000; i++)
    {
        left.GetSample8()[i] = stereo.GetSample8()[2 * i];
        right.GetSample8()[i] = stereo.GetSample8()[2 * i + 1];
    }
    EXPECT_EQ(Compress(stereo, false), Compress(left, false) + Compress(right, false));
}

TEST(ITCompression, TwoFifteenAddsOneDeltaPass)
{
    // A ramp has constant first differences: 2.15 (differences of differences) packs it far smaller.
    Sample ramp = MakeSample(1000, true, false);
    for (uint32_t i = 0; i < 1000; i++)
        ramp.GetSample16()[i] = static_cast<int16_t>(i * 37);
    const std::string it214 = Compress(ramp, false), it215 = Compress(ramp, true);
    EXPECT_LT(it215.size() * 2, it214.size());
    EXPECT_TRUE(SameData(ramp, Decompress(it214, 1000, true, false, false)));
    EXPECT_TRUE(SameData(ramp, Decompress(it215, 1000, true, false, true)));
}

TEST(ITCompression, MaximumLengthCompressesTheFirstFrames)
{
    Sample sample = MakeSample(3000, true, true);
    FillWithRuns(sample, 5);
    const Sample decoded = Decompress(Compress(sample, false, 1200), 1200, true, true, false);
    ASSERT_EQ(decoded.m_Length, 1200u);
    EXPECT_EQ(std::memcmp(decoded.GetData(), sample.GetData(), decoded.GetSizeInBytes()), 0);
    EXPECT_TRUE(Compress(MakeSample(0, false, false), false).empty());
}

// Hand-made 8-bit streams at the default width: each value takes 9 bits.
TEST(ITCompression, DamagedStreamsDecodeWhatTheyHold)
{
    // 9-bit codes 5, 3 in one 3-byte block: frames 5, 8 (2.14 integrates once).
    const std::string twoValues("\x05\x06\x00", 3);
    struct Case
    {
        const char *name;
        std::string bytes;
        std::vector<int> frames; // expected for a 4-frame sample; later frames stay 0
    };
    const Case cases[] = {
        {"zero-length blocks are skipped", std::string("\x00\x00\x00\x00\x03\x00", 6) + twoValues, {5, 8, 0, 0}},
        // The first block ends after one code; the next starts afresh at frame 1.
        {"short block", std::string("\x02\x00\x05\x00\x03\x00", 6) + twoValues, {5, 5, 8, 0}},
        // A block length past the end: what is there is decoded.
        {"block cut by the end", std::string("\x40\x00", 2) + twoValues, {5, 8, 0, 0}},
        // 511 asks for width 256, which ends the block; the next block carries on.
        {"width above the default", std::string("\x02\x00\xFF\x01\x03\x00", 6) + twoValues, {5, 8, 0, 0}},
        {"a lone byte", std::string("\x02", 1), {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::size_t consumed = 0;
        const Sample sample = Decompress(c.bytes, 4, false, false, false, &consumed);
        ASSERT_TRUE(sample.HasData());
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(sample.GetSample8()[i], c.frames[i]) << i;
        EXPECT_LE(consumed, c.bytes.size());
    }
}
