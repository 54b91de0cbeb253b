/*
 * Turns fixed-size text fields into strings and back; for decoding, the mode picks one of two
 * helpers and settles whether the field's last byte counts as text.
 */
#include "common/FileCursorText.h"

#include <algorithm>
#include <cstring>

namespace zik
{

namespace
{

std::string UpToNul(const char *field, std::size_t n)
{
    const void *nul = n ? std::memchr(field, 0, n) : nullptr;
    return std::string(field, nul ? static_cast<const char *>(nul) - field : n);
}

std::string Blanked(const char *field, std::size_t n)
{
    std::string text(field, n);
    std::replace(text.begin(), text.end(), '\0', ' ');
    const auto last = text.find_last_not_of(' ');
    // A field of nothing but blanks has no last character to keep and becomes an empty string.
    text.resize(last == std::string::npos ? 0 : last + 1);
    return text;
}

} // namespace

std::string DecodeFixedText(FixedTextMode mode, const char *field, std::size_t n)
{
    // For n = 0, n - 1 would wrap to the largest size. With the four bytes ABCD, Terminated gives
    // ABC and TerminatedOrFull gives ABCD.
    const std::size_t withoutLast = n ? n - 1 : 0;
    switch (mode)
    {
    case FixedTextMode::Terminated:
        return UpToNul(field, withoutLast);
    case FixedTextMode::TerminatedOrFull:
        return UpToNul(field, n);
    case FixedTextMode::Blank:
        return Blanked(field, n);
    case FixedTextMode::BlankTerminated:
        return Blanked(field, withoutLast);
    }
    return std::string();
}

void CharBufRef::Assign(const std::string &text) const
{
    // With size 0, the m_Size - 1 below would wrap and no longer limit the copy.
    if (!m_Size)
        return;
    std::memset(m_Buf, 0, m_Size);
    std::memcpy(m_Buf, text.data(), std::min(text.size(), m_Size - 1));
}

bool IsDifferentFromBuffer(const std::string &text, const char *field, std::size_t n)
{
    const void *nul = n ? std::memchr(field, 0, n) : nullptr;
    const std::size_t length = nul ? static_cast<const char *>(nul) - field : n;
    // The sizes are compared first, so memcmp never reads past the end of the string.
    return text.size() != length || std::memcmp(text.data(), field, length) != 0;
}

} // namespace zik
