// A Wine wrapper library of our own for the tests: the 34 entry points over fake devices whose thread plays
// through the source table the program hands over, the way the real wrapper's host-side devices do. Built twice:
// once whole, once (ZIK_TEST_WRAPPER_INCOMPLETE) without one entry point.

#include "wine/WineWrapperInterface.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the names unmangled so that the program can look them up as plain strings, and
// default visibility keeps them exported in a build that hides symbols.
#define ZIK_EXPORT extern "C" __attribute__((visibility("default")))

using nlohmann::json;

namespace
{

// Shared by all devices of the loaded library and never set back to zero here, so a test compares
// against an earlier reading. The members are atomic because playing threads raise buffers while a
// test reads.
struct Counters
{
    // Every string made by Text raises texts and every call of String_Free raises frees, so the
    // two agree once each string has been handed back exactly once.
    std::atomic<int> constructs{0}, destructs{0}, texts{0}, frees{0}, inits{0}, finis{0}, buffers{0};
};
Counters g_Counters;
std::mutex g_Mutex;
std::string g_LastConstruct; // under g_Mutex

// At 48000 Hz this is about 5.3 ms of audio per buffer.
constexpr uint32_t FramesPerBuffer = 256;

// Copies the text with its terminator into malloc memory that the caller owns. It must come back
// through String_Free, which releases it with the matching free inside this library.
char *Text(const std::string &text)
{
    g_Counters.texts++;
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Only the ID and the name differ between the fake devices. The ID is a JSON string, and Construct
// compares it as one.
json Description(const char *id, const char *name)
{
    return json{{"type", "WASAPI"},
                {"internalID", id},
                {"name", name},
                {"apiName", "WASAPI"},
                {"apiPath", json::array({"PortAudio"})},
                {"default_", 0},
                {"useNameAsIdentifier", false},
                {"managerFlags", {{"defaultFor", 0}}},
                {"flags",
                 {{"usability", 1},
                  {"level", 1},
                  {"compatible", 1},
                  {"api", 1},
                  {"io", 1},
                  {"mixing", 1},
                  {"implementor", -1}}},
                {"extraData", json::object()}};
}

// Serves as a device's settings until Open replaces them, as DefaultSettings in the caps, and as
// the answer of GetSettings for a null handle.
json Settings()
{
    return json{{"Latency", 0.02},
                {"UpdateInterval", 0.005},
                {"Samplerate", 48000},
                {"Channels", "0,1"},
                {"InputChannels", 0},
                {"sampleFormat", 160},
                {"ExclusiveMode", false},
                {"BoostThreadPriority", true},
                {"KeepDeviceRunning", false},
                {"UseHardwareTiming", false},
                {"DitherType", 1},
                {"InputSourceID", 0}};
}

// The object behind a WineWrapperDevice handle. Init sets inited, Open needs inited and sets open,
// Start needs open and sets playing. The thread is joinable exactly while playing is set, apart
// from the moments inside Start and Stop.
struct Device
{
    json info;
    WineWrapperSource source{};
    WineWrapperMessageReceiver receiver{};
    json settings = Settings();
    bool inited = false, open = false;
    std::atomic<bool> playing{false};
    // Frames delivered since the last Start; written by the playing thread and read by
    // GetStreamPosition from others.
    std::atomic<int64_t> rendered{0};
    std::thread thread;

    // Counts entries by their commas: "0,1" has one comma and gives 2, while an empty mapping
    // gives 0 instead of 1.
    uint32_t Channels() const
    {
        const std::string mapping = settings.at("Channels").get<std::string>();
        return mapping.empty() ? 0 : 1 + static_cast<uint32_t>(std::count(mapping.begin(), mapping.end(), ','));
    }

    // Body of the playing thread. Source table and format are fixed at its start, so later changes
    // to either take effect with the next Start. The settings must hold all four keys read here.
    void Play()
    {
        const WineWrapperSource s = source;
        WineWrapperBufferFormat format{};
        format.Samplerate = settings.at("Samplerate").get<uint32_t>();
        format.Channels = Channels();
        format.sampleFormat = settings.at("sampleFormat").get<int32_t>();
        format.DitherType = settings.at("DitherType").get<int32_t>();
        // The low seven bits are taken as bits per sample: 160 & 0x7F is 32, so 4 bytes, and 16
        // gives 2. A format that comes out as 0 is given 4 bytes. The cast to unsigned lets a
        // negative format be masked as a plain bit pattern.
        const std::size_t bytes = (static_cast<uint32_t>(format.sampleFormat) & 0x7F) / 8;
        std::vector<std::byte> buffer(FramesPerBuffer * format.Channels * (bytes ? bytes : 4));
        // The flag is looked at only between buffers, so a stop request lets the current round
        // finish and the source is never left locked.
        while (playing.load())
        {
            WineWrapperTimeInfo time{};
            // In the third round, for example, the sync point and the position before are 512 and
            // the position after is 768.
            time.SyncPointFrames = rendered.load();
            time.Speed = 1.0;
            time.RenderPositionBeforeFrames = rendered.load();
            time.RenderPositionAfterFrames = rendered.load() + FramesPerBuffer;
            time.Latency = 0.02;
            // Prepare, read and done all run with the source's lock held, in this order. The null
            // pointer passed to the read tells the source that there is no input.
            s.SoundSourceLockFunc(s.inst);
            s.SoundSourceLockedReadPrepareFunc(s.inst, &time);
            s.SoundSourceLockedReadFunc(s.inst, &format, FramesPerBuffer, buffer.data(), nullptr);
            s.SoundSourceLockedReadDoneFunc(s.inst, &time);
            s.SoundSourceUnlockFunc(s.inst);
            // Raised after the unlock, so the reported position covers finished buffers only.
            rendered += FramesPerBuffer;
            g_Counters.buffers++;
            // Much shorter than the buffer's playing time, so a test collects many buffers
            // quickly.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // Waits for the playing thread and then tells the source. It must run on some other thread,
    // since it joins that one.
    void Stop()
    {
        // The exchange lets just one caller go on to the join; a device that isn't playing returns
        // here without a callback.
        if (!playing.exchange(false))
            return;
        thread.join();
        // Comes after the join, so the source sees no further read once it has been told of the
        // stop.
        if (source.SoundSourcePostStopCallbackFunc)
            source.SoundSourcePostStopCallbackFunc(source.inst);
    }
};

// Does no check of its own: a null handle comes back as a null pointer.
Device *Self(WineWrapperDevice sd)
{
    return static_cast<Device *>(sd);
}

} // namespace

ZIK_EXPORT int32_t Quaviro_Wine_Wrapper_Init()
{
    g_Counters.inits++;
    return 0;
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_Fini()
{
    g_Counters.finis++;
}

// A null pointer is counted too, and std::free accepts it.
ZIK_EXPORT void Quaviro_Wine_Wrapper_String_Free(char *str)
{
    g_Counters.frees++;
    std::free(str);
}

ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_EnumerateDevices()
{
    // The second device is one the wrapper cannot make.
    return Text(json::array({Description("7", "Test Wine Output"), Description("0", "Test Wine Ghost")}).dump());
}

// Returns null for the device with ID "0" and leaves constructs alone, so constructs and destructs
// can be compared directly. Otherwise the caller owns the device until Destruct.
ZIK_EXPORT WineWrapperDevice Quaviro_Wine_Wrapper_SoundDevice_Construct(const char *info)
{
    {
        // Stored before parsing, so a description that is then refused can still be read through
        // TestWineWrapper_LastConstruct.
        const std::lock_guard lock(g_Mutex);
        g_LastConstruct = info;
    }
    json description = json::parse(info);
    if (description.at("internalID") == "0")
        return nullptr;
    g_Counters.constructs++;
    auto *device = new Device;
    device->info = std::move(description);
    return device;
}

// Needs a handle that isn't null. Stop comes before delete because the thread works on the device,
// and destroying a std::thread that is still joinable ends the process.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_Destruct(WineWrapperDevice sd)
{
    g_Counters.destructs++;
    Self(sd)->Stop();
    delete Self(sd);
}

// The struct is copied, so it only has to live through the call, but its functions and inst are
// used later.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_SetMessageReceiver(WineWrapperDevice sd,
                                                                    const WineWrapperMessageReceiver *receiver)
{
    if (sd)
        Self(sd)->receiver = *receiver;
}

// Play works on its own copy while Stop reads this field, so the source is to be changed only
// while the device is stopped.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_SetSource(WineWrapperDevice sd, const WineWrapperSource *source)
{
    if (sd)
        Self(sd)->source = *source;
}

ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_GetDeviceInfo(const WineWrapperDevice sd)
{
    return Text(sd ? Self(sd)->info.dump() : "{}");
}

ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_GetDeviceCaps(const WineWrapperDevice)
{
    json caps{{"Available", true},
              {"CanUpdateInterval", true},
              {"CanSampleFormat", true},
              {"CanExclusiveMode", false},
              {"CanBoostThreadPriority", true},
              {"CanKeepDeviceRunning", false},
              {"CanUseHardwareTiming", false},
              {"CanChannelMapping", false},
              {"CanInput", false},
              {"HasNamedInputSources", true},
              {"CanDriverPanel", false},
              {"HasInternalDither", false},
              {"ExclusiveModeDescription", "Use device exclusively"},
              {"LatencyMin", 0.002},
              {"LatencyMax", 0.5},
              {"UpdateIntervalMin", 0.001},
              {"UpdateIntervalMax", 0.2},
              {"DefaultSettings", Settings()}};
    return Text(caps.dump());
}

// Every rate asked for comes back as supported, which shows that the list survived the trip as
// JSON in both directions.
ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_GetDeviceDynamicCaps(WineWrapperDevice, const char *baseSampleRates)
{
    const json rates = json::parse(baseSampleRates);
    json caps{{"currentSampleRate", 48000},
              {"supportedSampleRates", rates},
              {"supportedExclusiveSampleRates", json::array()},
              {"supportedSampleFormats", json::array({16, -8})},
              {"supportedExclusiveModeSampleFormats", json::array()},
              {"channelNames", json::array({"Left", "Right"})},
              {"inputSourceNames", json::array({json::array({1, "Line"}), json::array({2, "Mic"})})}};
    return Text(caps.dump());
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_Init(WineWrapperDevice sd, const char *appInfo)
{
    if (!sd)
        return 0;
    // The value is dropped; the line is here for its checks, since text that isn't JSON or lacks
    // "Name" throws.
    static_cast<void>(json::parse(appInfo).at("Name"));
    Self(sd)->inited = true;
    return 1;
}

// The new settings replace the old ones whole, with no defaults filled in for missing keys.
ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_Open(WineWrapperDevice sd, const char *settings)
{
    if (!sd || !Self(sd)->inited)
        return 0;
    Device &device = *Self(sd);
    device.settings = json::parse(settings);
    device.open = true;
    // Sent on the caller's thread before Open returns. The last two bytes are one non-ASCII letter
    // in UTF-8, so a wrong text conversion shows.
    if (device.receiver.SoundDeviceMessageFunc)
        device.receiver.SoundDeviceMessageFunc(device.receiver.inst, 4, "opened \xC3\xA4");
    return 1;
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_Stop(WineWrapperDevice sd)
{
    if (sd)
        Self(sd)->Stop();
}

// Leaves inited set, so the device can be opened again without another Init.
ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_Close(WineWrapperDevice sd)
{
    if (!sd)
        return 0;
    Self(sd)->Stop();
    Self(sd)->open = false;
    return 1;
}

// One entry of the source table stands for the whole: without it no source counts as set. A device
// already playing reports success with no second thread or callback.
ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_Start(WineWrapperDevice sd)
{
    if (!sd || !Self(sd)->open || !Self(sd)->source.SoundSourceLockFunc)
        return 0;
    Device &device = *Self(sd);
    if (device.playing.load())
        return 1;
    device.source.SoundSourcePreStartCallbackFunc(device.source.inst);
    device.rendered = 0;
    // Set before the thread exists; otherwise Play could find it false and end at once.
    device.playing = true;
    device.thread = std::thread([&device] { device.Play(); });
    return 1;
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_GetRequestFlags(const WineWrapperDevice, uint32_t *result)
{
    *result = 0;
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_IsInited(const WineWrapperDevice sd)
{
    return sd && Self(sd)->inited;
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_IsOpen(const WineWrapperDevice sd)
{
    return sd && Self(sd)->open;
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_IsAvailable(const WineWrapperDevice sd)
{
    return sd != nullptr;
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_IsPlaying(const WineWrapperDevice sd)
{
    return sd && Self(sd)->playing.load();
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_IsPlayingSilence(const WineWrapperDevice)
{
    return 0;
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_StopAndAvoidPlayingSilence(WineWrapperDevice sd)
{
    if (sd)
        Self(sd)->Stop();
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_EndPlayingSilence(WineWrapperDevice) {}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_OnIdle(WineWrapperDevice)
{
    return 0;
}

ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_GetSettings(const WineWrapperDevice sd)
{
    return Text(sd ? Self(sd)->settings.dump() : Settings().dump());
}

// Leaves the result untouched when the device isn't open, so the caller has to preset it.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_GetActualSampleFormat(const WineWrapperDevice sd, int32_t *result)
{
    if (!sd || !Self(sd)->open)
        return;
    const int32_t format = Self(sd)->settings.at("sampleFormat").get<int32_t>();
    // Unsigned 8-bit the old way, as some wrappers still store it.
    *result = format == 9 ? -8 : format;
}

ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_GetEffectiveBufferAttributes(const WineWrapperDevice,
                                                                              WineWrapperBufferAttributes *result)
{
    *result = {0.02, 0.005, 2, 0};
}

// All eight fields get different numbers, so two fields swapped on the way to the program show up.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_GetTimeInfo(const WineWrapperDevice, WineWrapperTimeInfo *result)
{
    *result = {1, 2, 1.5, 3, 0.25, 4, 0.5, 0.75};
}

// Seconds are reckoned at 48000 Hz whatever rate Open was given: 768 frames give 0.016.
ZIK_EXPORT void Quaviro_Wine_Wrapper_SoundDevice_GetStreamPosition(const WineWrapperDevice sd,
                                                                   WineWrapperStreamPosition *result)
{
    const int64_t frames = sd ? Self(sd)->rendered.load() : 0;
    *result = {frames, static_cast<double>(frames) / 48000.0};
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_DebugIsFragileDevice(const WineWrapperDevice)
{
    return 0;
}

ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_DebugInRealtimeCallback(const WineWrapperDevice)
{
    return 0;
}

ZIK_EXPORT char *Quaviro_Wine_Wrapper_SoundDevice_GetStatistics(const WineWrapperDevice)
{
    return Text(json{{"InstantaneousLatency", 0.02}, {"LastUpdateInterval", 0.005}, {"text", "OK."}}.dump());
}

#ifndef ZIK_TEST_WRAPPER_INCOMPLETE
// The one entry point that the incomplete build lacks, so looking it up by name fails there.
ZIK_EXPORT uint32_t Quaviro_Wine_Wrapper_SoundDevice_OpenDriverSettings(WineWrapperDevice)
{
    return 0;
}
#endif

// The tests' view of what the wrapper saw.
struct TestWineWrapperStats
{
    int constructs, destructs, texts, frees, inits, finis, buffers;
};

// Loads the counters one after another, so while a device plays they may stem from slightly
// different moments.
ZIK_EXPORT TestWineWrapperStats TestWineWrapper_Stats()
{
    return {g_Counters.constructs.load(), g_Counters.destructs.load(), g_Counters.texts.load(),
            g_Counters.frees.load(),      g_Counters.inits.load(),     g_Counters.finis.load(),
            g_Counters.buffers.load()};
}

// The description text of the last Construct call; valid until the next one.
ZIK_EXPORT const char *TestWineWrapper_LastConstruct()
{
    const std::lock_guard lock(g_Mutex);
    return g_LastConstruct.c_str();
}
