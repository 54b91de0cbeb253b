#pragma once
// Writers of the fixed-size character fields of file records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Types.h"

namespace zik
{

// How a fixed 8-bit field is filled after the copied text, and whether its last byte is reserved
// for a NUL. The numbers are the ones the file-format code stores and passes around.
enum class PaddingMode : std::uint8_t
{
    PadZeroTerminated = 1,  // NULs, last byte always NUL
    PadZero = 2,            // NULs, a text as long as the field fills it completely
    PadSpace = 3,           // spaces
    PadSpaceTerminated = 4, // spaces, last byte always NUL
};

// A fixed-size 8-bit character field inside a record: pointer, size in bytes and padding mode.
class PaddedCharBufRef
{
public:
    PaddedCharBufRef(char *field, std::size_t size, PaddingMode mode) : m_Field(field), m_Size(size), m_Mode(mode) {}
    template <std::size_t N>
    PaddedCharBufRef(char (&field)[N], PaddingMode mode) : PaddedCharBufRef(field, N, mode)
    {
    }

    // Copies the text (up to the field size, stopping after a NUL in it), pads the rest as the
    // mode says, and for the terminated modes forces a NUL into the last byte. A mode value
    // outside the four known ones only copies.
    void Assign(std::string_view text) const;
    const PaddedCharBufRef &operator=(std::string_view text) const
    {
        Assign(text);
        return *this;
    }

private:
    char *m_Field;
    std::size_t m_Size;
    PaddingMode m_Mode;
};

// A fixed-size wide character buffer: pointer and size in characters.
class WCharBufRef
{
public:
    WCharBufRef(char16_t *buffer, std::size_t size) : m_Buffer(buffer), m_Size(size) {}
    template <std::size_t N>
    explicit WCharBufRef(char16_t (&buffer)[N]) : WCharBufRef(buffer, N)
    {
    }

    // Zeroes the buffer and copies at most size - 1 characters, so that it always ends in NUL.
    void Assign(ustring_view text) const;
    const WCharBufRef &operator=(ustring_view text) const
    {
        Assign(text);
        return *this;
    }

    // The text up to the first NUL, or the whole buffer when it holds none.
    ustring Read() const;

private:
    char16_t *m_Buffer;
    std::size_t m_Size;
};

} // namespace zik
