#pragma once

// The rooms of the player reverb, in I3DL2 terms: levels in millibels, times in seconds, diffusion and density in
// percent. The same table names the rooms for the player options and the built-in I3DL2 reverb plug-in.

#include "common/Types.h"

#include <cstdint>

struct ReverbPreset
{
    int32_t room; // not used by the player reverb
    int32_t roomHF;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    const char *name;
};

namespace ReverbPresets
{

inline constexpr uint32_t kCount = 29;

// Index kCount or above gives preset 0.
const ReverbPreset &Get(uint32_t index);

// Empty for an index above the table.
zik::ustring GetName(uint32_t index);

} // namespace ReverbPresets
