#pragma once

// Byte strings for the extension block tests: little-endian numbers and codes appended in file order, and a
// cursor over the result.

#include "common/FileCursor.h"
#include "soundlib/formats/ExtensionCodes.h"

#include <cstdint>
#include <string>

class ExtensionBytes
{
public:
    ExtensionBytes &Text(const std::string &text)
    {
        m_Bytes += text;
        return *this;
    }
    ExtensionBytes &U8(uint8_t value)
    {
        m_Bytes += static_cast<char>(value);
        return *this;
    }
    ExtensionBytes &U16(uint16_t value) { return U8(uint8_t(value)).U8(uint8_t(value >> 8)); }
    ExtensionBytes &U32(uint32_t value) { return U16(uint16_t(value)).U16(uint16_t(value >> 16)); }
    // A field header of the extension blocks: the code (stored little-endian) and a u16 size.
    ExtensionBytes &Field(const char (&code)[5], uint16_t size) { return U32(ExtensionCode(code)).U16(size); }

    const std::string &Bytes() const { return m_Bytes; }
    size_t Size() const { return m_Bytes.size(); }
    // The cursor points into this object, which must outlive it.
    zik::FileCursor Cursor() const { return zik::FileCursor(m_Bytes.data(), m_Bytes.data() + m_Bytes.size()); }

private:
    std::string m_Bytes;
};

// The cursor points into the string, which must outlive it (so no temporaries).
inline zik::FileCursor CursorOver(const std::string &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}
zik::FileCursor CursorOver(std::string &&) = delete;
