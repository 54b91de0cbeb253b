#pragma once

// What moves while a song plays: position, tick counter, tempo and speed, global volume
// and the 256 playback channels (0..126 follow the pattern channels of the same index,
// 127..255 are background voices). A plain value: the length search copies it whole.

#include <array>
#include <cstdint>

class Sample;
class Instrument;

inline constexpr uint16_t kMaxPlaybackChannels = 256;
inline constexpr uint16_t kMaxPatternChannels = 127;

struct PlaybackChannel
{
    // Channel flag: the voice is an OPL voice.
    static constexpr uint32_t FlagOPL = 0x200;

    int64_t position = 0;  // 32.32 fixed-point frames
    int64_t increment = 0;
    const void *sampleData = nullptr;  // null: the voice is silent
    uint32_t length = 0;
    uint32_t loopStart = 0, loopEnd = 0;
    uint32_t flags = 0;
    const Sample *sample = nullptr;
    const Instrument *instrument = nullptr;
    int32_t volume = 0;
    int32_t pan = 128;

    // Back to a channel that plays nothing.
    void Reset() { *this = PlaybackChannel{}; }
    // Forgets the sample being played (the sample may be going away).
    void Silence()
    {
        sampleData = nullptr;
        length = 0;
        position = 0;
    }
};

struct PlaybackState
{
    uint32_t renderedFrameCount = 0;
    uint32_t tickFramesLeft = 0;
    double tickRoundingError = 0.0;
    uint32_t tickCount = 0;
    uint32_t patternDelayRows = 0;
    uint32_t fineDelayTicks = 0;
    uint32_t framesPerTick = 0;
    uint32_t rowsPerBeat = 4;
    uint32_t rowsPerMeasure = 16;
    uint32_t speed = 6;
    uint32_t tempo = 1250000;
    uint32_t row = 0;
    uint32_t nextRow = 0;
    uint32_t nextPatternStartRow = 0;
    uint16_t pattern = 0;
    uint16_t order = 0;
    uint16_t nextOrder = 0;
    uint16_t orderOverride = 0xFFFF;
    int32_t globalVolume = 256;
    bool positionChanged = true;
    std::array<PlaybackChannel, kMaxPlaybackChannels> channels{};
};
