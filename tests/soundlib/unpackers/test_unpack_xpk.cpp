#include "soundlib/unpackers/ContainerXPK.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Bytes = std::vector<uint8_t>;

void Put32BE(Bytes &b, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16BE(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Most significant bit first.
class Bits
{
public:
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            m_Bits.push_back((value >> i) & 1);
    }
    Bytes Pack() const
    {
        Bytes bytes((m_Bits.size() + 7) / 8 + 3); // ReadXPKBits wants three bytes at every position
        for (std::size_t i = 0; i < m_Bits.size(); i++)
            bytes[i / 8] |= static_cast<uint8_t>(m_Bits[i] << (7 - i % 8));
        return bytes;
    }

private:
    std::vector<int> m_Bits;
};

Bytes StoredChunk(const std::string &data)
{
    Bytes chunk = {0, 0, 0, 0};
    Put16BE(chunk, static_cast<uint32_t>(data.size()));
    Put16BE(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

Bytes PackedChunk(uint8_t first, const Bits &bits, uint16_t unpackedSize)
{
    Bytes data = {0, 0, first};
    const Bytes stream = bits.Pack();
    data.insert(data.end(), stream.begin(), stream.end());
    Bytes chunk = {1, 0, 0, 0};
    Put16BE(chunk, static_cast<uint32_t>(data.size()));
    Put16BE(chunk, unpackedSize);
    chunk.insert(chunk.end(), data.begin(), data.end());
    while (chunk.size() % 4)
        chunk.push_back(0);
    return chunk;
}

Bytes MakeXPK(const Bytes &chunks, uint32_t unpackedLength, int64_t packedLength = -1)
{
    Bytes file = {'X', 'P', 'K', 'F'};
    Put32BE(file, static_cast<uint32_t>(packedLength >= 0 ? packedLength : chunks.size() + 28));
    file.insert(file.end(), {'S', 'Q', 'S', 'H'});
    Put32BE(file, unpackedLength);
    file.resize(36, 0);
    file.insert(file.end(), chunks.begin(), chunks.end());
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
    if (!UnpackXPK(items, cursor, true))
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
    return UnpackXPK(items, cursor, false);
}

// An 8-bit literal that turns the last byte into next.
void Literal8(Bits &bits, uint8_t &last, uint8_t next)
{
    bits.Put(static_cast<uint8_t>(last - next), 8);
    last = next;
}

} // namespace

TEST(UnpackXPK, ProbeNeedsTagsAndLengths)
{
    EXPECT_FALSE(Probe(MakeXPK({}, 10, 27)));
    const Bytes empty = MakeXPK({}, 10, 28);
    EXPECT_TRUE(Probe(empty));
    EXPECT_EQ(Unpack(empty), "<failed>"); // an empty chunk stream gives nothing
    EXPECT_FALSE(Probe(MakeXPK({}, 0, 28)));
    Bytes method = MakeXPK({}, 10, 28);
    method[11] = 'X';
    EXPECT_FALSE(Probe(method));
}

TEST(UnpackXPK, StoredChunkGivesItsBytes)
{
    EXPECT_EQ(Unpack(MakeXPK(StoredChunk("0123456789"), 10)), "0123456789");
    // A stored chunk longer than the stated length is bad data.
    EXPECT_EQ(Unpack(MakeXPK(StoredChunk("0123456789"), 9)), "<failed>");
}

TEST(UnpackXPK, LyingLengthCostsNoMemory)
{
    // The stream ends with a chunk type that stops unpacking: the output is what came.
    Bytes chunks = StoredChunk("abcdef");
    chunks.insert(chunks.end(), {7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Unpack(MakeXPK(chunks, 0x7FFFFFFF)), "abcdef");
    EXPECT_EQ(Unpack(MakeXPK(StoredChunk("abcdef"), 0x7FFFFFFF)), "<failed>"); // runs off the stream
    std::vector<std::byte> out;
    EXPECT_FALSE(UnsquashXPK(chunks.data(), chunks.size(), out, 0x80000000u));
}

TEST(UnpackXPK, PackedChunkLiteralsAndMatches)
{
    EXPECT_EQ(Unpack(MakeXPK(PackedChunk('Q', Bits(), 1), 1)), "Q");

    Bits bits;
    uint8_t last = 'a';
    bits.Put(0, 1);
    Literal8(bits, last, 'b');
    bits.Put(1, 1); // match
    bits.Put(0, 2); // length 2
    bits.Put(0, 2); // short distance
    bits.Put(1, 8); // distance 2
    EXPECT_EQ(Unpack(MakeXPK(PackedChunk('a', bits, 4), 4)), "abab");

    Bits far;
    far.Put(1, 1);
    far.Put(0, 2);
    far.Put(0, 2);
    far.Put(9, 8); // distance 10: before the start of the output
    EXPECT_EQ(Unpack(MakeXPK(PackedChunk('a', far, 3), 3)), "<failed>");
}

TEST(UnpackXPK, WidthTableAfterEightLiteralGroups)
{
    // Eight 8-bit groups bring the counter to 8 with previous width 8; then 0 1 and a
    // code select the next width from the table.
    struct Case
    {
        uint32_t bits;
        int length;
        int width;
    };
    // Codes 2 to 7: 0, 1 0, then 1 followed by the three bits 100 to 111.
    const Case cases[] = {{0b0, 1, 7}, {0b10, 2, 6}, {0b1100, 4, 2}, {0b1101, 4, 3}, {0b1110, 4, 4}, {0b1111, 4, 5}};
    for (const Case &c : cases)
    {
        Bits bits;
        std::string expected = "s";
        uint8_t last = 's';
        for (int i = 0; i < 8; i++)
        {
            bits.Put(0, 1);
            expected += static_cast<char>('a' + i);
            Literal8(bits, last, static_cast<uint8_t>('a' + i));
        }
        bits.Put(0, 1);
        bits.Put(1, 1);
        bits.Put(c.bits, c.length);
        // Five literals of the selected width, each subtracting 1.
        for (int i = 0; i < 5; i++)
        {
            bits.Put((1u << c.width) - 1, c.width);
            last = static_cast<uint8_t>(last + 1);
            expected += static_cast<char>(last);
        }
        const auto size = static_cast<uint16_t>(expected.size());
        EXPECT_EQ(Unpack(MakeXPK(PackedChunk('s', bits, size), size)), expected) << c.width;
    }
}
