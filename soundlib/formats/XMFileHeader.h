#pragma once

// The 80-byte header at the start of a FastTracker 2 "Extended Module", shared by the XM reader and writer. All
// numbers are little-endian; the record is read and written as raw bytes, so it is packed and the host must be
// little-endian. The order table (one byte per order) follows it directly.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are stored in the host's byte order");

#pragma pack(push, 1)

struct XMFileHeader
{
    enum Flags : uint16_t
    {
        LinearSlides = 0x0001,
        ExtendedFilterRange = 0x1000, // our own extension; FastTracker 2 knows only the first bit
    };

    static constexpr char kMagic[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ',
                                        'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};
    static constexpr uint8_t kEofMark = 0x1A;
    // 0x0104 is FastTracker 2's final layout (patterns before instruments, sample data after each instrument);
    // 0x0102 and 0x0103 keep all patterns behind the instruments and all sample data at the very end.
    static constexpr uint16_t kVersion = 0x0104;
    static constexpr uint16_t kOldestOrderedVersion = 0x0104;
    static constexpr uint16_t kOneByteRowsVersion = 0x0102;
    // The header size field counts from its own offset (60); this much of the header is fixed.
    static constexpr uint32_t kHeaderSizeOffset = 60;
    static constexpr uint32_t kFixedHeaderSize = 20;
    static constexpr uint16_t kMaxChannels = 127;
    static constexpr uint16_t kMaxInstruments = 255;
    static constexpr uint16_t kMaxOrders = 256; // what FastTracker 2 itself can hold
    static constexpr uint32_t kMaxRows = 1024;

    char magic[17];       // "Extended Module: "
    char songName[20];    // space-padded
    uint8_t eofMark;      // 0x1A, never checked
    char trackerName[20]; // space-padded
    uint16_t version;
    uint32_t headerSize; // from offset 60: the fixed 20 bytes plus the order table
    uint16_t orders;
    uint16_t restartPos;
    uint16_t channels;
    uint16_t patterns;
    uint16_t instruments;
    uint16_t flags;
    uint16_t speed;
    uint16_t tempo;
};
static_assert(sizeof(XMFileHeader) == 80);

// The fixed part of a pattern header (version 0x0103 and later; 0x0102 stores rows - 1 in one byte instead).
struct XMPatternHeader
{
    static constexpr uint32_t kSize = 9;

    uint32_t headerLength; // counted from its first byte
    uint8_t packingType;   // always 0
    uint16_t rows;
    uint16_t packedSize;
};
static_assert(sizeof(XMPatternHeader) == XMPatternHeader::kSize);

// Bits of the first byte of a packed cell: with the top bit set, the others say which fields follow; without
// it, the byte is the note and all four other fields follow.
namespace XMCellFlags
{
constexpr uint8_t Packed = 0x80;
constexpr uint8_t Note = 0x01;
constexpr uint8_t Instrument = 0x02;
constexpr uint8_t Volume = 0x04;
constexpr uint8_t Effect = 0x08;
constexpr uint8_t Parameter = 0x10;
} // namespace XMCellFlags

// Note numbers in the pattern data: 1..96 are C-0..B-7, 97 is the key-off.
namespace XMNotes
{
constexpr uint8_t First = 1;
constexpr uint8_t Last = 96;
constexpr uint8_t KeyOff = 97;
} // namespace XMNotes

// Ids of the chunks our own writer appends after the XM data, as the four bytes read little-endian.
namespace XMChunkID
{
constexpr uint32_t Text = 0x74786574; // "text"
constexpr uint32_t MIDI = 0x4944494D; // "MIDI"
constexpr uint32_t PNAM = 0x4D414E50; // "PNAM"
constexpr uint32_t CNAM = 0x4D414E43; // "CNAM"
} // namespace XMChunkID

#pragma pack(pop)
