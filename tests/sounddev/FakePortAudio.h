#pragma once

// A PortAudio seam with host APIs and devices set by the test, a format check the test decides, and a stream whose
// callback the test calls. The stream's calls come from the device's stream thread, after the call that asks for
// them and before it returns; a start, stop or abort may be made to wait (as the library's stop does for a dead
// JACK server). As the library does, stopping, aborting and closing wait for a callback that is running; and the
// fake counts how many of its calls ran at once (PortAudio is not thread-safe: never more than one).

#include "sounddev/PortAudioApi.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

namespace SoundDeviceTest
{

class FakePaApi final : public SoundDevice::PaApi
{
public:
    struct Host
    {
        PaHostApiTypeId type;
        std::string name;
        PaDeviceIndex defaultOutput = paNoDevice;
    };
    struct Device
    {
        std::string name;
        PaHostApiIndex host = 0;
        int inputs = 0, outputs = 2;
        double lowLatency = 0.01, highLatency = 0.05;
    };

    // Seen by the format check: the output parameters and the WASAPI flags they carried.
    struct Check
    {
        PaStreamParameters output;
        uint32_t wasapiFlags;
        bool hasWasapiInfo;
        double rate;
    };

    void AddHost(Host host) { m_Hosts.push_back(std::move(host)); Rebuild(); }
    void AddDevice(Device device) { m_Devices.push_back(std::move(device)); Rebuild(); }

    std::function<bool(const Check &)> m_Supported = [](const Check &) { return true; };
    std::vector<Check> m_Checks;
    PaStreamInfo m_StreamInfo{1, 0.0, 0.02, 48000.0};
    unsigned long m_OpenedFrames = 0;
    PaDeviceIndex m_OpenedDevice = paNoDevice;
    PaStreamFlags m_OpenedFlags = 0;
    int m_Initialized = 0, m_Terminated = 0, m_Starts = 0, m_Stops = 0, m_Aborts = 0, m_Closes = 0;
    // Read by the GUI thread's wait while a call runs on the stream thread.
    std::atomic<bool> m_Running{false};

    enum class Hold
    {
        Start,
        Stop,
        Abort
    };
    // While held, such a call ends the stream's activity at once (a start makes it active) and then waits until
    // released.
    void HoldCalls(Hold call)
    {
        const std::lock_guard lock(m_HoldMutex);
        m_Held[static_cast<int>(call)] = true;
    }
    void ReleaseCalls(Hold call)
    {
        {
            const std::lock_guard lock(m_HoldMutex);
            m_Held[static_cast<int>(call)] = false;
        }
        m_HoldChanged.notify_all();
    }
    void HoldStops() { HoldCalls(Hold::Stop); }
    void ReleaseStops() { ReleaseCalls(Hold::Stop); }
    // Whether a held call has begun.
    bool WaitingInHeldCall()
    {
        const std::lock_guard lock(m_HoldMutex);
        return m_InHeld > 0;
    }

    // Calls the open stream's callback with `frames` of output, the DAC that far ahead of now.
    int Callback(unsigned long frames, double dacAhead, PaStreamCallbackFlags flags = 0)
    {
        {
            const std::lock_guard lock(m_HoldMutex);
            m_InCallback++;
        }
        std::vector<char> buffer(frames * 64, 0);
        PaStreamCallbackTimeInfo time{0.0, 10.0, 10.0 + dacAhead};
        const int result = m_Callback(nullptr, buffer.data(), frames, &time, flags, m_User);
        {
            const std::lock_guard lock(m_HoldMutex);
            m_InCallback--;
        }
        m_HoldChanged.notify_all();
        return result;
    }

    // The most calls that ran at once.
    std::atomic<int> m_MostAtOnce{0};
    // Calls made so far.
    std::atomic<int> m_Calls{0};

    PaError Initialize() override { const Inside in(*this); m_Initialized++; return paNoError; }
    PaError Terminate() override { const Inside in(*this); m_Terminated++; return paNoError; }
    PaDeviceIndex GetDeviceCount() override
    {
        const Inside in(*this);
        return static_cast<PaDeviceIndex>(m_DeviceInfos.size());
    }
    const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex device) override
    {
        const Inside in(*this);
        return device >= 0 && device < static_cast<PaDeviceIndex>(m_DeviceInfos.size()) ? &m_DeviceInfos[device]
                                                                                          : nullptr;
    }
    const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex host) override
    {
        const Inside in(*this);
        return host >= 0 && host < static_cast<int>(m_HostInfos.size()) ? &m_HostInfos[host] : nullptr;
    }
    PaHostApiIndex HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) override
    {
        const Inside in(*this);
        for (std::size_t i = 0; i < m_HostInfos.size(); i++)
            if (m_HostInfos[i].type == type)
                return static_cast<PaHostApiIndex>(i);
        return paHostApiNotFound;
    }
    PaError IsFormatSupported(const PaStreamParameters *, const PaStreamParameters *output, double rate) override
    {
        const Inside in(*this);
        const auto *wasapi = static_cast<const SoundDevice::PaWasapiStreamInfo *>(output->hostApiSpecificStreamInfo);
        const Check check{*output, wasapi ? wasapi->flags : 0, wasapi != nullptr, rate};
        m_Checks.push_back(check);
        return m_Supported(check) ? paFormatIsSupported : paInvalidSampleRate;
    }
    PaError OpenStream(PaStream **stream, const PaStreamParameters *, const PaStreamParameters *output, double,
                       unsigned long frames, PaStreamFlags flags, PaStreamCallback *callback, void *user) override
    {
        const Inside in(*this);
        m_OpenedDevice = output ? output->device : paNoDevice;
        m_OpenedFrames = frames;
        m_OpenedFlags = flags;
        m_Callback = callback;
        m_User = user;
        *stream = &m_StreamToken;
        return paNoError;
    }
    PaError CloseStream(PaStream *) override
    {
        const Inside in(*this);
        m_Closes++;
        m_Running = false;
        WaitForCallback();
        return paNoError;
    }
    PaError StartStream(PaStream *) override
    {
        const Inside in(*this);
        m_Starts++;
        m_Running = true;
        WaitWhileHeld(Hold::Start);
        return paNoError;
    }
    PaError StopStream(PaStream *) override
    {
        const Inside in(*this);
        m_Stops++;
        m_Running = false;
        WaitWhileHeld(Hold::Stop);
        WaitForCallback();
        return paNoError;
    }
    PaError AbortStream(PaStream *) override
    {
        const Inside in(*this);
        m_Aborts++;
        m_Running = false;
        WaitWhileHeld(Hold::Abort);
        WaitForCallback();
        return paNoError;
    }
    PaError IsStreamStopped(PaStream *) override { const Inside in(*this); return m_Running ? 0 : 1; }
    PaError IsStreamActive(PaStream *) override { const Inside in(*this); return m_Running ? 1 : 0; }
    const PaStreamInfo *GetStreamInfo(PaStream *) override { const Inside in(*this); return &m_StreamInfo; }
    bool JackClientLost() override { return m_JackClientLost; }
    std::atomic<bool> m_JackClientLost{false};

private:
    struct Inside
    {
        FakePaApi &pa;
        explicit Inside(FakePaApi &fake) : pa(fake)
        {
            pa.m_Calls++;
            const int now = ++pa.m_AtOnce;
            int most = pa.m_MostAtOnce.load();
            while (now > most && !pa.m_MostAtOnce.compare_exchange_weak(most, now))
            {
            }
        }
        ~Inside() { pa.m_AtOnce--; }
    };
    void WaitWhileHeld(Hold call)
    {
        std::unique_lock lock(m_HoldMutex);
        m_InHeld++;
        m_HoldChanged.wait(lock, [&] { return !m_Held[static_cast<int>(call)]; });
        m_InHeld--;
    }
    void WaitForCallback()
    {
        std::unique_lock lock(m_HoldMutex);
        m_HoldChanged.wait(lock, [&] { return m_InCallback == 0; });
    }
    void Rebuild()
    {
        m_HostInfos.clear();
        for (const Host &h : m_Hosts)
            m_HostInfos.push_back(PaHostApiInfo{1, h.type, h.name.c_str(), 0, paNoDevice, h.defaultOutput});
        m_DeviceInfos.clear();
        for (const Device &d : m_Devices)
            m_DeviceInfos.push_back(PaDeviceInfo{2, d.name.c_str(), d.host, d.inputs, d.outputs, 0.01, d.lowLatency,
                                                 0.05, d.highLatency, 48000.0});
    }

    std::deque<Host> m_Hosts;
    std::deque<Device> m_Devices;
    std::vector<PaHostApiInfo> m_HostInfos;
    std::vector<PaDeviceInfo> m_DeviceInfos;
    PaStreamCallback *m_Callback = nullptr;
    void *m_User = nullptr;
    int m_StreamToken = 0;
    std::atomic<int> m_AtOnce{0};
    std::mutex m_HoldMutex;
    std::condition_variable m_HoldChanged;
    bool m_Held[3] = {false, false, false};
    int m_InHeld = 0, m_InCallback = 0;
};

} // namespace SoundDeviceTest
