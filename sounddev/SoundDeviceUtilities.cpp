#include "sounddev/SoundDeviceUtilities.h"

#include "common/EventTrace.h"
#include "platform/FailedAssertion.h"
#include "platform/SignalStack.h"

#include <chrono>

namespace SoundDevice
{

using namespace zik::WaveOut;

CPriorityBooster::CPriorityBooster(bool boost, const AppInfo &appInfo)
{
    ZIK_TRACE_SCOPE();
    zik::ThreadBoost wanted;
    wanted.m_Realtime = appInfo.BoostedThreadRealtimePosix;
    wanted.m_Rtprio = appInfo.BoostedThreadRtprioPosix;
    wanted.m_Niceness = appInfo.BoostedThreadNicenessPosix;
    m_Priority = std::make_unique<zik::ScopedThreadPriority>(boost, wanted);
}

CPriorityBooster::~CPriorityBooster()
{
    ZIK_TRACE_SCOPE();
    m_Priority.reset();
}

CPeriodicWaker::CPeriodicWaker(double seconds) : m_SleepSeconds(seconds)
{
    ZIK_TRACE_SCOPE();
    m_DueTime100ns = static_cast<int64_t>(seconds * 10000000.0);
    m_PeriodMs = static_cast<int32_t>(seconds * 1000.0);
    if (m_PeriodMs <= 0)
        m_PeriodMs = 1;
    if (m_DueTime100ns <= 0)
        m_DueTime100ns = 1;
    // Below 1 ms a periodic timer cannot express the period; a one-shot timer re-armed per buffer can.
    m_Periodic = m_DueTime100ns >= 10000;
    m_Timer = std::make_unique<zik::WaitableTimer>(m_Periodic);
    if (m_Periodic)
        m_Timer->Arm(std::chrono::nanoseconds(m_DueTime100ns * 100), std::chrono::milliseconds(m_PeriodMs));
}

void CPeriodicWaker::Retrigger()
{
    ZIK_TRACE_SCOPE();
    if (!m_Periodic)
        m_Timer->Arm(std::chrono::nanoseconds(m_DueTime100ns * 100));
}

CPeriodicWaker::~CPeriodicWaker()
{
    ZIK_TRACE_SCOPE();
    if (m_Periodic)
        m_Timer->Cancel();
}

CAudioThread::CAudioThread(CSoundDeviceWithThread &device) : m_Device(device)
{
    ZIK_TRACE_SCOPE();
    m_Thread = std::thread([this] { AudioThread(); });
    // The thread starts idle. Its first idle signal must come before any Activate resets it, or a Deactivate
    // would find the signal of that first idle and return while the thread runs.
    zik::WaitForAny({&m_IdleEvent}, zik::WaitInfinite);
}

CAudioThread::~CAudioThread()
{
    ZIK_TRACE_SCOPE();
    if (m_Thread.joinable())
    {
        m_KillEvent.Set();
        m_Thread.join();
    }
}

void CAudioThread::SetWakeupInterval(double seconds)
{
    ZIK_TRACE_SCOPE();
    m_WakeupInterval = seconds;
}

void CAudioThread::Activate()
{
    ZIK_TRACE_SCOPE();
    if (m_Active.load() != 0)
    {
        ZIK_ASSERT_REPORT(false);
        return;
    }
    m_IdleEvent.ResetEvent();
    m_Active.exchange(1);
    m_ActivateEvent.Set();
}

void CAudioThread::Deactivate()
{
    ZIK_TRACE_SCOPE();
    if (m_Active.load() == 0)
    {
        ZIK_ASSERT_REPORT(false);
        return;
    }
    m_Active.exchange(0);
    // Its wait ends now, not at the end of the interval (a whole buffer's time, with a long one).
    m_StopEvent.Set();
    // The thread may be waiting for the source's lock inside a fill; a caller holding that lock would wait for
    // ever. That is a programming error: it is reported, and the thread goes idle on its own once the lock is free.
    if (m_Device.SourceIsLockedByCurrentThread())
    {
        ZIK_ASSERT_REPORT(!"Deactivate while holding the source lock");
        return;
    }
    zik::WaitForAny({&m_IdleEvent}, zik::WaitInfinite);
}

void CAudioThread::AudioThread()
{
    ZIK_TRACE_SCOPE();
    zik::EnsureAlternateSignalStack();
    bool killed = false;
    while (!killed)
    {
        // Idle.
        m_IdleEvent.Set();
        const int woken = zik::WaitForAny({&m_KillEvent, &m_ActivateEvent}, zik::WaitInfinite);
        if (woken == 0)
            break;
        if (woken != 1)
            continue;

        // Running. Settings, application info, wake-up event and interval were written while this thread was idle;
        // the activate event orders those writes before these reads.
        {
            const CPriorityBooster booster(m_Device.m_Settings.BoostThreadPriority, m_Device.m_AppInfo);
            CPeriodicWaker waker(m_WakeupInterval);
            // Signals left from the last run (a driver's last completion, a Deactivate that found this thread
            // on its way to idle) are not this run's.
            m_WakeupEvent.ResetEvent();
            m_StopEvent.ResetEvent();
            m_Device.StartFromSoundThread();
            while (m_Active.load() != 0)
            {
                {
                    static constexpr zik::TraceLocation fillSite{__FILE__, "FillAudioBufferLocked", __LINE__};
                    const zik::EventTrace::Scope fillScope(fillSite);
                    m_Device.SourceFillAudioBufferLocked();
                }
                waker.Retrigger();
                const int result =
                    zik::WaitForAny({&m_KillEvent, &m_StopEvent, &m_ActivateEvent, &m_WakeupEvent, &waker.Timer()},
                                    std::chrono::milliseconds(waker.GetPeriodMs()));
                if (result == 0)
                {
                    killed = true;
                    break;
                }
            }
            m_Device.StopFromSoundThread();
        }
    }
    m_IdleEvent.Set();
}

CSoundDeviceWithThread::CSoundDeviceWithThread(DeviceInfo info, SysInfo sysInfo)
    : Base(std::move(info), std::move(sysInfo))
{
    m_AudioThread = std::make_unique<CAudioThread>(*this);
}

CSoundDeviceWithThread::~CSoundDeviceWithThread()
{
    m_AudioThread.reset();
}

void CSoundDeviceWithThread::WakeUpSoundThread()
{
    m_AudioThread->WakeUp();
}

void CSoundDeviceWithThread::SetWakeupInterval(double seconds)
{
    m_AudioThread->SetWakeupInterval(seconds);
}

bool CSoundDeviceWithThread::InternalStart()
{
    ZIK_TRACE_SCOPE();
    m_AudioThread->Activate();
    return true;
}

void CSoundDeviceWithThread::InternalStop()
{
    ZIK_TRACE_SCOPE();
    m_AudioThread->Deactivate();
}

bool FillWaveFormatExtensible(WAVEFORMATEXTENSIBLE &format, const DeviceSettings &settings)
{
    format = {};
    const SampleFormat sampleFormat = settings.sampleFormat;
    if (!IsValid(sampleFormat))
        return false;
    const bool isFloat = IsFloat(sampleFormat);
    const uint16_t channels = static_cast<uint16_t>(settings.GetOutputChannels());
    WAVEFORMATEX &wfx = format.Format;
    wfx.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = settings.Samplerate;
    wfx.nBlockAlign = static_cast<uint16_t>(settings.GetBytesPerFrame());
    wfx.nAvgBytesPerSec = settings.GetBytesPerFrame() * settings.Samplerate;
    wfx.wBitsPerSample = static_cast<uint16_t>(GetBitsPerSample(sampleFormat));
    const bool wideInteger = sampleFormat == SampleFormat::Int24 || sampleFormat == SampleFormat::Int32;
    if (channels <= 2 && !wideInteger)
        return true;
    wfx.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfx.cbSize = 22;
    format.wValidBitsPerSample = wfx.wBitsPerSample;
    format.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    switch (channels)
    {
    case 1:
        format.dwChannelMask = 0x4;
        return true;
    case 2:
        format.dwChannelMask = 0x3;
        return true;
    case 3:
        format.dwChannelMask = 0x103;
        return true;
    case 4:
        format.dwChannelMask = 0x33;
        return true;
    default:
        format.dwChannelMask = 0;
        return false;
    }
}

} // namespace SoundDevice
