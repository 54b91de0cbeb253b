#include "sounddev/PortAudioStreamThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace SoundDevice
{

namespace
{

constexpr auto Slice = std::chrono::milliseconds(2);

// The states of abandoned threads, whose gates their streams may still call. Never destroyed, as the process may
// end while such a stream runs.
struct KeptStates
{
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> states;
};

KeptStates &Kept()
{
    static auto *kept = new KeptStates;
    return *kept;
}

void WaitForGate(const PaStreamThread::CallbackGate &gate, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (gate.inside.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace

struct PaStreamThread::State
{
    std::mutex mutex;
    std::condition_variable wake, done;
    std::shared_ptr<PaApi> api = CurrentPaApiShared();
    bool ready = false, sessionOk = false, quit = false, abandoned = false, finished = false;
    // Set with `abandoned`: the library refuses this thread's calls from then on.
    std::atomic<bool> refused{false};
    Call call;
    // The session's start counts as a call.
    bool callPending = false, callRunning = true;
    PaError result = paNoError;
    uint64_t calls = 0; // calls finished, so that a waiter knows its own
    PaStream *stream = nullptr;
    CallbackGate gate;

    // Whether the thread was given up while inside a call (its end is then counted by the caller, once this
    // state is no longer held by it).
    bool Main()
    {
        PaLibrary::RefuseCallsOfThisThreadWhen(&refused);
        const bool ok = api->Initialize() == paNoError;
        std::unique_lock lock(mutex);
        callRunning = false;
        if (abandoned)
            return true; // given up while starting: the session, if it began, stays
        sessionOk = ok;
        ready = true;
        done.notify_all();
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
                // Left while inside the call: nothing more is done here (a stream it opened is not adopted, and
                // stays open, calling the gate it was given).
                return true;
            }
            stream = adopted;
            result = r;
            calls++;
            done.notify_all();
        }
        if (abandoned)
            return false; // the stream and the session stay as they are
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
        return false;
    }
};

PaStreamThread::PaStreamThread(void *callbackTarget) : m_State(std::make_shared<State>())
{
    m_State->gate.target.store(callbackTarget);
    std::thread([state = m_State]() mutable {
        const bool givenUp = state->Main();
        // Counted out only once this thread holds nothing of the device's any more.
        state.reset();
        if (givenUp)
            PaLibrary::GivenUpCallReturned();
    }).detach();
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
    {
        // The device goes with this: a callback still inside the gate must be out of it first.
        lock.unlock();
        WaitForGate(m_State->gate, CallLimit);
        return;
    }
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

void PaStreamThread::Abandon(bool waitForCallback)
{
    {
        std::unique_lock lock(m_State->mutex);
        if (m_State->abandoned)
            return;
        m_State->abandoned = true;
        m_State->refused.store(true);
        m_State->quit = true;
        if (m_State->callRunning)
            PaLibrary::CallGivenUp();
        // A call not yet begun is not made.
        m_State->callPending = false;
        m_State->wake.notify_all();
    }
    {
        const std::lock_guard lock(Kept().mutex);
        Kept().states.push_back(m_State);
    }
    // A callback that got in before the gate shut still uses the device: it is not in a library call, and
    // leaves within a buffer's time, unless it waits for the source's lock.
    m_State->gate.target.store(nullptr);
    if (waitForCallback)
        WaitForGate(m_State->gate, CallLimit);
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
    return PaLibrary::WaitForGivenUpCalls(limit);
}

} // namespace SoundDevice
