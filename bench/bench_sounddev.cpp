// One sound-device callback as a back end's audio thread runs it: lock the source, prepare the time info, render
// 128 frames of 48 kHz stereo float from a song with 64 looping voices, report the buffer done, unlock.
// The goal is under a quarter of the 2.67 ms period (667 us). The "allocs" counter must stay 0: the callback
// path allocates nothing.

#include "sounddev/SoundDeviceBase.h"
#include "tests/sounddev/SongSource.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<std::size_t> g_Allocations{0};
}

__attribute__((noinline)) void *operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

constexpr std::size_t kFrames = 128;

// A back end with nothing of its own: one buffer of kFrames per callback.
class CallbackDevice final : public SoundDevice::Base
{
public:
    CallbackDevice() : Base(SoundDevice::DeviceInfo{}, SoundDevice::SysInfo::Current()) {}
    void Callback() { SourceFillAudioBufferLocked(); }

private:
    void InternalFillAudioBuffer() override
    {
        SourceLockedAudioReadPrepare(kFrames, 2 * kFrames);
        SourceLockedAudioRead(m_Buffer.data(), nullptr, kFrames);
        SourceLockedAudioReadDone();
    }
    bool InternalIsOpen() const override { return m_Open; }
    bool InternalOpen() override
    {
        m_Buffer.assign(kFrames * m_Settings.GetBytesPerFrame(), 0);
        return m_Open = true;
    }
    bool InternalStart() override { return true; }
    void InternalStop() override {}
    bool InternalClose() override
    {
        m_Open = false;
        return true;
    }
    SoundDevice::DeviceCaps InternalGetDeviceCaps() override
    {
        SoundDevice::DeviceCaps caps;
        caps.Available = true;
        return caps;
    }
    SoundDevice::BufferAttributes InternalGetEffectiveBufferAttributes() const override
    {
        return {2.0 * kFrames / 48000, double(kFrames) / 48000, 2};
    }

    bool m_Open = false;
    std::vector<char> m_Buffer;
};

void BM_DeviceCallback64Voices(benchmark::State &state)
{
    SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(64, 48000));
    CallbackDevice device;
    device.SetSource(&source);
    device.Init(SoundDevice::AppInfo{});
    SoundDevice::DeviceSettings settings;
    settings.UpdateInterval = double(kFrames) / 48000;
    device.Open(settings);
    device.Start();
    // Warm up: the voices start on the first row.
    for (int i = 0; i < 100; i++)
        device.Callback();
    const std::size_t before = g_Allocations.load();
    for (auto _ : state)
        device.Callback();
    state.counters["allocs"] = double(g_Allocations.load() - before);
    state.counters["periodShare"] =
        benchmark::Counter(double(state.iterations()) * kFrames / 48000, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
    device.Close();
}
BENCHMARK(BM_DeviceCallback64Voices)->Unit(benchmark::kMicrosecond);

} // namespace
