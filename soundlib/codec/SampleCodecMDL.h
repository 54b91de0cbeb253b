#pragma once

// The MDL bit-packed sample form, over any least-significant-bit-first bit source whose ReadBits throws its
// nested eof type at the end of the data (BitReader in the program, a plain fake in the tests).

#include <cstdint>

namespace SampleCodecDetail
{

// Decodes up to `frames` mono frames, 8 or 16 bits, into dst; frames after the end of the bits stay as they
// are. Returns the frames decoded.
template <typename Bits>
uint32_t DecodeMDLFrames(Bits &bits, void *dst, uint32_t frames, bool sixteenBit)
{
    uint8_t acc = 0;
    uint32_t decoded = 0;
    try
    {
        for (; decoded < frames; decoded++)
        {
            uint8_t low = 0;
            if (sixteenBit)
                low = static_cast<uint8_t>(bits.ReadBits(8));
            const bool negative = bits.ReadBits(1) != 0;
            uint8_t v;
            if (bits.ReadBits(1))
            {
                v = static_cast<uint8_t>(bits.ReadBits(3));
            }
            else
            {
                v = 8;
                while (!bits.ReadBits(1))
                    v = static_cast<uint8_t>(v + 16);
                v = static_cast<uint8_t>(v + bits.ReadBits(4));
            }
            if (negative)
                v = static_cast<uint8_t>(~v);
            acc = static_cast<uint8_t>(acc + v);
            if (sixteenBit)
                static_cast<int16_t *>(dst)[decoded] = static_cast<int16_t>((acc << 8) | low);
            else
                static_cast<int8_t *>(dst)[decoded] = static_cast<int8_t>(acc);
        }
    }
    catch (const typename Bits::eof &)
    {
    }
    return decoded;
}

} // namespace SampleCodecDetail
