#include "soundlib/unpackers/ContainerPP20.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Bytes = std::vector<uint8_t>;

// Bits in the order the decruncher reads them; it reads the stream from its end,
// each byte from its least significant bit.
class BackwardBits
{
public:
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            m_Bits.push_back((value >> i) & 1);
    }
    Bytes Stream() const
    {
        Bytes bytes((m_Bits.size() + 7) / 8);
        for (std::size_t i = 0; i < m_Bits.size(); i++)
            bytes[i / 8] |= static_cast<uint8_t>(m_Bits[i] << (i % 8));
        return Bytes(bytes.rbegin(), bytes.rend());
    }

private:
    std::vector<int> m_Bits;
};

Bytes MakePP20(const Bytes &stream, uint32_t unpackedSize, Bytes efficiency = {9, 9, 9, 9})
{
    Bytes file = {'P', 'P', '2', '0', efficiency.at(0), efficiency.at(1), efficiency.at(2), efficiency.at(3)};
    if (stream.size() % 2)
        file.push_back(0); // padding in front: read last, if at all
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(static_cast<uint8_t>(unpackedSize >> 16));
    file.push_back(static_cast<uint8_t>(unpackedSize >> 8));
    file.push_back(static_cast<uint8_t>(unpackedSize));
    file.push_back(0); // no bits to skip
    return file;
}

zik::FileCursor CursorOver(const Bytes &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

std::string Unpack(const Bytes &file)
{
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(file);
    if (!UnpackPP20(items, cursor, true))
        return "<failed>";
    EXPECT_EQ(items.size(), 1u);
    std::string out(items[0].file.GetLength(), '\0');
    items[0].file.PeekBytes(out.data(), out.size());
    return out;
}

bool Probe(const Bytes &file)
{
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(file);
    return UnpackPP20(items, cursor, false);
}

} // namespace

TEST(UnpackPP20, ProbeNeedsMagicAndEfficiencyNineToFifteen)
{
    EXPECT_TRUE(Probe(MakePP20({}, 1, {9, 10, 11, 15})));
    EXPECT_FALSE(Probe(MakePP20({}, 1, {9, 8, 11, 15})));
    EXPECT_FALSE(Probe(MakePP20({}, 1, {9, 10, 16, 15})));
    Bytes wrongMagic = MakePP20({}, 1);
    wrongMagic[3] = '1';
    EXPECT_FALSE(Probe(wrongMagic));
}

TEST(UnpackPP20, LiteralsAndMatchesBuildTheOutputBackwards)
{
    BackwardBits bits;
    bits.Put(0, 1); // literal run
    bits.Put(1, 2); // n = 2
    bits.Put('b', 8);
    bits.Put('a', 8);
    bits.Put(0, 2); // match with efficiency 0: n = 1, copies 2
    bits.Put(1, 9); // offset 1
    bits.Put(1, 1); // no literals
    bits.Put(0, 2);
    bits.Put(1, 9);
    EXPECT_EQ(Unpack(MakePP20(bits.Stream(), 6)), "ababab");
}

TEST(UnpackPP20, MatchFromBeyondTheOutputGivesZeros)
{
    BackwardBits bits;
    bits.Put(1, 1);
    bits.Put(0, 2);
    bits.Put(100, 9);
    EXPECT_EQ(Unpack(MakePP20(bits.Stream(), 2)), std::string(2, '\0'));
}

TEST(UnpackPP20, SizeIsBigEndianAndTheStreamAlwaysFinishes)
{
    // The trailer says 01 02 03: the stream runs out long before and keeps rereading
    // its first byte, yet the output has its full size.
    EXPECT_EQ(Unpack(MakePP20({0x55, 0xAA}, 0x010203)).size(), 66051u);
}

TEST(UnpackPP20, BadFilesAreRecognisedButDoNotUnpack)
{
    const Bytes zeroSize = MakePP20({0x55, 0xAA}, 0);
    EXPECT_TRUE(Probe(zeroSize));
    EXPECT_EQ(Unpack(zeroSize), "<failed>");

    Bytes odd = MakePP20({0x55, 0xAA}, 4);
    odd.insert(odd.begin() + 8, 0);
    EXPECT_TRUE(Probe(odd));
    EXPECT_EQ(Unpack(odd), "<failed>");

    const Bytes tooShort = {'P', 'P', '2', '0', 9, 9, 9, 9, 0, 1};
    EXPECT_TRUE(Probe(tooShort));
    EXPECT_EQ(Unpack(tooShort), "<failed>");
}
