/*
 * Carries a stream from Init through Open, Start, Stop and Close, checking at each step the state
 * it needs and leaving the device work to the derived back end. While a stream runs, the audio
 * thread enters through SourceFillAudioBufferLocked, and the back end's fill uses the prepare,
 * read and done helpers to stamp m_TimeInfo, advance the frame counters and pull audio from the
 * source. GetStreamPosition turns the same state into a played position for the GUI thread. One
 * process-wide flag cuts the source out of this path after a crash.
 */
#include "sounddev/SoundDeviceBase.h"

#include "common/EventTrace.h"
#include "common/NumberText.h"
#include "platform/SignalStack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SoundDevice
{

namespace
{
// Enough for the callback threads a stream starts (most have one; a duplex stream may have two).
constexpr unsigned PreparedSignalStacks = 2;
// A library thread that found no prepared stack mapped one on what may be its real-time thread. Written when the
// stream has stopped, never from the callback; the line goes where the program's other diagnostics go.
void LogSignalStackMisses()
{
    if (const unsigned misses = zik::TakeUnloggedAlternateSignalStackMisses(); misses > 0)
        std::fprintf(stderr, "quaviro: %u thread(s) mapped a signal stack of their own while the sound stream ran\n",
                     misses);
}
} // namespace

Base::Base(DeviceInfo info, SysInfo sysInfo) : m_Info(std::move(info)), m_SysInfo(std::move(sysInfo))
{
    ZIK_TRACE_SCOPE();
}

void Base::SetMessageReceiver(IMessageReceiver *receiver)
{
    ZIK_TRACE_SCOPE();
    m_MessageReceiver = receiver;
}

void Base::SetSource(ISource *source)
{
    ZIK_TRACE_SCOPE();
    m_Source = source;
}

DeviceInfo Base::GetDeviceInfo() const
{
    ZIK_TRACE_SCOPE();
    return m_Info;
}

DeviceCaps Base::GetDeviceCaps() const
{
    ZIK_TRACE_SCOPE();
    return m_Caps;
}

// Without an override, each rate asked about counts as supported; the hardware is not queried.
DeviceDynamicCaps Base::GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates)
{
    ZIK_TRACE_SCOPE();
    DeviceDynamicCaps result;
    result.supportedSampleRates = baseSampleRates;
    return result;
}

// Availability doubles as the initialised mark: once the caps say Available, later calls return at
// once, while a query that answered unavailable is repeated on the next call. m_AppInfo is stored
// first so that the back end can read it during the query.
bool Base::Init(const AppInfo &appInfo)
{
    ZIK_TRACE_SCOPE();
    if (IsInited())
        return true;
    m_AppInfo = appInfo;
    m_Caps = InternalGetDeviceCaps();
    return m_Caps.Available;
}

bool Base::Open(const DeviceSettings &settings)
{
    ZIK_TRACE_SCOPE();
    // Closing also stops playback, so new settings never replace those of a stream that is still
    // open.
    if (IsOpen())
        Close();
    m_Settings = settings;
    // Exactly zero asks for the default, and it is replaced before the clamp, so the default is
    // limited too: with a default of 0.1 and a maximum of 0.05, a latency of 0 becomes 0.05. A
    // negative value is not replaced but raised to the minimum.
    if (m_Settings.Latency == 0.0)
        m_Settings.Latency = m_Caps.DefaultSettings.Latency;
    if (m_Settings.UpdateInterval == 0.0)
        m_Settings.UpdateInterval = m_Caps.DefaultSettings.UpdateInterval;
    m_Settings.Latency = std::clamp(m_Settings.Latency, m_Caps.LatencyMin, m_Caps.LatencyMax);
    m_Settings.UpdateInterval =
        std::clamp(m_Settings.UpdateInterval, m_Caps.UpdateIntervalMin, m_Caps.UpdateIntervalMax);
    // These are reset before InternalOpen, so whatever the back end sets while opening survives.
    m_ClipFloat = false;
    m_DeviceUnavailable = false;
    m_RequestFlags.store(0);
    m_StreamLossReason.clear();
    // A library may start its callback threads when the stream opens; their first fill takes a stack from here.
    zik::PrepareAlternateSignalStacks(PreparedSignalStacks);
    return InternalOpen();
}

bool Base::Close()
{
    ZIK_TRACE_SCOPE();
    // On a device that is not open the request flags stay as they are, so a close request from
    // StreamLost remains readable until the next Open.
    if (!IsOpen())
        return true;
    Stop();
    const bool result = InternalClose();
    // A stream found lost while it was being stopped or closed still asks its owner to let the device go and
    // tell the user why.
    m_RequestFlags.store(m_StreamLossReason.empty() ? 0 : uint32_t(RequestFlagClose));
    return result;
}

bool Base::Start()
{
    ZIK_TRACE_SCOPE();
    if (!IsOpen())
        return false;
    if (IsPlaying())
        return true;
    // The counters, the source's pre-start call and the cleared restart request all come before
    // InternalStart, because the audio thread may ask for its first buffer before that call
    // returns. A restart requested during the start is therefore kept.
    m_RenderedFrames = 0;
    m_OutputFrames.store(0);
    zik::PrepareAlternateSignalStacks(PreparedSignalStacks);
    SourceNotifyPreStart();
    m_RequestFlags.fetch_and(~uint32_t(RequestFlagRestart));
    if (!InternalStart())
    {
        // The source has already heard the pre-start call, so a failed start is balanced with a
        // post-stop call.
        SourceNotifyPostStop();
        return false;
    }
    m_IsPlaying = true;
    return true;
}

void Base::Stop()
{
    ZIK_TRACE_SCOPE();
    if (!IsOpen() || !IsPlaying())
        return;
    // The back end stops first: the fill advances m_RenderedFrames, which is not atomic, so it is
    // reset only afterwards.
    InternalStop();
    LogSignalStackMisses();
    m_RequestFlags.fetch_and(~uint32_t(RequestFlagRestart));
    SourceNotifyPostStop();
    m_IsPlaying = false;
    m_OutputFrames.store(0);
    m_RenderedFrames = 0;
}

void Base::StopAndAvoidPlayingSilence()
{
    ZIK_TRACE_SCOPE();
    if (!IsOpen() || !IsPlaying())
        return;
    InternalStopAndAvoidPlayingSilence();
    m_RequestFlags.fetch_and(~uint32_t(RequestFlagRestart));
    SourceNotifyPostStop();
    m_IsPlaying = false;
    m_OutputFrames.store(0);
    m_RenderedFrames = 0;
}

void Base::EndPlayingSilence()
{
    ZIK_TRACE_SCOPE();
    if (!IsOpen() || IsPlaying())
        return;
    InternalEndPlayingSilence();
}

uint32_t Base::GetRequestFlags() const
{
    ZIK_TRACE_SCOPE();
    return m_RequestFlags.load();
}

bool Base::IsInited() const
{
    ZIK_TRACE_SCOPE();
    return m_Caps.Available;
}

bool Base::IsOpen() const
{
    ZIK_TRACE_SCOPE();
    return IsInited() && InternalIsOpen();
}

// Unlike IsInited, this turns false when m_DeviceUnavailable is set; initialisation is not undone,
// and the next Open clears the mark.
bool Base::IsAvailable() const
{
    ZIK_TRACE_SCOPE();
    return m_Caps.Available && !m_DeviceUnavailable;
}

bool Base::IsPlaying() const
{
    ZIK_TRACE_SCOPE();
    return m_IsPlaying;
}

bool Base::IsPlayingSilence() const
{
    ZIK_TRACE_SCOPE();
    return IsOpen() && !IsPlaying() && InternalIsPlayingSilence();
}

DeviceSettings Base::GetSettings() const
{
    ZIK_TRACE_SCOPE();
    return m_Settings;
}

SampleFormat Base::GetActualSampleFormat() const
{
    ZIK_TRACE_SCOPE();
    // m_Settings outlives a close, so a closed device answers Invalid instead of its last format.
    return IsOpen() ? m_Settings.sampleFormat : SampleFormat::Invalid;
}

BufferAttributes Base::GetEffectiveBufferAttributes() const
{
    ZIK_TRACE_SCOPE();
    return (IsOpen() && IsPlaying()) ? InternalGetEffectiveBufferAttributes() : BufferAttributes{};
}

TimeInfo Base::GetTimeInfo() const
{
    ZIK_TRACE_SCOPE();
    return m_TimeInfo;
}

StreamPosition Base::GetStreamPosition() const
{
    ZIK_TRACE_SCOPE();
    if (!IsOpen())
        return {};
    int64_t frames = 0;
    // A position reported by the back end wins, then one extrapolated from the time info, then the
    // frame counter kept by SourceLockedAudioReadPrepare.
    if (InternalHasGetStreamPosition())
    {
        frames = InternalGetStreamPosition();
    }
    else if (InternalHasTimeInfo())
    {
        const uint64_t now = m_Source ? m_Source->SoundSourceGetReferenceClockNowNanoseconds() : 0;
        const TimeInfo t = GetTimeInfo();
        // The sync point may lie in the future, since latency is added to its stamp; the unsigned
        // difference then wraps and the cast makes it negative, such as 1000 - 1500 giving -500.
        const int64_t elapsed = static_cast<int64_t>(now - t.SyncPointTimestamp);
        // With 48000 sync frames, 10,000,000 ns elapsed, speed 1 and 48000 Hz, this gives 48000 +
        // 480 = 48480 frames.
        frames = zik::saturate_round<int64_t>(static_cast<double>(t.SyncPointFrames) +
                                              static_cast<double>(elapsed) * t.Speed * m_Settings.Samplerate * 1e-9);
    }
    else
    {
        frames = m_OutputFrames.load();
    }
    return StreamPositionFromFrames(frames);
}

// The default echoes the settings as clamped by Open; nothing is measured.
Statistics Base::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    Statistics result;
    result.InstantaneousLatency = m_Settings.Latency;
    result.LastUpdateInterval = m_Settings.UpdateInterval;
    return result;
}

namespace
{
std::atomic<bool> g_SilencedAfterCrash{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void SilenceAfterCrash() noexcept
{
    // Relaxed order is enough because no other data is published through the flag. Nothing clears
    // it, so the silence lasts until the process ends.
    g_SilencedAfterCrash.store(true, std::memory_order_relaxed);
}

bool IsSilencedAfterCrash() noexcept
{
    return g_SilencedAfterCrash.load(std::memory_order_relaxed);
}

void Base::SourceFillAudioBufferLocked()
{
    ZIK_TRACE_SCOPE();
    // Some callback threads are the sound library's, started where we cannot reach.
    zik::EnsureAlternateSignalStack();
    if (!m_Source)
        return;
    if (IsSilencedAfterCrash())
    {
        // The source's lock may be held by the thread that crashed.
        InternalFillAudioBuffer();
        return;
    }
    // The unlock must run also when the fill throws, or the GUI thread would wait for the lock for ever.
    struct Unlock
    {
        ISource &source;
        ~Unlock() { source.SoundSourceUnlock(); }
    };
    m_Source->SoundSourceLock();
    // Constructed only after the lock is taken, so a SoundSourceLock that throws is not followed
    // by an unlock.
    const Unlock unlock{*m_Source};
    InternalFillAudioBuffer();
}

// Must run once per buffer before the read, as it moves the render position on. A back end with
// its own time info has to fill m_TimeInfo beforehand, since only the frame counters are updated
// for it here.
void Base::SourceLockedAudioReadPrepare(std::size_t numFrames, std::size_t framesLatency)
{
    ZIK_TRACE_SCOPE();
    if (!InternalHasTimeInfo())
    {
        // The back end's own answer: this runs inside a fill, so the device is open and started, and the playing
        // flag (set by the GUI thread once the start returned) is not this thread's to read.
        const double latency = InternalGetEffectiveBufferAttributes().Latency;
        if (InternalHasGetStreamPosition())
        {
            m_TimeInfo.SyncPointFrames = InternalGetStreamPosition();
            m_TimeInfo.SyncPointTimestamp = SourceLockedGetReferenceClockNowNanoseconds();
        }
        else
        {
            // The sync point is the end of this buffer, stamped with the time it should be heard.
            // With 1024 frames rendered, 512 more to come and a latency of 0.02 s, it is frame
            // 1536 at now + 20,000,000 ns.
            m_TimeInfo.SyncPointFrames = static_cast<int64_t>(m_RenderedFrames + numFrames);
            m_TimeInfo.SyncPointTimestamp = SourceLockedGetReferenceClockNowNanoseconds() +
                                            static_cast<uint64_t>(zik::saturate_round<int64_t>(latency * 1e9));
        }
        m_TimeInfo.Speed = 1.0;
        m_TimeInfo.RenderPositionBefore = StreamPositionFromFrames(static_cast<int64_t>(m_RenderedFrames));
        m_TimeInfo.RenderPositionAfter = StreamPositionFromFrames(static_cast<int64_t>(m_RenderedFrames + numFrames));
        m_TimeInfo.Latency = latency;
    }
    // Advanced only after the positions before and after the buffer were taken from the old value.
    m_RenderedFrames += numFrames;
    if (InternalHasGetStreamPosition() || InternalHasTimeInfo())
        m_OutputFrames.store(0);
    else
        m_OutputFrames.store(static_cast<int64_t>(m_RenderedFrames) - static_cast<int64_t>(framesLatency));
    if (m_Source && !IsSilencedAfterCrash())
        m_Source->SoundSourceLockedReadPrepare(m_TimeInfo);
}

void Base::SourceLockedAudioRead(void *buffer, const void *inputBuffer, std::size_t numFrames)
{
    ZIK_TRACE_SCOPE();
    if (numFrames == 0 || !m_Source)
        return;
    BufferFormat format;
    format.Samplerate = m_Settings.Samplerate;
    format.Channels = m_Settings.GetOutputChannels();
    format.InputChannels = m_Settings.InputChannels;
    format.sampleFormat = m_Settings.sampleFormat;
    format.ClipFloat = m_ClipFloat;
    format.DitherType = m_Settings.DitherType;
    if (IsSilencedAfterCrash())
    {
        // Unsigned 8-bit samples have their midpoint at 0x80, so zero bytes would not be silence
        // there; the other formats use zero. The size covers interleaved output: 512 frames of 2
        // channels at 2 bytes make 2048 bytes.
        if (buffer)
            std::memset(buffer, format.sampleFormat == SampleFormat::Unsigned8 ? 0x80 : 0,
                        numFrames * format.Channels * GetBytesPerSample(format.sampleFormat));
        return;
    }
    m_Source->SoundSourceLockedRead(format, numFrames, buffer, inputBuffer);
}

void Base::SourceLockedAudioReadDone()
{
    ZIK_TRACE_SCOPE();
    if (m_Source && !IsSilencedAfterCrash())
        m_Source->SoundSourceLockedReadDone(m_TimeInfo);
}

uint64_t Base::SourceLockedGetReferenceClockNowNanoseconds() const
{
    ZIK_TRACE_SCOPE();
    return m_Source ? m_Source->SoundSourceLockedGetReferenceClockNowNanoseconds() : 0;
}

void Base::SourceNotifyPreStart()
{
    ZIK_TRACE_SCOPE();
    if (m_Source)
        m_Source->SoundSourcePreStartCallback();
}

void Base::SourceNotifyPostStop()
{
    ZIK_TRACE_SCOPE();
    if (m_Source)
        m_Source->SoundSourcePostStopCallback();
}

bool Base::SourceIsLockedByCurrentThread() const
{
    ZIK_TRACE_SCOPE();
    return m_Source && m_Source->SoundSourceIsLockedByCurrentThread();
}

void Base::StreamLost(const ustring &reason)
{
    ZIK_TRACE_SCOPE();
    // Stop does nothing on a device that is no longer open, so the other branch does the same
    // bookkeeping by hand, without calling the back end.
    if (IsOpen())
        Stop();
    else if (m_IsPlaying)
    {
        // The library closed the stream itself.
        SourceNotifyPostStop();
        m_IsPlaying = false;
        m_OutputFrames.store(0);
        m_RenderedFrames = 0;
    }
    m_StreamLossReason = reason;
    // Raised last; Start and Stop clear only the restart request, so this one stays until Close or
    // Open rewrites the flags.
    m_RequestFlags.fetch_or(RequestFlagClose);
}

void Base::SendDeviceMessage(int32_t level, const ustring &text)
{
    ZIK_TRACE_SCOPE();
    // Without a receiver the message is dropped.
    if (m_MessageReceiver)
        m_MessageReceiver->SoundDeviceMessage(level, text);
}

StreamPosition Base::StreamPositionFromFrames(int64_t frames) const
{
    // A sample rate of zero, as before settings are given, yields 0 seconds instead of a division
    // by zero; 24000 frames at 48000 Hz yield 0.5.
    return {frames, m_Settings.Samplerate ? static_cast<double>(frames) / m_Settings.Samplerate : 0.0};
}

} // namespace SoundDevice
