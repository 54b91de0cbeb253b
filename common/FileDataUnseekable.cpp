/*
 * Buffers a source that can only be read forwards, so that callers may ask for positions in any
 * order. Queries about a range go through ReadAhead, which fetches just enough, while the length
 * and the direct data need ReadWholeSource; both end in ReadMore, the one place that grows the
 * buffer and marks the source as exhausted. The const methods change this mutable state, so
 * concurrent calls on one container need locking outside.
 */
#include "common/FileDataUnseekable.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>

namespace zik
{

namespace
{

constexpr std::size_t SizeMax = std::numeric_limits<std::size_t>::max();

// Stops at SizeMax instead of wrapping round. 5000 with a granularity of 4096 leaves a rest of
// 904, so 3192 is added to give 8192.
std::size_t RoundUp(std::size_t value, std::size_t granularity)
{
    const std::size_t rest = value % granularity;
    if (!rest)
        return value;
    return (value > SizeMax - (granularity - rest)) ? SizeMax : value + (granularity - rest);
}

} // namespace

FileDataContainerUnseekable::FileDataContainerUnseekable(std::size_t bufferLimit)
    : m_Limit(std::max<std::size_t>(bufferLimit, 1))
{
}

void FileDataContainerUnseekable::MakeRoom(std::size_t k) const
{
    const std::size_t needed = m_Filled + k; // callers keep this within the limit
    const std::size_t size = m_Buffer.size();
    if (size >= needed)
        return;
    // Growing by half keeps many small reads from copying the buffer each time: 65536 becomes
    // 98304. With a limit of 10000 the first allocation is cut from 65536 to 10000.
    std::size_t growth = (size == 1) ? 2 : ((size > SizeMax - size / 2) ? SizeMax : size + size / 2);
    std::size_t newSize;
    if (size == 0 || growth < needed)
        newSize = RoundUp(needed, BufferGranularity);
    else
        newSize = growth;
    m_Buffer.resize(std::max(needed, std::min(newSize, m_Limit)));
}

void FileDataContainerUnseekable::ReadMore(std::size_t k) const
{
    k = std::min(k, m_Limit - m_Filled);
    if (!k)
    {
        m_SourceExhausted = true;
        return;
    }
    MakeRoom(k);
    const std::size_t got = ReadMoreFromSource(m_Buffer.data() + m_Filled, k);
    m_Filled += std::min(got, k);
    // A short read alone does not end the source; a read that delivers nothing does.
    if (got == 0 || IsSourceAtEnd() || m_Filled >= m_Limit)
        m_SourceExhausted = true;
}

void FileDataContainerUnseekable::ReadAhead(std::size_t pos, std::size_t n) const
{
    if (m_SourceExhausted)
        return;
    const std::size_t target = (pos > SizeMax - n) ? SizeMax : pos + n;
    if (m_Filled >= target)
        return;
    // With 4096 bytes held, a request for 100 bytes at 5000 has its target at 5100, rounded up to
    // 8192, so 4096 more are read.
    ReadMore(RoundUp(std::min(target, m_Limit), ReadAheadGranularity) - m_Filled);
}

void FileDataContainerUnseekable::ReadWholeSource() const
{
    while (!m_SourceExhausted)
        ReadMore(BufferGranularity);
}

// The pointer stays valid across later calls, since an exhausted source never makes the buffer
// grow again.
const std::byte *FileDataContainerUnseekable::GetDirectData() const
{
    ReadWholeSource();
    return m_Buffer.data();
}

std::size_t FileDataContainerUnseekable::GetLength() const
{
    ReadWholeSource();
    return m_Filled;
}

std::size_t FileDataContainerUnseekable::ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const
{
    ReadAhead(pos, n);
    const std::size_t count = ClampWithin(m_Filled, pos, n);
    if (count)
        std::memcpy(dst, m_Buffer.data() + pos, count);
    return count;
}

bool FileDataContainerUnseekable::CanReadAt(std::size_t pos, std::size_t n) const
{
    ReadAhead(pos, n);
    return CanReadWithin(m_Filled, pos, n);
}

std::size_t FileDataContainerUnseekable::ClampReadLength(std::size_t pos, std::size_t n) const
{
    ReadAhead(pos, n);
    return ClampWithin(m_Filled, pos, n);
}

FileDataContainerStdStream::FileDataContainerStdStream(std::istream &stream, std::size_t bufferLimit)
    : FileDataContainerUnseekable(bufferLimit), m_Stream(&stream)
{
}

bool FileDataContainerStdStream::IsSourceAtEnd() const
{
    // A read that runs short sets failbit along with eofbit. One that ends exactly on the last
    // byte sets neither, and the next read then returns 0.
    return m_Stream->fail() || m_Stream->bad();
}

std::size_t FileDataContainerStdStream::ReadMoreFromSource(std::byte *dst, std::size_t n) const
{
    const auto maxRead = static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
    m_Stream->read(reinterpret_cast<char *>(dst), static_cast<std::streamsize>(std::min(n, maxRead)));
    return static_cast<std::size_t>(m_Stream->gcount());
}

} // namespace zik
