#pragma once

// The packer's side of the AMS packed sample form, for test data: values become sign-magnitude deltas, the deltas
// are spread over bit planes in the order the unpacker gathers them, and a pack character in the result is
// escaped as the character with a count of 0. No runs are formed.

#include <bit>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> AMSPackBytes(const std::vector<uint8_t> &values, uint8_t packChar)
{
    const std::size_t n = values.size();
    std::vector<uint8_t> deltas(n);
    uint8_t previous = 0;
    for (std::size_t i = 0; i < n; i++)
    {
        // value = previous - delta, with deltas above 0x80 standing for negative magnitudes.
        const uint8_t delta = static_cast<uint8_t>(previous - values[i]);
        deltas[i] = delta > 0x80 ? static_cast<uint8_t>(0x80 | (-delta & 0x7F)) : delta;
        previous = values[i];
    }
    const auto rotr = [](uint8_t v, unsigned bits) { return static_cast<uint8_t>(((v * 257u) >> (bits & 7)) & 0xFF); };
    std::vector<uint8_t> planes(n, 0);
    uint8_t mask = 0x80;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; i++)
    {
        unsigned wraps = 0;
        for (unsigned j = 0; j < 8; j++)
        {
            // The unpacker moves the bit under the mask right by (wraps - j) & 7 into destination byte k.
            const unsigned from = static_cast<unsigned>(std::countr_zero(mask));
            const unsigned to = (from - ((wraps - j) & 7)) & 7;
            if (deltas[k] & (1u << to))
                planes[i] |= mask;
            mask = rotr(mask, 1);
            if (k + 1 < n)
                k++;
            else
            {
                k = 0;
                wraps++;
            }
        }
        mask = rotr(mask, wraps);
    }
    std::vector<uint8_t> packed;
    for (uint8_t c : planes)
    {
        packed.push_back(c);
        if (c == packChar)
            packed.push_back(0);
    }
    return packed;
}

// The block the sample codec reads: unpacked size, packed size, pack character, packed bytes.
inline std::vector<uint8_t> AMSPackedBlock(const std::vector<uint8_t> &values, uint8_t packChar = 0xE5)
{
    const std::vector<uint8_t> packed = AMSPackBytes(values, packChar);
    std::vector<uint8_t> block;
    const auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            block.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(static_cast<uint32_t>(values.size()));
    u32(static_cast<uint32_t>(packed.size()));
    block.push_back(packChar);
    block.insert(block.end(), packed.begin(), packed.end());
    return block;
}
