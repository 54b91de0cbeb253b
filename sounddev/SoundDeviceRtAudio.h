#pragma once

// The RtAudio back end: every API the RtAudio build offers except its dummy one. RtAudio runs the audio thread
// and calls the callback once per buffer; the position comes from RtAudio's stream time. RtAudio's failures are
// exceptions, reported to the message receiver and turned into plain results.
//
// Threads: the callback and the fill run on RtAudio's thread and own the callback fields; everything else on the
// GUI thread. Stopping and closing wait for the callback, so they never do so while the calling thread holds the
// source's lock: a stop or close asked for then silences the callback and is finished at the next chance (the
// stream stays open until then).

#include "common/Components.h"
#include "sounddev/RtAudioApi.h"
#include "sounddev/SoundDeviceBase.h"

#include <atomic>
#include <memory>

namespace SoundDevice
{

class CRtAudioDevice final : public Base
{
public:
    CRtAudioDevice(DeviceInfo info, SysInfo sysInfo);
    ~CRtAudioDevice() override;

    static std::vector<DeviceInfo> EnumerateDevices(const SysInfo &sysInfo);
    // The device index of an internal id "api,index"; 0 unless it has exactly two parts.
    static uint32_t ParseDeviceIndex(const DeviceInfo &info);
    // What a library error says, in words a user reads: without the library's "RtApiJack::probeDeviceOpen: "
    // prefix, the causes a user can act on named as such, no closing full stop.
    static ustring ErrorInWords(const std::string &message);

    DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates) override;
    Statistics GetStatistics() const override;
    // Notices a stream the library closed on its own.
    bool OnIdle() override;

    // For tests: the API chosen at construction, and what open asked of RtAudio.
    RtAudio::Api GetApi() const { return m_Api; }
    const RtAudio::StreamOptions &GetStreamOptions() const { return m_StreamOptions; }
    unsigned int GetBufferFrames() const { return m_BufferFrames; }

private:
    void InternalFillAudioBuffer() override;
    bool InternalHasGetStreamPosition() const override { return true; }
    int64_t InternalGetStreamPosition() const override;
    bool InternalIsOpen() const override;
    bool InternalOpen() override;
    bool InternalStart() override;
    void InternalStop() override;
    bool InternalClose() override;
    DeviceCaps InternalGetDeviceCaps() override;
    BufferAttributes InternalGetEffectiveBufferAttributes() const override;

    static int RtAudioCallback(void *output, void *input, unsigned int frames, double streamTime,
                               RtAudioStreamStatus status, void *userData);
    int AudioCallback(void *output, void *input, unsigned int frames);
    void SendError(const RtAudioError &error);
    void FinishPendingStop();
    void StopStream();

    RtAudio::Api m_Api = RtAudio::UNSPECIFIED;
    std::unique_ptr<RtAudioInstance> m_RtAudio;
    RtAudio::StreamParameters m_InputParameters{};
    RtAudio::StreamParameters m_OutputParameters{};
    RtAudio::StreamOptions m_StreamOptions{};
    unsigned int m_BufferFrames = 0;
    void *m_CallbackOutput = nullptr;
    const void *m_CallbackInput = nullptr;
    unsigned int m_CallbackFrames = 0;
    std::atomic<uint32_t> m_LastLatencyFrames{0};
    std::atomic<uint32_t> m_LastCallbackFrames{0};
    std::atomic<bool> m_Silenced{false};
    bool m_StopPending = false;
    // Closed while the caller held the source's lock: the stream is still open, silent, and closed when idle.
    bool m_ClosePending = false;
};

class ComponentRtAudio final : public zik::ComponentBuiltin
{
public:
    static constexpr const char *ID = "ComponentRtAudio";
    static constexpr const char *SettingsKey = "RtAudio";

protected:
    bool DoInitialize() override { return true; }
};

} // namespace SoundDevice
