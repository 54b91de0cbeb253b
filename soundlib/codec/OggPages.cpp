// Reading, checking and writing raw Ogg pages.

#include "soundlib/codec/OggPages.h"

#include "common/FileCursor.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace Ogg
{

namespace
{

// Reads Ogg pages from a cursor, verifies their CRC and appends pages to a byte vector. ReadPage
// parses on a copy of the cursor and moves the caller's only once the CRC matches, which lets
// ReadNextPage retry one byte further on after a failure. After a header change UpdatePageCRC has
// to run before WritePage, which stores the CRC field as it finds it. IsWholeOggPages walks the
// pages by their sizes alone.
constexpr char CapturePattern[4] = {'O', 'g', 'g', 'S'};

const std::array<uint32_t, 256> &CRCTable()
{
    static const std::array<uint32_t, 256> table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++)
        {
            // The entry for a byte is what remains after its eight bits are shifted out at the
            // top: entry 1 is 0x04C11DB7, as its single bit leaves on the last shift.
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; bit++)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Takes and returns the bare register, so a CRC over several pieces is made by passing each result
// into the next call.
uint32_t UpdateCRC(uint32_t crc, const uint8_t *bytes, std::size_t count)
{
    const std::array<uint32_t, 256> &table = CRCTable();
    for (std::size_t i = 0; i < count; i++)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

uint32_t HeaderCRC(const PageInfo &page)
{
    // Works on a copy, since the CRC is defined with its own field zeroed and the page must keep
    // the stored value for comparison.
    PageHeader header = page.header;
    header.crc = 0;
    const uint32_t crc = UpdateCRC(0, reinterpret_cast<const uint8_t *>(&header), sizeof(header));
    return UpdateCRC(crc, page.segmentTable.data(), page.header.segments);
}

} // namespace

std::size_t PageInfo::GetPayloadSize() const
{
    // The size_t start value makes the sum run in that type rather than in bytes. Two used entries
    // of 255 and 10 give 265, and a physical size of 27 + 2 + 265 = 294.
    return std::accumulate(segmentTable.begin(), segmentTable.begin() + header.segments, std::size_t(0));
}

std::size_t PageInfo::GetPagePhysicalSize() const
{
    return sizeof(PageHeader) + header.segments + GetPayloadSize();
}

bool ReadPage(zik::FileCursor &file, PageInfo &page, std::vector<uint8_t> *payload)
{
    page = PageInfo{};
    if (payload != nullptr)
        payload->clear();
    char magic[4];
    if (file.PeekBytes(magic, 4) != 4 || std::memcmp(magic, CapturePattern, 4) != 0)
        return false;
    zik::FileCursor cursor = file;
    if (!cursor.ReadStruct(page.header))
    {
        page.header = PageHeader{};
        return false;
    }
    // The segment count is a single byte, so it cannot exceed the table's 255 entries.
    if (cursor.ReadBytes(page.segmentTable.data(), page.header.segments) != page.header.segments)
        return false;
    const std::size_t size = page.GetPayloadSize();
    // Checked before the resize, so a page that is cut short allocates nothing.
    if (!cursor.HasBytes(size))
        return false;
    uint32_t crc = HeaderCRC(page);
    if (payload != nullptr)
    {
        payload->resize(size);
        cursor.ReadBytes(payload->data(), size);
        crc = UpdateCRC(crc, payload->data(), size);
    }
    else
    {
        const zik::FileCursor::DataView view = cursor.ReadDataView(size);
        crc = UpdateCRC(crc, view.bytes(), view.size());
    }
    // On a mismatch the page info keeps the header and segment table that were read; only the
    // payload is emptied.
    if (crc != page.header.crc)
    {
        if (payload != nullptr)
            payload->clear();
        return false;
    }
    file.Advance(page.GetPagePhysicalSize());
    return true;
}

bool ReadNextPage(zik::FileCursor &file, PageInfo &page, std::vector<uint8_t> &payload)
{
    page = PageInfo{};
    payload.clear();
    while (file.HasBytes(4))
    {
        char magic[4];
        file.PeekBytes(magic, 4);
        if (std::memcmp(magic, CapturePattern, 4) == 0 && ReadPage(file, page, &payload))
            return true;
        page = PageInfo{};
        payload.clear();
        // Steps a single byte, not over the failed page, because a valid page may begin inside the
        // bytes that a chance "OggS" lays claim to.
        file.Advance(1);
    }
    return false;
}

uint32_t CalculatePageCRC(const PageInfo &page, std::span<const uint8_t> payload)
{
    return UpdateCRC(HeaderCRC(page), payload.data(), payload.size());
}

bool UpdatePageCRC(PageInfo &page, std::span<const uint8_t> payload)
{
    // A payload of another size would give a CRC that no reader of this segment table could
    // reproduce.
    if (payload.size() != page.GetPayloadSize())
        return false;
    page.header.crc = CalculatePageCRC(page, payload);
    return true;
}

void WritePage(std::vector<uint8_t> &out, const PageInfo &page, std::span<const uint8_t> payload)
{
    const auto *header = reinterpret_cast<const uint8_t *>(&page.header);
    out.insert(out.end(), header, header + sizeof(PageHeader));
    out.insert(out.end(), page.segmentTable.begin(), page.segmentTable.begin() + page.header.segments);
    out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace Ogg

bool IsWholeOggPages(zik::FileCursor data)
{
    // The cursor was passed by value, so rewinding and walking it leaves the caller's position
    // alone.
    data.SeekToStart();
    // Without this, empty data would skip the loop and count as whole pages.
    if (data.GetLength() == 0)
        return false;
    while (data.Remaining() != 0)
    {
        // The next page must start right where the last one ended, and be complete; its CRC is not asked.
        // A look at plain sample data: too few bytes for a page header answer no without counting as data lost.
        Ogg::PageInfo page;
        if (!data.HasBytes(sizeof(page.header)) || !data.ReadStruct(page.header) || std::memcmp(page.header.capturePattern, "OggS", 4) != 0 ||
            page.header.version != 0)
            return false;
        if (data.ReadBytes(page.segmentTable.data(), page.header.segments) != page.header.segments ||
            !data.Advance(page.GetPayloadSize()))
            return false;
    }
    return true;
}
