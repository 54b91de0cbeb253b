#pragma once

// SSE2 forms of the most common sample decoders. Each converts a prefix of `count` contiguous values and returns
// how many it did (a multiple of its vector width); the scalar decoder finishes the rest with the same rule.
// Without SSE2, or with the vector paths switched off, they do nothing.

#include <cstddef>
#include <cstdint>

namespace SampleCodecDetail
{

// Whether the vector forms are used (on by default where SSE2 exists; "noAssembly" and the tests switch them
// off).
bool UseVectorPaths();
void SetVectorPathsEnabled(bool enabled);

// Bytes XOR mask: unsigned 8-bit to signed.
std::size_t XorBytesVector(int8_t *dst, const uint8_t *src, std::size_t count, uint8_t mask);
// 16-bit values, byte-swapped when swap is set, XOR mask (0x8000 for unsigned data).
std::size_t Convert16Vector(int16_t *dst, const uint8_t *src, std::size_t count, bool swap, uint16_t mask);
// Running sums of 8-bit or little-endian 16-bit deltas, continuing from sum and updating it.
std::size_t Delta8Vector(int8_t *dst, const uint8_t *src, std::size_t count, uint8_t &sum);
std::size_t Delta16Vector(int16_t *dst, const uint8_t *src, std::size_t count, uint16_t &sum);
// The top 16 bits of little-endian 32-bit integers.
std::size_t Top16Of32Vector(int16_t *dst, const uint8_t *src, std::size_t count);
// Little-endian 32-bit floats, full scale 1.0, as FloatToInt16 converts them.
std::size_t Float32Vector(int16_t *dst, const uint8_t *src, std::size_t count);

} // namespace SampleCodecDetail
