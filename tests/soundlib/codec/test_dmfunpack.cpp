/*
 * Checks the unpacking of Huffman coded DMF samples on streams written bit by bit. BitWriter lays
 * down the tree and then the codes; Unpack runs DMFUnpack over the bytes and hands back the output
 * and the count of bytes used. A code is a sign bit followed by branch bits, 0 for left and 1 for
 * right, and the value it leads to is a delta for a running sum. The last test sends such a stream
 * through SampleCodec.
 */
#include "soundlib/codec/DMFUnpack.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Bits least significant first, fields least significant bit first.
struct BitWriter
{
    std::vector<uint8_t> bytes;
    unsigned used = 0;
    BitWriter &Put(uint32_t value, unsigned width = 1)
    {
        for (unsigned i = 0; i < width; i++)
        {
            // A new zero byte starts at each multiple of eight bits, so Node(0, true, true) on an
            // empty writer gives 80 01.
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(1u << (used % 8));
            used++;
        }
        return *this;
    }
    // A node: 7-bit value, has-left, has-right.
    BitWriter &Node(uint8_t value, bool left, bool right) { return Put(value, 7).Put(left).Put(right); }
};

std::vector<uint8_t> Unpack(const std::vector<uint8_t> &stream, std::size_t size, std::size_t *consumed = nullptr)
{
    // The 0xCC filling shows which bytes the decoder left alone.
    std::vector<uint8_t> out(size, 0xCC);
    zik::FileCursor file(stream.data(), stream.data() + stream.size());
    const std::size_t used = DMFUnpack(file, out.data(), out.size());
    if (consumed)
        *consumed = used;
    // DMFUnpack reports its progress by the return value; the caller's cursor stays put.
    EXPECT_EQ(file.Tell(), 0u);
    return out;
}

} // namespace

TEST(DMFUnpack, RootWithoutChildrenRepeatsItsValue)
{
    BitWriter bits;
    bits.Node(0x55, false, false);
    // Three pairs of sign and branch bit. The expected deltas are 255, 255, 0: the last delta, at
    // first 0, is kept and a set sign inverts it. 0x55 plays no part.
    bits.Put(1).Put(0).Put(0).Put(0).Put(1).Put(0);
    EXPECT_EQ(Unpack(bits.bytes, 3), (std::vector<uint8_t>{255, 254, 254}));
}

TEST(DMFUnpack, ThreeNodeTree)
{
    BitWriter bits;
    bits.Node(0, true, true).Node(1, false, false).Node(2, false, false);
    bits.Put(0).Put(1); // +2
    bits.Put(1).Put(0); // ~1 = 254
    bits.Put(0).Put(1); // +2
    std::size_t consumed = 0;
    EXPECT_EQ(Unpack(bits.bytes, 3, &consumed), (std::vector<uint8_t>{2, 0, 2}));
    // 27 tree bits and 6 code bits fill 5 bytes, the last one partly.
    EXPECT_EQ(consumed, bits.bytes.size());
}

TEST(DMFUnpack, TruncatedStreams)
{
    // The tree itself is cut: nothing is decoded.
    BitWriter tree;
    tree.Node(0, true, true).Node(1, false, false);
    std::size_t consumed = 0;
    EXPECT_EQ(Unpack(tree.bytes, 4, &consumed), std::vector<uint8_t>(4, 0xCC));
    EXPECT_EQ(consumed, tree.bytes.size());
    // The codes run out after two bytes: those stay.
    BitWriter codes;
    codes.Node(0, true, true).Node(1, false, false).Node(2, false, false).Put(0).Put(1).Put(0).Put(1);
    const std::vector<uint8_t> out = Unpack(codes.bytes, 100);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[99], 0xCC);
}

TEST(DMFUnpack, SixteenBitSampleThroughTheCodec)
{
    // One running sum over low and high bytes alike: +2 four times gives frames 0x0402 and 0x0806.
    BitWriter bits;
    bits.Node(0, true, true).Node(1, false, false).Node(2, false, false);
    for (int i = 0; i < 4; i++)
        bits.Put(0).Put(1);
    bits.Put(0, 16);
    const SampleCodec codec(16, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::DMFHuffman);
    ASSERT_TRUE(codec.CanDecode());
    zik::FileCursor file(bits.bytes.data(), bits.bytes.data() + bits.bytes.size());
    Sample sample;
    sample.m_Length = 2;
    codec.ReadSample(sample, file);
    ASSERT_TRUE(sample.HasData());
    EXPECT_EQ(sample.GetSample16()[0], 0x0402);
    EXPECT_EQ(sample.GetSample16()[1], 0x0806);
}
