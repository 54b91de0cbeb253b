/*
 * Serves reads from a seekable source through a set of fixed-size chunks kept in
 * most-recently-used order, or from one full copy in memory. ReadAt clamps the request, then takes
 * the full copy, the source itself or the chunks; a subclass supplies the bytes through
 * ReadFromSource, here from a standard stream. Asking for direct data loads everything once and
 * retires the chunks for good. The caches change inside const methods, so two threads must not
 * read one container at the same time.
 */
#include "common/FileDataSeekable.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>

namespace zik
{

FileDataContainerSeekable::FileDataContainerSeekable(std::size_t length, bool chunkCache)
    : m_Length(length), m_ChunkCacheEnabled(chunkCache)
{
    for (std::uint32_t i = 0; i < NumChunks; i++)
        m_MRU[i] = i;
}

const std::byte *FileDataContainerSeekable::GetDirectData() const
{
    if (!m_FullyCached)
    {
        m_ChunkCacheEnabled = false;
        for (Chunk &chunk : m_Chunks)
            chunk.valid = false;
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<std::byte>().swap(m_ChunkBuffer);
        // The new bytes start as zeros, so if the source delivers less than m_Length, the tail
        // reads as zeros.
        m_FullCache.resize(m_Length);
        if (m_Length)
            ReadFromSource(m_FullCache.data(), 0, m_Length);
        m_FullyCached = true;
    }
    return m_FullCache.data();
}

std::size_t FileDataContainerSeekable::ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const
{
    // The source may have grown since its length was taken; never hand out more
    // than the length every other operation answers with.
    n = ClampWithin(m_Length, pos, n);
    if (!n)
        return 0;
    if (m_FullyCached)
    {
        std::memcpy(dst, m_FullCache.data() + pos, n);
        return n;
    }
    if (!m_ChunkCacheEnabled)
        return ReadFromSource(dst, pos, n);
    return ReadCached(dst, pos, n);
}

const FileDataContainerSeekable::Chunk &FileDataContainerSeekable::FetchChunk(std::size_t chunkStart,
                                                                              std::size_t &index) const
{
    std::size_t slot = 0;
    while (slot < NumChunks)
    {
        const Chunk &chunk = m_Chunks[m_MRU[slot]];
        if (chunk.valid && chunk.offset == chunkStart)
            break;
        slot++;
    }
    const bool found = slot < NumChunks;
    if (!found)
        slot = NumChunks - 1;
    const std::uint32_t d = m_MRU[slot];
    // Shifts the entries ahead of the chosen slot back by one to free the front: order 0, 1, 2
    // with a hit on 2 becomes 2, 0, 1. On a miss the slot is the last one, so the least recently
    // used chunk is replaced.
    std::copy_backward(m_MRU.begin(), m_MRU.begin() + slot, m_MRU.begin() + slot + 1);
    m_MRU[0] = d;
    index = d;
    Chunk &chunk = m_Chunks[d];
    if (!found)
    {
        if (m_ChunkBuffer.empty())
            m_ChunkBuffer.resize(NumChunks * ChunkSize);
        // Stays invalid during the refill, so an exception from the read cannot leave the new
        // offset paired with stale bytes.
        chunk.valid = false;
        chunk.offset = chunkStart;
        chunk.filled = ReadFromSource(m_ChunkBuffer.data() + d * ChunkSize, chunkStart, ChunkSize);
        chunk.valid = true;
    }
    return chunk;
}

std::size_t FileDataContainerSeekable::ReadCached(std::byte *dst, std::size_t pos, std::size_t n) const
{
    std::size_t total = 0;
    while (n > 0)
    {
        const std::size_t chunkStart = pos - pos % ChunkSize;
        std::size_t index = 0;
        const Chunk &chunk = FetchChunk(chunkStart, index);
        const std::size_t k = pos - chunkStart;
        // One pass stays inside one chunk. A read of 30 bytes starting 10 before a chunk's end
        // copies 10, then 20 from the start of the next chunk.
        const std::size_t want = std::min(n, ChunkSize - k);
        const std::size_t available = chunk.filled > k ? chunk.filled - k : 0;
        const std::size_t count = std::min(available, want);
        std::memcpy(dst, m_ChunkBuffer.data() + index * ChunkSize + k, count);
        total += count;
        // The chunk holds less than was asked for, so the source ended here; this also ends the
        // loop when count is 0.
        if (count < want)
            break;
        pos += count;
        dst += count;
        n -= count;
    }
    return total;
}

std::size_t FileDataContainerStdStreamSeekable::GetStreamLength(std::istream &stream)
{
    const std::streampos oldPos = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    // A failed seek or tell leaves the fail bit set, and the seek back would then do nothing.
    stream.clear();
    stream.seekg(oldPos);
    if (end < 0)
        return 0;
    if (static_cast<std::uintmax_t>(end) > std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(end);
}

// The base is built before m_Stream is set, so the length comes from the parameter. The stream is
// only borrowed and must outlive the container.
FileDataContainerStdStreamSeekable::FileDataContainerStdStreamSeekable(std::istream &stream)
    : FileDataContainerSeekable(GetStreamLength(stream)), m_Stream(&stream)
{
}

std::size_t FileDataContainerStdStreamSeekable::ReadFromSource(std::byte *dst, std::size_t pos, std::size_t n) const
{
    constexpr auto maxOff = static_cast<std::size_t>(std::numeric_limits<std::streamoff>::max());
    if (pos > maxOff)
        return 0;
    // An earlier read that hit the end leaves error bits set; with them tellg would give -1 and
    // the loop below would not run.
    m_Stream->clear();
    const std::streamoff target = static_cast<std::streamoff>(pos);
    const std::streamoff current = m_Stream->tellg();
    if (current != target)
    {
        m_Stream->seekg(target);
        if (m_Stream->fail())
            return 0;
    }
    std::size_t total = 0;
    constexpr auto maxRead = static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
    while (n > 0 && m_Stream->good())
    {
        const std::size_t piece = std::min(n, maxRead);
        m_Stream->read(reinterpret_cast<char *>(dst + total), static_cast<std::streamsize>(piece));
        const auto got = static_cast<std::size_t>(m_Stream->gcount());
        total += got;
        n -= got;
        if (got < piece)
            break;
    }
    return total;
}

} // namespace zik
