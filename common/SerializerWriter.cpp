/*
 * Writes the stream front to back and patches its header once the totals are known. BeginWrite
 * lays down the marker, stream id, options and zeroed slots for the entry count and map offset.
 * Each item then writes its own bytes, after which OnWroteItem checks their size and collects a
 * map record in memory. FinishWrite appends those records and seeks back to fill the slots, so the
 * output has to be seekable. Id size, entry size and options must be settled before BeginWrite,
 * because the header and the later map records have to agree on them.
 */
#include "common/SerializerWriter.h"

#include "common/BinaryIO.h"
#include "common/SerializerEncoding.h"

#include <sstream>

namespace zik
{

namespace
{

constexpr char Marker[] = {'2', '2', '8'};
constexpr std::uint64_t MaxEncodable = 1ull << 62;

// Sizes 0, 1, 2 and 4 are told by the two-bit code in the flags byte; others, VariableIdSize
// included, need a byte of their own.
bool IdSizeByteNeeded(std::uint16_t idSize)
{
    return idSize != 0 && idSize != 1 && idSize != 2 && idSize != 4;
}

} // namespace

// The argument's type alone picks the overload and so the number of bytes stored, which is why
// callers cast or write std::uint16_t{0}.
void Serializer::PutUnsigned(std::ostream &stream, std::uint8_t value)
{
    BinaryIO::PutLE(stream, value);
}
void Serializer::PutUnsigned(std::ostream &stream, std::uint16_t value)
{
    BinaryIO::PutLE(stream, value);
}
void Serializer::PutUnsigned(std::ostream &stream, std::uint32_t value)
{
    BinaryIO::PutLE(stream, value);
}
void Serializer::PutUnsigned(std::ostream &stream, std::uint64_t value)
{
    BinaryIO::PutLE(stream, value);
}

bool Serializer::SetIdSize(std::uint16_t size)
{
    // A fixed size is stored doubled in one byte, hence the limit: 127 * 2 = 254.
    if (size > SerializerLimits::MaxFixedIdSize && size != SerializerLimits::VariableIdSize)
    {
        return false;
    }
    m_IdSize = size;
    return true;
}

bool Serializer::SetFixedEntrySize(std::uint32_t size)
{
    if (size >= (1u << 30))
    {
        return false;
    }
    m_FixedEntrySize = size;
    return true;
}

std::uint64_t Serializer::WritePosition()
{
    return BinaryIO::WritePos(m_Stream);
}

void Serializer::BeginWrite(std::string_view streamId, std::uint64_t version)
{
    m_Status = 0;
    m_EntriesWritten = 0;
    m_MapRecords.clear();
    if (!m_Stream.good())
    {
        m_Status = SerializerStatus::StreamNotGood;
        return;
    }
    m_Stream.write(Marker, sizeof(Marker));
    // Map positions count from the marker's first byte, so the stream may begin anywhere in a
    // larger file.
    m_StreamStart = WritePosition() - sizeof(Marker);

    // Ids of streams are short constants; the length byte cannot describe more.
    streamId = streamId.substr(0, SerializerLimits::MaxStreamIdLength);
    PutUnsigned(m_Stream, static_cast<std::uint8_t>(streamId.size()));
    m_Stream.write(streamId.data(), static_cast<std::streamsize>(streamId.size()));

    WriteHeaderFields(version);

    m_EntryCountPosition = WritePosition();
    PutUnsigned(m_Stream, std::uint16_t{0});

    // With no ids, positions, sizes or descriptions a map record would be empty, so map and offset
    // slot are both left out. WriteHeaderFields has just cleared a map bit left by an earlier
    // write.
    if (m_IdSize != 0 || (m_Options & (OptionPositions | OptionSizes | OptionDescriptions)) != 0)
    {
        m_Options |= OptionMapPresent;
        m_MapOffsetPosition = WritePosition();
        PutUnsigned(m_Stream, std::uint64_t{0});
    }
}

void Serializer::WriteHeaderFields(std::uint64_t version)
{
    // A fixed entry size makes positions and sizes computable, so the map does not store them.
    m_Options &= DefaultOptions | OptionDescriptions;
    if (m_FixedEntrySize != 0)
    {
        m_Options &= ~(OptionPositions | OptionSizes);
    }
    // Id size 4 and VariableIdSize both give code 3; only the latter adds a size byte. The default
    // settings give 3 + 0x04 + 0x08 + 0x10 = 0x1F.
    const std::uint8_t idSizeCode = m_IdSize == 4 ? 3 : (m_IdSize & 3);
    const std::uint8_t flags = idSizeCode | ((m_Options & OptionPositions) ? 0x04 : 0) |
                               ((m_Options & OptionSizes) ? 0x08 : 0) | ((m_Options & OptionVersion) ? 0x10 : 0) |
                               ((m_Options & OptionDescriptions) ? 0x80 : 0);
    PutUnsigned(m_Stream, flags);

    const bool idSizeByte = IdSizeByteNeeded(m_IdSize);
    if (idSizeByte || m_FixedEntrySize != 0)
    {
        // The 2 matches the two bytes after it; the second announces which of the size fields
        // follow behind the version.
        BinaryIO::PutVarSize4LE(m_Stream, 2);
        PutUnsigned(m_Stream, std::uint8_t{0});
        PutUnsigned(m_Stream, static_cast<std::uint8_t>((idSizeByte ? 0x01 : 0) | (m_FixedEntrySize ? 0x02 : 0)));
    }
    else
    {
        BinaryIO::PutVarSize4LE(m_Stream, 0);
    }

    if (m_Options & OptionVersion)
    {
        BinaryIO::PutVarSizeLE(m_Stream, version);
    }
    if (idSizeByte)
    {
        // Even values are a fixed size doubled (16 gives 32); the odd value 1 marks variable ids.
        const auto sizeByte = m_IdSize == SerializerLimits::VariableIdSize ? 1 : m_IdSize * 2;
        PutUnsigned(m_Stream, static_cast<std::uint8_t>(sizeByte));
    }
    if (m_FixedEntrySize != 0)
    {
        BinaryIO::PutVarSize4LE(m_Stream, m_FixedEntrySize);
    }
}

bool Serializer::AppendMapRecord(std::string_view id, std::uint64_t position, std::uint64_t size)
{
    std::ostringstream record;
    if (m_IdSize == SerializerLimits::VariableIdSize)
    {
        if (id.size() > SerializerLimits::MaxVariableIdLength)
        {
            return false;
        }
        BinaryIO::PutVarSize2LE(record, static_cast<std::uint16_t>(id.size()));
    }
    else if (id.size() != m_IdSize && m_IdSize != 0)
    {
        return false;
    }
    // With id size 0 an id of any length is accepted but not stored.
    if (m_IdSize != 0)
    {
        record.write(id.data(), static_cast<std::streamsize>(id.size()));
    }
    if (m_Options & OptionPositions)
    {
        BinaryIO::PutVarSizeLE(record, position);
    }
    if (m_Options & OptionSizes)
    {
        BinaryIO::PutVarSizeLE(record, size);
    }
    if (m_Options & OptionDescriptions)
    {
        // Descriptions are written as empty, yet their length must be there once the flags byte
        // announces them.
        BinaryIO::PutVarSize2LE(record, 0);
    }
    m_MapRecords += record.str();
    return true;
}

void Serializer::OnWroteItem(std::string_view id, std::uint64_t entryStart)
{
    const std::uint64_t size = WritePosition() - entryStart;
    if (size > 0xFFFFFFFFu)
    {
        m_Status |= SerializerStatus::EntryTooLong;
        return;
    }
    if (m_FixedEntrySize != 0)
    {
        if (size > m_FixedEntrySize)
        {
            m_Status |= SerializerStatus::EntryExceedsFixedSize;
            return;
        }
        // An entry of 5 bytes with a fixed size of 8 gets 3 zero bytes, keeping later entries at
        // computable positions.
        for (std::uint64_t pad = size; pad < m_FixedEntrySize; ++pad)
        {
            m_Stream.put('\0');
        }
    }
    // An entry that is not in the map is not counted either: the header's count must match the map records.
    if (MapPresent() && !AppendMapRecord(id, entryStart - m_StreamStart, size))
    {
        m_Status |= SerializerStatus::EntryIdSizeMismatch;
        return;
    }
    m_Status |= SerializerStatus::SomeEntryDone;
    // Finishing at the limit keeps the count within its 16-bit slot: 0x3FFF * 4 + 1 = 0xFFFD.
    if (++m_EntriesWritten == SerializerLimits::MaxEntriesWritten)
    {
        FinishWrite();
        m_Status |= SerializerStatus::EntryLimitReached;
    }
}

void Serializer::FinishWrite()
{
    // Taken before the records go out, since the map starts where the last entry ended.
    const std::uint64_t mapOffset = WritePosition() - m_StreamStart;
    if (MapPresent())
    {
        m_Stream.write(m_MapRecords.data(), static_cast<std::streamsize>(m_MapRecords.size()));
    }
    const std::uint64_t end = WritePosition();
    if (m_EntriesWritten < 0x4000)
    {
        BinaryIO::SetWritePos(m_Stream, m_EntryCountPosition);
        // The low two bits hold 1 and the count sits above them: 5 entries are stored as 21.
        PutUnsigned(m_Stream, static_cast<std::uint16_t>(m_EntriesWritten * 4 + 1));
    }
    if (MapPresent() && mapOffset < MaxEncodable)
    {
        // Shifting by two needs an offset below 2^62; offset 100 is stored as 403.
        BinaryIO::SetWritePos(m_Stream, m_MapOffsetPosition);
        PutUnsigned(m_Stream, (mapOffset << 2) | 3);
    }
    // Back to the end of what we wrote, not of the stream: the caller may be rewriting a longer file.
    BinaryIO::SetWritePos(m_Stream, end);
    // A stream that failed on the way (disk full, unseekable) must not pass for a good save.
    if (!m_Stream.good())
    {
        m_Status |= SerializerStatus::StreamNotGood;
    }
}

} // namespace zik
