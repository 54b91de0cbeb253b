#include "soundlib/unpackers/ContainerMMCMP.h"

#include "soundlib/unpackers/UnpackLimits.h"

#include <algorithm>
#include <cstring>

using zik::FileCursor;

namespace
{

constexpr uint16_t FlagCompressed = 0x0001;
constexpr uint16_t FlagDelta = 0x0002;
constexpr uint16_t Flag16Bit = 0x0004;
constexpr uint16_t FlagAbsolute16 = 0x0200;

constexpr uint32_t MaxDeclaredSize = 0x80000000;
// The 16-bit code spends at least one bit on two bytes; gaps between sub-blocks are free.
constexpr uint64_t MaxExpansionRatio = 32;

constexpr uint32_t Threshold8[8] = {1, 3, 7, 15, 30, 60, 120, 248};
constexpr uint32_t FetchBits8[8] = {3, 3, 3, 3, 2, 1, 0, 0};
constexpr uint32_t Threshold16[16] = {1, 3, 7, 15, 30, 60, 120, 240, 496, 1008, 2032, 4080, 8176, 16368, 32752, 65520};
constexpr uint32_t FetchBits16[16] = {4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct Header
{
    uint16_t version = 0;
    uint16_t numBlocks = 0;
    uint32_t unpackedSize = 0;
    uint32_t blockTable = 0;
};

struct BlockHeader
{
    uint32_t packedSize = 0;
    uint16_t numSubBlocks = 0;
    uint16_t flags = 0;
    uint16_t tableSize = 0;
    uint16_t initialWidth = 0;
};

struct SubBlock
{
    uint32_t offset;
    uint32_t size;
};

// Bits from the least significant end of each byte, bytes in order.
class BitStream
{
public:
    struct End
    {
    };

    BitStream(const uint8_t *data, std::size_t size) : m_Data(data), m_Size(size) {}

    // Reads of more than 32 bits (only from a nonsensical initial width) keep the low 32.
    uint32_t Read(uint32_t n)
    {
        uint64_t value = 0;
        for (uint32_t i = 0; i < n; i++)
        {
            if (m_BitPos >= m_Size * 8)
                throw End{};
            const uint64_t bit = (m_Data[m_BitPos >> 3] >> (m_BitPos & 7)) & 1;
            if (i < 32)
                value |= bit << i;
            m_BitPos++;
        }
        return static_cast<uint32_t>(value);
    }

private:
    const uint8_t *m_Data;
    std::size_t m_Size;
    std::size_t m_BitPos = 0;
};

bool ReadHeader(FileCursor &file, Header &header)
{
    file.SeekToStart();
    if (!file.MatchMagic("ziRCONia") || file.ReadUint16LE() != 14 || !file.HasBytes(14))
        return false;
    header.version = file.ReadUint16LE();
    header.numBlocks = file.ReadUint16LE();
    header.unpackedSize = file.ReadUint32LE();
    header.blockTable = file.ReadUint32LE();
    file.Advance(2); // global compression, comment format
    return header.numBlocks != 0 && header.unpackedSize >= 1 && header.unpackedSize <= MaxDeclaredSize;
}

bool IsValid(const SubBlock &sub, uint32_t unpackedSize)
{
    return sub.offset < unpackedSize && sub.size <= unpackedSize && sub.size <= unpackedSize - sub.offset;
}

// Walks the sub-blocks of one block as the decoder fills them.
class Output
{
public:
    Output(std::vector<std::byte> &buffer, const std::vector<SubBlock> &subBlocks)
        : m_Buffer(buffer), m_SubBlocks(subBlocks)
    {
    }

    bool Done() const { return m_Index >= m_SubBlocks.size(); }
    // A value lands before the sub-block's size is compared, so a sub-block of size 0
    // still gets one; the validity check and the clip keep it inside the buffer.
    void Put(uint32_t value, int bytes)
    {
        const std::size_t pos = std::size_t(m_SubBlocks[m_Index].offset) + m_Pos;
        for (int i = 0; i < bytes; i++)
        {
            if (pos + i < m_Buffer.size())
                m_Buffer[pos + i] = static_cast<std::byte>(value >> (8 * i));
        }
        m_Pos += bytes;
    }
    void NextIfFull()
    {
        if (m_Pos >= m_SubBlocks[m_Index].size)
        {
            m_Index++;
            m_Pos = 0;
        }
    }

private:
    std::vector<std::byte> &m_Buffer;
    const std::vector<SubBlock> &m_SubBlocks;
    std::size_t m_Index = 0;
    uint32_t m_Pos = 0;
};

void Decode16(BitStream &bits, const BlockHeader &block, Output &out)
{
    uint32_t width = block.initialWidth;
    uint32_t running = 0;
    while (!out.Done())
    {
        uint32_t v = bits.Read(width + 1);
        const uint32_t threshold = Threshold16[width % 16];
        if (v >= threshold)
        {
            const uint32_t fetch = FetchBits16[width % 16];
            const uint64_t n = (uint64_t(v - threshold) << fetch) + bits.Read(fetch);
            if (n != width)
            {
                width = static_cast<uint32_t>(n % 16);
                out.NextIfFull();
                continue;
            }
            const uint32_t b = bits.Read(4);
            if (b == 15)
            {
                if (bits.Read(1))
                    return;
                v = 0x10000;
            }
            else
            {
                v = b + 0xFFF0;
            }
        }
        int32_t value;
        if (v == 0x10000)
            value = -32768;
        else if (v & 1)
            value = -static_cast<int32_t>((v + 1) / 2);
        else
            value = static_cast<int32_t>(v / 2);
        uint32_t output;
        if (block.flags & FlagDelta)
        {
            running += static_cast<uint32_t>(value);
            output = running;
        }
        else if (!(block.flags & FlagAbsolute16))
        {
            output = static_cast<uint32_t>(value) ^ 0x8000;
        }
        else
        {
            output = static_cast<uint32_t>(value);
        }
        out.Put(output & 0xFFFF, 2);
        out.NextIfFull();
    }
}

void Decode8(BitStream &bits, const BlockHeader &block, const uint8_t (&table)[256], Output &out)
{
    uint32_t width = block.initialWidth;
    uint8_t running = 0;
    while (!out.Done())
    {
        uint32_t v = bits.Read(width + 1);
        const uint32_t threshold = Threshold8[width % 8];
        if (v >= threshold)
        {
            const uint32_t fetch = FetchBits8[width % 8];
            const uint64_t n = (uint64_t(v - threshold) << fetch) + bits.Read(fetch);
            if (n != width)
            {
                width = static_cast<uint32_t>(n % 8);
                out.NextIfFull();
                continue;
            }
            const uint32_t b = bits.Read(3);
            if (b == 7)
            {
                if (bits.Read(1))
                    return;
                v = 0xFF;
            }
            else
            {
                v = b + 0xF8;
            }
        }
        // Values below the threshold and the escapes above are all below 256.
        const uint8_t t = table[v & 0xFF];
        if (block.flags & FlagDelta)
        {
            running = static_cast<uint8_t>(running + t);
            out.Put(running, 1);
        }
        else
        {
            out.Put(t, 1);
        }
        out.NextIfFull();
    }
}

// What the blocks of one file may still consume. In a well-formed file the blocks lie side by side and their
// sub-blocks tile the output, so the blocks together read no more than the file and write no more than the
// declared unpacked size. A table that names one block many times, or blocks that overlap, runs out of budget
// instead of decoding the same bytes again for each entry: the work stays bounded by the input and the output.
struct Budget
{
    uint64_t inputBytes;
    uint64_t outputBytes;

    static bool Take(uint64_t &left, uint64_t amount)
    {
        if (amount > left)
            return false;
        left -= amount;
        return true;
    }
};

bool UnpackBlock(FileCursor &file, const Header &header, std::size_t index, std::vector<std::byte> &buffer,
                 uint8_t (&table)[256], Budget &budget)
{
    if (!file.Seek(header.blockTable + 4 * index) || !file.HasBytes(4))
        return false;
    const uint32_t blockOffset = file.ReadUint32LE();
    if (!file.Seek(blockOffset) || !file.HasBytes(20))
        return false;
    BlockHeader block;
    file.Advance(4); // unpacked size
    block.packedSize = file.ReadUint32LE();
    file.Advance(4); // checksum
    block.numSubBlocks = file.ReadUint16LE();
    block.flags = file.ReadUint16LE();
    block.tableSize = file.ReadUint16LE();
    block.initialWidth = file.ReadUint16LE();

    if (!file.HasBytes(std::size_t(8) * block.numSubBlocks) ||
        !Budget::Take(budget.inputBytes, 20 + uint64_t(8) * block.numSubBlocks))
        return false;
    std::vector<SubBlock> subBlocks(block.numSubBlocks);
    for (SubBlock &sub : subBlocks)
    {
        sub.offset = file.ReadUint32LE();
        sub.size = file.ReadUint32LE();
        if (!IsValid(sub, header.unpackedSize) || !Budget::Take(budget.outputBytes, sub.size))
            return false;
    }
    const std::size_t dataStart = file.Tell();
    if (dataStart >= file.GetLength())
        return false;

    if (!(block.flags & FlagCompressed))
    {
        for (const SubBlock &sub : subBlocks)
        {
            if (!Budget::Take(budget.inputBytes, sub.size) ||
                file.ReadBytes(buffer.data() + sub.offset, sub.size) != sub.size)
                return false;
        }
        return true;
    }

    const bool is16Bit = (block.flags & Flag16Bit) != 0;
    if (!is16Bit)
    {
        if (block.tableSize > 256 || file.ReadBytes(table, block.tableSize) != block.tableSize)
            return false;
    }
    else
    {
        file.Advance(block.tableSize);
    }
    if (block.tableSize > block.packedSize)
        return false;
    const std::size_t codeLength = block.packedSize - block.tableSize;
    if (!file.HasBytes(codeLength) || !Budget::Take(budget.inputBytes, block.packedSize))
        return false;
    const FileCursor::DataView code = file.ReadDataView(codeLength);
    BitStream bits(code.bytes(), code.size());
    Output out(buffer, subBlocks);
    try
    {
        if (is16Bit)
            Decode16(bits, block, out);
        else
            Decode8(bits, block, table, out);
    }
    catch (const BitStream::End &)
    {
        // A code stream that runs out ends only its own block.
    }
    return true;
}

} // namespace

bool UnpackMMCMP(std::vector<ContainerItem> &items, FileCursor &file, bool unpack)
{
    items.clear();
    Header header;
    if (!ReadHeader(file, header))
        return false;
    if (!unpack)
        return true;

    if (uint64_t(header.blockTable) + 4 * uint64_t(header.numBlocks) > file.GetLength())
        return false;
    if (!UnpackLimits::IsPlausibleSize(header.unpackedSize, file.GetLength(), MaxExpansionRatio))
        return false;

    ContainerItem &item = items.emplace_back();
    item.data.assign(header.unpackedSize, std::byte{0});
    // One table for the whole file: a block overwrites only its first table-size
    // entries and the rest keep what earlier blocks put there.
    uint8_t table[256] = {};
    Budget budget{file.GetLength(), header.unpackedSize};
    for (std::size_t i = 0; i < header.numBlocks; i++)
    {
        if (!UnpackBlock(file, header, i, item.data, table, budget))
            return false;
    }
    item.file = FileCursor(item.data.data(), item.data.data() + item.data.size());
    return true;
}
