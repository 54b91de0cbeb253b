#include "sounddev/PortAudioStreamThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace SoundDevice
{

namespace
{

constexpr auto Slice = std::chrono::milliseconds(2);

// The abandoned threads still inside a library call, for the program's exit. Never destroyed: such a thread may
// come out of its call while the process ends.
struct AbandonedCalls
{
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
};

AbandonedCalls &CallsLeft()
{
    static auto *calls = new AbandonedCalls;
    return *calls;
}

} // namespace

struct PaStreamThread::State
{
    std::mutex mutex;
    std::condition_variable wake, done;
    std::shared_ptr<PaApi> api = CurrentPaApiShared();
    bool ready = false, sessionOk = false, quit = false, abandoned = false, finished = false;
    Call call;
    bool callPending = false, callRunning = false;
    PaError result = paNoError;
    uint64_t calls = 0; // calls finished, so that a waiter knows its own
    PaStream *stream = nullptr;
    CallbackGate gate;

    void Main()
    {
        const bool ok = api->Initialize() == paNoError;
        {
            const std::lock_guard lock(mutex);
            sessionOk = ok;
            ready = true;
        }
        done.notify_all();
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return callPending || quit; });
            if (!callPending)
                break;
            Call current = std::move(call);
            callPending = false;
            callRunning = true;
            PaStream *adopted = stream;
            lock.unlock();
            const PaError r = current(*api, adopted);
            lock.lock();
            callRunning = false;
            if (abandoned)
            {
                // Left while inside the call: nothing more is done here.
                lock.unlock();
                const std::lock_guard calls(CallsLeft().mutex);
                CallsLeft().inside--;
                CallsLeft().changed.notify_all();
                return;
            }
            stream = adopted;
            result = r;
            calls++;
            done.notify_all();
        }
        if (abandoned)
            return; // the stream and the session stay as they are
        PaStream *open = stream;
        stream = nullptr;
        lock.unlock();
        if (open)
            api->CloseStream(open); // aborts it first when it still runs
        if (ok)
        {
            if (api->JackClientLost())
                api->SetJackServerLost(); // the session stays (see PaApi::SetJackServerLost)
            else
                api->Terminate();
        }
        lock.lock();
        finished = true;
        done.notify_all();
    }
};

PaStreamThread::PaStreamThread(void *callbackTarget) : m_State(std::make_shared<State>())
{
    m_State->gate.target.store(callbackTarget);
    std::thread([state = m_State] { state->Main(); }).detach();
    std::unique_lock lock(m_State->mutex);
    if (!m_State->done.wait_for(lock, CallLimit, [this] { return m_State->ready; }))
    {
        lock.unlock();
        Abandon();
    }
}

PaStreamThread::~PaStreamThread()
{
    std::unique_lock lock(m_State->mutex);
    if (m_State->abandoned)
        return;
    m_State->quit = true;
    m_State->wake.notify_all();
    if (!m_State->done.wait_for(lock, CallLimit, [this] { return m_State->finished; }))
    {
        lock.unlock();
        Abandon();
    }
}

bool PaStreamThread::SessionOk() const
{
    const std::lock_guard lock(m_State->mutex);
    return m_State->sessionOk && !m_State->abandoned;
}

PaStreamThread::CallbackGate *PaStreamThread::Gate()
{
    return &m_State->gate;
}

std::optional<PaError> PaStreamThread::Run(Call call, const std::function<bool()> &givesUp)
{
    std::unique_lock lock(m_State->mutex);
    if (m_State->abandoned || !m_State->ready)
        return std::nullopt;
    m_State->call = std::move(call);
    m_State->callPending = true;
    const uint64_t mine = m_State->calls + 1;
    m_State->wake.notify_all();
    const auto limit = std::chrono::steady_clock::now() + CallLimit;
    for (;;)
    {
        if (m_State->done.wait_for(lock, Slice, [&] { return m_State->calls >= mine; }))
            return m_State->result;
        lock.unlock();
        const bool stop = (givesUp && givesUp()) || std::chrono::steady_clock::now() >= limit;
        lock.lock();
        if (m_State->calls >= mine)
            return m_State->result;
        if (stop)
            return std::nullopt;
    }
}

void PaStreamThread::Abandon()
{
    {
        std::unique_lock lock(m_State->mutex);
        if (m_State->abandoned)
            return;
        m_State->abandoned = true;
        m_State->quit = true;
        if (m_State->callRunning)
        {
            const std::lock_guard calls(CallsLeft().mutex);
            CallsLeft().inside++;
        }
        // A call not yet begun is not made.
        m_State->callPending = false;
        m_State->wake.notify_all();
    }
    // A callback that got in before the gate shut still uses the device: it is not in a library call, and
    // leaves within a buffer's time.
    m_State->gate.target.store(nullptr);
    while (m_State->gate.inside.load() > 0)
        std::this_thread::yield();
}

PaStream *PaStreamThread::Stream() const
{
    const std::lock_guard lock(m_State->mutex);
    return m_State->stream;
}

bool PaStreamThread::Abandoned() const
{
    const std::lock_guard lock(m_State->mutex);
    return m_State->abandoned;
}

bool PaStreamThread::WaitForAbandoned(std::chrono::milliseconds limit)
{
    std::unique_lock lock(CallsLeft().mutex);
    return CallsLeft().changed.wait_for(lock, limit, [] { return CallsLeft().inside == 0; });
}

} // namespace SoundDevice
