#pragma once

// Ogg pages as raw records: enough of the container to recognise Ogg data inside a module file, to walk its
// pages and to write them back with a changed stream serial (MO3 files share Vorbis header pages between
// samples). Decoding the packets inside is libvorbisfile's business (OggVorbisDecode.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zik
{
class FileCursor;
}

// The fixed 27 bytes that start every page, field by field (little-endian in the file), then its segment table.
struct OggPageInfo
{
    static constexpr std::size_t HeaderSize = 27;
    static constexpr std::size_t MaxBodySize = 255 * 255;

    uint8_t m_Version = 0;
    uint8_t m_HeaderType = 0; // 1 continued packet, 2 first page of a stream, 4 last page of a stream
    uint64_t m_GranulePosition = 0;
    uint32_t m_SerialNumber = 0;
    uint32_t m_SequenceNumber = 0;
    uint32_t m_Checksum = 0;
    uint8_t m_SegmentCount = 0;
    std::array<uint8_t, 255> m_SegmentTable{}; // the first m_SegmentCount entries are the page's

    // The body length the segment table declares.
    std::size_t BodySize() const;
};

// Finds the next "OggS" from the cursor's position on (byte by byte) and reads that page: header, segment table
// and body. False when no further capture pattern is found, when the version is not 0 or when the page is cut
// short; the cursor is then left where the search stopped. On success the cursor is after the page.
bool ReadOggPage(zik::FileCursor &file, OggPageInfo &page, std::vector<uint8_t> &body);

// The page's CRC-32 as Ogg defines it (polynomial 0x04C11DB7, no reflection, initial value and final xor 0) over
// the header with the checksum field zeroed, the segment table and the body.
uint32_t CalculateOggPageChecksum(const OggPageInfo &page, std::span<const uint8_t> body);
// Stores that checksum in the page, for pages whose header was changed.
void UpdateOggPageChecksum(OggPageInfo &page, std::span<const uint8_t> body);

// Appends the page as it is stored: 27 header bytes, the segment table and the body. The body is written as
// given; its size should match the segment table.
void WriteOggPage(std::vector<uint8_t> &out, const OggPageInfo &page, std::span<const uint8_t> body);

// Whether the data, from its start to its end, is one or more complete Ogg pages back to back and nothing else.
// Checksums are not verified: this tells Ogg data from raw sample data, and a damaged page is still Ogg.
bool IsWholeOggPages(zik::FileCursor data);
