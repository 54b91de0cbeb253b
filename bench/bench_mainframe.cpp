// The audio thread's share of the main frame, per device buffer: DoNotification building one playback record with
// the sample positions of 256 voices and queueing it in the ring (goal: under 5 us a call, and the "allocs"
// counter at 0), and the master level meters over rendered blocks (goal: under 1 ns a sample, items = samples).

#include "sounddev/SoundDeviceBase.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/Dither.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/mainwnd/VUMeter.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include <unistd.h>

namespace
{
// Measures what playback costs per device buffer in time, heap allocations and resident memory.
// The program's global operator new counts calls here, and a benchmark takes the difference
// between two readings around its loop. The playback benchmarks run a real PlaybackController
// against a stub host, device and document, with settings kept in a temporary folder. Settings and
// host come first, then the controller, then the document; PlayMod must succeed before anything is
// measured, and StopMod ends the run. The meter benchmarks need none of this and work on a block
// of generated noise.
std::atomic<std::size_t> g_Allocations{0};
}

// Replaces the allocator for the whole program, so allocations from any thread and from library
// code count too. The default array and nothrow forms forward here; the over-aligned forms don't
// and stay uncounted.
__attribute__((noinline)) void *operator new(std::size_t size)
{
    // Relaxed order is enough: only the total matters, and no other data is published through it.
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, so a request for zero bytes asks
    // for one.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Must be replaced together with operator new, because memory from malloc may only go back through
// free.
__attribute__((noinline)) void operator delete(void *p) noexcept
{
    std::free(p);
}
// The compiler may pick this sized form when it knows the object's size; free doesn't need it.
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

// A device that opens and starts and never renders by itself.
class IdleDevice final : public SoundDevice::IBase
{
public:
    void SetMessageReceiver(SoundDevice::IMessageReceiver *) override {}
    void SetSource(SoundDevice::ISource *) override {}
    SoundDevice::DeviceInfo GetDeviceInfo() const override
    {
        SoundDevice::DeviceInfo info;
        info.type = u"Bench";
        info.internalID = u"1";
        return info;
    }
    SoundDevice::DeviceCaps GetDeviceCaps() const override { return {}; }
    SoundDevice::DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &) override { return {}; }
    bool Init(const SoundDevice::AppInfo &) override { return true; }
    bool Open(const SoundDevice::DeviceSettings &) override { return m_Open = true; }
    // The assignment yields false, so the negation reports success every time.
    bool Close() override { return !(m_Open = false); }
    // Starting succeeds only on an open device; otherwise the device stays stopped and false is
    // returned.
    bool Start() override { return m_Playing = m_Open; }
    void Stop() override { m_Playing = false; }
    uint32_t GetRequestFlags() const override { return 0; }
    bool IsInited() const override { return true; }
    bool IsOpen() const override { return m_Open; }
    bool IsAvailable() const override { return true; }
    bool IsPlaying() const override { return m_Playing; }
    bool IsPlayingSilence() const override { return false; }
    void StopAndAvoidPlayingSilence() override { Stop(); }
    void EndPlayingSilence() override {}
    bool OnIdle() override { return false; }
    SoundDevice::DeviceSettings GetSettings() const override { return {}; }
    SampleFormat GetActualSampleFormat() const override { return SampleFormat::Float32; }
    SoundDevice::BufferAttributes GetEffectiveBufferAttributes() const override { return {0.1, 0.005, 2}; }
    SoundDevice::TimeInfo GetTimeInfo() const override { return {}; }
    SoundDevice::StreamPosition GetStreamPosition() const override { return {}; }
    bool DebugIsFragileDevice() const override { return false; }
    bool DebugInRealtimeCallback() const override { return false; }
    SoundDevice::Statistics GetStatistics() const override { return {}; }
    bool OpenDriverSettings() override { return false; }

private:
    bool m_Open = false, m_Playing = false;
};

// Hands out an IdleDevice whatever identifier is asked for and drops every message, so a failed
// start shows only in PlayMod's return value.
struct BenchHost : IPlaybackHost
{
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &) override
    {
        return std::make_unique<IdleDevice>();
    }
    void ShowError(const zik::ustring &) override {}
    void ShowDeviceMessage(std::int32_t, const zik::ustring &) override {}
    void StartNotificationTimer(std::uint32_t) override {}
    void StopNotificationTimer() override {}
    void PostStopCommand() override {}
};

struct BenchDocument : IPlaybackDocument
{
    SongBuilder builder{MOD_TYPE_IT, 64};
    CSoundFile &GetSoundFile() override { return builder.Song(); }
    std::uint32_t GetSerial() const override { return 1; }
    // Asks for song position and sample positions together; the item number below is the sample
    // slot that the benchmark's voices play.
    std::uint16_t GetNotificationType() const override { return PlaybackNotification::Position | PlaybackNotification::Sample; }
    std::uint16_t GetNotificationItem() const override { return 1; }
    void OnPlaybackNotification(const PlaybackNotification &) override {}
};

// Settings of a folder of the bench's own.
struct BenchSettings
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "quaviro-bench-mainframe";
    ConfigPaths paths;
    MacroConfiguration macros;
    std::unique_ptr<IniFileSettingsBackend> backend;
    std::unique_ptr<SettingsContainer> conf;
    std::unique_ptr<AppSettings> settings;

    // The order matters: the backend needs the settings path, the container keeps to the backend,
    // and the settings are built over the container, paths and macros.
    BenchSettings()
    {
        std::filesystem::create_directories(folder / "app");
        paths.SetupPaths(false, {zik::FilePath::FromStdPath(folder / "app/"),
                                 zik::FilePath::FromStdPath(folder / "config").ToWide(), std::nullopt});
        backend = std::make_unique<IniFileSettingsBackend>(paths.m_SettingsFile);
        conf = std::make_unique<SettingsContainer>(backend.get());
        settings = std::make_unique<AppSettings>(*conf, paths, macros);
        // Spells the type and internal ID that IdleDevice reports, joined by an underscore.
        settings->m_Device = zik::ustring(u"Bench_1");
        settings->m_MixingRate = 48000u;
        settings->m_ChannelMode = 2u;
        settings->m_NumInputChannels = 0u;
    }
    // Members would otherwise be destroyed only after this body, when the folder is already gone,
    // so they are reset here first, users before what they use.
    ~BenchSettings()
    {
        settings.reset();
        conf.reset();
        backend.reset();
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error, which would
        // end the program if it left a destructor.
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_DoNotification256Voices(benchmark::State &state)
{
    BenchSettings settings;
    BenchHost host;
    PlaybackController controller(host, *settings.settings);
    BenchDocument doc;
    doc.builder.Orders({0}).Pattern(0, 64);
    doc.builder.AddSample(1, 100000, true);
    if (!controller.PlayMod(&doc))
    {
        state.SkipWithError("the song did not start");
        return;
    }
    CSoundFile &song = doc.GetSoundFile();
    // Fills every channel slot directly rather than playing notes, so each voice has a sample
    // position to record. The shift puts frame 1234 in the upper 32 bits and leaves the fraction
    // at zero.
    for (PlaybackChannel &channel : song.m_PlayState.channels)
    {
        channel.sample = &song.m_Samples[1];
        channel.length = song.m_Samples[1].m_Length;
        channel.position = std::int64_t(1234) << 32;
    }
    std::int64_t position = 0;
    std::uint32_t queued = 0;
    // Taken once around the whole loop, so locking isn't part of the time per call.
    AudioCriticalSection lock;
    // Read after PlayMod, so allocations made while starting don't count.
    const std::size_t before = g_Allocations.load();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(controller.DoNotification(128, position += 128));
        // Nothing here takes records out of the ring, so it is emptied after every 2000 calls. The
        // reset falls inside the timed loop, but its cost is spread over those calls.
        if (++queued == 2000)
        {
            controller.ResetNotificationBuffer();
            queued = 0;
        }
    }
    // A total over all iterations, not a figure per call.
    state.counters["allocs"] = double(g_Allocations.load() - before);
    lock.Release();
    // The document is declared after the controller and so destroyed before it; playback has to
    // stop while the song still exists.
    controller.StopMod(nullptr);
}
BENCHMARK(BM_DoNotification256Voices);

// Resident bytes of this process now.
double ResidentBytes()
{
    // The first two fields of statm are total and resident size, in pages. With 4096-byte pages,
    // 1000 resident pages give 4096000 bytes. If the file can't be opened or parsed, the result is
    // 0.
    long pages = 0, resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

// What playing costs in resident memory: the play start of the controller (song prepared, device opened and
// started) and ten seconds of device buffers rendered as the device's thread asks for them, against the same song
// stopped. Goal: "playingMB" well under 1, whatever the song, as nothing is sized to a maximum; "allocs" (while
// rendering) stays 0.
void BM_PlayingResidentMemory(benchmark::State &state)
{
    const auto channels = static_cast<CHANNELINDEX>(state.range(0));
    // 480 frames are 10 ms at 48000 Hz.
    constexpr std::size_t frames = 480;
    std::vector<float> device(frames * 2);
    double playing = 0, allocations = 0;
    for (auto _ : state)
    {
        BenchSettings settings;
        BenchHost host;
        PlaybackController controller(host, *settings.settings);
        BenchDocument doc;
        doc.builder.Song().m_NumChannels = channels;
        doc.builder.Orders({0, 1}).Pattern(0, 64).Pattern(1, 64);
        doc.builder.AddSample(1, 100000, true);
        // Gives every channel a note in both patterns: the first rises from 49 to at most 72, the
        // second falls from 61 to at least 38. Channel 63 gets 64 and 46.
        for (CHANNELINDEX c = 0; c < channels; c++)
            doc.builder.Note(0, 0, c, 49 + c % 24, 1).Note(1, 0, c, 61 - c % 24, 1);
        // Taken once the song is built, so its sample and patterns belong to the baseline and only
        // what playing adds is measured.
        const double stopped = ResidentBytes();
        if (!controller.PlayMod(&doc))
        {
            state.SkipWithError("the song did not start");
            return;
        }
        const SoundDevice::BufferFormat format{48000, 2, 0, SampleFormat::Float32, false, 0};
        const std::size_t before = g_Allocations.load();
        // 480000 frames in steps of 480 make 1000 buffers.
        for (std::size_t rendered = 0; rendered < 10 * 48000; rendered += frames)
        {
            // IdleDevice never asks for audio, so the benchmark makes the lock, read and unlock
            // calls itself, in that order for each buffer.
            controller.SoundSourceLock();
            controller.SoundSourceLockedRead(format, frames, device.data(), nullptr);
            controller.SoundSourceUnlock();
            benchmark::DoNotOptimize(device.data());
        }
        allocations = double(g_Allocations.load() - before);
        // Must be read before StopMod, while the memory used for playing is still held.
        playing = ResidentBytes() - stopped;
        controller.StopMod(nullptr);
    }
    state.counters["playingMB"] = playing / (1024.0 * 1024.0);
    state.counters["allocs"] = allocations;
}
// The argument is the channel count. A single iteration keeps memory retained from an earlier
// start out of that run's baseline.
BENCHMARK(BM_PlayingResidentMemory)->Arg(4)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// Makes repeatable noise from a fixed seed, so runs measure the same samples.
std::vector<std::int32_t> Block(std::size_t channels, std::size_t frames)
{
    std::vector<std::int32_t> block(channels * frames);
    std::uint32_t seed = 1;
    for (auto &sample : block)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The signed shift keeps both signs and limits values to -2^27 up to 2^27 - 1. The first
        // seed, 1015568748, becomes 63473046.
        sample = static_cast<std::int32_t>(seed) >> 4;
    }
    return block;
}

void BM_VUMeterProcessFixed(benchmark::State &state)
{
    constexpr std::size_t frames = 4096, channels = 2;
    const auto block = Block(channels, frames);
    VUMeterState vu;
    for (auto _ : state)
    {
        // The meter state carries over from block to block; reading a peak afterwards keeps the
        // work from being optimised away.
        vu.Process(block.data(), channels, frames);
        benchmark::DoNotOptimize(vu.Peak(0));
    }
    // Items are single samples, 8192 per iteration, so the inverse of the item rate is the time
    // per sample.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames * channels));
}
BENCHMARK(BM_VUMeterProcessFixed);

// The output adapter as the renderer calls it: measure, then convert into a float device buffer.
void BM_VUMeterOutputAdapter(benchmark::State &state)
{
    constexpr std::size_t frames = 4096, channels = 2;
    auto block = Block(channels, frames);
    std::vector<float> device(frames * channels);
    VUMeterState vu;
    Dither dither = Dither::FromSeed(1);
    const SoundDevice::BufferFormat format{48000, 2, 0, SampleFormat::Float32, false, 0};
    for (auto _ : state)
    {
        // Context and wrapper are rebuilt for each block, so their construction is part of the
        // time, while the meter state and dither are created once. Each block starts again at the
        // beginning of the device buffer, which has room for exactly one block.
        VUMeterReadContext context{nullptr, device.data(), 0, 0, dither, format, frames};
        StereoVuMeterTargetWrapper target(vu, context);
        target.DataCallbackFixed(block.data(), channels, frames);
        benchmark::DoNotOptimize(device.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames * channels));
}
BENCHMARK(BM_VUMeterOutputAdapter);

} // namespace
