#pragma once

// Fixed-size 8-bit text fields of file and song records: reading such a field
// into a string by its padding convention, and writing a string back into a
// NUL-terminated field.

#include <cstddef>
#include <string>

namespace zik
{

// How a fixed-size field holds its text.
enum class FixedTextMode : int
{
    Terminated = 1,       // the last byte is reserved; text ends at the first NUL of the first n-1 bytes
    TerminatedOrFull = 2, // text ends at the first NUL, or uses all n bytes
    Blank = 3,            // all n bytes, NULs read as spaces, trailing spaces removed
    BlankTerminated = 4,  // as Blank over the first n-1 bytes
};

// The text of an n-byte field by its mode; any other mode value gives an empty text.
std::string DecodeFixedText(FixedTextMode mode, const char *field, std::size_t n);

inline void ReadPaddedString(std::string &dest, FixedTextMode mode, const char *field, std::size_t n)
{
    dest = DecodeFixedText(mode, field, n);
}

template <std::size_t N>
void ReadPaddedString(std::string &dest, FixedTextMode mode, const char (&field)[N])
{
    dest = DecodeFixedText(mode, field, N);
}

// A reference to a NUL-terminated fixed-size field.
class CharBufRef
{
public:
    CharBufRef(char *buf, std::size_t size) : m_Buf(buf), m_Size(size) {}
    template <std::size_t N>
    CharBufRef(char (&buf)[N]) : m_Buf(buf), m_Size(N)
    {
    }

    // Zero-fills the field and copies at most size - 1 bytes: the field always ends with NUL.
    void Assign(const std::string &text) const;
    std::size_t Size() const { return m_Size; }

private:
    char *m_Buf;
    std::size_t m_Size;
};

// The field's text ends at its first NUL or its end; true when the string differs from it.
bool IsDifferentFromBuffer(const std::string &text, const char *field, std::size_t n);

template <std::size_t N>
bool IsDifferentFromBuffer(const std::string &text, const char (&field)[N])
{
    return IsDifferentFromBuffer(text, field, N);
}

} // namespace zik
