#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/codec/SampleCodecMDL.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{

// Bits of a byte vector, least significant first, as the MDL decoder reads them.
class FakeBits
{
public:
    struct eof : std::exception
    {
    };
    explicit FakeBits(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    uint32_t ReadBits(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; i++, m_Pos++)
        {
            if (m_Pos / 8 >= m_Bytes.size())
                throw eof();
            value |= uint32_t((m_Bytes[m_Pos / 8] >> (m_Pos % 8)) & 1) << i;
        }
        return value;
    }

private:
    std::vector<uint8_t> m_Bytes;
    std::size_t m_Pos = 0;
};

} // namespace

TEST(SampleCodecPacked, MDLBitCode)
{
    // Frame 1: sign 0, short form 1, v = 5. Frame 2: sign 1, long form 0, one more 0 (+16), 1, then 4 bits 3:
    // v = 8 + 16 + 3 = 27, complemented: acc = 5 + ~27 = -23. The data ends inside frame 3.
    // Bits in order: 0 1 101 | 1 0 0 1 1100 | 0 0 0 (and the end)
    FakeBits bits({0b00110110, 0b00000111});
    int8_t frames[4] = {};
    EXPECT_EQ(SampleCodecDetail::DecodeMDLFrames(bits, frames, 4, false), 2u);
    EXPECT_EQ(frames[0], 5);
    EXPECT_EQ(frames[1], -23);
    EXPECT_EQ(frames[2], 0);
}

TEST(SampleCodecPacked, MDLSixteenBitTakesTheLowByteFirst)
{
    // Low byte 0x34, sign 0, short form, v = 2.
    FakeBits bits({0x34, 0b00001010});
    int16_t frame = 0;
    EXPECT_EQ(SampleCodecDetail::DecodeMDLFrames(bits, &frame, 1, true), 1u);
    EXPECT_EQ(frame, 0x0234);
}

TEST(SampleCodecPacked, MDLSamplesDecodeThroughTheBitReader)
{
    // A block of 4 bytes: the two frames of the bit code above, then zero bits until the block ends.
    const std::vector<uint8_t> bytes{4, 0, 0, 0, 0b00110110, 0b00000111, 0, 0, 0x77};
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::MDLPacked);
    ASSERT_TRUE(codec.CanDecode());
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    Sample sample;
    sample.m_Length = 6;
    EXPECT_EQ(codec.ReadSample(sample, file), 8u);
    ASSERT_TRUE(sample.HasData());
    const std::vector<int8_t> decoded(sample.GetSample8(), sample.GetSample8() + 6);
    EXPECT_EQ(decoded, (std::vector<int8_t>{5, -23, 0, 0, 0, 0}));

    // A block size that leaves nothing to decode is refused, and so is a cursor too short for its header.
    const std::vector<uint8_t> tooSmall{3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    zik::FileCursor small(tooSmall.data(), tooSmall.data() + tooSmall.size());
    EXPECT_EQ(codec.ReadSample(sample, small), 0u);
    zik::FileCursor shortFile(bytes.data(), bytes.data() + 7);
    EXPECT_EQ(codec.ReadSample(sample, shortFile), 0u);
}

TEST(SampleCodecPacked, BitPackedSamplesAreCutToEightFramesAByte)
{
    const std::vector<uint8_t> bytes(10, 0);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    Sample sample;
    sample.m_Length = 1000;
    SampleCodec(16, SampleCodec::StereoSplit, SampleCodec::LittleEndian, SampleCodec::IT214).ReadSample(sample, file);
    EXPECT_EQ(sample.m_Length, 40u);
}
