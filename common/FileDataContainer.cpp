/*
 * Copies bytes out of memory blocks and windows; a window clamps each request to its own range,
 * shifts it by its offset and passes it to its parent, which may itself be a window.
 */
#include "common/FileDataContainer.h"

#include <cstring>

namespace zik
{

std::size_t FileDataContainerMemory::ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const
{
    const std::size_t count = ClampWithin(m_Length, pos, n);
    if (count)
        std::memcpy(dst, m_Data + pos, count);
    return count;
}

const FileDataContainerPtr &FileDataContainerDummy::Shared()
{
    static const FileDataContainerPtr dummy = std::make_shared<const FileDataContainerDummy>();
    return dummy;
}

const std::byte *FileDataContainerWindow::GetDirectData() const
{
    const std::byte *data = m_Parent->GetDirectData();
    // Null stays null, since adding the offset would make it look like data.
    return data ? data + m_Offset : nullptr;
}

std::size_t FileDataContainerWindow::ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const
{
    if (pos >= m_Length)
        return 0;
    return m_Parent->ReadAt(dst, m_Offset + pos, ClampWithin(m_Length, pos, n));
}

} // namespace zik
