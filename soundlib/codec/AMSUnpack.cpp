// The AMS packed sample form, undone in three linear passes over one scratch buffer: run lengths, then the bit
// planes (the packer stores all top bits of the sample first, then all next bits, ...), then the running sum of
// sign-magnitude deltas.

#include "soundlib/codec/AMSUnpack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Run-length decoding; the bytes produced.
std::size_t UnpackRuns(const uint8_t *in, std::size_t inSize, uint8_t *out, std::size_t outSize, uint8_t packChar)
{
    std::size_t produced = 0;
    std::size_t pos = 0;
    while (pos < inSize && produced < outSize)
    {
        const uint8_t c = in[pos++];
        if (c != packChar || pos >= inSize)
        {
            out[produced++] = c;
            continue;
        }
        const std::size_t count = std::min<std::size_t>(in[pos++], outSize - produced);
        if (pos >= inSize || count == 0)
        {
            // The pack character with a count of 0 stands for itself.
            out[produced++] = packChar;
            continue;
        }
        const uint8_t value = in[pos++];
        std::memset(out + produced, value, count);
        produced += count;
    }
    return produced;
}

uint8_t RotateRight(uint8_t value, unsigned bits)
{
    bits &= 7;
    return static_cast<uint8_t>(((unsigned(value) * 257u) >> bits) & 0xFF);
}

} // namespace

void AMSUnpack(const std::byte *source, std::size_t sourceSize, void *dest, std::size_t destSize, char packCharacter)
{
    if (dest == nullptr || destSize == 0)
        return;
    uint8_t *out = static_cast<uint8_t *>(dest);
    std::memset(out, 0, destSize);
    std::vector<uint8_t> runs(destSize);
    const std::size_t produced = UnpackRuns(reinterpret_cast<const uint8_t *>(source), source ? sourceSize : 0,
                                            runs.data(), destSize, static_cast<uint8_t>(packCharacter));

    // Bit planes: the mask walks down through the planes, one plane per pass over the destination.
    uint8_t mask = 0x80;
    std::size_t k = 0;
    for (std::size_t i = 0; i < produced; i++)
    {
        const uint8_t c = runs[i];
        unsigned wraps = 0;
        for (unsigned j = 0; j < 8; j++)
        {
            const uint8_t bit = c & mask;
            out[k] |= RotateRight(bit, (wraps - j) & 7);
            mask = RotateRight(mask, 1);
            if (k + 1 < destSize)
                k++;
            else
            {
                k = 0;
                wraps++;
            }
        }
        mask = RotateRight(mask, wraps);
    }

    // Deltas: bytes above 0x80 are negative magnitudes.
    uint8_t sum = 0;
    for (std::size_t i = 0; i < produced; i++)
    {
        uint8_t v = out[i];
        if (v > 0x80)
            v = static_cast<uint8_t>(-(v & 0x7F));
        sum = static_cast<uint8_t>(sum - v);
        out[i] = sum;
    }
}
