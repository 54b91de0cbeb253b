#pragma once

// Little-endian integers, byte blocks and 64-bit positions on standard streams.
// Every helper returns whether the stream is still good unless it says otherwise.
// zik::IO is the same namespace under its short name.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace zik
{

// Negative gives 0, beyond 32 bits gives 0xFFFFFFFF.
constexpr std::uint32_t ClampToUInt32(std::int64_t value)
{
    return value < 0 ? 0u : (value > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value));
}

namespace BinaryIO
{

bool PutBytes(std::ostream &stream, const void *data, std::size_t n);

template <typename T>
requires(sizeof(T) == 1) bool PutBytes(std::ostream &stream, const T *begin, const T *end)
{
    return PutBytes(stream, static_cast<const void *>(begin), static_cast<std::size_t>(end - begin));
}

// Writes the value as sizeof(T) little-endian bytes.
template <std::integral T>
bool PutLE(std::ostream &stream, T value)
{
    using U = std::make_unsigned_t<T>;
    unsigned char bytes[sizeof(T)];
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); i++)
    {
        bytes[i] = static_cast<unsigned char>(bits & 0xFFu);
        if constexpr (sizeof(T) > 1)
            bits = static_cast<U>(bits >> 8);
    }
    return PutBytes(stream, bytes, sizeof(T));
}

// Reads sizeof(T) little-endian bytes; true only when the stream is good and all
// of them arrived. The value is left alone otherwise.
template <std::integral T>
bool GetLE(std::istream &stream, T &value)
{
    using U = std::make_unsigned_t<T>;
    unsigned char bytes[sizeof(T)];
    stream.read(reinterpret_cast<char *>(bytes), sizeof(T));
    if (!stream.good() || stream.gcount() != static_cast<std::streamsize>(sizeof(T)))
        return false;
    U bits = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
    {
        if constexpr (sizeof(T) > 1)
            bits = static_cast<U>(bits << 8);
        bits = static_cast<U>(bits | bytes[i]);
    }
    value = static_cast<T>(bits);
    return true;
}

// Reads into the range; the count read, 0 when the stream has failed.
std::size_t ReadRaw(std::istream &stream, void *dst, std::size_t n);

template <typename T>
requires(sizeof(T) == 1) std::size_t ReadRaw(std::istream &stream, T *begin, T *end)
{
    return ReadRaw(stream, static_cast<void *>(begin), static_cast<std::size_t>(end - begin));
}

// Raw records, as the readers' ReadStruct takes them back.
template <typename T>
bool WriteStruct(std::ostream &stream, const T &record)
{
    static_assert(std::is_trivially_copyable_v<T>, "WriteStruct writes raw bytes");
    return PutBytes(stream, &record, sizeof(T));
}
template <typename T>
bool WriteStruct40(std::ostream &stream, const T &record)
{
    static_assert(sizeof(T) == 40, "record has the wrong size");
    return WriteStruct(stream, record);
}
template <typename T>
bool WriteStruct80(std::ostream &stream, const T &record)
{
    static_assert(sizeof(T) == 80, "record has the wrong size");
    return WriteStruct(stream, record);
}

// MIDI-style variable-length number: 7 bits a byte, most significant group
// first, bit 7 set on every byte but the last; 1 to 5 bytes.
bool WriteVarIntCounted(std::ostream &stream, std::uint32_t value, std::size_t &count);
inline bool WriteVarInt(std::ostream &stream, std::uint32_t value)
{
    std::size_t count = 0;
    return WriteVarIntCounted(stream, value, count);
}

// tellg / tellp as 64-bit numbers (a failed tell gives 0xFFFFFFFFFFFFFFFF).
std::uint64_t ReadPos(std::istream &stream);
std::uint64_t WritePos(std::ostream &stream);
bool SetReadPos(std::istream &stream, std::uint64_t pos);
bool SetReadPosToStart(std::istream &stream);
bool SetReadPosToEnd(std::istream &stream);
bool MoveReadPos(std::istream &stream, std::int64_t offset);
bool SetWritePos(std::ostream &stream, std::uint64_t pos);
bool SetWritePosToEnd(std::ostream &stream);

// Whether the stream can seek to its start and end and back; the position and
// the stream's state are as before.
bool IsSeekable(std::istream &stream);

} // namespace BinaryIO

namespace IO = BinaryIO;

} // namespace zik
