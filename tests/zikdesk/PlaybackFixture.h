/*
 * Lets playback be tested without sound hardware or a main window. The test and a FakeSoundDevice
 * share one DeviceScript: the test sets the results the device gives and reads the state and
 * counters it leaves there. Pump pulls a buffer from the attached source, so a test opens the
 * device and sets its source first. RecordingHost makes that device and logs the controller's
 * requests, while FakeDocument supplies a song and collects the notifications. SettingsFolder
 * selects the device by the identifier that RecordingHost compares with.
 */
#pragma once

// What the playback tests share: the settings of a private folder, a scripted sound device that renders only when
// the test pumps it (on the test's own thread, so every buffer is deterministic), a host that records what the
// controller asked of the window, and a document over a song built in memory.

#include "sounddev/SoundDeviceBase.h"
#include "soundlib/Sndfile.h"
#include "tests/common/FileTestFolder.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace PlaybackTest
{

// What the test scripts and sees of the device; shared, so it outlives the device the controller deletes.
struct DeviceScript
{
    // The fields from here to streamLossReason are set by the test and only read by the device;
    // the device writes those after them.
    bool openResult = true;
    bool available = true;
    bool startResult = true;
    bool canKeepRunning = false;
    SampleFormat actualFormat = SampleFormat::Float32;
    double updateInterval = 0.005;
    std::uint32_t requestFlags = 0;
    // The position GetStreamPosition reports; negative: the frames rendered so far.
    std::int64_t streamPosition = -1;
    // The output latency each buffer reports, in seconds.
    double latency = 0.0;
    // What the library says when the open fails (sent as an error message while opening).
    zik::ustring openError;
    // Set with requestFlags' RequestFlagClose: the stream ended on its own.
    zik::ustring streamLossReason;

    bool exists = false, open = false, playing = false;
    // opens and starts count every call, failed ones too. closes and stops count only calls that
    // ended an open or playing state, so a second Close in a row changes nothing.
    int opens = 0, closes = 0, starts = 0, stops = 0, idles = 0;
    // Frames over all pumps. Open and Start do not reset it, so positions run on after a restart.
    std::int64_t rendered = 0;
};

class FakeSoundDevice final : public SoundDevice::IBase
{
public:
    FakeSoundDevice(SoundDevice::DeviceInfo info, std::shared_ptr<DeviceScript> script)
        : m_Info(std::move(info)), m_Script(std::move(script))
    {
        // Through this flag a test can see that the device was deleted without touching the
        // deleted object.
        m_Script->exists = true;
    }
    ~FakeSoundDevice() override { m_Script->exists = false; }

    void SetMessageReceiver(SoundDevice::IMessageReceiver *receiver) override { m_Receiver = receiver; }
    void SetSource(SoundDevice::ISource *source) override { m_Source = source; }
    SoundDevice::DeviceInfo GetDeviceInfo() const override { return m_Info; }
    SoundDevice::DeviceCaps GetDeviceCaps() const override
    {
        SoundDevice::DeviceCaps caps;
        caps.Available = m_Script->available;
        caps.CanKeepDeviceRunning = m_Script->canKeepRunning;
        return caps;
    }
    SoundDevice::DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &) override { return {}; }
    bool Init(const SoundDevice::AppInfo &) override { return true; }
    bool Open(const SoundDevice::DeviceSettings &settings) override
    {
        m_Script->opens++;
        // Stored even when the open fails; Pump takes its sample rate and channel counts from
        // here.
        m_Settings = settings;
        m_Script->open = m_Script->openResult;
        // Sent before Open returns, so the receiver has the text before the caller sees the
        // failure.
        if (!m_Script->open && !m_Script->openError.empty() && m_Receiver)
            m_Receiver->SoundDeviceMessage(SoundDevice::MessageLevelError, m_Script->openError);
        return m_Script->open;
    }
    bool Close() override
    {
        if (m_Script->open)
            m_Script->closes++;
        // Closing a device that plays also ends the playing, but it is not counted in stops.
        m_Script->open = m_Script->playing = false;
        return true;
    }
    bool Start() override
    {
        m_Script->starts++;
        // Playing needs an open device as well as a good startResult, so a start while closed
        // returns false although starts went up.
        m_Script->playing = m_Script->open && m_Script->startResult;
        return m_Script->playing;
    }
    void Stop() override
    {
        if (m_Script->playing)
            m_Script->stops++;
        m_Script->playing = false;
    }
    uint32_t GetRequestFlags() const override { return m_Script->requestFlags; }
    bool IsInited() const override { return true; }
    bool IsOpen() const override { return m_Script->open; }
    bool IsAvailable() const override { return m_Script->available; }
    bool IsPlaying() const override { return m_Script->playing; }
    bool IsPlayingSilence() const override { return false; }
    // This device never plays silence, so an ordinary stop does, and it is counted as one.
    void StopAndAvoidPlayingSilence() override { Stop(); }
    void EndPlayingSilence() override {}
    bool OnIdle() override
    {
        m_Script->idles++;
        return false;
    }
    SoundDevice::DeviceSettings GetSettings() const override { return m_Settings; }
    // The format is known only while the device is open, whatever the script says.
    SampleFormat GetActualSampleFormat() const override { return m_Script->open ? m_Script->actualFormat : SampleFormat::Invalid; }
    SoundDevice::BufferAttributes GetEffectiveBufferAttributes() const override
    {
        return {0.1, m_Script->updateInterval, 2};
    }
    SoundDevice::TimeInfo GetTimeInfo() const override { return {}; }
    SoundDevice::StreamPosition GetStreamPosition() const override
    {
        // 0 is a position a test can script, so only a negative value selects the rendered count.
        // After two pumps of 512 frames the default of -1 reports 1024.
        return {m_Script->streamPosition < 0 ? m_Script->rendered : m_Script->streamPosition, 0.0};
    }
    bool DebugIsFragileDevice() const override { return false; }
    bool DebugInRealtimeCallback() const override { return false; }
    zik::ustring GetStreamLossReason() const override { return m_Script->streamLossReason; }
    SoundDevice::Statistics GetStatistics() const override { return {}; }
    bool OpenDriverSettings() override { return false; }

    // One buffer, the way a back end's audio thread renders it.
    std::vector<std::byte> Pump(std::size_t frames)
    {
        SoundDevice::BufferFormat format;
        format.Samplerate = m_Settings.Samplerate;
        format.Channels = m_Settings.Channels.GetNumHostChannels();
        format.InputChannels = m_Settings.InputChannels;
        format.sampleFormat = m_Script->actualFormat;
        // 480 frames of stereo Float32 take 480 * 2 * 4 = 3840 bytes.
        std::vector<std::byte> buffer(frames * format.Channels * GetBytesPerSample(format.sampleFormat));
        SoundDevice::TimeInfo time;
        // The two positions enclose this buffer: the third pump of 512 frames runs from 1024 to
        // 1536.
        time.RenderPositionBefore.Frames = m_Script->rendered;
        time.RenderPositionAfter.Frames = m_Script->rendered + static_cast<std::int64_t>(frames);
        time.Latency = m_Script->latency;
        // The calls keep this order: the lock encloses prepare, read and done, and the same `time`
        // goes to both prepare and done.
        m_Source->SoundSourceLock();
        m_Source->SoundSourceLockedReadPrepare(time);
        m_Source->SoundSourceLockedRead(format, frames, buffer.data(), nullptr);
        m_Source->SoundSourceLockedReadDone(time);
        m_Source->SoundSourceUnlock();
        // Advanced after the read, so a position asked for during the read is still the start of
        // this buffer.
        m_Script->rendered += static_cast<std::int64_t>(frames);
        return buffer;
    }

private:
    SoundDevice::DeviceInfo m_Info;
    std::shared_ptr<DeviceScript> m_Script;
    SoundDevice::DeviceSettings m_Settings;
    SoundDevice::IMessageReceiver *m_Receiver = nullptr;
    SoundDevice::ISource *m_Source = nullptr;
};

// Every call returns equal contents, so an identifier taken from one call matches that of another;
// the settings and the device factories rely on this.
inline SoundDevice::DeviceInfo FakeInfo()
{
    SoundDevice::DeviceInfo info;
    info.type = u"Fake";
    info.internalID = u"1";
    info.name = u"Fake output";
    info.apiName = u"Test";
    return info;
}

struct RecordingHost : IPlaybackHost
{
    // One script serves every device this host makes, so its counters and `rendered` carry on when
    // the controller replaces a device.
    std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
    // Refers to the device made last but does not own it; check the script's `exists` before using
    // it after a change of device.
    FakeSoundDevice *device = nullptr;
    int devicesMade = 0;
    std::vector<zik::ustring> errors;
    std::vector<std::uint32_t> timerStarts;
    int timerStops = 0;
    int stopPosts = 0;
    std::function<void()> onStopPost;
    std::vector<bool> meterRedraws;
    std::uint32_t now = 0;

    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &identifier) override
    {
        // A foreign identifier gets null and leaves devicesMade as it was, so a test can play
        // through a device that cannot be made.
        if (identifier != FakeInfo().GetIdentifier())
            return nullptr;
        devicesMade++;
        auto made = std::make_unique<FakeSoundDevice>(FakeInfo(), script);
        device = made.get();
        return made;
    }
    void ShowError(const zik::ustring &text) override { errors.push_back(text); }
    // Shares the list with ShowError, in order of arrival; the message level is dropped.
    void ShowDeviceMessage(std::int32_t, const zik::ustring &text) override { errors.push_back(text); }
    void StartNotificationTimer(std::uint32_t ms) override { timerStarts.push_back(ms); }
    void StopNotificationTimer() override { timerStops++; }
    void PostStopCommand() override
    {
        // Counted before the callback, so onStopPost already sees this post in the number. Without
        // a callback the request is only recorded and nothing stops.
        stopPosts++;
        if (onStopPost)
            onStopPost();
    }
    void RedrawMasterMeter(const MasterMeter &, bool full) override { meterRedraws.push_back(full); }
    // Time stands still until the test changes `now`, so intervals do not depend on the speed of
    // the machine.
    std::uint32_t NowMilliseconds() override { return now; }
};

// A document over a song: four rows of one note on a looped sample, played once.
struct FakeDocument : IPlaybackDocument
{
    explicit FakeDocument(std::uint32_t serial_ = 1) : builder(MOD_TYPE_IT, 2), serial(serial_)
    {
        builder.Orders({0}).Pattern(0, 4).Note(0, 0, 0, 61, 1);
        builder->m_DefaultTempo = 1250000; // 125 BPM: 960 frames a tick at 48 kHz
        // Six ticks a row make 6 * 960 = 5760 frames, so the four rows last 23040 frames, or 0.48
        // seconds at 48 kHz.
        builder->m_DefaultSpeed = 6;
        builder->m_DefaultGlobalVolume = 256;
        builder.AddSample(1, 1000, true);
        // A ramp of 50 values in steps of 4: i = 0 gives -100, i = 49 gives 96 and i = 50 is back
        // at -100, all within int8_t. 1000 is a multiple of 50, so the ramp carries on evenly when
        // the whole sample loops.
        for (uint32_t i = 0; i < 1000; i++)
            builder->m_Samples[1].GetSample8()[i] = static_cast<int8_t>((i % 50) * 4 - 100);
    }
    CSoundFile &GetSoundFile() override { return builder.Song(); }
    std::uint32_t GetSerial() const override { return serial; }
    std::uint16_t GetNotificationType() const override { return type; }
    std::uint16_t GetNotificationItem() const override { return item; }
    void OnPlaybackNotification(const PlaybackNotification &record) override { received.push_back(record); }

    SongBuilder builder;
    std::uint32_t serial;
    // Free for the test to change; GetNotificationType returns it each time it is asked.
    std::uint16_t type = PlaybackNotification::Position;
    std::uint16_t item = 0;
    std::vector<PlaybackNotification> received;
};

// Settings in a private folder, with the fake device configured.
class SettingsFolder : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Paths.MigrateOldConfig();
        // From here each object is built on the one before: the backend on the path from m_Paths,
        // the container on the backend, the settings on the container.
        m_Backend = std::make_unique<IniFileSettingsBackend>(m_Paths.m_SettingsFile);
        m_Conf = std::make_unique<SettingsContainer>(m_Backend.get());
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
        m_Settings->m_Device = FakeInfo().GetIdentifier();
        // The rate for which FakeDocument's tick length is worked out; another rate changes the
        // frame counts a test expects.
        m_Settings->m_MixingRate = 48000u;
        m_Settings->m_ChannelMode = 2u;
        m_Settings->m_NumInputChannels = 0u;
        m_Settings->m_LoopSong = false;
    }
    void TearDown() override
    {
        // Released in the reverse order of their making, because the container holds a plain
        // pointer to the backend. This comes before the base's TearDown, so a write during release
        // would still find the folder.
        m_Settings.reset();
        m_Conf.reset();
        m_Backend.reset();
        FileTestFolder::TearDown();
    }

    // Declared in order of dependence: members are destroyed from the last to the first, so the
    // settings also go before what they refer to when TearDown has not run.
    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    std::unique_ptr<IniFileSettingsBackend> m_Backend;
    std::unique_ptr<SettingsContainer> m_Conf;
    std::unique_ptr<AppSettings> m_Settings;
};

} // namespace PlaybackTest
