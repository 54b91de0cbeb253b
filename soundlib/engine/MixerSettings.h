#pragma once

// How a song renders: output rate and layout, voice limit, DSP stages, pre-amplification,
// stereo separation and ramp lengths. Each song holds a copy; the application keeps the
// user's one in its settings and hands it over through CSoundFile::ApplyMixerSettings.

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

    // Stereo separation that leaves the stereo image as it is.
    static constexpr uint32_t NormalSeparation = 128;

    // DSP stages (dspMask).
    static constexpr uint32_t DSPBitCrush = 0x01;
    static constexpr uint32_t DSPBass = 0x02;
    static constexpr uint32_t DSPSurround = 0x08;
    static constexpr uint32_t DSPReverb = 0x20;
    static constexpr uint32_t DSPAGC = 0x40;
    static constexpr uint32_t DSPEqualizer = 0x80;

    // Mixer options (mixerFlags); other bits are carried along unchanged.
    static constexpr uint32_t SoftPanning = 0x10;
    // Hard Amiga panning (256/0 instead of 192/64).
    static constexpr uint32_t HardPanning = 0x80000;
    // Notes on muted channels are not started at all unless the user triggers them.
    static constexpr uint32_t MuteChannelMode = 0x100000;

    // Non-zero rate, 1, 2 or 4 output channels and 0, 1, 2 or 4 input channels.
    bool IsValid() const;

    int32_t GetVolumeRampUpSamples() const { return MicrosecondsToFrames(volumeRampUpMicroseconds, mixRate); }
    int32_t GetVolumeRampDownSamples() const { return MicrosecondsToFrames(volumeRampDownMicroseconds, mixRate); }
    // Converted at mixRate, which must be non-zero.
    void SetVolumeRampUpSamples(int32_t frames) { volumeRampUpMicroseconds = FramesToMicroseconds(frames, mixRate); }
    void SetVolumeRampDownSamples(int32_t frames)
    {
        volumeRampDownMicroseconds = FramesToMicroseconds(frames, mixRate);
    }

    // (us x rate + 500000) / 1000000 in 64 bits, saturated to i32; the rule of every ramp length the engine uses.
    static int32_t MicrosecondsToFrames(int32_t microseconds, uint32_t rate);
    // (frames x 1000000 + rate / 2) / rate in 64 bits, saturated; a rate of 0 gives 0.
    static int32_t FramesToMicroseconds(int32_t frames, uint32_t rate);
};
