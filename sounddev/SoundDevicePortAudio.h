#pragma once

// The PortAudio back end. PortAudio runs the audio thread and calls the stream callback once per buffer; the
// callback renders through the common base, which derives position and time info from the rendered frames and
// the latency the callback measured. Host APIs are graded for every system PortAudio knows; on this system the
// library offers ALSA, JACK and OSS, and the Windows host APIs are reached only through a scripted seam.
//
// Threads: the callback and the fill run on PortAudio's thread and own the callback fields; everything else runs
// on the GUI thread, except the library session and the calls that open, start, stop and close the stream: those
// run on the device's PaStreamThread, which the GUI thread waits for only while the stream is alive. A stream
// that ended on its own (its JACK server died) is left to that thread, since stopping or closing it would wait
// minutes. A call that does not come back within the thread's limit loses the stream in the same way, and the
// owner hears that the sound system did not answer. Stopping and closing wait for the callback, so they never do
// so while the calling thread holds the source's lock: a stop or close asked for then silences the callback and is
// finished at the next chance (the stream stays open until then).

#include "common/Components.h"
#include "sounddev/PortAudioApi.h"
#include "sounddev/PortAudioStreamThread.h"
#include "sounddev/SoundDeviceBase.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace SoundDevice
{

class CPortaudioDevice final : public Base
{
public:
    CPortaudioDevice(DeviceInfo info, SysInfo sysInfo);
    ~CPortaudioDevice() override;

    static std::vector<DeviceInfo> EnumerateDevices(const SysInfo &sysInfo);
    // Input-only devices of a host API type, in index order.
    static std::vector<std::pair<uint32_t, ustring>> ListInputOnlyDevices(PaHostApiTypeId hostApiType);
    // The WASAPI thread priority of a multimedia class name; 0 for an unknown name (compared exactly).
    static int32_t ThreadPriorityFromClassName(const ustring &name);

    DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) override;
    bool OnIdle() override;
    Statistics GetStatistics() const override;
    bool OpenDriverSettings() override;

    // What the last callback measured; for tests.
    double GetCurrentLatency() const { return m_CurrentLatency; }

private:
    void InternalFillAudioBuffer() override;
    // A lost stream is left to its thread: the device counts as closed, and the next Open fails.
    bool InternalIsOpen() const override { return m_Stream != nullptr && !m_Lost; }
    bool InternalOpen() override;
    bool InternalStart() override;
    void InternalStop() override;
    bool InternalClose() override;
    DeviceCaps InternalGetDeviceCaps() override;
    BufferAttributes InternalGetEffectiveBufferAttributes() const override;

    static int StreamCallbackWrapper(const void *input, void *output, unsigned long frameCount,
                                     const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags,
                                     void *userData);
    int StreamCallback(const void *input, void *output, unsigned long frameCount,
                       const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags);
    // The device of the description in this session: its listed index when that is still the same device, else
    // the first of the same name and host API; paNoDevice when there is none.
    static PaDeviceIndex FindListedDevice(const DeviceInfo &info);
    static bool IsListedDevice(PaDeviceIndex index, const DeviceInfo &info);
    void FinishPendingStop();
    void StopStream();
    // Runs a call on the stream's thread, waiting while the stream is alive; false when it was found lost.
    std::optional<PaError> RunStreamCall(PaStreamThread::Call call);
    // Whether the started stream ended without being asked (its server went away).
    bool StreamEndedOnItsOwn() const;
    // The stream is lost: it and its session are left to the stream's thread. `report` asks the owner to close
    // the device and tell the user `reason` (as a loss noticed while idle does).
    void LoseStream(bool report, const char16_t *reason = StreamLossReasonText);
    void WdmKsSettleSleep(double latency) const;

    // The library session and the stream's calls.
    std::unique_ptr<PaStreamThread> m_Thread;
    bool m_IsDefaultDevice = false;
    PaDeviceIndex m_DeviceIndex = paNoDevice;
    PaHostApiTypeId m_HostApiType = paInDevelopment;
    PaStreamParameters m_OutputParameters{};
    PaStreamParameters m_InputParameters{};
    PaWasapiStreamInfo m_WasapiStreamInfo{};
    PaStream *m_Stream = nullptr;
    const PaStreamInfo *m_StreamInfo = nullptr;
    void *m_CallbackOutput = nullptr;
    const void *m_CallbackInput = nullptr;
    unsigned long m_CallbackFrames = 0;
    std::atomic<double> m_CurrentLatency{0.0};
    std::atomic<uint32_t> m_LastCallbackFrames{0};
    std::atomic<bool> m_Silenced{false};
    bool m_StopPending = false;
    // Closed while the caller held the source's lock: the stream is still open, silent, and closed when idle.
    bool m_ClosePending = false;
    // Started and not stopped since.
    bool m_StreamStarted = false;
    bool m_Lost = false;
};

class ComponentPortAudio final : public zik::ComponentBuiltin
{
public:
    static constexpr const char *ID = "ComponentPortAudio";
    static constexpr const char *SettingsKey = "PortAudio";

protected:
    // Whether the library initialises; it is not kept initialised (see PaSession).
    bool DoInitialize() override;
};

} // namespace SoundDevice
