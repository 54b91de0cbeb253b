#pragma once

// The ASIO back end: plays (and records) through ASIO drivers, reached only through the driver wrapper (asio/).
// A driver is loaded while the device is open (and briefly for the capability query and its settings panel); it
// calls the device back on its own thread through one of the wrapper's static callback slots: once per buffer
// half, with messages, and with sample-rate changes.
//
// Threads: every public operation runs on the GUI thread. The buffer switch runs on the driver's thread, or on the
// dispatcher's thread when the driver asks for deferred processing and the application allows it; it allocates
// nothing (every buffer is sized at open) and takes the source's lock only through SourceFillAudioBufferLocked.
// The driver's messages only set atomic flags; the GUI thread serves them from OnIdle and the owner reads the
// request flags. Start and stop must not run while the calling thread holds the source's lock: they wait briefly
// for the buffer switch to acknowledge silence.
//
// Driver failures never leave the device: each operation that calls the driver catches what the call throws,
// reports a masked crash to the user ("ASIO Driver Crash: <call>") and goes on with a plain result. Every driver
// call runs with the thread's foreign-code label naming the driver, so an unmasked crash report names it too.

#include "asio/ASIODispatcher.h"
#include "asio/ASIOModern.h"
#include "common/Components.h"
#include "sounddev/SoundDeviceBase.h"

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace SoundDevice
{

// The device's own failures (the texts of its open checks); they never leave the device.
class ASIOException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A packed 24-bit sample, least significant byte first.
struct Int24Sample
{
    uint8_t bytes[3];
};
static_assert(sizeof(Int24Sample) == 3);

class CASIODevice final : public Base, private ASIO::Modern::v2_3_3::Driver::CallbackHandler
{
public:
    static std::vector<DeviceInfo> EnumerateDevices(SysInfo sysInfo);

    CASIODevice(DeviceInfo info, SysInfo sysInfo);
    ~CASIODevice() override;

    DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) override;
    bool OnIdle() override { return HandleRequests(); }
    bool DebugIsFragileDevice() const override { return true; }
    bool DebugInRealtimeCallback() const override;
    Statistics GetStatistics() const override;
    bool OpenDriverSettings() override;

    // The frames per buffer half for the driver's sizes and the wanted size j (see the .cpp for the rule).
    static int32_t ChooseBufferSize(const ASIO::Modern::v2_3_3::BufferSizes &sizes, int32_t j);
    // The interleaved format for the channels' sample types.
    static SampleFormat ChooseSampleFormat(const std::vector<ASIO::Core::v2_3_3::ASIOSampleType> &types);

    // For tests: what open chose and where the stream positions stand.
    int32_t GetBufferFrames() const { return m_BufferFrames; }
    int64_t GetStreamPositionOffset() const { return m_StreamPositionOffset.load(); }
    uint64_t GetTotalFramesWritten() const { return m_TotalFramesWritten.load(); }
    bool IsDriverLoaded() const { return m_Driver != nullptr; }
    // The text of the last failure the device swallowed (for the trace and the tests); no user sees it.
    std::string GetLastError() const { return m_LastError; }

private:
    // Base
    void InternalFillAudioBuffer() override { FillAsioBuffer(true); }
    bool InternalHasTimeInfo() const override { return m_Settings.UseHardwareTiming; }
    bool InternalIsOpen() const override { return m_BuffersCreated; }
    bool InternalOpen() override;
    bool InternalStart() override;
    void InternalStop() override { InternalStopImpl(false); }
    bool InternalClose() override;
    bool InternalIsPlayingSilence() const override;
    void InternalStopAndAvoidPlayingSilence() override { InternalStopImpl(true); }
    void InternalEndPlayingSilence() override;
    DeviceCaps InternalGetDeviceCaps() override;
    BufferAttributes InternalGetEffectiveBufferAttributes() const override;

    // Callback handler, on the driver's thread
    void MessageResetRequest() override;
    bool MessageBufferSizeChange(int32_t newSize) override;
    bool MessageResyncRequest() override;
    void MessageLatenciesChanged() override;
    int32_t MessageMMCCommand(int32_t value, void *message, double *opt) override;
    void MessageOverload() override;
    int32_t MessageUnknown(int32_t selector, int32_t value, void *message, double *opt) override;
    void RealtimeSampleRateDidChange(ASIO::Core::v2_3_3::ASIOSampleRate rate) override;
    void RealtimeRequestDeferredProcessing(bool deferred) override;
    void RealtimeTimeInfo(ASIO::Core::v2_3_3::ASIOTime time) override;
    void RealtimeBufferSwitch(int32_t half) override;

    void InitMembers();
    void OpenDriver();
    void CloseDriver() noexcept;
    void OpenImpl();
    void RealtimeBufferSwitchImpl(int32_t half) noexcept;
    void FillAsioBuffer(bool useSource) noexcept;
    void CopyInputs(std::size_t frames);
    void CopyOutputs(std::size_t frames);
    void SizeBuffers();
    void ClearBuffers();
    void SetRenderSilence(bool silence, bool wait);
    void UpdateLatency();
    void InternalStopImpl(bool force);
    void StopDriver(const char *operation);
    bool HandleRequests();
    void ExceptionHandler(const char *operation);

    std::unique_ptr<ASIO::Windows::v2_3_3::Unicode::IBufferSwitchDispatcher> m_Dispatcher;
    std::unique_ptr<ASIO::Modern::v2_3_3::Driver> m_Driver;
    const ustring m_DriverLabel;
    std::string m_LastError;

    std::atomic<double> m_BufferLatency{0.0};
    int32_t m_BufferFrames = 0;
    std::vector<ASIO::Core::v2_3_3::ASIOBufferInfo> m_BufferInfos;
    bool m_BuffersCreated = false;
    std::vector<ASIO::Core::v2_3_3::ASIOChannelInfo> m_ChannelInfos;

    // Interleaved working buffers; only the pair of the chosen format is sized.
    std::vector<double> m_SampleBufferDouble, m_SampleInputBufferDouble;
    std::vector<float> m_SampleBufferFloat, m_SampleInputBufferFloat;
    std::vector<int16_t> m_SampleBufferInt16, m_SampleInputBufferInt16;
    std::vector<Int24Sample> m_SampleBufferInt24, m_SampleInputBufferInt24;
    std::vector<int32_t> m_SampleBufferInt32, m_SampleInputBufferInt32;

    bool m_CanOutputReady = false;
    bool m_DeviceRunning = false;
    std::atomic<uint64_t> m_TotalFramesWritten{0};
    std::atomic<bool> m_DeferredProcessing{false};
    uint32_t m_BufferIndex = 0;
    std::atomic<bool> m_RenderSilence{false};
    std::atomic<bool> m_RenderingSilence{false};
    std::atomic<int64_t> m_StreamPositionOffset{0};
    std::atomic<uint8_t> m_AsyncRequests{0};
    std::atomic<uint16_t> m_UsedFeatures{0};
    std::atomic<uint32_t> m_RealtimeThreadId{0};
};

class ComponentASIO final : public zik::ComponentBuiltin
{
public:
    static constexpr const char *ID = "ComponentASIO";
    static constexpr const char *SettingsKey = "ASIO";

protected:
    bool DoInitialize() override { return true; }
};

} // namespace SoundDevice
