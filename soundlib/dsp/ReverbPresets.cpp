/*
 * Holds the table of reverb rooms and hands out a room's parameters or its name by index. The
 * table is a compile-time constant, so a reference returned by Get stays valid for the whole run.
 * The two lookups treat an index past the end differently: Get falls back to the first room,
 * GetName returns an empty string. A caller can therefore list names until one comes back empty,
 * while an out-of-range stored index still yields usable parameters.
 */
#include "soundlib/dsp/ReverbPresets.h"

#include <array>

namespace
{

// clang-format off
constexpr std::array<ReverbPreset, ReverbPresets::kCount> kPresets = {{
    {-1000,  -200,  1.3f,  0.9f,      0, 0.002f,     0, 0.01f,  100, 75,  "GM Plate"},
    {-1000,  -600,  1.1f,  0.83f,  -400, 0.005f,   500, 0.01f,  100, 100, "GM Small Room"},
    {-1000,  -600,  1.3f,  0.83f, -1000, 0.01f,   -200, 0.02f,  100, 100, "GM Medium Room"},
    {-1000,  -600,  1.5f,  0.83f, -1600, 0.02f,  -1000, 0.04f,  100, 100, "GM Large Room"},
    {-1000,  -600,  1.8f,  0.7f,  -1300, 0.015f,  -800, 0.03f,  100, 100, "GM Medium Hall"},
    {-1000,  -600,  1.8f,  0.7f,  -2000, 0.03f,  -1400, 0.06f,  100, 100, "GM Large Hall"},
    {-1000,  -100,  1.49f, 0.83f, -2602, 0.007f,   200, 0.011f, 100, 100, "Generic"},
    {-1000, -6000,  0.17f, 0.1f,  -1204, 0.001f,   207, 0.002f, 100, 100, "Padded Cell"},
    {-1000,  -454,  0.4f,  0.83f, -1646, 0.002f,    53, 0.003f, 100, 100, "Room"},
    {-1000, -1200,  1.49f, 0.54f,  -370, 0.007f,  1030, 0.011f, 100, 60,  "Bathroom"},
    {-1000, -6000,  0.5f,  0.1f,  -1376, 0.003f, -1104, 0.004f, 100, 100, "Living Room"},
    {-1000,  -300,  2.31f, 0.64f,  -711, 0.012f,    83, 0.017f, 100, 100, "Stone Room"},
    {-1000,  -476,  4.32f, 0.59f,  -789, 0.02f,   -289, 0.03f,  100, 100, "Auditorium"},
    {-1000,  -500,  3.92f, 0.7f,  -1230, 0.02f,     -2, 0.029f, 100, 100, "Concert Hall"},
    {-1000,     0,  2.91f, 1.3f,   -602, 0.015f,  -302, 0.022f, 100, 100, "Cave"},
    {-1000,  -698,  7.24f, 0.33f, -1166, 0.02f,     16, 0.03f,  100, 100, "Arena"},
    {-1000, -1000, 10.05f, 0.23f,  -602, 0.02f,    198, 0.03f,  100, 100, "Hangar"},
    {-1000, -4000,  0.3f,  0.1f,  -1831, 0.002f, -1630, 0.03f,  100, 100, "Carpeted Hallway"},
    {-1000,  -300,  1.49f, 0.59f, -1219, 0.007f,   441, 0.011f, 100, 100, "Hallway"},
    {-1000,  -237,  2.7f,  0.79f, -1214, 0.013f,   395, 0.02f,  100, 100, "Stone Corridor"},
    {-1000,  -270,  1.49f, 0.86f, -1204, 0.007f,    -4, 0.011f, 100, 100, "Alley"},
    {-1000, -3300,  1.49f, 0.54f, -2560, 0.162f,  -613, 0.088f,  79, 100, "Forest"},
    {-1000,  -800,  1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f,  50, 100, "City"},
    {-1000, -2500,  1.49f, 0.21f, -2780, 0.3f,   -2014, 0.1f,    27, 100, "Mountains"},
    {-1000, -1000,  1.49f, 0.83f,-10000, 0.061f,   500, 0.025f, 100, 100, "Quarry"},
    {-1000, -2000,  1.49f, 0.5f,  -2466, 0.179f, -2514, 0.1f,    21, 100, "Plain"},
    {-1000,     0,  1.65f, 1.5f,  -1363, 0.008f, -1153, 0.012f, 100, 100, "Parking Lot"},
    {-1000, -1000,  2.81f, 0.14f,   429, 0.014f,   648, 0.021f,  80, 60,  "Sewer Pipe"},
    {-1000, -4000,  1.49f, 0.1f,   -449, 0.007f,  1700, 0.011f, 100, 100, "Underwater"},
}};
// clang-format on

} // namespace

const ReverbPreset &ReverbPresets::Get(uint32_t index)
{
    // The index is unsigned, so a negative number converted to it becomes huge and also lands on
    // preset 0. Index 28 is the last row, 29 the first to fall back.
    return kPresets[index < kCount ? index : 0];
}

zik::ustring ReverbPresets::GetName(uint32_t index)
{
    // No fallback to the first room here: an unknown index must not show up as "GM Plate".
    if (index >= kCount)
        return {};
    // The loop stops at the terminating zero and needs a name in every row. Raising kCount without
    // adding a row would still compile and leave a null name in the last entry.
    zik::ustring name;
    // The names are plain ASCII.
    for (const char *c = kPresets[index].name; *c; c++)
        name.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return name;
}
