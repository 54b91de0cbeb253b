#pragma once

// The plain records every sound back end, the device manager, the settings and the sound card options page
// exchange: what a device is (DeviceInfo) and how it is known (its identifier), what it is opened with
// (DeviceSettings), what it can do (DeviceCaps, DeviceDynamicCaps), what the application and the system tell it
// (AppInfo, SysInfo), and the per-buffer records between a device and its audio source (TimeInfo, BufferFormat).
// All of them are value types; a moved-from record keeps no strings or lists.

#include "common/OSInfo.h"
#include "common/Types.h"
#include "soundlib/engine/SampleFormat.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace SoundDevice
{

using zik::ustring;

// The integer forms of sample formats that settings, records and the options page carry: the seven codes stand
// for themselves, -8 (and its byte form 248) is the old way of writing unsigned 8-bit. Anything else is invalid.
SampleFormat SampleFormatFromInt(int32_t value);

// Entry i is the device channel that carries logical output channel i.
class ChannelMapping
{
public:
    static constexpr int32_t MaxDeviceChannel = 32000;

    ChannelMapping() = default;

    static ChannelMapping Identity(uint32_t channels);
    static ChannelMapping Consecutive(uint32_t channels, int32_t first);
    // The list when every entry is within 0..32000 and none occurs twice; otherwise an empty mapping.
    static ChannelMapping FromList(const std::vector<int32_t> &list);
    // "0,1"; an empty mapping gives an empty text.
    ustring Format() const;
    // The text split at every ","; each piece read as a decimal number (a piece without one counts 0), then
    // through FromList. An empty text gives an empty mapping.
    static ChannelMapping Parse(const ustring &text);

    uint32_t GetNumHostChannels() const { return static_cast<uint32_t>(m_Channels.size()); }
    // 0 for an empty mapping, else the highest device channel + 1.
    uint32_t DeviceChannelsNeeded() const;
    int32_t ToDevice(uint32_t channel) const { return m_Channels[channel]; }
    const std::vector<int32_t> &Entries() const { return m_Channels; }
    bool empty() const { return m_Channels.empty(); }

    friend bool operator==(const ChannelMapping &, const ChannelMapping &) = default;

private:
    std::vector<int32_t> m_Channels;
};

// Grades of a device, larger is more preferred; their order is the order the device list sorts by.
struct DeviceFlags
{
    static constexpr int8_t UsabilityExperimental = 1;
    static constexpr int8_t UsabilityDeprecated = -3;
    static constexpr int8_t UsabilityBroken = -4;
    static constexpr int8_t UsabilityAlien = -5;

    int8_t usability = 0;
    int8_t level = 0;
    int8_t compatible = 0;
    int8_t api = 0;
    int8_t io = 0;
    int8_t mixing = 0;
    int8_t implementor = 0;

    friend bool operator==(const DeviceFlags &, const DeviceFlags &) = default;
};

struct ManagerFlags
{
    // Preference of the device's API on the running system; set by the manager.
    int8_t defaultFor = 0;

    friend bool operator==(const ManagerFlags &, const ManagerFlags &) = default;
};

// One device of one back end, as its enumeration describes it.
struct DeviceInfo
{
    ustring type;       // "WaveOut", "ASIO", "WASAPI", "PortAudio-8", ...
    ustring internalID; // the back end's own id inside its type
    ustring name;
    ustring apiName;
    std::vector<ustring> apiPath;
    // 0 not a default device; 1 and 2 mark defaults as the back end sees them (only 1 is shown as such).
    int32_t default_ = 0;
    bool useNameAsIdentifier = false;
    ManagerFlags managerFlags;
    DeviceFlags flags;
    std::map<ustring, ustring> extraData;

    // type + "_" + internalID, or + the UTF-8 bytes of the name in upper-case hex when useNameAsIdentifier is
    // set; empty when type or internalID is empty. The key that settings and the manager know a device by.
    ustring GetIdentifier() const;
    // "apiName - name" with tags for usability and default and the API path in brackets. Off Windows the WaveOut
    // and ASIO back ends are named for what they are on this system ("WaveOut over ALSA - default"), without
    // the "alien" tag their grade would give.
    ustring GetDisplayName() const;
    bool IsValid() const { return !type.empty() && !internalID.empty(); }

    // The device list's order: the larger flag key first (defaultFor, then the grades, earlier bytes weighing
    // more), then the larger type, then the larger default_, then the smaller name.
    static bool SortBefore(const DeviceInfo &a, const DeviceInfo &b);

    friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};

using Identifier = ustring;

struct DeviceSettings
{
    double Latency = 0.1;         // seconds; 0 means the device's default
    double UpdateInterval = 0.005; // seconds; 0 means the device's default
    uint32_t Samplerate = 48000;
    ChannelMapping Channels = ChannelMapping::Identity(2);
    uint8_t InputChannels = 0;
    SampleFormat sampleFormat = SampleFormat::Float32;
    bool ExclusiveMode = false;
    bool BoostThreadPriority = true;
    bool KeepDeviceRunning = true;
    bool UseHardwareTiming = false;
    int32_t DitherType = 1;
    uint32_t InputSourceID = 0;

    uint32_t GetOutputChannels() const { return Channels.GetNumHostChannels(); }
    // Output channels times the size of one sample; 0 for an invalid format.
    uint32_t GetBytesPerFrame() const;

    friend bool operator==(const DeviceSettings &, const DeviceSettings &) = default;
};

struct DeviceCaps
{
    bool Available = false;
    bool CanUpdateInterval = true;
    bool CanSampleFormat = true;
    bool CanExclusiveMode = false;
    bool CanBoostThreadPriority = true;
    bool CanKeepDeviceRunning = false;
    bool CanUseHardwareTiming = false;
    bool CanChannelMapping = false;
    bool CanInput = false;
    bool HasNamedInputSources = false;
    bool CanDriverPanel = false;
    bool HasInternalDither = false;
    ustring ExclusiveModeDescription = u"Use device exclusively";
    double LatencyMin = 0.002;
    double LatencyMax = 0.5;
    double UpdateIntervalMin = 0.001;
    double UpdateIntervalMax = 0.2;
    DeviceSettings DefaultSettings;

    friend bool operator==(const DeviceCaps &, const DeviceCaps &) = default;
};

struct DeviceDynamicCaps
{
    uint32_t currentSampleRate = 0;
    std::vector<uint32_t> supportedSampleRates;
    std::vector<uint32_t> supportedExclusiveSampleRates;
    std::vector<SampleFormat> supportedSampleFormats;
    std::vector<SampleFormat> supportedExclusiveModeSampleFormats;
    std::vector<ustring> channelNames;
    std::vector<std::pair<uint32_t, ustring>> inputSourceNames;

    friend bool operator==(const DeviceDynamicCaps &, const DeviceDynamicCaps &) = default;
};

// What the application tells a device at Init.
struct AppInfo
{
    ustring Name;
    void *MainWindow = nullptr; // not owned; the owner of anything a driver shows
    int32_t BoostedThreadPriorityXP = 2;
    ustring BoostedThreadMMCSSClassVista = u"Pro Audio";
    bool BoostedThreadRealtimePosix = false;
    int32_t BoostedThreadNicenessPosix = -5;
    int32_t BoostedThreadRtprioPosix = 10;
    bool MaskDriverCrashes = false;
    bool AllowDeferredProcessing = true;

    friend bool operator==(const AppInfo &, const AppInfo &) = default;
};

inline constexpr int32_t SystemClassWindows = 1;
inline constexpr int32_t SystemClassLinux = 2;

// The running system, filled once at start-up and handed by value to the manager and every device.
struct SysInfo
{
    int32_t SystemClass = SystemClassWindows;
    zik::Windows::VersionRecord WindowsVersion;
    bool IsWine = false;
    int32_t WineHostClass = 0;
    uint32_t WineVersion = 0;

    bool IsWindows() const { return SystemClass == SystemClassWindows; }
    bool IsWindowsOriginal() const { return IsWindows() && !IsWine; }

    // This machine: a Linux system, a version record that says "not Windows", no Wine.
    static SysInfo Current();
    // A Windows system of the given version, for the rules that depend on one.
    static SysInfo Windows(uint32_t major, uint32_t minor, bool wine = false, int32_t wineHostClass = 0);
};

struct StreamPosition
{
    int64_t Frames = 0;
    double Seconds = 0.0;

    friend bool operator==(const StreamPosition &, const StreamPosition &) = default;
};

// Timing of one rendered buffer.
struct TimeInfo
{
    int64_t SyncPointFrames = 0;     // stream frame heard at the sync point
    uint64_t SyncPointTimestamp = 0; // reference clock of the sync point, nanoseconds
    double Speed = 1.0;
    StreamPosition RenderPositionBefore;
    StreamPosition RenderPositionAfter;
    double Latency = 0.0; // seconds, effective when the buffer was prepared

    friend bool operator==(const TimeInfo &, const TimeInfo &) = default;
};

// The format of one read request to the source.
struct BufferFormat
{
    uint32_t Samplerate = 0;
    uint32_t Channels = 0;
    uint8_t InputChannels = 0;
    SampleFormat sampleFormat = SampleFormat::Invalid;
    bool ClipFloat = false; // float output must be clamped to -1..+1
    int32_t DitherType = 0;

    friend bool operator==(const BufferFormat &, const BufferFormat &) = default;
};

// Buffering in effect while a device plays; all zero otherwise.
struct BufferAttributes
{
    double Latency = 0.0;
    double UpdateInterval = 0.0;
    int32_t NumBuffers = 0;

    friend bool operator==(const BufferAttributes &, const BufferAttributes &) = default;
};

struct Statistics
{
    double InstantaneousLatency = 0.0;
    double LastUpdateInterval = 0.0;
    ustring text;
};

// What a device asks its owner to do, polled on the GUI thread.
enum RequestFlags : uint32_t
{
    RequestFlagClose = 0x1,   // stop playback and close the device
    RequestFlagReset = 0x2,   // set the device up again with its settings
    RequestFlagRestart = 0x4, // stop and restart playback
};

// Shorter names for the two records the settings speak of most.
using Info = DeviceInfo;
using Settings = DeviceSettings;

} // namespace SoundDevice
