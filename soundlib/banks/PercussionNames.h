#pragma once

// The General MIDI percussion names of keys 24..84, as drum kits of sound banks and MIDI files name their sounds.

#include <cstdint>
#include <string_view>

namespace PercussionNames
{

inline constexpr uint32_t FirstKey = 24;
inline constexpr uint32_t LastKey = 84;

// The name of the key's sound; empty outside 24..84.
std::string_view Get(uint32_t key);

} // namespace PercussionNames
