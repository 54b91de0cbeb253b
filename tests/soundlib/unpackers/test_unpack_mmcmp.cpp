#include "soundlib/unpackers/ContainerMMCMP.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Bytes = std::vector<uint8_t>;

struct SubBlockSpec
{
    uint32_t offset;
    uint32_t size;
};

struct BlockSpec
{
    uint16_t flags = 0;
    uint16_t tableSize = 0;
    uint16_t initialWidth = 0;
    std::vector<SubBlockSpec> subBlocks;
    Bytes data;              // value table (8-bit) and code, or stored bytes
    int64_t packedSize = -1; // default: data size
};

void Put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes MakeMMCMP(uint32_t unpackedSize, const std::vector<BlockSpec> &blocks, uint16_t numBlocks = 0xFFFF)
{
    Bytes file = {'z', 'i', 'R', 'C', 'O', 'N', 'i', 'a'};
    Put16(file, 14);
    Put16(file, 0x1310);
    Put16(file, numBlocks == 0xFFFF ? static_cast<uint16_t>(blocks.size()) : numBlocks);
    Put32(file, unpackedSize);
    Put32(file, 24); // block table right after the header
    file.push_back(0);
    file.push_back(0);
    std::size_t pos = 24 + 4 * blocks.size();
    for (const BlockSpec &block : blocks)
    {
        Put32(file, static_cast<uint32_t>(pos));
        pos += 20 + 8 * block.subBlocks.size() + block.data.size();
    }
    for (const BlockSpec &block : blocks)
    {
        Put32(file, 0);
        Put32(file, static_cast<uint32_t>(block.packedSize >= 0 ? block.packedSize : block.data.size()));
        Put32(file, 0);
        Put16(file, static_cast<uint16_t>(block.subBlocks.size()));
        Put16(file, block.flags);
        Put16(file, block.tableSize);
        Put16(file, block.initialWidth);
        for (const SubBlockSpec &sub : block.subBlocks)
        {
            Put32(file, sub.offset);
            Put32(file, sub.size);
        }
        file.insert(file.end(), block.data.begin(), block.data.end());
    }
    return file;
}

zik::FileCursor CursorOver(const Bytes &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

// Unpacks and returns the single item's bytes, or "<failed>".
std::string Unpack(const Bytes &file)
{
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(file);
    if (!UnpackMMCMP(items, cursor, true))
        return "<failed>";
    EXPECT_EQ(items.size(), 1u);
    std::string out(items[0].file.GetLength(), '\0');
    items[0].file.PeekBytes(out.data(), out.size());
    return out;
}

Bytes IdentityTable()
{
    Bytes table(256);
    for (int i = 0; i < 256; i++)
        table[i] = static_cast<uint8_t>(i);
    return table;
}

constexpr uint16_t Compressed = 0x0001;
constexpr uint16_t Delta = 0x0002;
constexpr uint16_t SixteenBit = 0x0004;
constexpr uint16_t Absolute = 0x0200;

} // namespace

TEST(UnpackMMCMP, ProbeChecksCountAndSize)
{
    struct Case
    {
        uint32_t size;
        uint16_t blocks;
        bool recognised;
    };
    const Case cases[] = {
        {100, 1, true}, {100, 0, false}, {0, 1, false}, {0x80000000, 1, true}, {0x80000001, 1, false},
    };
    for (const Case &c : cases)
    {
        const Bytes file = MakeMMCMP(c.size, {}, c.blocks);
        std::vector<ContainerItem> items;
        zik::FileCursor cursor = CursorOver(file);
        EXPECT_EQ(UnpackMMCMP(items, cursor, false), c.recognised) << c.size << " " << c.blocks;
        EXPECT_TRUE(items.empty());
    }
    Bytes wrongHeaderSize = MakeMMCMP(100, {}, 1);
    wrongHeaderSize[8] = 15;
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(wrongHeaderSize);
    EXPECT_FALSE(UnpackMMCMP(items, cursor, false));
}

TEST(UnpackMMCMP, BadTablesAndRangesFailTheUnpacking)
{
    // Recognised by the probe, but the block table lies past the end.
    const Bytes noTable = MakeMMCMP(16, {}, 3);
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(noTable);
    EXPECT_TRUE(UnpackMMCMP(items, cursor, false));
    EXPECT_EQ(Unpack(noTable), "<failed>");

    const BlockSpec outside{0, 0, 0, {{6, 4}}, {'a', 'b', 'c', 'd'}};
    EXPECT_EQ(Unpack(MakeMMCMP(8, {outside})), "<failed>");
    const BlockSpec shortCopy{0, 0, 0, {{0, 8}}, {'a', 'b', 'c', 'd'}};
    EXPECT_EQ(Unpack(MakeMMCMP(8, {shortCopy})), "<failed>");
    const BlockSpec bigTable{Compressed, 300, 7, {{0, 4}}, Bytes(310, 1)};
    EXPECT_EQ(Unpack(MakeMMCMP(8, {bigTable})), "<failed>");
}

TEST(UnpackMMCMP, StatedSizeMustFitTheInput)
{
    // A few dozen bytes cannot stand for two gigabytes.
    const BlockSpec stored{0, 0, 0, {{0, 4}}, {'a', 'b', 'c', 'd'}};
    EXPECT_EQ(Unpack(MakeMMCMP(0x7FFFFFFF, {stored})), "<failed>");
    EXPECT_EQ(Unpack(MakeMMCMP(64, {stored})), std::string("abcd") + std::string(60, '\0'));
}

TEST(UnpackMMCMP, StoredSubBlocksGoToTheirDestinations)
{
    const BlockSpec stored{0, 0, 0, {{8, 4}, {2, 4}}, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}};
    EXPECT_EQ(Unpack(MakeMMCMP(12, {stored})), std::string("\0\0efgh\0\0abcd", 12));
}

TEST(UnpackMMCMP, EightBitCodeAndTheSharedValueTable)
{
    // Width 7 reads 8-bit values; below 248 they index the value table directly.
    Bytes reversed(256);
    for (int i = 0; i < 256; i++)
        reversed[i] = static_cast<uint8_t>(255 - i);
    BlockSpec first{Compressed, 256, 7, {{0, 3}}, reversed};
    first.data.insert(first.data.end(), {10, 20, 200});
    // The second block replaces only table entry 0; entry 200 is still the first block's.
    BlockSpec second{Compressed, 1, 7, {{3, 2}}, {'Z'}};
    second.data.insert(second.data.end(), {0, 200});
    EXPECT_EQ(Unpack(MakeMMCMP(5, {first, second})), std::string("\xF5\xEB\x37Z\x37"));

    BlockSpec delta{Compressed | Delta, 256, 7, {{0, 3}}, IdentityTable()};
    delta.data.insert(delta.data.end(), {10, 20, 30});
    EXPECT_EQ(Unpack(MakeMMCMP(3, {delta})), std::string("\x0A\x1E\x3C"));
}

TEST(UnpackMMCMP, CodeStreamCutShortLeavesZerosAndSucceeds)
{
    BlockSpec cut{Compressed, 256, 7, {{0, 8}}, IdentityTable()};
    cut.data.insert(cut.data.end(), {'a', 'b', 'c'});
    EXPECT_EQ(Unpack(MakeMMCMP(8, {cut})), std::string("abc\0\0\0\0\0", 8));
}

TEST(UnpackMMCMP, SixteenBitCodeStaysInsideTheOutput)
{
    // Width 15 reads 16-bit values: even v is v / 2, odd v is -(v + 1) / 2.
    const Bytes code = {4, 0, 3, 0, 8, 0};
    BlockSpec plain{Compressed | SixteenBit, 0, 15, {{0, 6}}, code};
    EXPECT_EQ(Unpack(MakeMMCMP(6, {plain})), std::string("\x02\x80\xFE\x7F\x04\x80", 6));
    BlockSpec absolute{Compressed | SixteenBit | Absolute, 0, 15, {{0, 6}}, code};
    EXPECT_EQ(Unpack(MakeMMCMP(6, {absolute})), std::string("\x02\x00\xFE\xFF\x04\x00", 6));
    BlockSpec delta{Compressed | SixteenBit | Delta, 0, 15, {{0, 6}}, code};
    EXPECT_EQ(Unpack(MakeMMCMP(6, {delta})), std::string("\x02\x00\x00\x00\x04\x00", 6));
    // An odd sub-block at the very end: the last value's high byte has nowhere to go.
    BlockSpec odd{Compressed | SixteenBit | Absolute, 0, 15, {{2, 3}}, code};
    EXPECT_EQ(Unpack(MakeMMCMP(5, {odd})), std::string("\0\0\x02\x00\xFE", 5));
}

// One block named by every entry of the table would be decoded again for each: the blocks together may write
// no more than the unpacked size and read no more than the file, so such a table fails at once.
TEST(UnpackMMCMP, RepeatedAndOverlappingBlocksRunOutOfBudget)
{
    BlockSpec block{Compressed, 256, 7, {{0, 4}}, IdentityTable()};
    block.data.insert(block.data.end(), {'a', 'b', 'c', 'd'});
    Bytes file = MakeMMCMP(4, {block});
    EXPECT_EQ(Unpack(file), "abcd");

    // 65535 entries, all naming the one block; the output would have room for each of them.
    constexpr uint32_t kEntries = 0xFFFF;
    Bytes repeated(file.begin(), file.begin() + 24);
    repeated[12] = 0xFF;
    repeated[13] = 0xFF;
    const uint32_t unpacked = 4 * kEntries, blockAt = 24 + 4 * kEntries;
    for (int i = 0; i < 4; i++)
        repeated[14 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    for (uint32_t i = 0; i < kEntries; i++)
        Put32(repeated, blockAt);
    repeated.insert(repeated.end(), file.begin() + 28, file.end());
    EXPECT_EQ(Unpack(repeated), "<failed>");

    // Two sub-blocks writing the same bytes count twice against the unpacked size.
    const BlockSpec overlap{0, 0, 0, {{0, 4}, {0, 4}}, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}};
    EXPECT_EQ(Unpack(MakeMMCMP(4, {overlap})), "<failed>");
}
