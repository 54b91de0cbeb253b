#pragma once

// Where rendered audio goes and where input audio comes from. CSoundFile::Read hands every finished block to an
// IAudioReadTarget and, when the mixer has input channels, asks an IAudioSource to fill its input buffers. The
// sound-device layer and the export provide the implementations.

#include <cstdint>

class IAudioReadTarget
{
public:
    virtual ~IAudioReadTarget() = default;
    // A float block: interleaved, `channels` samples per frame, full scale 1.0.
    virtual void DataCallback(float *buffer, uint32_t channels, uint32_t frames) = 0;
    // A fixed-point block: interleaved, `channels` samples per frame, 27 fraction bits.
    virtual void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) = 0;
};

class IAudioSource
{
public:
    virtual ~IAudioSource() = default;
    // Fills the first `frames` samples of buffers[0 .. channels-1] (planar, full scale 1.0).
    virtual void Process(float *const (&buffers)[4], uint32_t channels, uint32_t frames) = 0;
    // The same in the fixed-point format (27 fraction bits).
    virtual void ProcessFixed(int32_t *const (&buffers)[4], uint32_t channels, uint32_t frames) = 0;
};

// No input: the buffers keep the silence the render loop put there.
class AudioSourceNone final : public IAudioSource
{
public:
    void Process(float *const (&)[4], uint32_t, uint32_t) override {}
    void ProcessFixed(int32_t *const (&)[4], uint32_t, uint32_t) override {}
};
