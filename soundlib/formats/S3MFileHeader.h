#pragma once

// The 96-byte header at the start of a Scream Tracker 3 module, shared by the S3M reader and writer. Numbers are
// little-endian; "parapointers" are byte offsets divided by 16.

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are stored in the host's byte order");

#pragma pack(push, 1)

struct S3MFileHeader
{
    enum Flags : uint16_t
    {
        ST2Vibrato = 0x01,
        AmigaLimits = 0x10,
        FastVolumeSlides = 0x40,
    };
    static constexpr uint8_t kFileType = 16;
    static constexpr uint8_t kDefaultPanTable = 0xFC;
    static constexpr uint8_t kStereoBit = 0x80;
    static constexpr uint8_t kUnusedChannel = 0xFF;
    static constexpr uint8_t kMutedChannel = 0x80;

    char name[28];
    uint8_t eofMark;
    uint8_t fileType;
    uint16_t reserved0;
    uint16_t ordNum;
    uint16_t smpNum;
    uint16_t patNum;
    uint16_t flags;
    uint16_t cwtv;
    uint16_t formatVersion; // 1: signed sample data, 2: unsigned
    char magic[4];          // "SCRM"
    uint8_t globalVolume;
    uint8_t speed;
    uint8_t tempo;
    uint8_t masterVolume; // bit 7: stereo
    uint8_t ultraClicks;
    uint8_t usePanningTable;
    uint16_t reserved1; // extended version of Schism Tracker
    uint32_t reserved2; // Impulse Tracker's edit timer
    uint16_t reserved3;
    uint16_t special;
    uint8_t channels[32];
};
static_assert(sizeof(S3MFileHeader) == 96);

#pragma pack(pop)
