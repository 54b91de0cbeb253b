/*
 * Gives access to the extracted bytes, or an empty cursor without any.
 */
#include "archive/ArchiveBase.h"

using namespace zik;

FileCursor ArchiveBase::GetOutputFile() const
{
    if (m_Data.empty())
        return FileCursor();
    return FileCursor(m_Data.data(), m_Data.data() + m_Data.size());
}
