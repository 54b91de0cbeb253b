#pragma once

// The General MIDI names the MIDI reader, the sound banks and the MIDI library give the instruments they make: the
// 128 program names as the standard spells them, and the percussion names of MIDI keys 24 to 84 (the standard's kit
// with the common extensions below and above it).

#include <array>
#include <cstdint>

extern const std::array<const char *, 128> GeneralMidiProgramNames;

inline constexpr uint8_t kFirstDrumNameKey = 24, kLastDrumNameKey = 84;
extern const std::array<const char *, kLastDrumNameKey - kFirstDrumNameKey + 1> GeneralMidiDrumNames;

// The percussion name of a key, or null outside 24..84.
inline const char *GeneralMidiDrumName(uint32_t key)
{
    return key >= kFirstDrumNameKey && key <= kLastDrumNameKey ? GeneralMidiDrumNames[key - kFirstDrumNameKey]
                                                               : nullptr;
}
