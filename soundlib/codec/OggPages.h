#pragma once

// Ogg pages as raw records, apart from libogg: enough of the container to recognise Ogg data inside a module file,
// to walk its pages past junk and to write them back with a changed stream serial (MO3 files share Vorbis header
// pages between samples). Decoding the packets inside is libvorbisfile's business (OggVorbisDecode.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zik
{
class FileCursor;
}

namespace Ogg
{

#pragma pack(push, 1)
// The fixed 27 bytes that start every page, as stored (little-endian; this program runs on little-endian hosts).
struct PageHeader
{
    char capturePattern[4]; // "OggS"
    uint8_t version;
    uint8_t headerType; // 1 continued packet, 2 first page of a stream, 4 last page of a stream
    uint64_t granulePosition;
    uint32_t serialNumber;
    uint32_t sequenceNumber;
    uint32_t crc;
    uint8_t segments;
};
#pragma pack(pop)
static_assert(sizeof(PageHeader) == 27);

// A page's header and its segment table, of which the first header.segments entries are used.
struct PageInfo
{
    PageHeader header{};
    std::array<uint8_t, 255> segmentTable{};

    // The sum of the used segment-table entries.
    std::size_t GetPayloadSize() const;
    // Header, used segment table and payload.
    std::size_t GetPagePhysicalSize() const;
};
static_assert(sizeof(PageInfo) == 282);

// Reads the page that starts at the cursor: true when it is complete and its CRC is right; the cursor is then
// after it. False when the cursor is not at "OggS" (the cursor has not moved) and when the page is cut short or
// its CRC is wrong (the cursor stays at the page start). With a payload vector the payload is handed back;
// without one it is only looked at. The page info is cleared first, the payload emptied.
bool ReadPage(zik::FileCursor &file, PageInfo &page, std::vector<uint8_t> *payload = nullptr);

// The first valid page at or after the cursor's position, skipping bytes that do not start one; the cursor is
// after it. False, with the cursor near the end, when there is none.
bool ReadNextPage(zik::FileCursor &file, PageInfo &page, std::vector<uint8_t> &payload);

// The CRC Ogg defines (polynomial 0x04C11DB7 most significant bit first, initial value 0, no final xor) over the
// header with its CRC field zeroed, the used segment table and the payload.
uint32_t CalculatePageCRC(const PageInfo &page, std::span<const uint8_t> payload);
// Stores that CRC in the header, for pages whose header the caller changed. False, with nothing changed, when the
// payload's size is not what the segment table says.
bool UpdatePageCRC(PageInfo &page, std::span<const uint8_t> payload);

// Appends the page as it is stored: the header, the used segment table and the payload.
void WritePage(std::vector<uint8_t> &out, const PageInfo &page, std::span<const uint8_t> payload);

} // namespace Ogg

// Whether the data, from its start to its end, is one or more complete Ogg pages back to back and nothing else.
// CRCs are not verified: this tells Ogg data from raw sample data, and a damaged page is still Ogg.
bool IsWholeOggPages(zik::FileCursor data);
