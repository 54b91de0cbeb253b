#pragma once

// How a song renders: output rate and layout, voice limit, DSP stages, pre-amplification,
// stereo separation and ramp lengths. Each song holds a copy; the application keeps the
// user's one in its settings.

#include <cstdint>

struct MixerSettings
{
    uint32_t stereoSeparation = 128;
    uint32_t maxMixChannels = 256;
    uint32_t dspMask = 0;
    uint32_t mixerFlags = 0;
    uint32_t mixRate = 48000;
    uint32_t outputChannels = 2;
    uint32_t preAmp = 128;
    uint32_t inputChannels = 0;
    int32_t volumeRampUpMicroseconds = 363;
    int32_t volumeRampDownMicroseconds = 952;

    // Mixer option: hard Amiga panning (256/0 instead of 192/64).
    static constexpr uint32_t HardPanning = 0x80000;
};
