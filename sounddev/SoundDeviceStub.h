#pragma once

// Devices of the Wine wrapper library: each is a SoundDeviceStub that forwards every call to the wrapper's device
// of the same description (wine/WineWrapperInterface.h, records as JSON in SoundDeviceWineJSON.h). The program
// shows them as "Wine-" + the wrapper's type, with "Wine" first on the API path; the wrapper knows them without.
// The stub keeps no state besides the component and the wrapper's handle: the lifecycle rules of IBase are the
// wrapper device's.
//
// Threads: the stub is called on the GUI thread; the wrapper calls the source and the receiver back through the
// C tables from its own threads, in the pattern every device follows (lock, prepare, read, done, unlock).

#include "sounddev/SoundDeviceBase.h"
#include "wine/ComponentWineWrapper.h"

#include <memory>
#include <vector>

namespace SoundDevice
{

// The wrapper's description as the program lists it.
DeviceInfo MakeWineDeviceInfo(DeviceInfo info);

// Every device the wrapper lists, with its Wine identity; none when the component is missing or unavailable.
std::vector<DeviceInfo> EnumerateWineDevices(SysInfo sysInfo);

class SoundDeviceStub final : public IBase
{
public:
    // Throws std::out_of_range for a type shorter than the "Wine-" prefix, before the wrapper is asked.
    SoundDeviceStub(DeviceInfo info, SysInfo sysInfo);
    ~SoundDeviceStub() override;
    SoundDeviceStub(const SoundDeviceStub &) = delete;
    SoundDeviceStub &operator=(const SoundDeviceStub &) = delete;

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

    bool OnIdle() override;

    DeviceSettings GetSettings() const override;
    SampleFormat GetActualSampleFormat() const override;
    BufferAttributes GetEffectiveBufferAttributes() const override;
    TimeInfo GetTimeInfo() const override;
    StreamPosition GetStreamPosition() const override;

    bool DebugIsFragileDevice() const override;
    bool DebugInRealtimeCallback() const override;
    bool DebugSourceLockedByCurrentThread() const override
    {
        return m_Source && m_Source->SoundSourceIsLockedByCurrentThread();
    }

    Statistics GetStatistics() const override;
    bool OpenDriverSettings() override;

    // Whether the wrapper made a device for the description.
    bool HasWrapperDevice() const { return m_Handle != nullptr; }

private:
    std::shared_ptr<zik::Wine::ComponentWineWrapper> m_Wrapper;
    WineWrapperDevice m_Handle = nullptr;
    ISource *m_Source = nullptr;
};

} // namespace SoundDevice
