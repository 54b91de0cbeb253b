/*
 * Unpacks XPKF files of the SQSH kind into one item. UnpackXPK checks the file header and passes
 * the stream to UnsquashXPK, which walks its chunks and either copies them or runs a new
 * ChunkDecoder on each. All chunks write to one Sink, so matches can reach back into earlier
 * chunks. Bad reads, writes and distances throw XPK_error, which passes through UnsquashXPK and
 * becomes a false return in UnpackXPK.
 */
#include "soundlib/unpackers/ContainerXPK.h"

#include <algorithm>

using zik::FileCursor;

namespace
{

constexpr uint32_t MaxUnpackedLength = 0x7FFFFFFF;

// Literal widths by previous width (rows 2..8) and code (columns 1..8).
constexpr uint8_t WidthTable[56] = {
    2, 3, 4, 5, 6, 7, 8, 0, //
    3, 2, 4, 5, 6, 7, 8, 0, //
    4, 3, 5, 2, 6, 7, 8, 0, //
    5, 4, 6, 2, 3, 7, 8, 0, //
    6, 5, 7, 2, 3, 4, 8, 0, //
    7, 6, 8, 2, 3, 4, 5, 0, //
    8, 7, 6, 2, 3, 4, 5, 0, //
};

struct Source
{
    const uint8_t *data;
    std::size_t size;

    uint8_t At(std::size_t pos) const
    {
        if (pos >= size)
            throw XPK_error();
        return data[pos];
    }
    uint16_t BE16At(std::size_t pos) const { return static_cast<uint16_t>((At(pos) << 8) | At(pos + 1)); }
};

// The output as far as it has been produced; it grows chunk by chunk, never beyond
// the stated length, so a lying header costs no memory.
class Sink
{
public:
    Sink(std::vector<std::byte> &dest, uint32_t limit) : m_Dest(dest), m_Limit(limit) { m_Dest.clear(); }

    // Allocates nothing: it only moves the end up to which Put may write. The size never passes
    // m_Limit, because Put stops at m_End, so the subtraction cannot wrap.
    void Reserve(std::size_t n)
    {
        if (n > m_Limit - m_Dest.size())
            throw XPK_error();
        m_End = m_Dest.size() + n;
    }
    void Put(uint8_t value)
    {
        if (m_Dest.size() >= m_End)
            throw XPK_error();
        m_Dest.push_back(static_cast<std::byte>(value));
    }
    uint8_t Back(std::size_t distance) const
    {
        if (distance == 0 || distance > m_Dest.size())
            throw XPK_error();
        return static_cast<uint8_t>(m_Dest[m_Dest.size() - distance]);
    }

private:
    std::vector<std::byte> &m_Dest;
    std::size_t m_Limit;
    std::size_t m_End = 0;
};

// Decodes one packed chunk as signed differences from the previous byte, mixed with matches. The
// width, counter and history adapt as it runs and start from zero for each chunk.
class ChunkDecoder
{
public:
    ChunkDecoder(const Source &src, std::size_t bitBase, Sink &out) : m_Src(src), m_Base(bitBase), m_Out(out) {}

    // The first byte comes from outside the bit stream and gives the differences their base. count
    // must be at least 1, or count - 1 wraps.
    void Decode(uint8_t first, uint32_t count)
    {
        m_Last = first;
        m_Out.Put(m_Last);
        m_Remaining = count - 1;
        while (m_Remaining > 0)
        {
            Step();
            // Loses an eighth per step, rounded down, so values below 8 stay. Three wide steps in
            // a row from 0 leave 7, 14 and 20, which reaches the limit tested in WidthEight.
            m_History -= m_History >> 3;
        }
    }

private:
    // Looks ahead without moving m_Pos; Take reads the same bits and consumes them.
    uint32_t Bits(int n) { return ReadXPKBits(m_Src.data, m_Src.size, m_Base, m_Pos, n); }
    uint32_t Take(int n)
    {
        const uint32_t value = Bits(n);
        m_Pos += static_cast<std::size_t>(n);
        return value;
    }

    void Step()
    {
        // Until enough literal groups have raised the counter to 8, one bit chooses between a
        // single 8-bit literal and a match. Matches can bring the decoder back to this mode.
        if (m_Counter < 8)
        {
            if (Take(1) == 0)
                Literals(8, 1);
            else
                Match();
            return;
        }
        // From here a 1 keeps the current width, 00 is a match and 01 starts a code that selects a
        // new width.
        if (Take(1) == 1)
        {
            if (m_Width == 8)
                WidthEight();
            else
                WideLiterals(m_Width);
            return;
        }
        if (Bits(1) == 0)
        {
            m_Pos++;
            Match();
            return;
        }
        m_Pos++;
        // After 01, the bit 0 means code 2, 10 means code 3, and 11 with two more bits means 4 to
        // 7.
        int code;
        if (Bits(1) == 0)
        {
            code = 2;
            m_Pos += 1;
        }
        else if (Bits(2) == 2)
        {
            code = 3;
            m_Pos += 2;
        }
        else
        {
            // The 3 bits starting at the second 1: 4 to 7.
            code = static_cast<int>(ReadXPKBits(m_Src.data, m_Src.size, m_Base, m_Pos + 1, 3));
            m_Pos += 4;
        }
        // Rows start at width 2 and columns at code 1, hence the 17: width 8 with code 3 gives 64
        // + 3 - 17 = 50, and entry 50 is width 6.
        const int index = 8 * static_cast<int>(m_Width) + code - 17;
        if (index < 0 || index >= 56)
            throw XPK_error();
        const uint32_t width = WidthTable[index];
        if (width != 8)
            WideLiterals(width);
        else
            WidthEight();
    }

    void WideLiterals(uint32_t width)
    {
        m_History += 8;
        Literals(width, 5);
    }
    void WidthEight()
    {
        // Full-width literals come in pairs only while recent steps have kept the history high;
        // otherwise they come singly and add nothing to it.
        if (m_History >= 20)
        {
            m_History += 8;
            Literals(8, 2);
        }
        else
        {
            Literals(8, 1);
        }
    }

    void Literals(uint32_t width, int count)
    {
        for (int i = 0; i < count && m_Remaining > 0; i++)
        {
            int32_t d = static_cast<int32_t>(Take(static_cast<int>(width)));
            // Sign-extends the difference, which is then subtracted: at width 3, the bits 110 read
            // as 6, become -2 and raise the last byte by 2.
            if (width > 0 && (d & (1 << (width - 1))))
                d -= 1 << width;
            m_Last = static_cast<uint8_t>(m_Last - d);
            m_Out.Put(m_Last);
            m_Remaining--;
        }
        m_Width = width;
        // Counts groups, not bytes, so five narrow literals weigh as much as one wide one.
        if (m_Counter < 31)
            m_Counter++;
    }

    void Match()
    {
        // Each further leading 1 selects a longer range: 2-3, 4-5, 6-7, 8-15, then 16-47.
        uint32_t length;
        if (Take(1) == 0)
            length = 2 + Take(1);
        else if (Take(1) == 0)
            length = 4 + Take(1);
        else if (Take(1) == 0)
            length = 6 + Take(1);
        else if (Take(1) == 0)
            length = 8 + Take(3);
        else
            length = 16 + Take(5);

        // The three ranges adjoin: 8 bits reach 1 to 256, 12 bits 257 to 4352, 14 bits 4353 to
        // 20736.
        std::size_t distance;
        if (Take(1) == 1)
            distance = Take(12) + 0x101;
        else if (Take(1) == 1)
            distance = Take(14) + 0x1101;
        else
            distance = Take(8) + 1;

        // Matches pull the counter down towards the simple mode; a length of 2 leaves it alone.
        if (length == 3)
            m_Counter = m_Counter > 0 ? m_Counter - 1 : 0;
        else if (length >= 4)
            m_Counter = m_Counter > 2 ? m_Counter - 2 : 0;

        for (uint32_t i = 0; i < length && m_Remaining > 0; i++)
        {
            // Copying bytewise lets a match overlap its own output: distance 1 repeats the last
            // byte. m_Last follows, so the next difference builds on the copied data.
            m_Last = m_Out.Back(distance);
            m_Out.Put(m_Last);
            m_Remaining--;
        }
    }

    const Source &m_Src;
    std::size_t m_Base;
    Sink &m_Out;
    std::size_t m_Pos = 0;
    uint32_t m_Width = 0;
    uint32_t m_Counter = 0;
    uint32_t m_History = 0;
    uint8_t m_Last = 0;
    uint32_t m_Remaining = 0;
};

} // namespace

// Returns n bits, highest first, from a 3-byte window: for A5 F0 00, offset 4 and n = 8 give 0x5F.
// All three bytes must exist even for a short read. An offset within the byte uses up to 7 bits of
// the window, so 17 bits are available at any offset.
uint32_t ReadXPKBits(const uint8_t *src, std::size_t srcSize, std::size_t base, std::size_t bitOffset, int n)
{
    const std::size_t pos = base + bitOffset / 8;
    if (pos >= srcSize || srcSize - pos < 3 || n < 0 || n > 24)
        throw XPK_error();
    const uint32_t word = (uint32_t(src[pos]) << 16) | (uint32_t(src[pos + 1]) << 8) | src[pos + 2];
    const uint32_t shifted = (word << (bitOffset % 8)) & 0xFFFFFF;
    return n == 0 ? 0 : shifted >> (24 - n);
}

bool UnsquashXPK(const uint8_t *srcData, std::size_t srcSize, std::vector<std::byte> &dest, uint32_t unpackedLength)
{
    dest.clear();
    if (unpackedLength == 0 || unpackedLength > MaxUnpackedLength)
        return false;
    const Source src{srcData, srcSize};
    Sink out(dest, unpackedLength);
    uint32_t remaining = unpackedLength;
    std::size_t chunk = 0;
    while (remaining > 0)
    {
        const uint8_t type = src.At(chunk);
        const uint16_t packedSize = src.BE16At(chunk + 4);
        const uint16_t chunkUnpacked = src.BE16At(chunk + 6);
        const std::size_t data = chunk + 8;
        if (type == 0)
        {
            // The space left in the sink equals remaining, so this check also keeps the
            // subtraction below from wrapping.
            out.Reserve(packedSize);
            for (std::size_t i = 0; i < packedSize; i++)
                out.Put(src.At(data + i));
            remaining -= packedSize;
            chunk = data + packedSize;
        }
        else if (type == 1)
        {
            // A packed chunk always gives its first byte, so it cannot claim to give none.
            if (chunkUnpacked == 0 || chunkUnpacked > remaining)
                throw XPK_error();
            remaining -= chunkUnpacked;
            out.Reserve(chunkUnpacked);
            // The packed data has two skipped bytes, then the first output byte, then the bit
            // stream.
            ChunkDecoder decoder(src, data + 3, out);
            decoder.Decode(src.At(data + 2), chunkUnpacked);
            // Packed chunks are padded to a multiple of 4, so a size of 10 advances by 12; stored
            // chunks are not padded.
            chunk = data + ((packedSize + 3u) & 0xFFFCu);
        }
        else
        {
            // Any other type ends the stream, and output produced up to then still counts as
            // success.
            break;
        }
    }
    return !dest.empty();
}

bool UnpackXPK(std::vector<ContainerItem> &items, FileCursor &file, bool unpack)
{
    items.clear();
    file.SeekToStart();
    if (!file.HasBytes(36) || !file.MatchMagic("XPKF"))
        return false;
    const uint32_t packedLength = file.ReadUint32BE();
    const bool isSQSH = file.MatchMagic("SQSH");
    const uint32_t unpackedLength = file.ReadUint32BE();
    if (!isSQSH || packedLength < 28 || unpackedLength == 0)
        return false;
    if (!unpack)
        return true;

    // The packed length counts from byte 8, so 28 of its bytes belong to the 36-byte header. The
    // earlier check against 28 keeps this from wrapping.
    const std::size_t streamLength = packedLength - 28;
    if (!file.Seek(36) || !file.HasBytes(streamLength))
        return false;
    const FileCursor::DataView stream = file.ReadDataView(streamLength);
    ContainerItem &item = items.emplace_back();
    try
    {
        if (!UnsquashXPK(stream.bytes(), stream.size(), item.data, unpackedLength))
            return false;
    }
    catch (const XPK_error &)
    {
        return false;
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    item.file = FileCursor(item.data.data(), item.data.data() + item.data.size());
    return true;
}
