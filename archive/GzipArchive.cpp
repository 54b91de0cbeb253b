/*
 * Reads the fixed ten-byte gzip header on construction and, if it fits, lists one entry with no
 * name and size 0. Extraction takes the CRC and length from the last eight bytes, steps over the
 * optional header fields, inflates what lies between and then compares the CRC. These steps share
 * the position of m_File: SkipOptionalFields has to leave it at the first deflate byte, because
 * Inflate reads from there.
 */
#include "archive/GzipArchive.h"

#include "archive/ArchiveLimits.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

using namespace zik;

namespace
{

// Skips bytes up to and including a NUL, or to the end.
void SkipZeroTerminated(FileCursor &file)
{
    while (file.Remaining() > 0 && file.ReadUint8() != 0)
    {
    }
}

// Ties inflateEnd to scope, so that the early returns in Inflate free zlib's state too; a copy
// would free that state twice, hence no copying.
class InflateStream
{
public:
    // Negative window bits select raw deflate: the gzip header and trailer are handled in this
    // class, so zlib must not look for a wrapper.
    InflateStream() { m_Ready = inflateInit2(&m_Stream, -MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (m_Ready)
            inflateEnd(&m_Stream);
    }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;

    bool Ready() const { return m_Ready; }
    z_stream &operator*() { return m_Stream; }

private:
    z_stream m_Stream{};
    bool m_Ready = false;
};

constexpr std::size_t MaxZlibChunk = std::size_t(1) << 30; // avail_in and avail_out are 32-bit

} // namespace

CGzipArchive::CGzipArchive(const FileCursor &file) : ArchiveBase(file)
{
    m_File.SeekToStart();
    uint8 raw[10] = {};
    if (m_File.ReadBytes(raw, sizeof(raw)) == sizeof(raw))
    {
        m_Header.id1 = raw[0];
        m_Header.id2 = raw[1];
        m_Header.method = raw[2];
        m_Header.flags = raw[3];
        m_Header.mtime = uint32(raw[4]) | (uint32(raw[5]) << 8) | (uint32(raw[6]) << 16) | (uint32(raw[7]) << 24);
        m_Header.extraFlags = raw[8];
        m_Header.os = raw[9];
    }
    // 10 header bytes, 8 trailer bytes and at least one byte of deflate data.
    if (m_Header.id1 == 0x1F && m_Header.id2 == 0x8B && m_Header.method == 8 && (m_Header.flags & ReservedFlags) == 0 &&
        m_File.GetLength() > 18)
    {
        m_Entries.push_back(ArchiveEntry{});
    }
}

// The fields stand in this fixed order without an index, so each one present must be passed to
// find the next. With FNAME alone and the name "a.mod", the position goes from 10 to 16.
bool CGzipArchive::SkipOptionalFields()
{
    if (!m_File.Seek(10))
        return false;
    if (m_Header.flags & FEXTRA)
    {
        const uint16 extraLength = m_File.ReadUint16LE();
        m_File.Advance(extraLength);
    }
    if (m_Header.flags & FNAME)
        SkipZeroTerminated(m_File);
    if (m_Header.flags & FCOMMENT)
        SkipZeroTerminated(m_File);
    if (m_Header.flags & FHCRC)
        m_File.Advance(2);
    return true;
}

bool CGzipArchive::ExtractFile(std::size_t index)
{
    if (index >= m_Entries.size())
        return false;
    m_Data.clear();

    const std::size_t length = m_File.GetLength();
    // Cannot wrap: an entry is listed only for files longer than 18 bytes.
    m_File.Seek(length - 8);
    const uint32 expectedCRC = m_File.ReadUint32LE();
    const uint32 expectedSize = m_File.ReadUint32LE();

    // The eight trailer bytes must still lie ahead, or the subtraction for Inflate's length would
    // wrap. A trailer length of 0 counts as failure.
    if (!SkipOptionalFields() || expectedSize == 0 || !m_File.HasBytes(8))
        return false;
    if (!ArchiveLimits::IsPlausibleSize(expectedSize, length))
        return false;
    // In a 100-byte file with deflate data from offset 16 this passes 100 - 16 - 8 = 76 bytes.
    if (!Inflate(length - m_File.Tell() - 8, expectedSize))
        return false;

    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t pos = 0; pos < m_Data.size(); pos += MaxZlibChunk)
    {
        const std::size_t n = std::min(MaxZlibChunk, m_Data.size() - pos);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(m_Data.data() + pos), static_cast<uInt>(n));
    }
    return crc == expectedCRC;
}

// Inflates the raw deflate data at the position, growing the output only as bytes
// arrive and never beyond what the trailer promises.
bool CGzipArchive::Inflate(std::size_t compressedLength, uint32 expectedSize)
{
    InflateStream stream;
    if (!stream.Ready())
        return false;
    const FileCursor::DataView input = m_File.ReadDataView(compressedLength);
    z_stream &zs = *stream;
    std::size_t inputPos = 0;
    // One spare byte shows whether the stream wants to give more than promised.
    Bytef spare = 0;

    for (;;)
    {
        if (zs.avail_in == 0 && inputPos < input.size())
        {
            const std::size_t n = std::min(MaxZlibChunk, input.size() - inputPos);
            zs.next_in = const_cast<Bytef *>(reinterpret_cast<const Bytef *>(input.bytes() + inputPos));
            zs.avail_in = static_cast<uInt>(n);
            inputPos += n;
        }
        const std::size_t produced = m_Data.size();
        if (produced < expectedSize)
        {
            const std::size_t step = std::min<std::size_t>(ArchiveLimits::GrowStep, expectedSize - produced);
            m_Data.resize(produced + step);
            zs.next_out = reinterpret_cast<Bytef *>(m_Data.data() + produced);
            zs.avail_out = static_cast<uInt>(step);
        }
        else
        {
            // With the promised bytes out, zlib may still have to read the end-of-stream code, so
            // it needs some output room to go on.
            zs.next_out = &spare;
            zs.avail_out = 1;
        }
        const uInt before = zs.avail_out;
        const int result = inflate(&zs, Z_NO_FLUSH);
        const std::size_t written = before - zs.avail_out;
        if (produced < expectedSize)
            m_Data.resize(produced + written);
        else if (written > 0)
            return false;
        if (result == Z_STREAM_END)
            return m_Data.size() == expectedSize;
        // Truncated input ends here too: with no input left and no progress made, inflate returns
        // Z_BUF_ERROR.
        if (result != Z_OK)
            return false;
    }
}
