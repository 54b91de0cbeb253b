/*
 * Bytes move in blocks from the cursor copy to m_Buffer, then singly into m_Bits, where ReadBits
 * takes them from the low end.
 */
#include "soundlib/codec/BitReader.h"

bool BitReader::FillBuffer()
{
    m_BufferPos = 0;
    m_BufferFill = m_File.ReadBytes(m_Buffer.data(), m_Buffer.size());
    return m_BufferFill != 0;
}

uint32_t BitReader::ReadBits(int numBits)
{
    if (numBits < 0 || numBits > MaxBits)
        throw std::invalid_argument("BitReader: bit count out of range");
    while (m_NumBits < numBits)
    {
        if (m_BufferPos >= m_BufferFill && !FillBuffer())
            throw eof();
        // Widened first because up to 31 bits may already be held, and a 32-bit shift would drop
        // the byte's upper bits.
        m_Bits |= static_cast<uint64_t>(m_Buffer[m_BufferPos++]) << m_NumBits;
        m_NumBits += 8;
    }
    // The 64-bit one keeps a shift by 32 defined; a width of 0 gives mask 0 and returns 0 without
    // reading.
    const uint64_t mask = (uint64_t(1) << numBits) - 1;
    const auto result = static_cast<uint32_t>(m_Bits & mask);
    m_Bits >>= numBits;
    m_NumBits -= numBits;
    return result;
}
