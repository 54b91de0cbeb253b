/*
 * Carries device calls across a C boundary into the Wine wrapper component, and carries audio and
 * message callbacks back out of it. Structured records travel out and back as JSON text, while
 * flags, positions and timing use plain integers and C structs. In the other direction, the
 * wrapper receives tables of free functions plus an instance pointer, and those functions cast the
 * pointer back and call the C++ interface. The constructor fixes the mode for the object's
 * lifetime: with a usable wrapper the calls are forwarded with the handle, without one they return
 * fixed fallbacks.
 */
#include "sounddev/SoundDeviceStub.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/EventTrace.h"
#include "sounddev/SoundDeviceWineJSON.h"

#include <stdexcept>

namespace SoundDevice
{

using zik::Wine::ComponentWineWrapper;

namespace
{

// Counts the five characters without the terminating null, so it can be used directly as a substr
// offset.
constexpr std::size_t WinePrefixLength = 5; // "Wine-"

// Gives null in three cases: there is no component manager, acquiring throws a std::runtime_error,
// or the component turns out to be of another type and the cast fails. Other exceptions pass
// through. A non-null result may still be unavailable, so both callers also ask IsAvailable().
std::shared_ptr<ComponentWineWrapper> AcquireWrapper()
{
    const auto manager = zik::ComponentManager::Instance();
    if (!manager)
        return nullptr;
    try
    {
        return std::dynamic_pointer_cast<ComponentWineWrapper>(
            manager->Acquire(zik::ComponentFactory<ComponentWineWrapper>()));
    }
    catch (const std::runtime_error &)
    {
        return nullptr;
    }
}

// Serves both directions: the timing the wrapper hands to the source callbacks and the timing
// GetTimeInfo() asks for. The C record is flat, so frames and seconds are paired up here, in that
// order, into the two render positions.
TimeInfo FromWrapper(const WineWrapperTimeInfo &t)
{
    TimeInfo result;
    result.SyncPointFrames = t.SyncPointFrames;
    result.SyncPointTimestamp = t.SyncPointTimestamp;
    result.Speed = t.Speed;
    result.RenderPositionBefore = {t.RenderPositionBeforeFrames, t.RenderPositionBeforeSeconds};
    result.RenderPositionAfter = {t.RenderPositionAfterFrames, t.RenderPositionAfterSeconds};
    result.Latency = t.Latency;
    return result;
}

// The C side of the message receiver and the source: every function takes the instance first and does nothing,
// or stores 0, without one.
void ReceiverMessage(void *inst, int32_t level, const char *message)
{
    if (!inst)
        return;
    // A null message becomes an empty string, because the text conversion needs a real string. The
    // text is read as UTF-8.
    static_cast<IMessageReceiver *>(inst)->SoundDeviceMessage(level,
                                                              zik::ToWide(zik::Charset::UTF8, message ? message : ""));
}

// The cast is valid only because SetSource() stores exactly an ISource pointer in the record. A
// pointer to a derived class put there as void * could point at the wrong base subobject.
ISource *Source(void *inst)
{
    return static_cast<ISource *>(inst);
}

void SourceClock(void *inst, uint64_t *result)
{
    *result = inst ? Source(inst)->SoundSourceGetReferenceClockNowNanoseconds() : 0;
}
void SourcePreStart(void *inst)
{
    if (inst)
        Source(inst)->SoundSourcePreStartCallback();
}
void SourcePostStop(void *inst)
{
    if (inst)
        Source(inst)->SoundSourcePostStopCallback();
}
// The && binds tighter than the ?:, so a null instance gives 0 without touching the source, and
// the bool becomes exactly 0 or 1 for the C side.
void SourceIsLocked(void *inst, uint32_t *result)
{
    *result = inst && Source(inst)->SoundSourceIsLockedByCurrentThread() ? 1 : 0;
}
// The lock is still held when this returns. It spans separate C calls, so no scope guard can
// release it, and the wrapper has to pair it with SourceUnlock().
void SourceLock(void *inst)
{
    if (inst)
        Source(inst)->SoundSourceLock();
}
void SourceLockedClock(void *inst, uint64_t *result)
{
    *result = inst ? Source(inst)->SoundSourceLockedGetReferenceClockNowNanoseconds() : 0;
}
void SourceReadPrepare(void *inst, const WineWrapperTimeInfo *timeInfo)
{
    // The record is dereferenced only after the instance check, so without a source the timing
    // pointer is not read.
    if (inst)
        Source(inst)->SoundSourceLockedReadPrepare(FromWrapper(*timeInfo));
}
void SourceRead(void *inst, const WineWrapperBufferFormat *format, uint32_t numFrames, void *buffer,
                const void *inputBuffer)
{
    if (!inst)
        return;
    // The format is rebuilt field by field because the C record holds plain integers where
    // BufferFormat has an enum, a bool and a narrower input channel count. The audio buffers
    // themselves are handed on as they are, with no copy made here.
    BufferFormat converted;
    converted.Samplerate = format->Samplerate;
    converted.Channels = format->Channels;
    // Only the low eight bits are kept: 2 stays 2, while 258 (0x102) would also arrive as 2.
    converted.InputChannels = static_cast<uint8_t>(format->InputChannels & 0xFF);
    converted.sampleFormat = SampleFormatFromInt(format->sampleFormat);
    converted.ClipFloat = format->ClipFloat != 0;
    converted.DitherType = format->DitherType;
    Source(inst)->SoundSourceLockedRead(converted, numFrames, buffer, inputBuffer);
}
void SourceReadDone(void *inst, const WineWrapperTimeInfo *timeInfo)
{
    if (inst)
        Source(inst)->SoundSourceLockedReadDone(FromWrapper(*timeInfo));
}
void SourceUnlock(void *inst)
{
    if (inst)
        Source(inst)->SoundSourceUnlock();
}

} // namespace

DeviceInfo MakeWineDeviceInfo(DeviceInfo info)
{
    // A wrapper type "RtAudio" with the path {"X"} becomes "Wine-RtAudio" with {"Wine", "X"}. The
    // constructor undoes exactly this, so the two must change together.
    info.type = u"Wine-" + info.type;
    info.apiPath.insert(info.apiPath.begin(), u"Wine");
    return info;
}

std::vector<DeviceInfo> EnumerateWineDevices(SysInfo)
{
    ZIK_TRACE_SCOPE();
    const auto wrapper = AcquireWrapper();
    if (!wrapper || !wrapper->IsAvailable())
        return {};
    auto devices =
        WineJSON::Read<std::vector<DeviceInfo>>(wrapper->TakeString(wrapper->SoundDevice_EnumerateDevices()));
    for (DeviceInfo &info : devices)
        info = MakeWineDeviceInfo(std::move(info));
    return devices;
}

SoundDeviceStub::SoundDeviceStub(DeviceInfo info, SysInfo)
{
    ZIK_TRACE_SCOPE();
    // Only the length is checked, not the letters. A type of exactly five characters passes and
    // leaves an empty type. The check also keeps substr within range.
    if (info.type.size() < WinePrefixLength)
        throw std::out_of_range("Wine device type without its prefix");
    info.type = info.type.substr(WinePrefixLength);
    // Erasing begin() of an empty vector is undefined, so a description without a path is left
    // alone.
    if (!info.apiPath.empty())
        info.apiPath.erase(info.apiPath.begin());
    m_Wrapper = AcquireWrapper();
    if (!m_Wrapper || !m_Wrapper->IsAvailable())
    {
        // Nothing to forward to; every call answers as a device that does not exist.
        m_Wrapper.reset();
        return;
    }
    // The wrapper gets the description without the Wine parts, as it listed it. The JSON text is a
    // temporary that lives until the end of this statement, so the pointer is good only during the
    // call. The handle may come back null; HasWrapperDevice() reports that.
    m_Handle = m_Wrapper->SoundDevice_Construct(WineJSON::Dump(nlohmann::json(info)).c_str());
}

SoundDeviceStub::~SoundDeviceStub()
{
    ZIK_TRACE_SCOPE();
    // A non-null handle implies a wrapper, since the constructor sets it only after the wrapper
    // check. The device must go before the component reference is dropped, because destroying it
    // is itself a call into the component.
    if (m_Handle)
    {
        m_Wrapper->SoundDevice_Destruct(m_Handle);
        m_Handle = nullptr;
    }
    m_Wrapper.reset();
}

// Without a wrapper the stub is a device that never initialises; with one, every call goes through with the handle
// as it is, even a null one, which the wrapper answers for itself.
#define ZIK_STUB_CALL(call, fallback)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!m_Wrapper)                                                                                                \
            return fallback;                                                                                           \
        return m_Wrapper->call;                                                                                        \
    } while (0)

void SoundDeviceStub::SetMessageReceiver(IMessageReceiver *receiver)
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return;
    // The receiver is stored with its IMessageReceiver type, which ReceiverMessage() relies on
    // when casting back. A null receiver still gets a valid function, which then does nothing.
    const WineWrapperMessageReceiver record{receiver, &ReceiverMessage};
    m_Wrapper->SoundDevice_SetMessageReceiver(m_Handle, &record);
}

void SoundDeviceStub::SetSource(ISource *source)
{
    ZIK_TRACE_SCOPE();
    // Kept even without a wrapper, because DebugSourceLockedByCurrentThread() answers from this
    // pointer directly and does not ask the wrapper.
    m_Source = source;
    if (!m_Wrapper)
        return;
    // The entries are matched by position. Several share one signature (pre-start, post-stop,
    // lock, unlock), so swapping two of them would compile and call the wrong function. With a
    // null source the table is still complete and its functions do nothing or store 0.
    const WineWrapperSource record{source,          &SourceClock,    &SourcePreStart,    &SourcePostStop,
                                   &SourceIsLocked, &SourceLock,     &SourceLockedClock, &SourceReadPrepare,
                                   &SourceRead,     &SourceReadDone, &SourceUnlock};
    m_Wrapper->SoundDevice_SetSource(m_Handle, &record);
}

DeviceInfo SoundDeviceStub::GetDeviceInfo() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    // The wrapper answers with its own description, so the Wine identity is added again to match
    // what EnumerateWineDevices() listed.
    return MakeWineDeviceInfo(
        WineJSON::Read<DeviceInfo>(m_Wrapper->TakeString(m_Wrapper->SoundDevice_GetDeviceInfo(m_Handle))));
}

DeviceCaps SoundDeviceStub::GetDeviceCaps() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    return WineJSON::Read<DeviceCaps>(m_Wrapper->TakeString(m_Wrapper->SoundDevice_GetDeviceCaps(m_Handle)));
}

DeviceDynamicCaps SoundDeviceStub::GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates)
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    const std::string rates = WineJSON::WriteSampleRates(baseSampleRates);
    return WineJSON::Read<DeviceDynamicCaps>(
        m_Wrapper->TakeString(m_Wrapper->SoundDevice_GetDeviceDynamicCaps(m_Handle, rates.c_str())));
}

bool SoundDeviceStub::Init(const AppInfo &appInfo)
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return false;
    return m_Wrapper->SoundDevice_Init(m_Handle, WineJSON::Dump(nlohmann::json(appInfo)).c_str()) != 0;
}

bool SoundDeviceStub::Open(const DeviceSettings &settings)
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return false;
    return m_Wrapper->SoundDevice_Open(m_Handle, WineJSON::Dump(nlohmann::json(settings)).c_str()) != 0;
}

bool SoundDeviceStub::Close()
{
    ZIK_TRACE_SCOPE();
    // The macro pastes its first argument after "m_Wrapper->", so the comparison with 0 applies to
    // the call's result. The fallback is true here, unlike the other calls: with no device,
    // nothing is left open.
    ZIK_STUB_CALL(SoundDevice_Close(m_Handle) != 0, true);
}

bool SoundDeviceStub::Start()
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_Start(m_Handle) != 0, false);
}

void SoundDeviceStub::Stop()
{
    ZIK_TRACE_SCOPE();
    if (m_Wrapper)
        m_Wrapper->SoundDevice_Stop(m_Handle);
}

uint32_t SoundDeviceStub::GetRequestFlags() const
{
    ZIK_TRACE_SCOPE();
    // Starts at 0 because the result comes through a pointer; without a wrapper this is the
    // answer, meaning no flags.
    uint32_t flags = 0;
    if (m_Wrapper)
        m_Wrapper->SoundDevice_GetRequestFlags(m_Handle, &flags);
    return flags;
}

bool SoundDeviceStub::IsInited() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_IsInited(m_Handle) != 0, false);
}

bool SoundDeviceStub::IsOpen() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_IsOpen(m_Handle) != 0, false);
}

bool SoundDeviceStub::IsAvailable() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_IsAvailable(m_Handle) != 0, false);
}

bool SoundDeviceStub::IsPlaying() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_IsPlaying(m_Handle) != 0, false);
}

bool SoundDeviceStub::IsPlayingSilence() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_IsPlayingSilence(m_Handle) != 0, false);
}

void SoundDeviceStub::StopAndAvoidPlayingSilence()
{
    ZIK_TRACE_SCOPE();
    if (m_Wrapper)
        m_Wrapper->SoundDevice_StopAndAvoidPlayingSilence(m_Handle);
}

void SoundDeviceStub::EndPlayingSilence()
{
    ZIK_TRACE_SCOPE();
    if (m_Wrapper)
        m_Wrapper->SoundDevice_EndPlayingSilence(m_Handle);
}

bool SoundDeviceStub::OnIdle()
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_OnIdle(m_Handle) != 0, false);
}

DeviceSettings SoundDeviceStub::GetSettings() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    return WineJSON::Read<DeviceSettings>(m_Wrapper->TakeString(m_Wrapper->SoundDevice_GetSettings(m_Handle)));
}

SampleFormat SoundDeviceStub::GetActualSampleFormat() const
{
    ZIK_TRACE_SCOPE();
    // Without a wrapper the 0 still goes through SampleFormatFromInt(), so the result is whatever
    // that function makes of 0.
    int32_t format = 0;
    if (m_Wrapper)
        m_Wrapper->SoundDevice_GetActualSampleFormat(m_Handle, &format);
    return SampleFormatFromInt(format);
}

BufferAttributes SoundDeviceStub::GetEffectiveBufferAttributes() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    // Zeroed first, so a field the wrapper does not write reads as 0 instead of stack garbage.
    WineWrapperBufferAttributes record{};
    m_Wrapper->SoundDevice_GetEffectiveBufferAttributes(m_Handle, &record);
    // Filled by position: latency, update interval, buffer count. The cast is explicit because
    // brace initialisation rejects implicit narrowing.
    return {record.Latency, record.UpdateInterval, static_cast<int32_t>(record.NumBuffers)};
}

TimeInfo SoundDeviceStub::GetTimeInfo() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    WineWrapperTimeInfo record{};
    m_Wrapper->SoundDevice_GetTimeInfo(m_Handle, &record);
    return FromWrapper(record);
}

StreamPosition SoundDeviceStub::GetStreamPosition() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    WineWrapperStreamPosition record{};
    m_Wrapper->SoundDevice_GetStreamPosition(m_Handle, &record);
    return {record.Frames, record.Seconds};
}

bool SoundDeviceStub::DebugIsFragileDevice() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_DebugIsFragileDevice(m_Handle) != 0, false);
}

bool SoundDeviceStub::DebugInRealtimeCallback() const
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_DebugInRealtimeCallback(m_Handle) != 0, false);
}

Statistics SoundDeviceStub::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    if (!m_Wrapper)
        return {};
    return WineJSON::Read<Statistics>(m_Wrapper->TakeString(m_Wrapper->SoundDevice_GetStatistics(m_Handle)));
}

bool SoundDeviceStub::OpenDriverSettings()
{
    ZIK_TRACE_SCOPE();
    ZIK_STUB_CALL(SoundDevice_OpenDriverSettings(m_Handle) != 0, false);
}

#undef ZIK_STUB_CALL

} // namespace SoundDevice
