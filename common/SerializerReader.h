#pragma once

// zik::Deserializer reads a keyed stream written by zik::Serializer (or by an older or newer version of it):
// entries are asked for by id in any order, unknown ones are never touched, and an entry is read only as far as
// the caller's type reaches. The stream is untrusted: every count and size is checked before it is used.

#include "common/SerializerStatus.h"

#include <concepts>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zik
{

// One record of a stream's map.
struct SerializerMapEntry
{
    std::uint32_t m_IdOffset = 0; // into the reader's id buffer
    std::uint32_t m_Position = 0; // relative to the stream start; 0 = not known
    std::uint32_t m_Size = 0xFFFFFFFF;
    std::uint16_t m_IdLength = 0;
};

// Reads an integer entry of the given size (Deserializer::UnknownSize = the type's own width): the value
// receives the first min(size, width) bytes little-endian, so shorter entries zero-extend and longer ones are
// cut. Returns false, leaving the value unchanged, when the stream cannot supply those bytes.
bool ReadEntryInteger(std::istream &stream, std::uint64_t &value, std::size_t width, std::size_t size);

template <typename T>
requires std::integral<T> || std::is_enum_v<T>
bool ReadEntryInteger(std::istream &stream, T &value, std::size_t size)
{
    std::uint64_t raw = 0;
    if (!ReadEntryInteger(stream, raw, sizeof(T), size))
    {
        return false;
    }
    if constexpr (std::same_as<T, bool>)
    {
        value = raw != 0;
    }
    else
    {
        value = static_cast<T>(raw);
    }
    return true;
}

class Deserializer
{
public:
    using Entry = SerializerMapEntry;
    static constexpr std::size_t UnknownSize = 0xFFFFFFFF;

    // Option bits, as derived from the header.
    static constexpr std::uint32_t OptionMapRead = 0x10;
    static constexpr std::uint32_t OptionIds = 0x20;
    static constexpr std::uint32_t OptionPositions = 0x40;
    static constexpr std::uint32_t OptionSizes = 0x80;
    static constexpr std::uint32_t OptionDescriptions = 0x100;
    static constexpr std::uint32_t OptionWideCounts = 0x200;
    static constexpr std::uint32_t OptionHeaderRead = 0x400;
    static constexpr std::uint32_t OptionMapPresent = 0x800;

    explicit Deserializer(std::istream &stream) : m_Stream(stream) {}
    Deserializer(const Deserializer &) = delete;
    Deserializer &operator=(const Deserializer &) = delete;

    // Reads and checks the header at the stream's current position. With HasFailed() afterwards nothing more is
    // read.
    void BeginRead(std::string_view expectedId, std::uint64_t knownVersion);

    // Returns 0 when the entry was read, 1 when the stream has no such entry (dest is then left alone).
    template <typename T>
    requires std::integral<T> || std::is_enum_v<T>
    int ReadItem(T &dest, std::string_view id)
    {
        return ReadItem(dest, id,
                        [](std::istream &stream, T &d, std::size_t size) { ReadEntryInteger(stream, d, size); });
    }

    // reader (std::istream &, T &, std::size_t size) gets the stream at the entry and the entry's size in bytes
    // (UnknownSize when the stream does not say); the size never reaches beyond the end of the stream.
    template <typename T, typename Reader>
    int ReadItem(T &dest, std::string_view id, Reader &&reader)
    {
        std::size_t size = UnknownSize;
        if (!PrepareItem(id, size))
        {
            return 1;
        }
        reader(m_Stream, dest, size);
        return MarkEntryRead();
    }

    // Positions the stream at the next entry with this id (searching on from the last one found, wrapping once);
    // null when there is none or the stream has no ids.
    const Entry *Find(std::string_view id);
    // Bookkeeping for callers that read a found entry themselves.
    // With null: 1 in a stream with ids, else (an entry read in sequence) the same bookkeeping as a found one.
    int OnReadEntry(const Entry *entry) { return (entry == nullptr && UsesIds()) ? 1 : MarkEntryRead(); }

    // For visiting every entry in stored order.
    void ReadMap();
    std::span<const Entry> GetEntries() const { return m_Entries; }
    bool EntryIdDiffers(const Entry &entry, std::string_view id) const;
    std::string_view GetEntryId(const Entry &entry) const;
    void SeekToEntry(const Entry &entry);

    std::uint32_t GetStatus() const { return m_Status; }
    bool HasFailed() const { return (m_Status & SerializerStatus::Failure) != 0; }
    std::uint64_t GetVersion() const { return m_Version; }
    std::uint32_t GetEntryCount() const { return m_EntryCount; }
    std::uint32_t GetEntriesRead() const { return m_EntriesRead; }
    std::istream &GetStream() { return m_Stream; }

private:
    bool ReadHeaderStart(std::string_view expectedId);
    bool ReadHeaderFields(std::uint64_t knownVersion);
    bool ReadHeaderCounts();
    bool ReadMapRecord(Entry &entry, const Entry *previous);
    bool ReadByte(std::uint8_t &value);
    bool Skip(std::uint64_t count);
    std::optional<std::uint64_t> ReadPosition();
    bool Seek(std::uint64_t position);
    void ClampSizesToStream();
    bool PrepareItem(std::string_view id, std::size_t &size);
    int MarkEntryRead()
    {
        m_Status |= SerializerStatus::SomeEntryDone;
        ++m_EntriesRead;
        return 0;
    }
    bool UsesIds() const { return (m_Options & OptionIds) != 0; }
    bool Usable() const { return (m_Options & OptionHeaderRead) != 0 && !HasFailed(); }

    std::uint32_t m_Status = 0;
    std::uint32_t m_FixedEntrySize = 0;
    std::uint64_t m_StreamStart = 0;
    std::uint16_t m_IdSize = 0;
    std::uint32_t m_EntriesRead = 0;
    std::uint32_t m_Options = 0;
    std::istream &m_Stream;
    std::string m_IdBuffer;
    std::vector<Entry> m_Entries;
    std::uint64_t m_Version = 0;
    std::uint32_t m_MapOffset = 0;
    std::uint64_t m_MapEnd = 0;
    std::uint64_t m_DataStart = 0;
    std::uint32_t m_HeaderEnd = 0;
    std::uint32_t m_EntryCount = 0;
    std::uint32_t m_NextIndex = 0;
    std::uint8_t m_ExtensionFlags = 0;
};

} // namespace zik
