#pragma once

// Status word of the keyed stream writer and reader, and the ids they share.

#include <concepts>
#include <cstdint>
#include <string>

namespace zik
{

namespace SerializerStatus
{
// Callers test Failure; the codes below carry it (or Note) together with their own number.
inline constexpr std::uint32_t Failure = 0x40000000;
inline constexpr std::uint32_t Note = 0x20000000;
inline constexpr std::uint32_t SomeEntryDone = 0x08000000;

inline constexpr std::uint32_t StreamNotGood = 0x40000001;
inline constexpr std::uint32_t MapSeekFailed = 0x40000002;
inline constexpr std::uint32_t MarkerMissing = 0x40000003;
inline constexpr std::uint32_t MapReadFailed = 0x40000004;
inline constexpr std::uint32_t ValueTooLarge = 0x40000005;
inline constexpr std::uint32_t StreamIdMismatch = 0x40000006;
inline constexpr std::uint32_t BadEntryCount = 0x40000007;
inline constexpr std::uint32_t HeaderTooLong = 0x40000008;
inline constexpr std::uint32_t EntryExceedsFixedSize = 0x40000010;
inline constexpr std::uint32_t EntryIdSizeMismatch = 0x40000011;
inline constexpr std::uint32_t EntryLimitReached = 0x40000014;
inline constexpr std::uint32_t EntryTooLong = 0x40000016;

inline constexpr std::uint32_t NoEntries = 0x20000080;
inline constexpr std::uint32_t ZeroIdSize = 0x20000100;
inline constexpr std::uint32_t NewerVersion = 0x20000200;
} // namespace SerializerStatus

namespace SerializerLimits
{
inline constexpr std::uint32_t MaxEntriesWritten = 0x3FFF;
inline constexpr std::uint32_t MaxEntriesRead = 16000;
inline constexpr std::size_t MaxStreamIdLength = 255;
inline constexpr std::size_t MaxVariableIdLength = 0x7FFF;
inline constexpr std::uint16_t MaxFixedIdSize = 127;
inline constexpr std::uint16_t VariableIdSize = 0xFFFF;
} // namespace SerializerLimits

// An entry id made of the little-endian bytes of a number (the pattern list keys its patterns by u16 index, the
// sequence set its sequences by one byte).
template <std::unsigned_integral T>
std::string SerializerId(T value)
{
    std::string id(sizeof(T), '\0');
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        id[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return id;
}

} // namespace zik
