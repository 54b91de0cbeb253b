#include "common/PaddedCharBuf.h"

#include <algorithm>

namespace zik
{

void PaddedCharBufRef::Assign(std::string_view text) const
{
    if (m_Size == 0)
        return;
    const std::size_t copyLength = std::min(m_Size, text.size());
    std::size_t textEnd = 0;
    while (textEnd < copyLength)
    {
        const char c = text[textEnd];
        m_Field[textEnd] = c;
        if (c == '\0')
            break; // the NUL is written but does not count as text, so padding starts on it
        ++textEnd;
    }

    const bool terminated = m_Mode == PaddingMode::PadZeroTerminated || m_Mode == PaddingMode::PadSpaceTerminated;
    switch (m_Mode)
    {
    case PaddingMode::PadZeroTerminated:
    case PaddingMode::PadZero:
        std::fill(m_Field + textEnd, m_Field + m_Size, '\0');
        break;
    case PaddingMode::PadSpace:
    case PaddingMode::PadSpaceTerminated:
        std::fill(m_Field + textEnd, m_Field + m_Size, ' ');
        break;
    default:
        return;
    }
    if (terminated)
        m_Field[m_Size - 1] = '\0';
}

void WCharBufRef::Assign(ustring_view text) const
{
    // A zero-sized buffer has no room even for the terminator; it is left alone.
    if (m_Size == 0)
        return;
    std::fill(m_Buffer, m_Buffer + m_Size, u'\0');
    std::copy_n(text.data(), std::min(text.size(), m_Size - 1), m_Buffer);
}

ustring WCharBufRef::Read() const
{
    const char16_t *end = std::find(m_Buffer, m_Buffer + m_Size, u'\0');
    return ustring(m_Buffer, static_cast<std::size_t>(end - m_Buffer));
}

} // namespace zik
