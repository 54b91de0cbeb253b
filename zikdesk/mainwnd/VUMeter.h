#pragma once

// The master level meters of the audio source: one state for the device's input channels and one for its output,
// filled by the two adapters that sit between the renderer and the device buffer, decayed once per buffer.
//
// Threads: the audio thread writes peaks (adapters, decay) and reads them when it builds a notification. The GUI
// thread writes only the decay rate and the clip flags, which are atomics (relaxed order is enough: nothing else
// is published through them), and resets the whole state while the device is stopped.

#include "sounddev/SoundDevice.h"
#include "soundlib/engine/AudioReadTarget.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class Dither;

class VUMeterState
{
public:
    static constexpr std::size_t Channels = 4;
    // Full scale of a peak: the mixer's fixed-point range.
    static constexpr std::int32_t FullScale = 0x7FFFFFF;
    static constexpr float DefaultDecayDecibelPerSecond = 88.0f;

    VUMeterState() { Reset(); }

    // All peaks 0, no clips, the default decay.
    void Reset();
    // Peak units per second for a decay in dB/s: round(dB × 2796202.75), saturated to 32 bits.
    static std::int32_t DecayRateFor(float decibelPerSecond);
    void SetDecaySpeedDecibelPerSecond(float decibelPerSecond)
    {
        m_DecayRate.store(DecayRateFor(decibelPerSecond), std::memory_order_relaxed);
    }
    std::int32_t GetDecayRate() const { return m_DecayRate.load(std::memory_order_relaxed); }

    // Raises the peaks of the first min(channels, 4) channels over an interleaved block; the channels the block
    // does not have read silence.
    void Process(const std::int32_t *interleaved, std::size_t channels, std::size_t frames);
    void Process(const float *interleaved, std::size_t channels, std::size_t frames);
    // The same over planar buffers.
    void ProcessPlanar(const std::int32_t *const (&planar)[4], std::size_t channels, std::size_t frames);
    void ProcessPlanar(const float *const (&planar)[4], std::size_t channels, std::size_t frames);

    // Lowers every peak for `frames` frames played at `mixRate`; clip flags stay.
    void Decay(std::uint32_t frames, std::uint32_t mixRate);
    // The notification's form of one channel: peak / 2048 clamped to 0..65536, clip in bit 31.
    std::uint32_t Encode(std::size_t channel) const;
    std::int32_t Peak(std::size_t channel) const { return m_Peak[channel]; }
    bool Clipped(std::size_t channel) const { return m_Clip[channel].load(std::memory_order_relaxed); }
    void ResetClip();

private:
    void Measure(std::size_t channel, std::int64_t value);
    void ClearFrom(std::size_t channels);

    std::array<std::int32_t, Channels> m_Peak{};
    std::array<std::atomic<bool>, Channels> m_Clip{};
    std::atomic<std::int32_t> m_DecayRate{0};
};

// What both adapters of one device buffer share: the device buffers, how far each has got, and the format.
struct VUMeterReadContext
{
    const void *input = nullptr;
    void *output = nullptr;
    std::size_t inputOffset = 0;
    std::size_t outputOffset = 0;
    Dither &dither;
    SoundDevice::BufferFormat format;
    std::size_t frames = 0;
};

// Between the renderer's output and the device buffer: measures each block, then converts it into the buffer
// behind what is already there.
class StereoVuMeterTargetWrapper final : public IAudioReadTarget
{
public:
    StereoVuMeterTargetWrapper(VUMeterState &vu, VUMeterReadContext &context) : m_VU(vu), m_Context(context) {}
    void DataCallback(float *buffer, std::uint32_t channels, std::uint32_t frames) override;
    void DataCallbackFixed(std::int32_t *buffer, std::uint32_t channels, std::uint32_t frames) override;

private:
    std::size_t Room(std::uint32_t frames) const;
    VUMeterState &m_VU;
    VUMeterReadContext &m_Context;
};

// Between the device's input buffer and the renderer: copies each block the renderer asks for into its planar
// buffers, then measures it.
class StereoVuMeterSourceWrapper final : public IAudioSource
{
public:
    StereoVuMeterSourceWrapper(VUMeterState &vu, VUMeterReadContext &context) : m_VU(vu), m_Context(context) {}
    void Process(float *const (&buffers)[4], std::uint32_t channels, std::uint32_t frames) override;
    void ProcessFixed(std::int32_t *const (&buffers)[4], std::uint32_t channels, std::uint32_t frames) override;

private:
    bool CanCopy(std::uint32_t channels, std::uint32_t frames) const;
    VUMeterState &m_VU;
    VUMeterReadContext &m_Context;
};
