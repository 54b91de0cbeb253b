#include "common/SerializerReader.h"

#include "common/BinaryIO.h"
#include "common/SerializerEncoding.h"

#include <algorithm>
#include <array>
#include <limits>

namespace zik
{

namespace
{

constexpr std::string_view Marker = "228";

} // namespace

bool ReadEntryInteger(std::istream &stream, std::uint64_t &value, std::size_t width, std::size_t size)
{
    const std::size_t count =
        std::min(size == Deserializer::UnknownSize ? width : size, std::min<std::size_t>(width, 8));
    std::array<unsigned char, 8> bytes{};
    if (count > 0 && BinaryIO::ReadRaw(stream, bytes.data(), count) != count)
    {
        return false;
    }
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        result |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    value = result;
    return true;
}

bool Deserializer::ReadByte(std::uint8_t &value)
{
    const auto c = m_Stream.get();
    if (c == std::istream::traits_type::eof())
    {
        return false;
    }
    value = static_cast<std::uint8_t>(c);
    return true;
}

bool Deserializer::Skip(std::uint64_t count)
{
    while (count > 0 && m_Stream.good())
    {
        const auto step = std::min<std::uint64_t>(count, std::numeric_limits<std::streamsize>::max());
        m_Stream.ignore(static_cast<std::streamsize>(step));
        if (static_cast<std::uint64_t>(m_Stream.gcount()) != step)
        {
            return false;
        }
        count -= step;
    }
    return count == 0 && !m_Stream.fail();
}

std::optional<std::uint64_t> Deserializer::ReadPosition()
{
    const std::uint64_t position = BinaryIO::ReadPos(m_Stream);
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
    {
        return std::nullopt;
    }
    return position;
}

bool Deserializer::Seek(std::uint64_t position)
{
    return BinaryIO::SetReadPos(m_Stream, position);
}

void Deserializer::BeginRead(std::string_view expectedId, std::uint64_t knownVersion)
{
    m_Status = 0;
    m_FixedEntrySize = 0;
    m_IdSize = 0;
    m_EntriesRead = 0;
    m_Options = 0;
    m_IdBuffer.assign(1, '\0');
    m_Entries.clear();
    m_Version = 0;
    m_MapOffset = 0;
    m_MapEnd = 0;
    m_DataStart = 0;
    m_HeaderEnd = 0;
    m_EntryCount = 0;
    m_NextIndex = 0;
    m_ExtensionFlags = 0;

    const auto start = m_Stream.good() ? ReadPosition() : std::nullopt;
    if (!start)
    {
        m_Status = SerializerStatus::StreamNotGood;
        return;
    }
    m_StreamStart = *start;
    if (ReadHeaderStart(expectedId) && ReadHeaderFields(knownVersion) && ReadHeaderCounts())
    {
        m_Options |= OptionHeaderRead;
    }
}

bool Deserializer::ReadHeaderStart(std::string_view expectedId)
{
    std::array<char, 3> marker{};
    m_Stream.read(marker.data(), marker.size());
    if (m_Stream.gcount() != static_cast<std::streamsize>(marker.size()) ||
        std::string_view(marker.data(), marker.size()) != Marker)
    {
        m_Status |= SerializerStatus::MarkerMissing;
        return false;
    }
    std::uint8_t length = 0;
    std::array<char, 255> id{};
    bool ok = ReadByte(length);
    if (ok && length > 0)
    {
        m_Stream.read(id.data(), length);
        ok = m_Stream.gcount() == length;
    }
    if (!ok || std::string_view(id.data(), length) != expectedId)
    {
        m_Status |= SerializerStatus::StreamIdMismatch;
        return false;
    }
    return true;
}

// Flags, extension, version and the optional blocks. Read failures here surface as an unreadable entry count.
bool Deserializer::ReadHeaderFields(std::uint64_t knownVersion)
{
    std::uint8_t flags = 0;
    ReadByte(flags);
    m_IdSize = (flags & 3) == 3 ? 4 : (flags & 3);
    if (flags & 0x40)
    {
        m_Options |= OptionWideCounts;
    }

    std::uint32_t extensionLength = 0;
    BinaryIO::GetVarSize4LE(m_Stream, extensionLength);
    if (extensionLength >= 2)
    {
        std::uint8_t kind = 0xFF;
        ReadByte(kind);
        if (kind == 0)
        {
            ReadByte(m_ExtensionFlags);
        }
        Skip(extensionLength - (kind == 0 ? 2 : 1));
    }

    if (flags & 0x10)
    {
        if (BinaryIO::GetVarSizeLE(m_Stream, m_Version) && m_Version > knownVersion)
        {
            m_Status |= SerializerStatus::NewerVersion;
        }
    }
    if (flags & 0x20)
    {
        std::uint8_t reserved = 0;
        ReadByte(reserved);
        Skip(reserved);
    }
    if (m_ExtensionFlags & 0x01)
    {
        std::uint8_t sizeByte = 0;
        if (!ReadByte(sizeByte))
        {
            return true; // the entry count read that follows reports the broken header
        }
        m_IdSize = (sizeByte & 1) ? SerializerLimits::VariableIdSize : static_cast<std::uint16_t>(sizeByte >> 1);
        if (m_IdSize == 0)
        {
            m_Status |= SerializerStatus::ZeroIdSize;
        }
    }
    if (m_ExtensionFlags & 0x02)
    {
        BinaryIO::GetVarSize4LE(m_Stream, m_FixedEntrySize);
    }

    m_Options |= (m_IdSize != 0 ? OptionIds : 0) | ((flags & 0x04) ? OptionPositions : 0) |
                 ((flags & 0x08) ? OptionSizes : 0) | ((flags & 0x80) ? OptionDescriptions : 0);
    if (m_Options & (OptionIds | OptionPositions | OptionSizes | OptionDescriptions))
    {
        m_Options |= OptionMapPresent;
    }

    if (m_ExtensionFlags & 0x04)
    {
        std::uint16_t reserved = 0;
        BinaryIO::GetVarSize2LE(m_Stream, reserved);
        Skip((m_Options & OptionWideCounts) ? 2ull * reserved : reserved);
    }
    if (m_ExtensionFlags & 0x08)
    {
        Skip(5);
    }
    return true;
}

bool Deserializer::ReadHeaderCounts()
{
    std::uint64_t count = 0;
    if (!BinaryIO::GetVarSizeLE(m_Stream, count) || count > SerializerLimits::MaxEntriesRead)
    {
        m_Status |= SerializerStatus::BadEntryCount;
        return false;
    }
    m_EntryCount = static_cast<std::uint32_t>(count);
    if (count == 0)
    {
        m_Status |= SerializerStatus::NoEntries;
    }
    if (m_Options & OptionMapPresent)
    {
        std::uint64_t offset = 0;
        if (!BinaryIO::GetVarSizeLE(m_Stream, offset))
        {
            m_Status |= SerializerStatus::MapReadFailed;
            return false;
        }
        if (offset >= (1ull << 63))
        {
            m_Status |= SerializerStatus::ValueTooLarge;
            return false;
        }
        m_MapOffset = static_cast<std::uint32_t>(offset);
    }
    const auto position = ReadPosition();
    if (!position || *position < m_StreamStart || *position - m_StreamStart > 0xFFFFFFFFu)
    {
        m_Status |= SerializerStatus::HeaderTooLong;
        return false;
    }
    m_HeaderEnd = static_cast<std::uint32_t>(*position - m_StreamStart);
    m_DataStart = *position;
    if (!(m_Options & OptionMapPresent))
    {
        m_MapOffset = m_HeaderEnd;
        m_MapEnd = *position;
    }
    return true;
}

} // namespace zik
