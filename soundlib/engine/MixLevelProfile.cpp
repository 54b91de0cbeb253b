#include "soundlib/engine/MixLevelProfile.h"

#include <cmath>

namespace
{
struct ProfileRow
{
    const char *name;
    int intToFloatExponent; // intToFloat = 2^-e, floatToInt = 2^e
    float pluginAttenuation, samplePreAmp, pluginVolume, globalVolume;
    uint32_t extraAttenuation, panningMode;
    bool toMaster, usePreAmp, decibels;
};

constexpr ProfileRow Rows[] = {
    {"Original (ZIK 1.16)", 28, 1.0f, 256, 100, 128, 4, 0, false, true, false},
    {"Quaviro 1.17RC1", 31, 32.0f, 256, 100, 128, 4, 0, false, true, false},
    {"Quaviro 1.17RC2", 27, 2.0f, 256, 100, 128, 4, 0, true, true, false},
    {"Quaviro 1.17RC3", 27, 1.0f, 128, 128, 256, 0, 1, true, false, true},
    {"Compatible", 27, 0.75f, 256, 256, 256, 1, 2, true, false, true},
    {"Compatible (FT2 Pan Law)", 27, 0.75f, 192, 192, 256, 1, 3, true, false, true},
};

const ProfileRow &RowFor(uint32_t mode)
{
    return Rows[mode < 6 ? mode : 3];
}
} // namespace

void MixLevelProfile::Initialize(uint32_t mode)
{
    const ProfileRow &row = RowFor(mode);
    intToFloat = std::ldexp(1.0f, -row.intToFloatExponent);
    floatToInt = std::ldexp(1.0f, row.intToFloatExponent);
    pluginAttenuation = row.pluginAttenuation;
    normalSamplePreAmp = row.samplePreAmp;
    normalPluginVolume = row.pluginVolume;
    normalGlobalVolume = row.globalVolume;
    extraSampleAttenuation = row.extraAttenuation;
    panningMode = row.panningMode;
    globalVolumeAppliesToMaster = row.toMaster;
    useGlobalPreAmp = row.usePreAmp;
    displayDecibels = row.decibels;
}

const char *MixLevelProfile::GetModeName(uint32_t mode)
{
    return RowFor(mode).name;
}
