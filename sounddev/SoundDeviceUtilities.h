#pragma once

// The program's own audio thread, for back ends whose API has no callback thread (WaveOut), and the helpers
// around it.
//
// CAudioThread sleeps while its device is stopped. Once activated it raises its priority, starts a waker for the
// update interval and renders buffers in a loop, woken early by the back end's wake-up event (the driver's
// completion) and at the latest by the waker. Deactivate returns only once the thread is idle again, so after it
// no fill is running and StopFromSoundThread has run; it must not be called by a thread that holds the source's
// lock, which the thread may be waiting for inside a fill.
//
// Only `m_Active` and the thread's own events are touched by both threads while the thread runs. The wake-up event
// is the thread's: a back end sets it (from a driver's completion) and never owns it, so a device closed while the
// thread still runs (a close by a thread holding the source's lock cannot wait for it) frees nothing the thread
// waits on. Deactivate ends the thread's wait at once, whatever the interval. The interval is set while the thread
// is idle and read when it leaves the idle state, as are the device's settings and application info (so the
// priority options given to Init take effect on the next start).

#include "platform/Event.h"
#include "platform/ThreadPriority.h"
#include "platform/WaveOut.h"
#include "sounddev/SoundDeviceBase.h"

#include <atomic>
#include <memory>
#include <thread>

namespace SoundDevice
{

class CSoundDeviceWithThread;

// Raises the calling thread for its lifetime: real-time or niceness, as the application info says.
class CPriorityBooster
{
public:
    CPriorityBooster(bool boost, const AppInfo &appInfo);
    ~CPriorityBooster();
    CPriorityBooster(const CPriorityBooster &) = delete;
    CPriorityBooster &operator=(const CPriorityBooster &) = delete;

private:
    std::unique_ptr<zik::ScopedThreadPriority> m_Priority;
};

// A timer that fires once per interval: periodic for 1 ms and more, a one-shot re-armed after every buffer below.
class CPeriodicWaker
{
public:
    explicit CPeriodicWaker(double seconds);
    ~CPeriodicWaker();
    CPeriodicWaker(const CPeriodicWaker &) = delete;
    CPeriodicWaker &operator=(const CPeriodicWaker &) = delete;

    // Re-arms a one-shot waker; a periodic one does nothing.
    void Retrigger();

    bool IsPeriodic() const { return m_Periodic; }
    int32_t GetPeriodMs() const { return m_PeriodMs; }
    int64_t GetDueTime100ns() const { return m_DueTime100ns; }
    zik::WaitableTimer &Timer() { return *m_Timer; }

private:
    double m_SleepSeconds;
    int32_t m_PeriodMs;
    int64_t m_DueTime100ns;
    bool m_Periodic;
    std::unique_ptr<zik::WaitableTimer> m_Timer;
};

class CAudioThread
{
public:
    explicit CAudioThread(CSoundDeviceWithThread &device);
    ~CAudioThread();
    CAudioThread(const CAudioThread &) = delete;
    CAudioThread &operator=(const CAudioThread &) = delete;

    // Wakes the running thread before its interval is over (a driver finished a buffer); any thread may call it.
    void WakeUp() { m_WakeupEvent.Set(); }
    // Set while idle.
    void SetWakeupInterval(double seconds);

    void Activate();
    void Deactivate();
    bool IsActive() const { return m_Active.load() != 0; }

private:
    void AudioThread();

    CSoundDeviceWithThread &m_Device;
    double m_WakeupInterval = 0.0;
    zik::Event m_ActivateEvent{zik::Event::Reset::Auto};
    zik::Event m_KillEvent{zik::Event::Reset::Auto};
    zik::Event m_IdleEvent{zik::Event::Reset::Manual};
    zik::Event m_WakeupEvent{zik::Event::Reset::Auto};
    // Set by Deactivate: the running wait ends at once.
    zik::Event m_StopEvent{zik::Event::Reset::Auto};
    std::atomic<int32_t> m_Active{0};
    std::thread m_Thread;
};

// A back end's destructor must Close the device: the audio thread calls the back end until Stop returns.
class CSoundDeviceWithThread : public Base
{
public:
    CSoundDeviceWithThread(DeviceInfo info, SysInfo sysInfo);
    ~CSoundDeviceWithThread() override;

protected:
    friend class CAudioThread;

    // Wakes the audio thread early (see CAudioThread::WakeUp).
    void WakeUpSoundThread();
    void SetWakeupInterval(double seconds);

    bool InternalStart() override;
    void InternalStop() override;

    // Called by the audio thread each time it leaves and returns to the idle state.
    virtual void StartFromSoundThread() = 0;
    virtual void StopFromSoundThread() = 0;

    // The thread is the last member: it is destroyed (and ended) before anything the fill uses.
    std::unique_ptr<CAudioThread> m_AudioThread;
};

// The wave format of the settings; false for an invalid sample format or more than 4 channels (the structure is
// still filled for the latter).
bool FillWaveFormatExtensible(zik::WaveOut::WAVEFORMATEXTENSIBLE &format, const DeviceSettings &settings);

} // namespace SoundDevice
