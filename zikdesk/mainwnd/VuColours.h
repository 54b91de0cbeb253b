#pragma once

// The colours of the pattern editor's channel meters: 32 lit steps from the "Lo" colour through "Med" to "Hi",
// then the same 32 at 2/5 brightness for the unlit part. Colours are stored values, red in the low byte.

#include <array>
#include <cstdint>

std::array<std::uint32_t, 64> BuildVuColourTable(std::uint32_t lo, std::uint32_t med, std::uint32_t hi);
