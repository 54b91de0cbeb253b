#pragma once

// Least-significant-bit-first reading of a bit stream from a cursor's position on. The reader works on its own
// copy of the cursor, so the caller's position never moves; it pulls the data through a small buffer a block at a
// time. The IT, DMF and MDL sample decoders and the MMCMP unpacker read through it and catch eof to keep what
// they decoded before the data ran out.
//
//   BitReader bits(file);
//   const uint32_t width = bits.ReadBits(4);
//   const uint32_t value = bits.ReadBits(static_cast<int>(width) + 1);

#include "common/FileCursor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

class BitReader
{
public:
    // Thrown by ReadBits when a byte is needed and the data has none left.
    class eof : public std::range_error
    {
    public:
        eof() : std::range_error("Truncated bit buffer") {}
    };

    static constexpr std::size_t BufferSize = 1024;
    static constexpr int MaxBits = 32;

    explicit BitReader(const zik::FileCursor &file) : m_File(file) {}

    // The next numBits bits (0..32), the first bit of the stream in bit 0. Each byte of the data is placed above
    // the bits still held. Throws eof when the data ends first (the bits already held are then lost to the
    // caller); std::invalid_argument for a width outside 0..32.
    uint32_t ReadBits(int numBits);

    // Bytes taken from the data so far, including those still in the buffer.
    std::size_t BytesConsumed() const { return m_File.Tell() - m_Start - (m_BufferFill - m_BufferPos); }

private:
    bool FillBuffer();

    zik::FileCursor m_File;
    std::size_t m_Start = m_File.Tell();
    std::array<uint8_t, BufferSize> m_Buffer{};
    std::size_t m_BufferFill = 0;
    std::size_t m_BufferPos = 0;
    // Wider than any request, so that a 32-bit read can sit on top of up to seven held bits.
    uint64_t m_Bits = 0;
    int m_NumBits = 0;
};
