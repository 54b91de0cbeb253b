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

// The MDL form's unpacker lives with its format; a build without it reads such a sample as silence of its
// length and writes nothing for it.
TEST(SampleCodecPacked, EncodingsWithoutTheirUnpackerAreNotSupported)
{
    const std::vector<uint8_t> bytes(64, 0x5A);
    for (uint8_t encoding : {SampleCodec::MDLPacked})
    {
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, encoding);
        EXPECT_FALSE(codec.CanDecode()) << int(encoding);
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        Sample sample;
        sample.m_Length = 100;
        EXPECT_EQ(codec.ReadSample(sample, file), 0u) << int(encoding);
        EXPECT_EQ(file.Tell(), 0u);
        EXPECT_EQ(sample.m_Length, 100u);
        ASSERT_TRUE(sample.HasData());
        EXPECT_EQ(sample.GetSample8()[50], 0);

        std::ostringstream out;
        EXPECT_EQ(codec.WriteSample(out, sample), 0u) << int(encoding);
        EXPECT_TRUE(out.str().empty());
    }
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
