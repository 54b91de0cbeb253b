/*
 * Drives one ASIO driver as a sound device: it loads the driver, agrees a buffer size and sample
 * format with it, and moves audio between the driver's per-channel buffers and the interleaved
 * buffers the source renders. Opening fills the buffer and channel tables, which starting and each
 * buffer switch then rely on. The driver calls back on its own thread, so control passes between
 * that thread and the others through atomics for silence, position, latency and requests. Driver
 * calls can throw; nearly every catch block ends in one common handler that records the error and
 * lets only memory exhaustion through.
 */
#include "sounddev/SoundDeviceASIO.h"

#include "asio/ASIODriverList.h"
#include "asio/ASIOErrors.h"
#include "asio/ASIOSampleConvert.h"
#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"
#include "common/UUID.h"
#include "sounddev/SoundDeviceCrashHooks.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace SoundDevice
{

namespace Core = ASIO::Core::v2_3_3;
namespace Modern = ASIO::Modern::v2_3_3;
namespace Unicode = ASIO::Windows::v2_3_3::Unicode;
namespace SampleType = Core::SampleType;

namespace
{

constexpr uint16_t FeatureReset = 0x1;
constexpr uint16_t FeatureResync = 0x2;
constexpr uint16_t FeatureBufferSizeChange = 0x4;
constexpr uint16_t FeatureOverload = 0x8;
constexpr uint16_t FeatureSampleRateChange = 0x10;
constexpr uint16_t FeatureDeferredProcess = 0x20;
// Indexed by bit number, so the order must follow the Feature constants above: bit 3, value 0x8,
// is "load". A new flag needs its name at the matching place, because GetStatistics walks this
// table to find the bits.
constexpr const char16_t *FeatureNames[] = {u"reset", u"resync", u"buffer", u"load", u"srate", u"deferred"};

constexpr uint8_t AsyncRequestLatenciesChanged = 0x1;

uint32_t CurrentThreadId()
{
    // The kernel's thread ids are positive, which leaves 0 free to mean that no thread is in the
    // callback.
    return static_cast<uint32_t>(::gettid());
}

// Marks the thread as inside the device's real-time callback for the scope's life.
class RealtimeScope
{
public:
    explicit RealtimeScope(std::atomic<uint32_t> &id) : m_Id(id) { m_Id.store(CurrentThreadId()); }
    // The end stores 0 rather than the earlier value, so a scope opened inside another one on the
    // same id also ends the outer marking.
    ~RealtimeScope() { m_Id.store(0); }
    RealtimeScope(const RealtimeScope &) = delete;
    RealtimeScope &operator=(const RealtimeScope &) = delete;

private:
    std::atomic<uint32_t> &m_Id;
};

bool IsSixteenBitType(Core::ASIOSampleType type)
{
    // These are the types that carry sixteen significant bits, including those that sit in a
    // 32-bit container. Rendering in Int16 loses nothing for them.
    return type == SampleType::Int16MSB || type == SampleType::Int32MSB16 || type == SampleType::Int16LSB ||
           type == SampleType::Int32LSB16;
}

bool IsFloatType(Core::ASIOSampleType type)
{
    return type == SampleType::Float32MSB || type == SampleType::Float64MSB || type == SampleType::Float32LSB ||
           type == SampleType::Float64LSB;
}

bool IsFloat32Type(Core::ASIOSampleType type)
{
    return type == SampleType::Float32MSB || type == SampleType::Float32LSB;
}

// The driver type whose samples are the interleaved element as they are.
template <typename T>
constexpr Core::ASIOSampleType NativeType()
{
    // Every answer is a little-endian type, so a big-endian channel never takes the plain copy
    // path and goes through conversion instead. The last branch stands for Int24Sample, the one
    // element type left among those used here.
    if constexpr (std::is_same_v<T, double>)
        return SampleType::Float64LSB;
    else if constexpr (std::is_same_v<T, float>)
        return SampleType::Float32LSB;
    else if constexpr (std::is_same_v<T, int16_t>)
        return SampleType::Int16LSB;
    else if constexpr (std::is_same_v<T, int32_t>)
        return SampleType::Int32LSB;
    else
        return SampleType::Int24LSB;
}

// Driver channel -> interleaved column; floats move four frames per step.
template <typename T>
void CopyFromDriver(Core::ASIOSampleType type, const void *driver, T *interleaved, std::size_t frames, std::size_t step)
{
    // With equal types only the spacing changes: the driver's samples lie side by side, the
    // interleaved ones are step elements apart. With two channels and the pointer already moved to
    // column 1, frame 3 lands on element 1 + 3 * 2 = 7 of the buffer.
    if (type == NativeType<T>())
    {
        const T *source = static_cast<const T *>(driver);
        std::size_t f = 0;
        if constexpr (std::is_floating_point_v<T>)
        {
            // The test on f + 4 keeps the group inside the buffer. For 10 frames it runs at 0 and
            // 4, and the loop below copies frames 8 and 9. Integer types skip this block and are
            // copied wholly by that loop.
            for (; f + 4 <= frames; f += 4)
            {
                interleaved[(f + 0) * step] = source[f + 0];
                interleaved[(f + 1) * step] = source[f + 1];
                interleaved[(f + 2) * step] = source[f + 2];
                interleaved[(f + 3) * step] = source[f + 3];
            }
        }
        for (; f < frames; f++)
            std::memcpy(&interleaved[f * step], &source[f], sizeof(T));
        return;
    }
    // Packed 24-bit samples have no conversion here, so any other driver type would leave the
    // column untouched. ChooseSampleFormat keeps to this by picking Int24 only when every channel
    // is Int24LSB.
    if constexpr (!std::is_same_v<T, Int24Sample>)
        Modern::ConvertFromASIO<T>(type, driver, interleaved, frames, step);
}

// Interleaved column -> driver channel.
template <typename T>
void CopyToDriver(Core::ASIOSampleType type, const T *interleaved, std::size_t step, void *driver, std::size_t frames)
{
    // Mirror of CopyFromDriver: the step now applies to the reading side, and the driver's channel
    // is written without gaps. The same limit on Int24Sample holds.
    if (type == NativeType<T>())
    {
        T *target = static_cast<T *>(driver);
        std::size_t f = 0;
        if constexpr (std::is_floating_point_v<T>)
        {
            for (; f + 4 <= frames; f += 4)
            {
                target[f + 0] = interleaved[(f + 0) * step];
                target[f + 1] = interleaved[(f + 1) * step];
                target[f + 2] = interleaved[(f + 2) * step];
                target[f + 3] = interleaved[(f + 3) * step];
            }
        }
        for (; f < frames; f++)
            std::memcpy(&target[f], &interleaved[f * step], sizeof(T));
        return;
    }
    if constexpr (!std::is_same_v<T, Int24Sample>)
        Modern::ConvertToASIO<T>(type, interleaved, step, driver, frames);
}

} // namespace

std::vector<DeviceInfo> CASIODevice::EnumerateDevices(SysInfo sysInfo)
{
    ZIK_TRACE_SCOPE();
    std::vector<DeviceInfo> devices;
    for (const Unicode::DriverInfo &driver : Unicode::EnumerateDrivers())
    {
        DeviceInfo info;
        info.type = u"ASIO";
        // This text is the device's identity and also the way back to the driver: OpenDriver
        // parses it into the class id it loads.
        info.internalID = zik::GuidToRegistryString(driver.Clsid);
        // A driver registered without a description is shown under its key, so the name is blank
        // only if both are.
        info.name = driver.Description.empty() ? driver.Key : driver.Description;
        info.apiName = u"ASIO";
        info.default_ = 0;
        info.useNameAsIdentifier = false;
        if (sysInfo.SystemClass == SystemClassWindows)
        {
            info.flags.usability = sysInfo.IsWine ? DeviceFlags::UsabilityExperimental : 2;
            info.flags.api = sysInfo.IsWine ? -1 : 1;
        }
        else
        {
            info.flags.usability = DeviceFlags::UsabilityAlien;
            info.flags.api = -1;
        }
        info.flags.level = 1;
        info.flags.compatible = -1;
        info.flags.io = 1;
        info.flags.mixing = -1;
        info.flags.implementor = 1;
        info.extraData[u"Key"] = driver.Key;
        info.extraData[u"Id"] = driver.Id;
        info.extraData[u"CLSID"] = zik::GuidToRegistryString(driver.Clsid);
        info.extraData[u"Name"] = driver.Name;
        info.extraData[u"Description"] = driver.Description;
        info.extraData[u"DisplayName"] = info.name;
        devices.push_back(std::move(info));
    }
    return devices;
}

// The label is built from m_Info because the info parameter has already been moved into the base
// by then. It has to live as long as the device, since each ForeignCodeScope is handed its raw
// character pointer.
CASIODevice::CASIODevice(DeviceInfo info, SysInfo sysInfo)
    : Base(std::move(info), std::move(sysInfo)), m_DriverLabel(u"ASIO Driver: " + m_Info.internalID)
{
    ZIK_TRACE_SCOPE();
    InitMembers();
}

CASIODevice::~CASIODevice()
{
    ZIK_TRACE_SCOPE();
    // Close goes first because stopping and disposing need a loaded driver. CloseDriver then
    // covers a driver that is loaded without an open device, and does nothing harmful when there
    // is none.
    Close();
    CloseDriver();
}

// Brings the object back to its unopened state, both at construction and at the start of every
// open. The driver is released before the tables and sample buffers are emptied, as its callbacks
// read them.
void CASIODevice::InitMembers()
{
    CloseDriver();
    m_BufferInfos.clear();
    m_ChannelInfos.clear();
    ClearBuffers();
    m_BufferFrames = 0;
    m_BufferLatency.store(0.0);
    m_TotalFramesWritten.store(0);
    m_BufferIndex = 0;
    m_BuffersCreated = false;
    m_CanOutputReady = false;
    m_DeviceRunning = false;
    m_DeferredProcessing.store(false);
    m_RenderSilence.store(false);
    m_RenderingSilence.store(false);
    m_AsyncRequests.store(0);
    m_RealtimeThreadId.store(0);
}

DeviceCaps CASIODevice::InternalGetDeviceCaps()
{
    ZIK_TRACE_SCOPE();
    DeviceCaps caps;
    caps.Available = true;
    caps.CanUpdateInterval = false;
    caps.CanSampleFormat = false;
    caps.CanExclusiveMode = false;
    caps.CanBoostThreadPriority = false;
    caps.CanKeepDeviceRunning = true;
    caps.CanUseHardwareTiming = true;
    caps.CanChannelMapping = true;
    caps.CanInput = true;
    caps.HasNamedInputSources = true;
    caps.CanDriverPanel = true;
    caps.HasInternalDither = false;
    caps.LatencyMin = 0.000001;
    caps.LatencyMax = 0.5;
    // Both limits are zero because the interval cannot be chosen: it follows from the driver's
    // buffer size, as InternalGetEffectiveBufferAttributes works out.
    caps.UpdateIntervalMin = 0.0;
    caps.UpdateIntervalMax = 0.0;
    caps.DefaultSettings.sampleFormat = SampleFormat::Float32;
    return caps;
}

BufferAttributes CASIODevice::InternalGetEffectiveBufferAttributes() const
{
    BufferAttributes attributes;
    attributes.Latency = m_BufferLatency.load();
    // One buffer's duration, for example 480 frames at 48000 Hz give 0.01 s. The test avoids a
    // division by zero while no rate is set.
    attributes.UpdateInterval =
        m_Settings.Samplerate ? static_cast<double>(m_BufferFrames) / m_Settings.Samplerate : 0.0;
    // ASIO works with two halves that are played and filled in turn, whatever their size.
    attributes.NumBuffers = 2;
    return attributes;
}

// Failure shows in m_Driver staying null, not in a return value, so callers test the pointer
// afterwards. Only std::bad_alloc leaves this method, by way of ExceptionHandler. A driver that is
// already loaded is kept as it is.
void CASIODevice::OpenDriver()
{
    ZIK_TRACE_SCOPE();
    if (m_Driver)
        return;
    try
    {
        // A text that is no class id names no driver: loading it fails like an unregistered class.
        zik::GUID clsid{};
        if (!zik::ParseGuidString(m_Info.internalID, clsid))
            clsid = zik::GUID{};
        if (m_AppInfo.AllowDeferredProcessing)
        {
            // The dispatcher runs the callback through a captured this, so it must be gone before
            // the object or its buffers are. CloseDriver and InternalClose both see to that.
            m_Dispatcher.reset();
            m_Dispatcher =
                Unicode::MakeBufferSwitchDispatcher([this](int32_t index) { RealtimeBufferSwitchImpl(index); });
        }
        const ForeignCodeScope foreign(m_DriverLabel.c_str());
        std::unique_ptr<Core::IDriver> raw;
        // Both kinds load the same class. The guarded one turns a crash inside the driver into an
        // exception, which ExceptionHandler recognises as DriverCrash and counts.
        if (m_AppInfo.MaskDriverCrashes)
            raw = std::make_unique<Unicode::SEH::Driver>(clsid, m_AppInfo.MainWindow,
                                                         std::make_unique<Unicode::SEH::DefaultTranslator>());
        else
            raw = std::make_unique<Unicode::Driver>(clsid, m_AppInfo.MainWindow);
        auto driver = std::make_unique<Modern::Driver>(std::move(raw));
        m_Driver = std::move(driver);
        // Asked once as drivers expect a host to; nothing depends on the answers.
        static_cast<void>(m_Driver->getDriverName());
        // The answers are dropped, but a throw from one of these calls still counts as a failed
        // load: the catch block below unloads the driver again.
        static_cast<void>(m_Driver->getDriverVersion());
        static_cast<void>(m_Driver->getErrorMessage());
    }
    catch (...)
    {
        // Unloading comes first and may handle an exception of its own. Once that is finished the
        // original exception is the current one again, so the handler on the next line still
        // reports the load failure.
        CloseDriver();
        ExceptionHandler(__func__);
    }
}

void CASIODevice::CloseDriver() noexcept
{
    if (m_Driver)
    {
        // The pointer is moved out before the release, so m_Driver is already null while the
        // driver's closing code runs, and a second call finds nothing to close.
        std::unique_ptr<Modern::Driver> driver = std::move(m_Driver);
        try
        {
            // The release calls the driver's close: a crash in there is still the driver's. A guarded driver
            // reports that crash from its destructor, so the object is deleted here rather than by the pointer.
            const ForeignCodeScope foreign(m_DriverLabel.c_str());
            delete driver.release();
        }
        catch (...)
        {
            // ExceptionHandler passes std::bad_alloc on. Since this method is noexcept, letting
            // that out would end the program, hence the second catch.
            try
            {
                ExceptionHandler(__func__);
            }
            catch (...)
            {
            }
        }
    }
    // Done even when no driver was loaded, because OpenDriver creates the dispatcher before the
    // driver and may fail in between.
    m_Dispatcher.reset();
}

bool CASIODevice::InternalOpen()
{
    ZIK_TRACE_SCOPE();
    try
    {
        OpenImpl();
        return true;
    }
    catch (...)
    {
        // The inner try makes sure that InternalClose undoes a half-finished open on both ways
        // out: when the handler has recorded the error and false is returned, and when it throws
        // std::bad_alloc onwards.
        try
        {
            ExceptionHandler(__func__);
        }
        catch (...)
        {
            InternalClose();
            throw;
        }
        InternalClose();
        return false;
    }
}

// Throws on any failure and cleans up nothing itself; InternalOpen does that. The order matters:
// the rate comes before the buffer size, the buffers before the channel types, and the types
// before the sample format that sizes the interleaved buffers.
void CASIODevice::OpenImpl()
{
    InitMembers();
    // Inputs are taken as a consecutive run of device channels starting at the chosen source: with
    // source 2 and two inputs, channels 2 and 3 are opened.
    const ChannelMapping inputMapping =
        ChannelMapping::Consecutive(m_Settings.InputChannels, static_cast<int32_t>(m_Settings.InputSourceID));
    OpenDriver();
    if (!m_Driver)
        throw ASIOException("Initializing driver failed.");
    const ForeignCodeScope foreign(m_DriverLabel.c_str());

    const Modern::Channels channels = m_Driver->getChannels();
    if (channels.Input <= 0 && channels.Output <= 0)
    {
        m_DeviceUnavailable = true;
        throw ASIOException("Device unavailble.");
    }
    const uint32_t outputs = m_Settings.GetOutputChannels();
    // std::cmp_less compares by value across signed and unsigned. A plain comparison would turn a
    // negative channel count from the driver into a huge number and let it pass.
    if (std::cmp_less(channels.Output, outputs))
        throw ASIOException("Not enough output channels.");
    // Separate from the test above because a mapping may reach past the number of channels played:
    // two outputs mapped to device channels 6 and 7 need eight.
    if (std::cmp_less(channels.Output, m_Settings.Channels.DeviceChannelsNeeded()))
        throw ASIOException("Channel mapping requires more channels than available.");
    if (std::cmp_less(channels.Input, m_Settings.InputChannels))
        throw ASIOException("Not enough input channels.");
    if (std::cmp_less(channels.Input, inputMapping.DeviceChannelsNeeded()))
        throw ASIOException("Channel mapping requires more channels than available.");

    // Set before the buffer sizes are asked for, so that the limits read below belong to the rate
    // that will be used.
    m_Driver->setSampleRate(static_cast<double>(m_Settings.Samplerate));

    // Latency covers both halves of the double buffer, so one half gets 50 percent of it: 48000 Hz
    // and 0.02 s give 480 frames.
    const int32_t wanted = zik::saturate_round<int32_t>(m_Settings.Samplerate * m_Settings.Latency * 0.5);
    m_BufferFrames = ChooseBufferSize(m_Driver->getBufferSize(), wanted);

    const std::size_t inputs = m_Settings.InputChannels;
    // Inputs fill the front of the table and outputs follow. CopyInputs and CopyOutputs depend on
    // this layout, and so does m_ChannelInfos, which uses the same indices.
    m_BufferInfos.assign(inputs + outputs, Core::ASIOBufferInfo{});
    for (std::size_t i = 0; i < m_BufferInfos.size(); i++)
    {
        Core::ASIOBufferInfo &info = m_BufferInfos[i];
        info.isInput = i < inputs ? 1 : 0;
        info.channelNum = i < inputs ? inputMapping.ToDevice(static_cast<uint32_t>(i))
                                     : m_Settings.Channels.ToDevice(static_cast<uint32_t>(i - inputs));
        info.buffers[0] = info.buffers[1] = nullptr;
    }
    m_Driver->createBuffers(m_BufferInfos, m_BufferFrames, *this);
    // Set straight after success and before the pointers are checked. If createBuffers throws,
    // there is nothing to dispose of; if it returned null pointers, InternalClose still calls
    // disposeBuffers.
    m_BuffersCreated = true;
    for (const Core::ASIOBufferInfo &info : m_BufferInfos)
    {
        if (!info.buffers[0] || !info.buffers[1])
            throw ASIOException("createBuffes returned nullptr.");
    }

    m_ChannelInfos.resize(m_BufferInfos.size());
    std::vector<Core::ASIOSampleType> types;
    for (std::size_t i = 0; i < m_BufferInfos.size(); i++)
    {
        m_ChannelInfos[i] = m_Driver->getChannelInfo(m_BufferInfos[i].channelNum, m_BufferInfos[i].isInput != 0);
        types.push_back(m_ChannelInfos[i].type);
    }
    // The driver decides the format: whatever the settings asked for, the source renders this one.
    m_Settings.sampleFormat = ChooseSampleFormat(types);
    // Has to follow the choice of format, since only the pair of buffers for
    // m_Settings.sampleFormat is given memory.
    SizeBuffers();

    // Both halves begin as silence, so whatever the driver plays before the first switch has
    // filled a half is not leftover memory. A type with a reported size of 0 is skipped, as its
    // length is unknown.
    for (std::size_t i = 0; i < m_BufferInfos.size(); i++)
    {
        const std::size_t bytes = Modern::SampleTypeBytes(m_ChannelInfos[i].type);
        if (bytes == 0)
            continue;
        std::memset(m_BufferInfos[i].buffers[0], 0, bytes * static_cast<std::size_t>(m_BufferFrames));
        std::memset(m_BufferInfos[i].buffers[1], 0, bytes * static_cast<std::size_t>(m_BufferFrames));
    }

    // Asked once and remembered, so the real-time callback only tests a flag before it calls
    // outputReady.
    m_CanOutputReady = m_Driver->outputReadySupported();

    // Positions start one buffer back: with 512 frames and nothing written yet, RealtimeTimeInfo
    // reports -512 before and 0 after the first buffer.
    m_StreamPositionOffset.store(m_BufferFrames);
    UpdateLatency();
}

// Gives memory to one output and one input buffer only and leaves the other formats empty. Each
// holds frames times channels elements: 256 frames with two outputs make 512, where element f * 2
// + j is frame f of channel j. With no inputs the input buffer is empty, and FillAsioBuffer then
// passes a null input.
void CASIODevice::SizeBuffers()
{
    ClearBuffers();
    const std::size_t frames = static_cast<std::size_t>(m_BufferFrames);
    const std::size_t outputs = frames * m_Settings.GetOutputChannels();
    const std::size_t inputs = frames * m_Settings.InputChannels;
    switch (m_Settings.sampleFormat)
    {
    case SampleFormat::Float64:
        m_SampleBufferDouble.assign(outputs, 0.0);
        m_SampleInputBufferDouble.assign(inputs, 0.0);
        break;
    case SampleFormat::Float32:
        m_SampleBufferFloat.assign(outputs, 0.0f);
        m_SampleInputBufferFloat.assign(inputs, 0.0f);
        break;
    case SampleFormat::Int16:
        m_SampleBufferInt16.assign(outputs, 0);
        m_SampleInputBufferInt16.assign(inputs, 0);
        break;
    case SampleFormat::Int24:
        m_SampleBufferInt24.assign(outputs, Int24Sample{});
        m_SampleInputBufferInt24.assign(inputs, Int24Sample{});
        break;
    default:
        m_SampleBufferInt32.assign(outputs, 0);
        m_SampleInputBufferInt32.assign(inputs, 0);
        break;
    }
}

void CASIODevice::ClearBuffers()
{
    // Swapping with empty vectors gives the memory back, which clear() would keep.
    std::vector<double>().swap(m_SampleBufferDouble);
    std::vector<double>().swap(m_SampleInputBufferDouble);
    std::vector<float>().swap(m_SampleBufferFloat);
    std::vector<float>().swap(m_SampleInputBufferFloat);
    std::vector<int16_t>().swap(m_SampleBufferInt16);
    std::vector<int16_t>().swap(m_SampleInputBufferInt16);
    std::vector<Int24Sample>().swap(m_SampleBufferInt24);
    std::vector<Int24Sample>().swap(m_SampleInputBufferInt24);
    std::vector<int32_t>().swap(m_SampleBufferInt32);
    std::vector<int32_t>().swap(m_SampleInputBufferInt32);
}

// J is the wanted half size; a granularity of -1 means the driver takes powers of two.
int32_t CASIODevice::ChooseBufferSize(const Modern::BufferSizes &sizes, int32_t j)
{
    // Widened to 64 bits so that doubling and adding below cannot overflow near the top of the
    // 32-bit range.
    const int64_t min = sizes.Min, max = sizes.Max, pref = sizes.Preferred, gran = sizes.Granularity;
    // Limits that make no sense are ignored: the driver's preferred size is used, or the wanted
    // one if there is no positive preference.
    if (min <= 0 || max <= 0 || min > max)
        return pref > 0 ? static_cast<int32_t>(pref) : j;
    const int64_t clamped = j > max ? max : std::max<int64_t>(j, min);
    // Below -1 the granularity has no meaning here, so the wanted size is only forced into the
    // limits.
    if (gran < -1)
        return static_cast<int32_t>(clamped);
    if (gran == -1)
    {
        const auto isPowerOfTwo = [](int64_t v) { return (v & (v - 1)) == 0; };
        if (isPowerOfTwo(min) && isPowerOfTwo(max))
        {
            // Doubles from the minimum while staying at or below the wanted size. With limits 64
            // and 1024 and 480 wanted it goes 64, 128, 256 and stops, as 512 would be too large.
            int64_t result = min;
            while (result * 2 <= clamped && result * 2 <= max)
                result *= 2;
            return static_cast<int32_t>(result);
        }
        // When a limit is itself no power of two, the largest power between the minimum and the
        // wanted size is taken: limits 100 and 1000 with 480 wanted give 256. If none lies in that
        // range, as with limits 100 and 120, the clamped size stays.
        int64_t result = clamped;
        for (int64_t p = 1; p <= max && p <= clamped; p *= 2)
        {
            if (p >= min)
                result = p;
        }
        return static_cast<int32_t>(result);
    }
    if (gran > 0)
    {
        const int64_t limit = std::min(clamped, max);
        // Steps are counted from the minimum, not from zero, and rounded down: minimum 64, step 48
        // and 480 wanted give 64 + 8 * 48 = 448. The result never exceeds the clamped size.
        return static_cast<int32_t>(min + (limit - min) / gran * gran);
    }
    // Reached only with a granularity of 0. The driver's preference then outweighs the wanted
    // size; without one the answer is one of the two limits, and the maximum only if at least that
    // much was wanted.
    if (pref > 0)
        return static_cast<int32_t>(pref);
    return static_cast<int32_t>(j >= max ? max : min);
}

// Finds one interleaved format for all channels, inputs and outputs together, and the tests run
// from narrow to wide. Int16 mixed with Int24LSB gives Int32, and Int32 mixed with Float32 gives
// Float64, which holds both exactly. An empty list passes the first test and gives Int16.
SampleFormat CASIODevice::ChooseSampleFormat(const std::vector<Core::ASIOSampleType> &types)
{
    if (std::all_of(types.begin(), types.end(), IsSixteenBitType))
        return SampleFormat::Int16;
    if (std::all_of(types.begin(), types.end(), [](Core::ASIOSampleType t) { return t == SampleType::Int24LSB; }))
        return SampleFormat::Int24;
    if (std::none_of(types.begin(), types.end(), IsFloatType))
        return SampleFormat::Int32;
    if (std::all_of(types.begin(), types.end(), IsFloat32Type))
        return SampleFormat::Float32;
    return SampleFormat::Float64;
}

// Also the clean-up for an open that failed half way, so each step copes with not having been
// reached. The driver is stopped first, then the dispatcher ends, then the memory goes, and the
// driver is unloaded last because disposeBuffers still needs it.
bool CASIODevice::InternalClose()
{
    ZIK_TRACE_SCOPE();
    if (m_DeviceRunning)
    {
        m_DeviceRunning = false;
        StopDriver(__func__);
        m_TotalFramesWritten.store(0);
    }
    // A deferred switch may still be rendering on the dispatcher's thread: it must be done before the buffers go.
    m_Dispatcher.reset();
    SetRenderSilence(false, false);
    ClearBuffers();
    m_ChannelInfos.clear();
    m_CanOutputReady = false;
    // The flag protects the call through m_Driver, which is null when the open failed before or
    // during loading.
    if (m_BuffersCreated)
    {
        try
        {
            const ForeignCodeScope foreign(m_DriverLabel.c_str());
            m_Driver->disposeBuffers();
        }
        catch (...)
        {
            ExceptionHandler(__func__);
        }
        m_BuffersCreated = false;
    }
    m_BufferInfos.clear();
    m_BufferFrames = 0;
    m_BufferLatency.store(0.0);
    CloseDriver();
    return true;
}

// Works on a closed device too, by loading the driver for the length of the call and unloading it
// afterwards. Each query has its own handler, so one the driver rejects costs only its own entry
// and the rest is still collected.
DeviceDynamicCaps CASIODevice::GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates)
{
    ZIK_TRACE_SCOPE();
    DeviceDynamicCaps caps;
    const bool wasLoaded = m_Driver != nullptr;
    if (!wasLoaded)
        OpenDriver();
    if (!m_Driver)
        return caps;
    const ForeignCodeScope foreign(m_DriverLabel.c_str());
    try
    {
        const double rate = m_Driver->getSampleRate();
        caps.currentSampleRate = rate > 0.0 ? zik::saturate_round<uint32_t>(rate) : 0;
    }
    catch (...)
    {
        ExceptionHandler(__func__);
    }
    for (const uint32_t rate : baseSampleRates)
    {
        try
        {
            if (m_Driver->canSampleRate(static_cast<double>(rate)))
            {
                caps.supportedSampleRates.push_back(rate);
                caps.supportedExclusiveSampleRates.push_back(rate);
            }
        }
        catch (...)
        {
            ExceptionHandler(__func__);
        }
    }
    // At most 31 characters are read, so a name the driver did not terminate cannot run past the
    // field.
    const auto channelName = [](const Core::ASIOChannelInfo &info)
    { return zik::ToWide(zik::Charset::Locale, std::string_view(info.name, strnlen(info.name, 31))); };
    try
    {
        const Modern::Channels channels = m_Driver->getChannels();
        if (channels.Input < 1 && channels.Output < 1)
            m_DeviceUnavailable = true;
        for (int32_t j = 0; j < channels.Output; j++)
        {
            try
            {
                caps.channelNames.push_back(channelName(m_Driver->getChannelInfo(j, false)));
            }
            catch (...)
            {
                ExceptionHandler(__func__);
                // The number takes the place of the missing name, which keeps the list index equal
                // to the device channel: if channel 3 fails, entry 3 reads "3".
                caps.channelNames.push_back(zik::ToWide(zik::Charset::ASCII, std::to_string(j)));
            }
        }
        for (int32_t j = 0; j < channels.Input; j++)
        {
            ustring name;
            try
            {
                name = channelName(m_Driver->getChannelInfo(j, true));
            }
            catch (...)
            {
                ExceptionHandler(__func__);
                name = zik::ToWide(zik::Charset::ASCII, std::to_string(j));
            }
            caps.inputSourceNames.emplace_back(static_cast<uint32_t>(j), std::move(name));
        }
    }
    catch (...)
    {
        ExceptionHandler(__func__);
    }
    if (!wasLoaded)
        CloseDriver();
    return caps;
}

// Loads the driver just for the panel if need be, and unloads it only in that case, so a device
// that is open keeps its driver.
bool CASIODevice::OpenDriverSettings()
{
    ZIK_TRACE_SCOPE();
    const bool wasLoaded = m_Driver != nullptr;
    if (!wasLoaded)
        OpenDriver();
    if (!m_Driver)
        return false;
    bool result = false;
    try
    {
        const ForeignCodeScope foreign(m_DriverLabel.c_str());
        result = m_Driver->controlPanel();
    }
    catch (...)
    {
        ExceptionHandler(__func__);
        result = false;
    }
    if (!wasLoaded)
        CloseDriver();
    return result;
}

bool CASIODevice::InternalStart()
{
    ZIK_TRACE_SCOPE();
    // The callback may need the source lock while the driver starts, so a caller that holds it
    // could wait on itself. The same holds for stopping.
    if (SourceIsLockedByCurrentThread())
        ReportFailedAssertion(zik::AssertionSite{__FILE__, __func__, __LINE__}, "!SourceIsLockedByCurrentThread()",
                              "AudioCriticalSection locked while starting ASIO");
    if (m_Settings.KeepDeviceRunning && m_DeviceRunning)
    {
        // Still running and playing silence since the last stop.
        SetRenderSilence(false, true);
        return true;
    }
    // Cleared before the driver starts, so that the first callback already asks the source for
    // audio. There is no callback to wait for yet.
    SetRenderSilence(false, false);
    m_TotalFramesWritten.store(0);
    try
    {
        const ForeignCodeScope foreign(m_DriverLabel.c_str());
        m_Driver->start();
    }
    catch (...)
    {
        ExceptionHandler(__func__);
        return false;
    }
    m_DeviceRunning = true;
    return true;
}

// Clears no state itself, so callers drop m_DeviceRunning as well. Errors go to the handler, and
// the stop counts as done even if the driver refused.
void CASIODevice::StopDriver(const char *operation)
{
    try
    {
        const ForeignCodeScope foreign(m_DriverLabel.c_str());
        m_Driver->stop();
    }
    catch (...)
    {
        ExceptionHandler(operation);
    }
}

// With KeepDeviceRunning the driver is left running and merely fed zeros, which lets InternalStart
// resume without a driver start. The force argument, or the setting being off, stops it for real.
void CASIODevice::InternalStopImpl(bool force)
{
    ZIK_TRACE_SCOPE();
    if (SourceIsLockedByCurrentThread())
        ReportFailedAssertion(zik::AssertionSite{__FILE__, __func__, __LINE__}, "!SourceIsLockedByCurrentThread()",
                              "AudioCriticalSection locked while stopping ASIO");
    if (!m_Settings.KeepDeviceRunning || force)
    {
        m_DeviceRunning = false;
        StopDriver(__func__);
        m_TotalFramesWritten.store(0);
        SetRenderSilence(false, false);
        return;
    }
    SetRenderSilence(true, true);
}

bool CASIODevice::InternalIsPlayingSilence() const
{
    return m_Settings.KeepDeviceRunning && m_DeviceRunning && m_RenderSilence.load();
}

// Turns a stop that only muted the output into a real one. While the source is playing, or when
// nothing runs, it returns at once, so it cannot cut off audio.
void CASIODevice::InternalEndPlayingSilence()
{
    ZIK_TRACE_SCOPE();
    if (!InternalIsPlayingSilence())
        return;
    m_DeviceRunning = false;
    StopDriver(__func__);
    m_TotalFramesWritten.store(0);
    SetRenderSilence(false, false);
}

// m_RenderSilence is the request and m_RenderingSilence the callback's answer, stored at the start
// of each switch. With wait set, the caller usually returns after the callback has changed over.
void CASIODevice::SetRenderSilence(bool silence, bool wait)
{
    m_RenderSilence.store(silence);
    if (!wait)
        return;
    // Only a short wait: a driver that stopped calling must not hang the GUI thread.
    const auto begin = std::chrono::steady_clock::now();
    while (m_RenderingSilence.load() != silence)
    {
        // One sleep already outlasts this limit, so the loop sleeps at most once. A return
        // therefore does not prove that the callback has taken up the new state.
        if (std::chrono::steady_clock::now() - begin > std::chrono::microseconds(250))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Called at the end of an open and again from HandleRequests when the driver reports new
// latencies. It needs m_BufferFrames and stores seconds.
void CASIODevice::UpdateLatency()
{
    int32_t output = 0;
    try
    {
        const ForeignCodeScope foreign(m_DriverLabel.c_str());
        output = m_Driver->getLatencies().Output;
    }
    catch (...)
    {
        ExceptionHandler(__func__);
        output = 0;
    }
    // A reported latency below one buffer is taken as one full buffer. With 512 frames, a reported
    // 300 counts as 1024 in total and a reported 600 as 1112; at 48000 Hz the first is about 21.3
    // ms.
    const double frames = output < m_BufferFrames ? 2.0 * m_BufferFrames : static_cast<double>(output) + m_BufferFrames;
    m_BufferLatency.store(m_Settings.Samplerate ? frames / m_Settings.Samplerate : 0.0);
}

bool CASIODevice::DebugInRealtimeCallback() const
{
    return m_RealtimeThreadId.load() == CurrentThreadId();
}

// Entry point for the driver's switch. Processing moves to the dispatcher only if one was created
// and the driver asked for it; otherwise the audio is rendered before this call returns.
void CASIODevice::RealtimeBufferSwitch(int32_t half)
{
    if (m_Dispatcher && m_DeferredProcessing.load())
        m_Dispatcher->RequestBufferSwitch(half);
    else
        RealtimeBufferSwitchImpl(half);
}

// Runs either on the driver's thread or through the dispatcher. The silence flag is read once, so
// a change in the middle of a switch takes effect only at the next one.
void CASIODevice::RealtimeBufferSwitchImpl(int32_t half) noexcept
{
    const RealtimeScope realtime(m_RealtimeThreadId);
    const bool silence = m_RenderSilence.load();
    // Masking keeps the index at 0 or 1, the two entries of each buffers array, whatever number
    // comes in.
    m_BufferIndex = static_cast<uint32_t>(half) & 1u;
    m_RenderingSilence.exchange(silence);
    if (silence)
    {
        // The offset grows together with m_TotalFramesWritten, so their difference, the stream
        // position, stands still during silence: 5120 - 512 = 4608 becomes 5376 - 768 = 4608 after
        // a silent buffer of 256 frames.
        m_StreamPositionOffset.fetch_add(m_BufferFrames);
        FillAsioBuffer(false);
    }
    else
    {
        try
        {
            SourceFillAudioBufferLocked();
        }
        catch (...)
        {
            // Nothing may unwind into the driver's thread; the fill has reported what it could.
        }
    }
    // Counted after the fill and also when the fill failed, because the driver moves on by one
    // buffer either way.
    m_TotalFramesWritten.fetch_add(static_cast<uint64_t>(m_BufferFrames));
}

// Gathers the driver's separate input channels into the interleaved buffer. Adding i picks the
// column and the number of inputs is the step, so channel 1 of 2 fills elements 1, 3, 5 and so on.
void CASIODevice::CopyInputs(std::size_t frames)
{
    const std::size_t inputs = m_Settings.InputChannels;
    for (std::size_t i = 0; i < inputs; i++)
    {
        const void *driver = m_BufferInfos[i].buffers[m_BufferIndex];
        const Core::ASIOSampleType type = m_ChannelInfos[i].type;
        switch (m_Settings.sampleFormat)
        {
        case SampleFormat::Float64:
            CopyFromDriver(type, driver, m_SampleInputBufferDouble.data() + i, frames, inputs);
            break;
        case SampleFormat::Float32:
            CopyFromDriver(type, driver, m_SampleInputBufferFloat.data() + i, frames, inputs);
            break;
        case SampleFormat::Int16:
            CopyFromDriver(type, driver, m_SampleInputBufferInt16.data() + i, frames, inputs);
            break;
        case SampleFormat::Int24:
            CopyFromDriver(type, driver, m_SampleInputBufferInt24.data() + i, frames, inputs);
            break;
        default:
            CopyFromDriver(type, driver, m_SampleInputBufferInt32.data() + i, frames, inputs);
            break;
        }
    }
}

void CASIODevice::CopyOutputs(std::size_t frames)
{
    const std::size_t inputs = m_Settings.InputChannels;
    const std::size_t outputs = m_Settings.GetOutputChannels();
    for (std::size_t j = 0; j < outputs; j++)
    {
        // Outputs sit behind the inputs in both tables, so output 0 of a device with two inputs is
        // entry 2.
        void *driver = m_BufferInfos[inputs + j].buffers[m_BufferIndex];
        const Core::ASIOSampleType type = m_ChannelInfos[inputs + j].type;
        switch (m_Settings.sampleFormat)
        {
        case SampleFormat::Float64:
            CopyToDriver(type, m_SampleBufferDouble.data() + j, outputs, driver, frames);
            break;
        case SampleFormat::Float32:
            CopyToDriver(type, m_SampleBufferFloat.data() + j, outputs, driver, frames);
            break;
        case SampleFormat::Int16:
            CopyToDriver(type, m_SampleBufferInt16.data() + j, outputs, driver, frames);
            break;
        case SampleFormat::Int24:
            CopyToDriver(type, m_SampleBufferInt24.data() + j, outputs, driver, frames);
            break;
        default:
            CopyToDriver(type, m_SampleBufferInt32.data() + j, outputs, driver, frames);
            break;
        }
    }
}

// Carries one buffer through in order: inputs in, source or zeros, outputs out, then word to the
// driver. Silence still runs the copies, only without calling the source. Being noexcept, it must
// catch everything, as an escaping exception would end the program.
void CASIODevice::FillAsioBuffer(bool useSource) noexcept
{
    const std::size_t frames = static_cast<std::size_t>(m_BufferFrames);
    try
    {
        CopyInputs(frames);
        void *output = nullptr;
        const void *input = nullptr;
        std::size_t outputBytes = 0;
        switch (m_Settings.sampleFormat)
        {
        case SampleFormat::Float64:
            output = m_SampleBufferDouble.data();
            outputBytes = m_SampleBufferDouble.size() * sizeof(double);
            input = m_SampleInputBufferDouble.empty() ? nullptr : m_SampleInputBufferDouble.data();
            break;
        case SampleFormat::Float32:
            output = m_SampleBufferFloat.data();
            outputBytes = m_SampleBufferFloat.size() * sizeof(float);
            input = m_SampleInputBufferFloat.empty() ? nullptr : m_SampleInputBufferFloat.data();
            break;
        case SampleFormat::Int16:
            output = m_SampleBufferInt16.data();
            outputBytes = m_SampleBufferInt16.size() * sizeof(int16_t);
            input = m_SampleInputBufferInt16.empty() ? nullptr : m_SampleInputBufferInt16.data();
            break;
        case SampleFormat::Int24:
            output = m_SampleBufferInt24.data();
            outputBytes = m_SampleBufferInt24.size() * sizeof(Int24Sample);
            input = m_SampleInputBufferInt24.empty() ? nullptr : m_SampleInputBufferInt24.data();
            break;
        default:
            output = m_SampleBufferInt32.data();
            outputBytes = m_SampleBufferInt32.size() * sizeof(int32_t);
            input = m_SampleInputBufferInt32.empty() ? nullptr : m_SampleInputBufferInt32.data();
            break;
        }
        if (useSource)
        {
            SourceLockedAudioReadPrepare(frames, frames);
            SourceLockedAudioRead(output, input, frames);
        }
        else if (outputBytes)
        {
            // The buffer still holds the last audio rendered, which would repeat with every switch
            // if it were not cleared. The size test avoids a memset on the null pointer of an
            // empty vector.
            std::memset(output, 0, outputBytes);
        }
        CopyOutputs(frames);
        // Comes after CopyOutputs, because it tells the driver that this half is complete.
        if (m_CanOutputReady)
        {
            const ForeignCodeScope foreign(m_DriverLabel.c_str());
            m_Driver->outputReady();
        }
    }
    catch (...)
    {
        try
        {
            ExceptionHandler(__func__);
        }
        catch (...)
        {
        }
    }
    // Runs after a failed fill as well, so the source is told of the end either way. It has its
    // own try because an exception here must not leave a noexcept method.
    if (useSource)
    {
        try
        {
            SourceLockedAudioReadDone();
        }
        catch (...)
        {
        }
    }
}

// Works out which stream frame belongs to which clock time and stores it in m_TimeInfo. Nothing is
// stored unless hardware timing is switched on.
void CASIODevice::RealtimeTimeInfo(Core::ASIOTime time)
{
    const RealtimeScope realtime(m_RealtimeThreadId);
    if (!m_Settings.UseHardwareTiming)
        return;
    const Core::AsioTimeInfo &info = time.timeInfo;
    const int64_t written = static_cast<int64_t>(m_TotalFramesWritten.load());
    const int64_t offset = m_StreamPositionOffset.load();
    TimeInfo result;
    constexpr uint32_t positionValid = Core::TimeInfoFlags::SystemTimeValid | Core::TimeInfoFlags::SamplePositionValid;
    // Both flags are needed: a sample position without its time, or the reverse, gives no sync
    // point, and the estimate below is used instead.
    if ((info.flags & positionValid) == positionValid)
    {
        double speed = 1.0;
        // The driver's own speed comes first, then the ratio of its measured rate to the set one,
        // then 1.0. A measured 44144.1 Hz against 44100 gives 1.001.
        if ((info.flags & Core::TimeInfoFlags::SpeedValid) && info.speed > 0.0)
            speed = info.speed;
        else if ((info.flags & Core::TimeInfoFlags::SampleRateValid) && info.sampleRate > 0.0 && m_Settings.Samplerate)
            speed = info.sampleRate / m_Settings.Samplerate;
        // The two 32-bit halves are joined as unsigned numbers, so hi 1 and lo 5 make 4294967301.
        // Without the cast before the shift the upper half would be lost.
        const auto wide = [](const Core::ASIOSamples &s) { return (static_cast<uint64_t>(s.hi) << 32) | s.lo; };
        result.SyncPointFrames = static_cast<int64_t>(wide(info.samplePosition)) - offset;
        result.SyncPointTimestamp = wide(info.systemTime);
        result.Speed = speed;
    }
    else
    {
        // Estimate without driver timing: the end of the coming buffer is placed one latency after
        // the present clock reading. A latency of 0.02 s adds 20,000,000 ns.
        result.SyncPointFrames = written + m_BufferFrames - offset;
        result.SyncPointTimestamp = SourceLockedGetReferenceClockNowNanoseconds() +
                                    static_cast<uint64_t>(zik::saturate_round<int64_t>(m_BufferLatency.load() * 1e9));
        result.Speed = 1.0;
    }
    result.RenderPositionBefore = StreamPositionFromFrames(written - offset);
    result.RenderPositionAfter = StreamPositionFromFrames(written + m_BufferFrames - offset);
    result.Latency = m_BufferLatency.load();
    m_TimeInfo = result;
}

void CASIODevice::RealtimeRequestDeferredProcessing(bool deferred)
{
    const RealtimeScope realtime(m_RealtimeThreadId);
    if (deferred)
        m_UsedFeatures.fetch_or(FeatureDeferredProcess);
    m_DeferredProcessing.store(deferred);
}

void CASIODevice::RealtimeSampleRateDidChange(Core::ASIOSampleRate rate)
{
    const uint32_t rounded = zik::saturate_round<uint32_t>(rate);
    // Compared after rounding, so a driver that reports 47999.9996 for 48000 sets no flag.
    if (rounded == m_Settings.Samplerate)
        return;
    m_UsedFeatures.fetch_or(FeatureSampleRateChange);
    // Small drift is only noted for the statistics, while more than 5 percent asks for the device
    // to be closed. At 48000 Hz the limits are 45600 and 50400, so a change to 44100 closes it and
    // 47952 does not.
    if (rate < 0.95 * m_Settings.Samplerate || rate > 1.05 * m_Settings.Samplerate)
        m_RequestFlags.fetch_or(RequestFlagClose);
}

// Only sets flags, as the driver may be in the middle of its own code here, and resetting it from
// its own call would pull it from under itself.
void CASIODevice::MessageResetRequest()
{
    m_UsedFeatures.fetch_or(FeatureReset);
    m_RequestFlags.fetch_or(RequestFlagReset);
}

bool CASIODevice::MessageBufferSizeChange(int32_t)
{
    m_UsedFeatures.fetch_or(FeatureBufferSizeChange);
    // The change is refused, as the tables and sample buffers are sized for m_BufferFrames; it
    // only shows up in the statistics.
    return false;
}

bool CASIODevice::MessageResyncRequest()
{
    m_UsedFeatures.fetch_or(FeatureResync);
    m_RequestFlags.fetch_or(RequestFlagRestart);
    return true;
}

void CASIODevice::MessageLatenciesChanged()
{
    // The driver is not asked for the new values from inside its own message. HandleRequests does
    // that later through UpdateLatency.
    m_AsyncRequests.fetch_or(AsyncRequestLatenciesChanged);
}

int32_t CASIODevice::MessageMMCCommand(int32_t, void *, double *)
{
    return 0;
}

void CASIODevice::MessageOverload()
{
    m_UsedFeatures.fetch_or(FeatureOverload);
}

int32_t CASIODevice::MessageUnknown(int32_t, int32_t, void *, double *)
{
    return 0;
}

bool CASIODevice::HandleRequests()
{
    ZIK_TRACE_SCOPE();
    // Reading and clearing in one step means that a request arriving in between is not lost but
    // stays for the next call.
    const uint8_t requests = m_AsyncRequests.exchange(0);
    if (requests & AsyncRequestLatenciesChanged)
    {
        // A request may outlive the driver that made it. It then counts as handled, without a
        // query.
        if (m_Driver)
            UpdateLatency();
        return true;
    }
    return false;
}

Statistics CASIODevice::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    Statistics statistics;
    statistics.InstantaneousLatency = m_BufferLatency.load();
    statistics.LastUpdateInterval =
        m_Settings.Samplerate ? static_cast<double>(m_BufferFrames) / m_Settings.Samplerate : 0.0;
    const uint16_t used = m_UsedFeatures.load();
    // If one of these bits is set, the text becomes a warning that names only them: 0x9 gives
    // "load" and leaves out "reset". With 0x3 the text is "OK, features used: reset,resync".
    constexpr uint16_t unsupported = FeatureBufferSizeChange | FeatureOverload | FeatureSampleRateChange;
    const auto names = [used](uint16_t mask)
    {
        std::vector<ustring> list;
        for (std::size_t bit = 0; bit < std::size(FeatureNames); bit++)
        {
            if (used & mask & (1u << bit))
                list.emplace_back(FeatureNames[bit]);
        }
        return zik::Join(list, ustring(u","));
    };
    if (used & unsupported)
        statistics.text = zik::FormatPlaceholders(u"WARNING: unsupported features: %1", names(unsupported));
    else if (used)
        statistics.text = zik::FormatPlaceholders(u"OK, features used: %1", names(0xFFFF));
    else
        statistics.text = u"OK.";
    return statistics;
}

// Must be called from within a catch block: it rethrows the current exception to sort it by type,
// and with none active that would end the program. Callers that may not throw wrap it in another
// try, because std::bad_alloc passes through.
void CASIODevice::ExceptionHandler(const char *operation)
{
    ZIK_TRACE_SCOPE();
    static_cast<void>(operation);
    try
    {
        throw;
    }
    catch (const Unicode::SEH::DriverCrash &crash)
    {
        m_LastError = "ASIO Driver Crash: " + std::string(crash.func);
        CountMaskedDriverCrash();
        SendDeviceMessage(MessageLevelError, zik::FormatPlaceholders(u"ASIO Driver Crash: %1",
                                                                     zik::ToWide(zik::Charset::ASCII, crash.func)));
    }
    catch (const std::bad_alloc &)
    {
        // Has to stand before the std::exception handler, which would otherwise catch it as a base
        // class and turn running out of memory into an ordinary device error.
        throw;
    }
    catch (const std::exception &e)
    {
        // Load and init failures, driver error codes and the device's own checks: the caller goes on.
        m_LastError = e.what();
    }
    catch (...)
    {
        m_LastError = "unknown exception";
    }
}

namespace
{
// Constructed during static initialisation, so the component is registered without any explicit
// call.
const zik::ComponentRegistration<ComponentASIO> g_RegisterASIO;
}

} // namespace SoundDevice
