#pragma once

// The level conventions of a mix-level mode: how loud samples, plug-ins and the global volume count as 0 dB,
// the pan law, and whether the global volume scales voices or the master output. The song refills it whenever
// its mix-level mode changes.

#include <cstdint>

struct MixLevelProfile
{
    float intToFloat = 1.0f / (1 << 27);
    float floatToInt = float(1 << 27);
    float pluginAttenuation = 1.0f;
    float normalSamplePreAmp = 128.0f;
    float normalPluginVolume = 128.0f;
    float normalGlobalVolume = 256.0f;
    uint32_t extraSampleAttenuation = 0;
    uint32_t panningMode = 1; // 0 undetermined, 1 soft panning, 2 no soft panning, 3 FT2 pan law
    bool globalVolumeAppliesToMaster = true;
    bool useGlobalPreAmp = false;
    bool displayDecibels = true;

    // Modes 0..5; any other value is mode 3.
    void Initialize(uint32_t mode);

    // The name the song properties show for a mode.
    static const char *GetModeName(uint32_t mode);
};
