#pragma once

// Bit crusher: keeps only the top bits of the 28 that a mix sample carries.

#include <cstdint>

namespace BitCrush
{

inline constexpr uint32_t kFullBits = 28;

// Bits outside 1..28 leave the block unchanged.
void Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels, uint32_t bits);

} // namespace BitCrush
