#pragma once

// Field codes of the program's own extension blocks. A code is a 32-bit number whose four characters are read
// from the most significant byte down; files store it little-endian, so the bytes appear in reverse order
// ("FO.." is stored as 2E 2E 4F 46).

#include <cstdint>

constexpr uint32_t ExtensionCode(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// The code whose little-endian bytes are the four characters in file order (block magics, chunk ids).
constexpr uint32_t FileOrderCode(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) | (uint32_t(uint8_t(text[2])) << 16) |
           (uint32_t(uint8_t(text[3])) << 24);
}

// The start of the native serialisation stream ("228" and 0x04) where a field code is expected.
inline constexpr uint32_t kNativeStreamStartCode = 0x04383232;

// Whether a code read where a field is expected can be one: no byte with its top bit set, and at least one byte
// that is not a control character. Anything else means the block has ended.
constexpr bool IsPlausibleFieldCode(uint32_t code)
{
    bool printable = false;
    for (int i = 0; i < 4; i++)
    {
        const uint8_t byte = uint8_t(code >> (8 * i));
        if (byte & 0x80)
            return false;
        if (byte & 0x60)
            printable = true;
    }
    return printable;
}
