#pragma once

// The 192-byte header at the start of IT and native files, as numbers. Parse and Serialize move it between
// the file's little-endian bytes and the fields; nothing is checked here.

#include <array>
#include <cstddef>
#include <cstdint>

struct ITFileHeader
{
    static constexpr std::size_t Size = 192;

    // Flags
    static constexpr uint16_t UseStereo = 0x1;
    static constexpr uint16_t Vol0Optimisations = 0x40;
    static constexpr uint16_t InstrumentMode = 0x4;
    static constexpr uint16_t LinearSlides = 0x8;
    static constexpr uint16_t OldEffects = 0x10;
    static constexpr uint16_t CompatGxx = 0x20;
    static constexpr uint16_t ReqEmbeddedMidi = 0x80;
    static constexpr uint16_t ExtendedFilterRange = 0x1000;
    // Special
    static constexpr uint16_t MessageAttached = 0x1;
    static constexpr uint16_t EditHistory = 0x2;
    static constexpr uint16_t RowHighlights = 0x4;
    static constexpr uint16_t EmbeddedMidiConfig = 0x8;

    static constexpr uint32_t MagicIMPM = 0x4D504D49;   // "IMPM" read as a little-endian number
    static constexpr uint32_t MagicNative = 0x2E7A696B; // "kiz."
    static constexpr uint32_t OwnTag = 0x4F525651;      // "QVRO"

    uint32_t magic = MagicIMPM;
    std::array<char, 26> songName{};
    uint8_t highlightMinor = 0;
    uint8_t highlightMajor = 0;
    uint16_t ordNum = 0;
    uint16_t insNum = 0;
    uint16_t smpNum = 0;
    uint16_t patNum = 0;
    uint16_t cwtv = 0;
    uint16_t cmwt = 0;
    uint16_t flags = 0;
    uint16_t special = 0;
    uint8_t globalVolume = 0;
    uint8_t mixVolume = 0;
    uint8_t speed = 0;
    uint8_t tempo = 0;
    uint8_t separation = 0;
    uint8_t pitchWheelDepth = 0;
    uint16_t messageLength = 0;
    uint32_t messageOffset = 0;
    uint32_t reserved = 0;
    std::array<uint8_t, 64> channelPan{};
    std::array<uint8_t, 64> channelVolume{};

    void Parse(const uint8_t (&bytes)[Size]);
    void Serialize(uint8_t (&bytes)[Size]) const;
};
