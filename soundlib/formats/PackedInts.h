#pragma once

// Integers inside file records: stored bytes in a fixed byte order, alignment 1, so that a record is a plain
// struct of these (and of uint8_t and char arrays) that FileCursor::ReadStruct fills and a writer puts out as it
// stands, the same on every host.
//
//   struct ITSampleHeader { char id[4]; ...; uint32le length; ... };
//   header.length = sample.m_Length;
//   const uint32_t frames = header.length;

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <typename T, bool BigEndian>
struct PackedInt
{
    static_assert(std::is_integral_v<T>);
    using Unsigned = std::make_unsigned_t<T>;

    // No constructors and no initialiser: records stay trivial types, zeroed by value-initialisation ({}).
    uint8_t bytes[sizeof(T)];

    T Get() const
    {
        Unsigned value = 0;
        for (std::size_t i = 0; i < sizeof(T); i++)
        {
            const std::size_t shift = 8 * (BigEndian ? sizeof(T) - 1 - i : i);
            value = static_cast<Unsigned>(value | (Unsigned(bytes[i]) << shift));
        }
        return static_cast<T>(value);
    }
    void Set(T value)
    {
        const auto bits = static_cast<Unsigned>(value);
        for (std::size_t i = 0; i < sizeof(T); i++)
        {
            const std::size_t shift = 8 * (BigEndian ? sizeof(T) - 1 - i : i);
            bytes[i] = static_cast<uint8_t>(bits >> shift);
        }
    }
    operator T() const { return Get(); }
    PackedInt &operator=(T value)
    {
        Set(value);
        return *this;
    }
};

using uint16le = PackedInt<uint16_t, false>;
using uint32le = PackedInt<uint32_t, false>;
using int16le = PackedInt<int16_t, false>;
using int32le = PackedInt<int32_t, false>;
using uint16be = PackedInt<uint16_t, true>;
using uint32be = PackedInt<uint32_t, true>;
using int16be = PackedInt<int16_t, true>;
using int32be = PackedInt<int32_t, true>;

static_assert(sizeof(uint32le) == 4 && alignof(uint32le) == 1);
static_assert(std::is_trivial_v<uint32le>);
