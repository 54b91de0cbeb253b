/*
 * Builds the four built-in equaliser presets, which differ only in name and centre frequencies.
 */
#include "soundlib/dsp/DSPSettings.h"

#include <string_view>

namespace
{

EQPreset MakePreset(std::string_view name, std::array<uint32_t, EQPreset::kBands> freqs)
{
    EQPreset preset;
    // Copies at most 11 characters; the zero-initialised array supplies the terminator.
    name.copy(preset.name.data(), preset.name.size() - 1);
    // Unity in every band, so the equaliser bypasses a fresh preset.
    preset.gains.fill(16);
    preset.freqs = freqs;
    return preset;
}

} // namespace

EQPreset EQPreset::Flat()
{
    return MakePreset("Flat", {125, 300, 600, 1250, 4000, 8000});
}

EQPreset EQPreset::User1()
{
    return MakePreset("User 1", {150, 350, 700, 1500, 4500, 8000});
}

EQPreset EQPreset::User2()
{
    return MakePreset("User 2", {200, 400, 800, 1750, 5000, 9000});
}

EQPreset EQPreset::User3()
{
    return MakePreset("User 3", {250, 450, 900, 2000, 5000, 10000});
}
