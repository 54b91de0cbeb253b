#pragma once

// The one-byte sample format codes of device and file buffers: the low seven bits give the bit count, 0x80
// marks floating point. 0 is no format at all.

#include <cstddef>
#include <cstdint>

enum class SampleFormat : uint8_t
{
    Invalid = 0,
    Int8 = 8,
    Unsigned8 = 9,
    Int16 = 16,
    Int24 = 24,
    Int32 = 32,
    Float32 = 0xA0,
    Float64 = 0xC0,
};

constexpr bool IsValid(SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::Int8:
    case SampleFormat::Unsigned8:
    case SampleFormat::Int16:
    case SampleFormat::Int24:
    case SampleFormat::Int32:
    case SampleFormat::Float32:
    case SampleFormat::Float64:
        return true;
    default:
        return false;
    }
}

constexpr bool IsFloat(SampleFormat format)
{
    return IsValid(format) && (uint8_t(format) & 0x80) != 0;
}

// Unsigned 8-bit counts as 8 bits.
constexpr unsigned GetBitsPerSample(SampleFormat format)
{
    if (!IsValid(format))
    {
        return 0;
    }
    return format == SampleFormat::Unsigned8 ? 8u : (uint8_t(format) & 0x7Fu);
}

constexpr std::size_t GetBytesPerSample(SampleFormat format)
{
    return GetBitsPerSample(format) / 8;
}
