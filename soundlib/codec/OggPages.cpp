// Reading, checking and writing raw Ogg pages.

#include "soundlib/codec/OggPages.h"

#include "common/FileCursor.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{

constexpr uint8_t CapturePattern[4] = {'O', 'g', 'g', 'S'};

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; bit++)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

uint32_t UpdateCrc(uint32_t crc, std::span<const uint8_t> bytes)
{
    for (const uint8_t b : bytes)
        crc = (crc << 8) ^ CrcTable[((crc >> 24) ^ b) & 0xFF];
    return crc;
}

void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::array<uint8_t, OggPageInfo::HeaderSize> EncodeHeader(const OggPageInfo &page, uint32_t checksum)
{
    std::array<uint8_t, OggPageInfo::HeaderSize> h{};
    std::memcpy(h.data(), CapturePattern, 4);
    h[4] = page.m_Version;
    h[5] = page.m_HeaderType;
    Put32(h.data() + 6, static_cast<uint32_t>(page.m_GranulePosition));
    Put32(h.data() + 10, static_cast<uint32_t>(page.m_GranulePosition >> 32));
    Put32(h.data() + 14, page.m_SerialNumber);
    Put32(h.data() + 18, page.m_SequenceNumber);
    Put32(h.data() + 22, checksum);
    h[26] = page.m_SegmentCount;
    return h;
}

// Moves the cursor to the next capture pattern; false (at the end) when there is none.
bool SeekToCapturePattern(zik::FileCursor &file)
{
    uint8_t window[4];
    while (file.PeekBytes(window, 4) == 4)
    {
        if (std::memcmp(window, CapturePattern, 4) == 0)
            return true;
        file.Advance(1);
    }
    file.Advance(file.Remaining());
    return false;
}

} // namespace

std::size_t OggPageInfo::BodySize() const
{
    return std::accumulate(m_SegmentTable.begin(), m_SegmentTable.begin() + m_SegmentCount, std::size_t(0));
}

bool ReadOggPage(zik::FileCursor &file, OggPageInfo &page, std::vector<uint8_t> &body)
{
    if (!SeekToCapturePattern(file))
        return false;
    const std::size_t start = file.Tell();
    uint8_t h[OggPageInfo::HeaderSize];
    if (file.ReadBytes(h, sizeof(h)) != sizeof(h) || h[4] != 0)
    {
        file.Seek(start);
        return false;
    }
    OggPageInfo read;
    read.m_Version = h[4];
    read.m_HeaderType = h[5];
    read.m_GranulePosition = uint64_t(Get32(h + 6)) | (uint64_t(Get32(h + 10)) << 32);
    read.m_SerialNumber = Get32(h + 14);
    read.m_SequenceNumber = Get32(h + 18);
    read.m_Checksum = Get32(h + 22);
    read.m_SegmentCount = h[26];
    if (file.ReadBytes(read.m_SegmentTable.data(), read.m_SegmentCount) != read.m_SegmentCount ||
        !file.HasBytes(read.BodySize()))
    {
        file.Seek(start);
        return false;
    }
    body.resize(read.BodySize());
    file.ReadBytes(body.data(), body.size());
    page = read;
    return true;
}

uint32_t CalculateOggPageChecksum(const OggPageInfo &page, std::span<const uint8_t> body)
{
    const auto header = EncodeHeader(page, 0);
    uint32_t crc = UpdateCrc(0, header);
    crc = UpdateCrc(crc, std::span<const uint8_t>(page.m_SegmentTable.data(), page.m_SegmentCount));
    return UpdateCrc(crc, body);
}

void UpdateOggPageChecksum(OggPageInfo &page, std::span<const uint8_t> body)
{
    page.m_Checksum = CalculateOggPageChecksum(page, body);
}

void WriteOggPage(std::vector<uint8_t> &out, const OggPageInfo &page, std::span<const uint8_t> body)
{
    const auto header = EncodeHeader(page, page.m_Checksum);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), page.m_SegmentTable.begin(), page.m_SegmentTable.begin() + page.m_SegmentCount);
    out.insert(out.end(), body.begin(), body.end());
}

bool IsWholeOggPages(zik::FileCursor data)
{
    data.SeekToStart();
    if (data.GetLength() == 0)
        return false;
    OggPageInfo page;
    std::vector<uint8_t> body;
    while (data.Remaining() != 0)
    {
        // ReadOggPage would skip junk to the next page; here the next page must start right where we are.
        uint8_t magic[4];
        if (data.PeekBytes(magic, 4) != 4 || std::memcmp(magic, CapturePattern, 4) != 0)
            return false;
        if (!ReadOggPage(data, page, body))
            return false;
    }
    return true;
}
