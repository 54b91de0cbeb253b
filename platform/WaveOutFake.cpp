/*
 * Implements a wave-output driver without sound or a thread: a test scripts its results and
 * decides when each queued header completes. OpenFake, the device it hands out, keeps no state of
 * its own but works on the driver's queue, call counts and scripted answers under the driver's
 * mutex. Headers enter through Write and leave through Complete, which sets the flags and runs the
 * callback on the calling thread. Reset drains the queue the same way, and Close succeeds once the
 * queue is empty.
 */
#include "platform/WaveOutFake.h"

#include <algorithm>

namespace zik::WaveOut
{

class FakeDriver::OpenFake final : public OpenDevice
{
public:
    // The shared pointer keeps the driver alive for as long as a device still refers to it.
    explicit OpenFake(std::shared_ptr<FakeDriver> driver) : m_Driver(std::move(driver)) {}

    MMRESULT Prepare(WAVEHDR &header) override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        // Only successful calls are counted: with a limit of 2 the first two headers are prepared
        // and the third gets MMSYSERR_NOMEM.
        if (m_Driver->m_Calls.prepares >= m_Driver->m_PrepareLimit)
            return MMSYSERR_NOMEM;
        m_Driver->m_Calls.prepares++;
        HeaderFlags(header).fetch_or(WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Unprepare(WAVEHDR &header) override
    {
        HeaderFlags(header).fetch_and(~WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(WAVEHDR &header) override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        m_Driver->m_Calls.writes++;
        // Each write uses up one scripted result. An error leaves the header's flags and the queue
        // untouched, though the call is counted; a scripted success, or an empty script, queues
        // the header.
        if (!m_Driver->m_WriteResults.empty())
        {
            const MMRESULT result = m_Driver->m_WriteResults.front();
            m_Driver->m_WriteResults.pop_front();
            if (result != MMSYSERR_NOERROR)
                return result;
        }
        HeaderFlags(header).fetch_and(~WHDR_DONE);
        HeaderFlags(header).fetch_or(WHDR_INQUEUE);
        m_Driver->m_Queue.push_back(&header);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        m_Driver->m_Calls.pauses++;
        return m_Driver->m_PauseResult;
    }

    MMRESULT Restart() override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        m_Driver->m_Calls.restarts++;
        return m_Driver->m_RestartResult;
    }

    MMRESULT Reset() override
    {
        {
            const std::lock_guard lock(m_Driver->m_Mutex);
            m_Driver->m_Calls.resets++;
        }
        // Called after the lock is released, because Complete takes the same mutex for each
        // header.
        m_Driver->CompleteAll();
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetPosition(MMTIME &time) override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        if (m_Driver->m_PositionResult != MMSYSERR_NOERROR)
            return m_Driver->m_PositionResult;
        time.wType = m_Driver->m_PositionType;
        auto &positions = m_Driver->m_Positions;
        time.value = positions.empty() ? 0 : positions.front();
        // The last scripted position is kept and repeats: 100 and 200 are answered as 100, 200,
        // 200. With no script the position is 0.
        if (positions.size() > 1)
            positions.pop_front();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() override
    {
        const std::lock_guard lock(m_Driver->m_Mutex);
        if (!m_Driver->m_Queue.empty())
            return WAVERR_STILLPLAYING;
        m_Driver->m_Calls.closes++;
        // Clearing these keeps a later Complete from calling into an owner that has closed the
        // device.
        m_Driver->m_Callback = nullptr;
        m_Driver->m_Handle = nullptr;
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<FakeDriver> m_Driver;
};

FakeDriver::Calls FakeDriver::GetCalls() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Calls;
}

std::size_t FakeDriver::Queued() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Queue.size();
}

// Takes the header at `index` out of the queue, so a test can also complete headers out of order.
// It returns false when there is none.
bool FakeDriver::Complete(std::size_t index, Symptom symptom)
{
    WaveOutCallback callback = nullptr;
    uintptr_t instance = 0;
    void *handle = nullptr;
    WAVEHDR *header = nullptr;
    {
        const std::lock_guard lock(m_Mutex);
        if (index >= m_Queue.size())
            return false;
        header = m_Queue[index];
        m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(index));
        // Copied under the lock and used after it, so the callback runs without the mutex held.
        callback = m_Callback;
        instance = m_Instance;
        handle = m_Handle;
    }
    // A symptom leaves one flag in the wrong state on purpose, while the callback still runs, to
    // show how the owner copes with such a header.
    if (symptom != Symptom::StillInQueue)
        HeaderFlags(*header).fetch_and(~WHDR_INQUEUE);
    if (symptom != Symptom::NotDone)
        HeaderFlags(*header).fetch_or(WHDR_DONE);
    if (callback)
        callback(handle, WOM_DONE, instance, reinterpret_cast<uintptr_t>(header), 0);
    return true;
}

std::size_t FakeDriver::CompleteAll()
{
    std::size_t count = 0;
    // Index 0 each time returns the headers in the order written; the loop ends when the queue is
    // empty.
    while (Complete(0))
        count++;
    return count;
}

uint32_t FakeDriver::GetNumDevs()
{
    const std::lock_guard lock(m_Mutex);
    return static_cast<uint32_t>(m_Devices.size());
}

MMRESULT FakeDriver::GetDevCaps(uint32_t device, WAVEOUTCAPS &caps)
{
    const std::lock_guard lock(m_Mutex);
    // The mapper has its own entry and is not part of the device count.
    const Device *d = device == WAVE_MAPPER ? &m_Mapper : (device < m_Devices.size() ? &m_Devices[device] : nullptr);
    if (!d)
        return MMSYSERR_BADDEVICEID;
    if (d->capsFail)
        return MMSYSERR_NODRIVER;
    caps = {};
    caps.wMid = d->mid;
    caps.wPid = d->pid;
    caps.vDriverVersion = d->version;
    std::copy_n(d->name.begin(), std::min<std::size_t>(d->name.size(), 31), caps.szPname);
    caps.dwFormats = d->formats;
    caps.wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeDriver::Open(std::unique_ptr<OpenDevice> &result, uint32_t device, const WAVEFORMATEX &format,
                          WaveOutCallback callback, uintptr_t instance, uint32_t flags)
{
    const std::lock_guard lock(m_Mutex);
    // Recorded before any check, so a failed open shows up in the calls as well.
    m_Calls.opens++;
    m_Calls.openedDevice = device;
    m_Calls.openFlags = flags;
    m_Calls.format = format;
    if (m_OpenResult != MMSYSERR_NOERROR)
        return m_OpenResult;
    if (device != WAVE_MAPPER && device >= m_Devices.size())
        return MMSYSERR_BADDEVICEID;
    // shared_from_this requires the driver itself to be held by a shared_ptr; otherwise it throws.
    auto opened = std::make_unique<OpenFake>(shared_from_this());
    // The driver has one place for callback, instance and handle, so completions go to the device
    // opened last.
    m_Callback = callback;
    m_Instance = instance;
    m_Handle = opened.get();
    result = std::move(opened);
    return MMSYSERR_NOERROR;
}

std::u16string FakeDriver::GetErrorText(MMRESULT error)
{
    // The last decimal digit is enough to tell this text from the default one: error 34 gives
    // "fake error 4".
    return u"fake error " + std::u16string(1, char16_t(u'0' + error % 10));
}

} // namespace zik::WaveOut
