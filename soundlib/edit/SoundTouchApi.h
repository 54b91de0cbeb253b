#pragma once

// The time stretcher's C interface, as quaviro-soundtouch exports it: an opaque instance, interleaved 32-bit float
// frames in and out. The time-stretch driver only sees this table, so tests can run it over a stand-in.

namespace SoundTouchSetting
{
inline constexpr int SequenceMs = 3;
inline constexpr int SeekWindowMs = 4;
inline constexpr int OverlapMs = 5;
inline constexpr int NominalInputSequence = 6;
inline constexpr int NominalOutputSequence = 7;
} // namespace SoundTouchSetting

struct SoundTouchApi
{
    void *(*createInstance)() = nullptr;
    void (*destroyInstance)(void *handle) = nullptr;
    void (*setSampleRate)(void *handle, unsigned int rate) = nullptr;
    void (*setChannels)(void *handle, unsigned int channels) = nullptr;
    void (*setTempoChange)(void *handle, float percent) = nullptr;
    int (*setSetting)(void *handle, int setting, int value) = nullptr;
    int (*getSetting)(void *handle, int setting) = nullptr;
    void (*putSamples)(void *handle, const float *samples, unsigned int frames) = nullptr;
    unsigned int (*numSamples)(void *handle) = nullptr;
    unsigned int (*receiveSamples)(void *handle, float *out, unsigned int maxFrames) = nullptr;
    void (*flush)(void *handle) = nullptr;
    void (*clear)(void *handle) = nullptr;
};
