#include "tests/soundlib/AMSPacking.h"

#include "soundlib/codec/AMSUnpack.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

std::vector<uint8_t> Unpack(const std::vector<uint8_t> &packed, std::size_t size, uint8_t packChar)
{
    std::vector<uint8_t> out(size, 0xCC);
    AMSUnpack(reinterpret_cast<const std::byte *>(packed.data()), packed.size(), out.data(), out.size(),
              static_cast<char>(packChar));
    return out;
}

} // namespace

TEST(AMSUnpack, RunLengths)
{
    // One destination byte: the bit planes put the byte back as it was, and the running sum negates it.
    EXPECT_EQ(Unpack({0x41, 0x00}, 1, 0x41), (std::vector<uint8_t>{0xBF}));
    // A count repeats the value; a pack character as the very last byte is a literal.
    EXPECT_EQ(Unpack({0x41, 0x03, 0x07, 0x41}, 4, 0x41), Unpack({0x07, 0x07, 0x07, 0x41, 0x00}, 4, 0x41));
    // Runs are cut to the space left, and nothing past the source is read.
    EXPECT_EQ(Unpack({0x41, 0xFF, 0x07}, 4, 0x41), Unpack({0x07, 0x07, 0x07, 0x07}, 4, 0x41));
    EXPECT_EQ(Unpack({}, 3, 0x41), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(AMSUnpack, BitPlanesThenDeltas)
{
    // Eight destination bytes: each stage-1 byte fills one bit plane, the first the top bits. A lone top bit in
    // byte 0 is a delta of 0x80 there, which the running sum carries to the end.
    EXPECT_EQ(Unpack({0x80, 0, 0, 0, 0, 0, 0, 0}, 8, 0xAA), std::vector<uint8_t>(8, 0x80));
    // The deltas 01 81 80: plane 7 holds the top bits of bytes 1 and 2 (0x60); plane 0, the eighth stage-1 byte,
    // starts its mask at bit 0 after the seven turns and holds the low bits of bytes 0 and 1 (0x81). The sum of
    // 01 81 80 is FF 00 80.
    EXPECT_EQ(Unpack({0x60, 0, 0, 0, 0, 0, 0, 0x81}, 8, 0xAA),
              (std::vector<uint8_t>{0xFF, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

TEST(AMSUnpack, RoundTripsOddSizes)
{
    for (std::size_t size : {1u, 3u, 7u, 9u, 100u, 257u})
    {
        std::vector<uint8_t> values(size);
        for (std::size_t i = 0; i < size; i++)
            values[i] = static_cast<uint8_t>(i * 37 + (i * i) % 11);
        EXPECT_EQ(Unpack(AMSPackBytes(values, 0xE5), size, 0xE5), values) << size;
    }
}

TEST(AMSUnpack, PackedSampleThroughTheCodec)
{
    const std::vector<uint8_t> values{0x10, 0x20, 0xF0, 0xE5, 0x00};
    const std::vector<uint8_t> block = AMSPackedBlock(values);
    zik::FileCursor file(block.data(), block.data() + block.size());
    Sample sample;
    sample.m_Length = static_cast<uint32_t>(values.size());
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::AMSPacked);
    EXPECT_TRUE(codec.CanDecode());
    EXPECT_EQ(codec.ReadSample(sample, file), block.size());
    ASSERT_TRUE(sample.HasData());
    for (std::size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(static_cast<uint8_t>(sample.GetSample8()[i]), values[i]) << i;
}

TEST(AMSUnpack, AClaimedLengthBeyondWhatTheBytesCanMakeIsCut)
{
    // Runs expand three bytes into at most 255, so the block below (and the header's 9 bytes) can make no more than
    // 85 frames per stored byte. A length of 100 million frames asks for memory the file cannot fill.
    const std::vector<uint8_t> values(64, 0x11);
    const std::vector<uint8_t> block = AMSPackedBlock(values);
    for (const int bits : {8, 16})
    {
        zik::FileCursor file(block.data(), block.data() + block.size());
        Sample sample;
        sample.m_Length = 100'000'000;
        const SampleCodec codec(bits, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::AMSPacked);
        EXPECT_EQ(codec.ReadSample(sample, file), block.size());
        EXPECT_LE(sample.m_Length, block.size() * 85 / (bits / 8)) << bits;
        EXPECT_GE(sample.m_Length, values.size() / (bits / 8)) << bits;
    }
}
