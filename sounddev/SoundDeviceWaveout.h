#pragma once

// The WaveOut back end: every wave output of the system plus the wave mapper (device number 0), played by the
// program's own audio thread, which keeps a ring of prepared headers filled and is woken by the driver's
// completion callback. Output only.
//
// Threads: the GUI thread opens, closes, asks capabilities, statistics and position; the audio thread starts,
// stops and fills (and reads the position through the fill's prepare); the driver thread runs the completion
// callback, which only touches atomics and sets the wake-up event.

#include "common/Components.h"
#include "platform/Event.h"
#include "platform/WaveOut.h"
#include "sounddev/SoundDeviceUtilities.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace SoundDevice
{

class CWaveDevice final : public CSoundDeviceWithThread
{
public:
    // Driver misbehaviour seen since the last open.
    static constexpr uint32_t DriverBugDoneStillInQueue = 0x01;
    static constexpr uint32_t DriverBugDoneNotDone = 0x02;
    static constexpr uint32_t DriverBugBufferStillInQueue = 0x04;
    static constexpr uint32_t DriverBugBufferNotDone = 0x08;
    static constexpr uint32_t DriverBugOutOfOrder = 0x10;

    CWaveDevice(DeviceInfo info, SysInfo sysInfo);
    ~CWaveDevice() override;

    static std::vector<DeviceInfo> EnumerateDevices(const SysInfo &sysInfo);

    DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) override;
    Statistics GetStatistics() const override;

private:
    void InternalFillAudioBuffer() override;
    bool InternalHasGetStreamPosition() const override { return true; }
    int64_t InternalGetStreamPosition() const override;
    bool InternalIsOpen() const override { return m_WaveOut != nullptr; }
    bool InternalOpen() override;
    bool InternalClose() override;
    DeviceCaps InternalGetDeviceCaps() override;
    BufferAttributes InternalGetEffectiveBufferAttributes() const override;
    void StartFromSoundThread() override;
    void StopFromSoundThread() override;

    static void WaveOutCallBack(void *handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                                uintptr_t param2);
    void HandleWaveoutDone(zik::WaveOut::WAVEHDR *header);

    // 0 is the mapper, n the system's device n - 1.
    uint32_t GetDeviceIndex() const;
    // Every WaveOut call after open goes through here: the first failure is reported, each one requests a close.
    bool CheckResult(zik::WaveOut::MMRESULT result);
    bool CheckResult(zik::WaveOut::MMRESULT result, uint32_t param);
    void ResetPosition();
    double SecondsPerBuffer() const;

    bool m_Failed = false;
    zik::WaveOut::HWAVEOUT m_WaveOut = nullptr;
    uint32_t m_FragmentBytes = 0;
    bool m_RestartPending = false;
    uint32_t m_PreparedHeaders = 0;
    uint32_t m_WriteIndex = 0;
    uint32_t m_DoneIndex = 0;
    std::atomic<int32_t> m_BuffersPending{0};
    std::vector<zik::WaveOut::WAVEHDR> m_Headers;
    std::vector<std::vector<char>> m_BufferData;
    mutable std::mutex m_PositionMutex;
    mutable zik::WaveOut::MMTIME m_LastPosition{};
    mutable uint32_t m_PositionWraps = 0;
    std::atomic<uint32_t> m_DriverBugs{0};
};

class ComponentWaveOut final : public zik::ComponentBuiltin
{
public:
    static constexpr const char *ID = "ComponentWaveOut";
    static constexpr const char *SettingsKey = "WaveOut";

protected:
    bool DoInitialize() override { return true; }
};

} // namespace SoundDevice
