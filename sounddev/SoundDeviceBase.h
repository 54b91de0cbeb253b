#pragma once

// A sound device is an IBase. Its owner (the main frame) gives it a message receiver and an audio source,
// initialises, opens and starts it, and polls its request flags from the GUI thread; the device pulls audio from
// the source on its own audio thread.
//
// Base is what the native back ends share: it keeps description, capabilities, settings, the playing flag, the
// stream counters, the timing of the current buffer and the request flags, turns the public lifecycle calls into
// the back end's Internal calls in a fixed order, and gives the back ends bridges that call the source with the
// right arguments.
//
// Threads: every public operation runs on the GUI thread. The fill (SourceFillAudioBufferLocked and, inside it,
// InternalFillAudioBuffer with the three SourceLocked helpers) runs on the audio thread with the source's lock
// held for the whole buffer. The source's lock is the outermost lock of the audio path: a back end that waits for
// its audio thread must not do so from a thread that holds it (SourceIsLockedByCurrentThread).

#include "sounddev/SoundDevice.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace SoundDevice
{

// Where a device's audio comes from. Every SoundSourceLocked operation is called only between SoundSourceLock
// and SoundSourceUnlock; the lock may be taken again by the thread that holds it.
class ISource
{
public:
    virtual ~ISource() = default;
    // Nanoseconds of the reference clock the time infos are stamped with.
    virtual uint64_t SoundSourceGetReferenceClockNowNanoseconds() const = 0;
    virtual void SoundSourcePreStartCallback() = 0;
    virtual void SoundSourcePostStopCallback() = 0;
    virtual bool SoundSourceIsLockedByCurrentThread() const = 0;
    virtual void SoundSourceLock() = 0;
    virtual uint64_t SoundSourceLockedGetReferenceClockNowNanoseconds() const = 0;
    virtual void SoundSourceLockedReadPrepare(TimeInfo timeInfo) = 0;
    // Writes exactly `numFrames` frames of `format` into `buffer`, silence where it renders nothing.
    virtual void SoundSourceLockedRead(BufferFormat format, std::size_t numFrames, void *buffer,
                                       const void *inputBuffer) = 0;
    virtual void SoundSourceLockedReadDone(TimeInfo timeInfo) = 0;
    virtual void SoundSourceUnlock() = 0;
};

inline constexpr int32_t MessageLevelError = 1;
inline constexpr int32_t MessageLevelWarning = 2;
inline constexpr int32_t MessageLevelInformation = 4;

// Where a device reports what the user must see: 1 error, 2 warning, 4 information.
class IMessageReceiver
{
public:
    virtual ~IMessageReceiver() = default;
    virtual void SoundDeviceMessage(int32_t level, const ustring &text) = 0;
};

class IBase
{
public:
    virtual ~IBase() = default;

    virtual void SetMessageReceiver(IMessageReceiver *receiver) = 0;
    virtual void SetSource(ISource *source) = 0;

    virtual DeviceInfo GetDeviceInfo() const = 0;
    virtual DeviceCaps GetDeviceCaps() const = 0;
    virtual DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) = 0;

    virtual bool Init(const AppInfo &appInfo) = 0;
    virtual bool Open(const DeviceSettings &settings) = 0;
    virtual bool Close() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    virtual uint32_t GetRequestFlags() const = 0;

    virtual bool IsInited() const = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsPlayingSilence() const = 0;
    virtual void StopAndAvoidPlayingSilence() = 0;
    virtual void EndPlayingSilence() = 0;

    // Idle-time work of the back end; whether something was done.
    virtual bool OnIdle() = 0;

    virtual DeviceSettings GetSettings() const = 0;
    virtual SampleFormat GetActualSampleFormat() const = 0;
    virtual BufferAttributes GetEffectiveBufferAttributes() const = 0;
    virtual TimeInfo GetTimeInfo() const = 0;
    virtual StreamPosition GetStreamPosition() const = 0;

    virtual bool DebugIsFragileDevice() const = 0;
    virtual bool DebugInRealtimeCallback() const = 0;
    // This thread holds the lock of the device's source: closing or stopping the device from here would wait for
    // a callback that waits for this very lock (the crash handler's clean-up leaves such a device alone).
    virtual bool DebugSourceLockedByCurrentThread() const { return false; }
    // Why the stream ended without being asked (its sound server went away), once the device noticed it (in
    // OnIdle, or when stopping or closing found it ended) and raised RequestFlagClose, which stays raised after
    // a Close; empty otherwise, and again after the next Open.
    virtual ustring GetStreamLossReason() const { return {}; }

    virtual Statistics GetStatistics() const = 0;
    virtual bool OpenDriverSettings() = 0;
};

// The reason given when a stream was ended by the other side.
inline constexpr const char16_t *StreamLossReasonText = u"the sound system ended its stream (the device or the sound server went away)";
// The reason given when the sound library did not come back from a call in time (it may never come back).
inline constexpr const char16_t *StreamTimeoutReasonText = u"the sound system did not answer within 5 seconds";

// After a crash every device's fill writes silence and calls its source no more (the song may be what broke). Set
// from a signal handler, where closing a device is not safe, so it is one lock-free flag for the process.
void SilenceAfterCrash() noexcept;
bool IsSilencedAfterCrash() noexcept;

class Base : public IBase
{
public:
    Base(DeviceInfo info, SysInfo sysInfo);
    Base(const Base &) = delete;
    Base &operator=(const Base &) = delete;

    void SetMessageReceiver(IMessageReceiver *receiver) override;
    void SetSource(ISource *source) override;

    DeviceInfo GetDeviceInfo() const override;
    DeviceCaps GetDeviceCaps() const override;
    DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) override;

    bool Init(const AppInfo &appInfo) override;
    bool Open(const DeviceSettings &settings) override;
    bool Close() override;
    bool Start() override;
    void Stop() override;

    uint32_t GetRequestFlags() const override;

    bool IsInited() const override;
    bool IsOpen() const override;
    bool IsAvailable() const override;
    bool IsPlaying() const override;
    bool IsPlayingSilence() const override;
    void StopAndAvoidPlayingSilence() override;
    void EndPlayingSilence() override;

    bool OnIdle() override { return false; }

    DeviceSettings GetSettings() const override;
    SampleFormat GetActualSampleFormat() const override;
    BufferAttributes GetEffectiveBufferAttributes() const override;
    TimeInfo GetTimeInfo() const override;
    StreamPosition GetStreamPosition() const override;

    bool DebugIsFragileDevice() const override { return false; }
    bool DebugInRealtimeCallback() const override { return false; }
    bool DebugSourceLockedByCurrentThread() const override { return SourceIsLockedByCurrentThread(); }
    ustring GetStreamLossReason() const override { return m_StreamLossReason; }

    Statistics GetStatistics() const override;
    bool OpenDriverSettings() override { return false; }

protected:
    // Renders one buffer; called with the source locked.
    virtual void InternalFillAudioBuffer() = 0;
    // The back end fills timeInfo itself before SourceLockedAudioReadPrepare.
    virtual bool InternalHasTimeInfo() const { return false; }
    // InternalGetStreamPosition gives the played position.
    virtual bool InternalHasGetStreamPosition() const { return false; }
    virtual int64_t InternalGetStreamPosition() const { return 0; }
    virtual bool InternalIsOpen() const = 0;
    virtual bool InternalOpen() = 0;
    virtual bool InternalStart() = 0;
    virtual void InternalStop() = 0;
    virtual bool InternalClose() = 0;
    virtual bool InternalIsPlayingSilence() const { return false; }
    virtual void InternalStopAndAvoidPlayingSilence() { InternalStop(); }
    virtual void InternalEndPlayingSilence() {}
    virtual DeviceCaps InternalGetDeviceCaps() = 0;
    virtual BufferAttributes InternalGetEffectiveBufferAttributes() const = 0;

    // Bridges to the source. SourceFillAudioBufferLocked is what audio callbacks and threads call once per
    // buffer: it locks the source around InternalFillAudioBuffer (and unlocks it when the fill throws).
    void SourceFillAudioBufferLocked();
    // n frames about to be rendered, with `framesLatency` frames still inside the device.
    void SourceLockedAudioReadPrepare(std::size_t numFrames, std::size_t framesLatency);
    void SourceLockedAudioRead(void *buffer, const void *inputBuffer, std::size_t numFrames);
    void SourceLockedAudioReadDone();
    uint64_t SourceLockedGetReferenceClockNowNanoseconds() const;
    void SourceNotifyPreStart();
    void SourceNotifyPostStop();
    bool SourceIsLockedByCurrentThread() const;
    void SendDeviceMessage(int32_t level, const ustring &text);
    // From OnIdle, when the stream is found ended without being asked: playback counts as stopped (the source
    // hears its stop), and the owner is asked to close the device and tell the user why.
    void StreamLost(const ustring &reason);

    StreamPosition StreamPositionFromFrames(int64_t frames) const;

    ISource *m_Source = nullptr;
    IMessageReceiver *m_MessageReceiver = nullptr;
    const DeviceInfo m_Info;
    DeviceCaps m_Caps;
    const SysInfo m_SysInfo;
    AppInfo m_AppInfo;
    DeviceSettings m_Settings;
    bool m_ClipFloat = false;
    bool m_DeviceUnavailable = false;
    bool m_IsPlaying = false;
    TimeInfo m_TimeInfo;
    uint64_t m_RenderedFrames = 0;
    std::atomic<int64_t> m_OutputFrames{0};
    std::atomic<uint32_t> m_RequestFlags{0};
    ustring m_StreamLossReason;
};

} // namespace SoundDevice
