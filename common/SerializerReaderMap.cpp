// The map half of zik::Deserializer: reading the map records and finding entries by id.

#include "common/BinaryIO.h"
#include "common/SerializerEncoding.h"
#include "common/SerializerReader.h"

#include <algorithm>

namespace zik
{

bool Deserializer::ReadMapRecord(Entry &entry, const Entry *previous)
{
    if (UsesIds())
    {
        std::uint16_t length = m_IdSize;
        if (m_IdSize == SerializerLimits::VariableIdSize && !BinaryIO::GetVarSize2LE(m_Stream, length))
        {
            return false;
        }
        // At most 32767 bytes beyond what the stream has delivered so far, so the buffer stays bounded by the data.
        const std::size_t offset = m_IdBuffer.size();
        m_IdBuffer.resize(offset + length);
        m_Stream.read(m_IdBuffer.data() + offset, length);
        if (m_Stream.gcount() != length)
        {
            m_IdBuffer.resize(offset);
            return false;
        }
        entry.m_IdOffset = static_cast<std::uint32_t>(offset);
        entry.m_IdLength = length;
    }
    std::uint64_t value = 0;
    if (m_Options & OptionPositions)
    {
        if (!BinaryIO::GetVarSizeLE(m_Stream, value))
        {
            return false;
        }
        // Positions are kept in 32 bits: a larger one would silently point at some other entry's bytes.
        if (value > 0xFFFFFFFFu)
        {
            m_Status |= SerializerStatus::ValueTooLarge;
            return false;
        }
        entry.m_Position = static_cast<std::uint32_t>(value);
    }
    if (m_FixedEntrySize != 0)
    {
        entry.m_Size = m_FixedEntrySize;
    }
    else if (m_Options & OptionSizes)
    {
        if (!BinaryIO::GetVarSizeLE(m_Stream, value))
        {
            return false;
        }
        entry.m_Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UnknownSize));
    }
    if (entry.m_Size != UnknownSize && !(m_Options & OptionPositions))
    {
        entry.m_Position = previous ? previous->m_Position + previous->m_Size : 0;
    }
    if (m_Options & OptionDescriptions)
    {
        std::uint16_t length = 0;
        if (!BinaryIO::GetVarSize2LE(m_Stream, length) ||
            !Skip((m_Options & OptionWideCounts) ? 2ull * length : length))
        {
            return false;
        }
    }
    return !m_Stream.fail();
}

void Deserializer::ReadMap()
{
    if (!Usable() || (m_Options & OptionMapRead))
    {
        return;
    }
    m_Options |= OptionMapRead;
    if (!(m_Options & OptionMapPresent) && m_FixedEntrySize == 0)
    {
        return;
    }
    m_Stream.clear();
    if (!Seek(m_StreamStart + m_MapOffset))
    {
        m_Status |= SerializerStatus::MapSeekFailed;
        return;
    }
    // Records may be a byte or less each; grow with what is actually read rather than with the claimed count.
    m_Entries.reserve(std::min<std::uint32_t>(m_EntryCount, 256));
    for (std::uint32_t i = 0; i < m_EntryCount; ++i)
    {
        Entry entry;
        const std::uint32_t before = m_Status;
        if (!m_Stream.good() || !ReadMapRecord(entry, m_Entries.empty() ? nullptr : &m_Entries.back()))
        {
            if (m_Status == before) // a record that reported nothing of its own failed on the stream
            {
                m_Status |= SerializerStatus::MapReadFailed;
            }
            return;
        }
        m_Entries.push_back(entry);
    }
    const auto mapEnd = ReadPosition();
    if (!mapEnd)
    {
        m_Status |= SerializerStatus::MapReadFailed;
        return;
    }
    m_MapEnd = *mapEnd;
    m_DataStart = m_MapOffset == m_HeaderEnd ? m_MapEnd : m_StreamStart + m_HeaderEnd;
    Seek(m_DataStart);
    if (!(m_Options & OptionPositions) && ((m_Options & OptionSizes) || m_FixedEntrySize != 0))
    {
        const auto shift = static_cast<std::uint32_t>(m_DataStart - m_StreamStart);
        for (Entry &entry : m_Entries)
        {
            entry.m_Position += shift;
        }
    }
    ClampSizesToStream();
}

// Reader functions size their buffers from an entry's size, so no entry may claim more than the stream holds.
void Deserializer::ClampSizesToStream()
{
    const auto here = ReadPosition();
    if (!here)
    {
        return;
    }
    BinaryIO::SetReadPosToEnd(m_Stream);
    const auto end = ReadPosition();
    m_Stream.clear();
    Seek(*here);
    if (!end)
    {
        return;
    }
    for (Entry &entry : m_Entries)
    {
        if (entry.m_Size == UnknownSize)
        {
            continue;
        }
        const std::uint64_t start = m_StreamStart + entry.m_Position;
        const std::uint64_t available = start < *end ? *end - start : 0;
        entry.m_Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.m_Size, available));
    }
}

std::string_view Deserializer::GetEntryId(const Entry &entry) const
{
    if (entry.m_IdOffset >= m_IdBuffer.size() || m_IdBuffer.size() - entry.m_IdOffset < entry.m_IdLength)
    {
        return {};
    }
    return std::string_view(m_IdBuffer).substr(entry.m_IdOffset, entry.m_IdLength);
}

bool Deserializer::EntryIdDiffers(const Entry &entry, std::string_view id) const
{
    if (entry.m_IdOffset >= m_IdBuffer.size() || m_IdBuffer.size() - entry.m_IdOffset < entry.m_IdLength)
    {
        return true;
    }
    return GetEntryId(entry) != id;
}

void Deserializer::SeekToEntry(const Entry &entry)
{
    m_Stream.clear();
    if (entry.m_Position != 0)
    {
        Seek(m_StreamStart + entry.m_Position);
    }
}

const Deserializer::Entry *Deserializer::Find(std::string_view id)
{
    if (!Usable())
    {
        return nullptr;
    }
    m_Stream.clear();
    ReadMap();
    if (HasFailed())
    {
        return nullptr;
    }
    if (m_FixedEntrySize != 0 && !(m_Options & (OptionPositions | OptionSizes)))
    {
        Seek(m_DataStart + static_cast<std::uint64_t>(m_FixedEntrySize) * m_EntriesRead);
    }
    if (!UsesIds())
    {
        return nullptr;
    }
    const std::size_t count = m_Entries.size();
    for (std::size_t k = 0; k < count; ++k)
    {
        std::size_t i = m_NextIndex + k;
        if (i >= count)
        {
            i -= count;
        }
        const Entry &entry = m_Entries[i];
        if (!EntryIdDiffers(entry, id))
        {
            m_NextIndex = static_cast<std::uint32_t>(i + 1);
            SeekToEntry(entry);
            return &entry;
        }
    }
    return nullptr;
}

bool Deserializer::PrepareItem(std::string_view id, std::size_t &size)
{
    if (const Entry *entry = Find(id))
    {
        size = entry->m_Size;
        return true;
    }
    // Without ids entries come in write order; past the last one there is only the map, not data.
    if (Usable() && !UsesIds() && m_EntriesRead < m_EntryCount)
    {
        size = UnknownSize;
        return true;
    }
    return false;
}

} // namespace zik
