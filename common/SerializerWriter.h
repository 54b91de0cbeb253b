#pragma once

// zik::Serializer writes a keyed stream: "228", a stream id and a version, then entries that readers find again by
// their ids through a map written after them. Readers skip entries they do not know, so structures can grow
// without breaking older files.

#include "common/SerializerStatus.h"

#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace zik
{

class Serializer
{
public:
    // Option bits; the first four may be set before BeginWrite.
    static constexpr std::uint32_t OptionPositions = 0x01;
    static constexpr std::uint32_t OptionSizes = 0x02;
    static constexpr std::uint32_t OptionDescriptions = 0x04;
    static constexpr std::uint32_t OptionVersion = 0x08;
    static constexpr std::uint32_t OptionMapPresent = 0x800;
    static constexpr std::uint32_t DefaultOptions = OptionPositions | OptionSizes | OptionVersion;

    explicit Serializer(std::ostream &stream) : m_Stream(stream) {}
    Serializer(const Serializer &) = delete;
    Serializer &operator=(const Serializer &) = delete;

    // 0 = entries have no ids, 1..127 = every id has exactly that many bytes, VariableIdSize = any length
    // (the default). Other sizes cannot be stored; the call then returns false and changes nothing.
    bool SetIdSize(std::uint16_t size);
    // Pads every entry to this size (0 = none); entries then need neither positions nor sizes in the map.
    // Sizes of 2^30 or more cannot be stored; the call then returns false and changes nothing.
    bool SetFixedEntrySize(std::uint32_t size);
    void SetOptions(std::uint32_t options) { m_Options = options & (DefaultOptions | OptionDescriptions); }

    // Writes the header at the stream's current position; stream ids keep at most 255 bytes.
    void BeginWrite(std::string_view streamId, std::uint64_t version);

    // Integers are stored as the little-endian bytes of their own width, a flag as one byte.
    template <typename T>
    requires std::integral<T> || std::is_enum_v<T>
    void WriteItem(const T &value, std::string_view id)
    {
        WriteItemWith(value, id, [](std::ostream &stream, const T &v) { PutInteger(stream, v); });
    }

    // writer (std::ostream &, const T &) writes the entry's bytes.
    template <typename T, typename Writer>
    void WriteItemWith(const T &object, std::string_view id, Writer &&writer)
    {
        const std::uint64_t start = WritePosition();
        writer(m_Stream, object);
        OnWroteItem(id, start);
    }

    // Writes the map and fills in the entry count and map offset of the header. A stream that failed anywhere on
    // the way shows as StreamNotGood, so that a broken save is never reported as a good one.
    void FinishWrite();

    std::uint32_t GetStatus() const { return m_Status; }
    bool HasFailed() const { return (m_Status & SerializerStatus::Failure) != 0; }
    std::uint32_t GetEntriesWritten() const { return m_EntriesWritten; }
    std::ostream &GetStream() { return m_Stream; }

private:
    template <typename T>
    static void PutInteger(std::ostream &stream, T value)
    {
        if constexpr (std::is_enum_v<T>)
        {
            PutInteger(stream, static_cast<std::underlying_type_t<T>>(value));
        }
        else if constexpr (std::same_as<T, bool>)
        {
            PutUnsigned(stream, static_cast<std::uint8_t>(value ? 1 : 0));
        }
        else
        {
            static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
            using Unsigned = std::conditional_t<
                sizeof(T) == 1, std::uint8_t,
                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
            PutUnsigned(stream, static_cast<Unsigned>(value));
        }
    }
    static void PutUnsigned(std::ostream &stream, std::uint8_t value);
    static void PutUnsigned(std::ostream &stream, std::uint16_t value);
    static void PutUnsigned(std::ostream &stream, std::uint32_t value);
    static void PutUnsigned(std::ostream &stream, std::uint64_t value);

    std::uint64_t WritePosition();
    // Flags, extension, version, id size and fixed entry size.
    void WriteHeaderFields(std::uint64_t version);
    bool MapPresent() const { return (m_Options & OptionMapPresent) != 0; }
    void OnWroteItem(std::string_view id, std::uint64_t entryStart);
    bool AppendMapRecord(std::string_view id, std::uint64_t position, std::uint64_t size);

    std::uint32_t m_Status = 0;
    std::uint32_t m_FixedEntrySize = 0;
    std::uint64_t m_StreamStart = 0;
    std::uint16_t m_IdSize = SerializerLimits::VariableIdSize;
    std::uint32_t m_EntriesWritten = 0;
    std::uint32_t m_Options = DefaultOptions;
    std::ostream &m_Stream;
    std::uint64_t m_EntryCountPosition = 0;
    std::uint64_t m_MapOffsetPosition = 0;
    std::string m_MapRecords;
};

} // namespace zik
