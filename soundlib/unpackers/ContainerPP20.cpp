/*
 * Unpacks a PP20 file into one item by working backwards: bits are taken from the end of the
 * source while the output fills from its last byte to its first. UnpackPP20 checks the header,
 * reads the output size from the trailer and sizes the buffer. DecrunchPP20 then mixes literal
 * runs and matches, all drawn from one bit reader, until no output byte is left.
 */
#include "soundlib/unpackers/ContainerPP20.h"

#include "soundlib/unpackers/UnpackLimits.h"

using zik::FileCursor;

namespace
{

// Matches add at most 7 bytes for every 3 bits; well below this per input byte.
constexpr uint64_t MaxExpansionRatio = 32;

// Reads the crunched stream from its end towards its start.
class PP20BitBuffer
{
public:
    // Starts just past the last stream byte, as the four trailer bytes are not code. srcSize must
    // be at least 4 or the subtraction wraps; DecrunchPP20 checks that first.
    PP20BitBuffer(const uint8_t *src, std::size_t srcSize) : m_Src(src), m_Pos(srcSize - 4) {}

    // Bits leave a byte from its low end but build the result from the high end: with 0x06 loaded,
    // GetBits(3) takes 0, 1, 1 and returns 3.
    uint32_t GetBits(uint32_t n)
    {
        uint32_t result = 0;
        for (uint32_t i = 0; i < n; i++)
        {
            if (m_Count == 0)
            {
                // At the start of the source the position stays 0, so an overlong read repeats
                // byte 0 instead of leaving the buffer.
                if (m_Pos > 0)
                    m_Pos--;
                m_Buffer = m_Src[m_Pos];
                m_Count = 8;
            }
            result = (result << 1) | (m_Buffer & 1);
            m_Buffer >>= 1;
            m_Count--;
        }
        return result;
    }

private:
    const uint8_t *m_Src;
    std::size_t m_Pos;
    uint32_t m_Buffer = 0;
    uint32_t m_Count = 0;
};

bool ProbePP20(FileCursor &file)
{
    file.SeekToStart();
    uint8_t header[8];
    if (file.ReadBytes(header, 8) != 8 || header[0] != 'P' || header[1] != 'P' || header[2] != '2' || header[3] != '0')
        return false;
    for (int i = 4; i < 8; i++)
    {
        if (header[i] < 9 || header[i] > 15)
            return false;
    }
    return true;
}

} // namespace

bool DecrunchPP20(const uint8_t *src, std::size_t srcSize, uint8_t *dst, std::size_t dstSize)
{
    if (srcSize < 4)
        return false;
    PP20BitBuffer bits(src, srcSize);
    const uint32_t skip = src[srcSize - 1];
    bits.GetBits(skip);
    std::size_t left = dstSize;
    while (left > 0)
    {
        if (!bits.GetBits(1))
        {
            // The run is 1 plus 2-bit groups, and a group of 3 asks for another: 3 then 1 gives 5
            // literals.
            std::size_t n = 1;
            while (n < left)
            {
                const uint32_t c = bits.GetBits(2);
                n += c;
                if (c != 3)
                    break;
            }
            for (std::size_t i = 0; i < n && left > 0; i++)
                dst[--left] = static_cast<uint8_t>(bits.GetBits(8));
            if (left == 0)
                return true;
        }
        const uint32_t index = bits.GetBits(2);
        if (index >= srcSize)
            return false;
        const uint32_t width = src[index];
        // The copy loop runs n + 1 times, so indexes 0 to 2 copy 2 to 4 bytes and index 3 at least
        // 5.
        std::size_t n = index + 1;
        std::size_t offset;
        if (n == 4)
        {
            offset = bits.GetBits(1) ? bits.GetBits(width) : bits.GetBits(7);
            while (n < left)
            {
                const uint32_t c = bits.GetBits(3);
                n += c;
                if (c != 7)
                    break;
            }
        }
        else
        {
            offset = bits.GetBits(width);
        }
        for (std::size_t i = 0; i <= n && left > 0; i++)
        {
            left--;
            // Offset 0 names the byte written just before this one; positions past the end of dst
            // read as 0.
            const std::size_t from = left + 1 + offset;
            dst[left] = from < dstSize ? dst[from] : 0;
        }
    }
    return true;
}

bool UnpackPP20(std::vector<ContainerItem> &items, FileCursor &file, bool unpack)
{
    items.clear();
    if (!ProbePP20(file))
        return false;
    if (!unpack)
        return true;

    if (!file.Seek(8) || !file.HasBytes(4))
        return false;
    ContainerItem &item = items.emplace_back();
    const std::size_t length = file.GetLength();
    if (length % 2 != 0)
        return false;
    file.Seek(length - 4);
    uint8_t sizeBytes[3] = {};
    file.ReadBytes(sizeBytes, 3);
    const uint32_t unpackedSize = (uint32_t(sizeBytes[0]) << 16) | (uint32_t(sizeBytes[1]) << 8) | sizeBytes[2];
    if (unpackedSize == 0 || !UnpackLimits::IsPlausibleSize(unpackedSize, length, MaxExpansionRatio))
        return false;
    item.data.resize(unpackedSize);

    file.Seek(4);
    // Starting at offset 4 puts the four width bytes at src[0] to src[3], where matches look them
    // up.
    const FileCursor::DataView source = file.ReadDataView(length - 4);
    if (!DecrunchPP20(source.bytes(), source.size(), reinterpret_cast<uint8_t *>(item.data.data()), unpackedSize))
        return false;
    item.file = FileCursor(item.data.data(), item.data.data() + item.data.size());
    return true;
}
