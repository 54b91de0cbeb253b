/*
 * Passes PortAudio calls through one process-wide lock to a replaceable implementation, by default
 * the real library. A call goes from the current seam, a SerialPaApi, through a CallGuard that
 * takes the lock or refuses, to the wrapped PaApi; a refusal comes back as an ordinary PortAudio
 * failure. Refusal depends on a flag set per thread and on a shared count of given-up calls, which
 * the PaLibrary functions maintain. The JACK loss check and its flag bypass the lock, so they
 * still answer while a call is stuck in the library.
 */
#include "sounddev/PortAudioApi.h"

#include <jack/jack.h>
#include <pa_jack.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace SoundDevice
{

namespace
{

class LibraryPaApi final : public PaApi
{
public:
    PaError Initialize() override { return Pa_Initialize(); }
    PaError Terminate() override { return Pa_Terminate(); }
    PaDeviceIndex GetDeviceCount() override { return Pa_GetDeviceCount(); }
    const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex device) override { return Pa_GetDeviceInfo(device); }
    const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex hostApi) override { return Pa_GetHostApiInfo(hostApi); }
    PaHostApiIndex HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) override
    {
        return Pa_HostApiTypeIdToHostApiIndex(type);
    }
    PaError IsFormatSupported(const PaStreamParameters *input, const PaStreamParameters *output,
                              double sampleRate) override
    {
        return Pa_IsFormatSupported(input, output, sampleRate);
    }
    PaError OpenStream(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                       double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback *callback, void *userData) override
    {
        return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
    }
    PaError CloseStream(PaStream *stream) override { return Pa_CloseStream(stream); }
    PaError StartStream(PaStream *stream) override { return Pa_StartStream(stream); }
    PaError StopStream(PaStream *stream) override { return Pa_StopStream(stream); }
    PaError AbortStream(PaStream *stream) override { return Pa_AbortStream(stream); }
    PaError IsStreamStopped(PaStream *stream) override { return Pa_IsStreamStopped(stream); }
    PaError IsStreamActive(PaStream *stream) override { return Pa_IsStreamActive(stream); }
    const PaStreamInfo *GetStreamInfo(PaStream *stream) override { return Pa_GetStreamInfo(stream); }
    // Keeps a copy of the name, because JackClientLost later uses it without entering PortAudio.
    // When there is no JACK host API or no name, whatever was remembered before stays.
    void RememberJackClient() override
    {
        const char *name = nullptr;
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0 || PaJack_GetClientName(&name) != paNoError || !name)
            return;
        const std::lock_guard lock(m_NameMutex);
        m_JackClientName = name;
    }
    bool JackClientLost() override
    {
        // The name is copied out so that the mutex is not held while the server is asked, which
        // could otherwise hold up RememberJackClient and, with it, the library's lock.
        std::string name;
        {
            const std::lock_guard lock(m_NameMutex);
            name = m_JackClientName;
        }
        // No name was ever remembered, so there is no JACK client that could be lost.
        if (name.empty())
            return false;
        // A client of our own asks the server whether the library's client is still in its graph: a server
        // started again under the same name does not know it either.
        jack_status_t status{};
        // JackNoStartServer matters here: without it the probe could itself start a server, and a
        // dead one would seem to be running. A probe that cannot open counts as a lost client.
        jack_client_t *probe = jack_client_open("quaviro-check", JackNoStartServer, &status);
        if (!probe)
            return true;
        // The server returns null when no client of that name is in its graph; otherwise the
        // string is ours and has to go back through jack_free.
        char *uuid = jack_get_uuid_for_client_name(probe, name.c_str());
        const bool lost = uuid == nullptr;
        jack_free(uuid);
        jack_client_close(probe);
        return lost;
    }

private:
    // Needed besides the library's lock, since JackClientLost reads the name without holding that
    // one.
    std::mutex m_NameMutex;
    std::string m_JackClientName;
};

// The library's lock, and the given-up calls still inside the library. Never destroyed: such a call may come out
// while the process ends.
struct Owner
{
    // Timed, so that a waiting CallGuard can wake between tries and look at givenUp.
    std::timed_mutex library;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> givenUp{0};
};

Owner &TheOwner()
{
    static auto *owner = new Owner;
    return *owner;
}

// Null means that this thread's calls are not refused. The flag is not owned and must outlive the
// last call the thread makes through the seam.
thread_local const std::atomic<bool> *t_Refused = nullptr;

// Holds the library's lock for one call, unless the call is refused.
class CallGuard
{
public:
    CallGuard()
    {
        if (t_Refused && t_Refused->load())
            return;
        Owner &owner = TheOwner();
        const auto limit = std::chrono::steady_clock::now() + PaLibrary::CallLimit;
        for (;;)
        {
            // Waits in slices of 2 ms instead of once for the whole limit. If a call is given up
            // while another thread waits here, that thread fails after about one slice and not
            // after the full 5000 ms. The lock is tried before the count is read, so a free lock
            // is taken even while a given-up call is still counted.
            if (owner.library.try_lock_for(std::chrono::milliseconds(2)))
            {
                m_Locked = true;
                return;
            }
            // A call that was given up is in there and may stay for minutes: nobody waits for it.
            if (owner.givenUp.load() > 0 || std::chrono::steady_clock::now() >= limit)
                return;
        }
    }
    ~CallGuard()
    {
        // A refused guard never got the lock, and unlocking a mutex this thread does not hold is
        // undefined.
        if (m_Locked)
            TheOwner().library.unlock();
    }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;
    explicit operator bool() const { return m_Locked; }

private:
    bool m_Locked = false;
};

// The installed seam behind the library's lock; a refused call gives the library's answer for a failure.
class SerialPaApi final : public PaApi
{
public:
    explicit SerialPaApi(std::shared_ptr<PaApi> api) : m_Api(std::move(api)) {}
    const std::shared_ptr<PaApi> &Inner() const { return m_Api; }

    PaError Initialize() override { return Call(PaError(paInternalError), [&] { return m_Api->Initialize(); }); }
    PaError Terminate() override { return Call(PaError(paInternalError), [&] { return m_Api->Terminate(); }); }
    PaDeviceIndex GetDeviceCount() override
    {
        return Call(PaDeviceIndex(paNotInitialized), [&] { return m_Api->GetDeviceCount(); });
    }
    const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex device) override
    {
        return Call(static_cast<const PaDeviceInfo *>(nullptr), [&] { return m_Api->GetDeviceInfo(device); });
    }
    const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex hostApi) override
    {
        return Call(static_cast<const PaHostApiInfo *>(nullptr), [&] { return m_Api->GetHostApiInfo(hostApi); });
    }
    PaHostApiIndex HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) override
    {
        return Call(PaHostApiIndex(paHostApiNotFound), [&] { return m_Api->HostApiTypeIdToHostApiIndex(type); });
    }
    PaError IsFormatSupported(const PaStreamParameters *input, const PaStreamParameters *output,
                              double sampleRate) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->IsFormatSupported(input, output, sampleRate); });
    }
    // A refused open does not touch *stream, so the caller has to go by the returned error.
    PaError OpenStream(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                       double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback *callback, void *userData) override
    {
        return Call(PaError(paInternalError), [&] {
            return m_Api->OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
        });
    }
    PaError CloseStream(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->CloseStream(stream); });
    }
    PaError StartStream(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->StartStream(stream); });
    }
    PaError StopStream(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->StopStream(stream); });
    }
    PaError AbortStream(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->AbortStream(stream); });
    }
    PaError IsStreamStopped(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->IsStreamStopped(stream); });
    }
    // A refusal is negative, unlike 1 for active and 0 for inactive; a test for non-zero alone
    // would take it for active.
    PaError IsStreamActive(PaStream *stream) override
    {
        return Call(PaError(paInternalError), [&] { return m_Api->IsStreamActive(stream); });
    }
    const PaStreamInfo *GetStreamInfo(PaStream *stream) override
    {
        return Call(static_cast<const PaStreamInfo *>(nullptr), [&] { return m_Api->GetStreamInfo(stream); });
    }
    void RememberJackClient() override
    {
        const CallGuard guard;
        if (guard)
            m_Api->RememberJackClient();
    }
    // Asks the server, not the library (see PaApi::JackClientLost).
    bool JackClientLost() override { return m_Api->JackClientLost(); }
    // The flag lives in the wrapped object, not in this wrapper's own base, so it survives when
    // SetPaApi puts a new wrapper around the same seam.
    void SetJackServerLost() override { m_Api->SetJackServerLost(); }
    bool JackServerLost() const override { return m_Api->JackServerLost(); }

private:
    // The guard lives until the result has been made, so the whole inner call runs under the lock.
    // When refused, the inner seam is not touched: GetDeviceCount, for instance, gives the
    // negative paNotInitialized.
    template <typename T, typename F>
    T Call(T refused, F &&call)
    {
        const CallGuard guard;
        return guard ? call() : refused;
    }

    std::shared_ptr<PaApi> m_Api;
};

std::mutex &ApiMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written only with ApiMutex held.
std::shared_ptr<SerialPaApi> &ApiSlot()
{
    static std::shared_ptr<SerialPaApi> api;
    return api;
}

} // namespace

// The reference is kept alive by the slot alone, so it must not be used beyond the next SetPaApi.
PaApi &CurrentPaApi()
{
    return *CurrentPaApiShared();
}

std::shared_ptr<PaApi> CurrentPaApiShared()
{
    const std::lock_guard lock(ApiMutex());
    auto &slot = ApiSlot();
    if (!slot)
        slot = std::make_shared<SerialPaApi>(std::make_shared<LibraryPaApi>());
    return slot;
}

std::shared_ptr<PaApi> SetPaApi(std::shared_ptr<PaApi> api)
{
    const std::lock_guard lock(ApiMutex());
    // Hands back the bare seam, not its wrapper. Restoring a wrapper would wrap it twice, and a
    // call would then try to take the non-recursive lock a second time on the same thread. Null
    // means the default, which CurrentPaApiShared builds on next use.
    std::shared_ptr<PaApi> previous = ApiSlot() ? ApiSlot()->Inner() : nullptr;
    ApiSlot() = api ? std::make_shared<SerialPaApi>(std::move(api)) : nullptr;
    return previous;
}

namespace PaLibrary
{

void RefuseCallsOfThisThreadWhen(const std::atomic<bool> *refused)
{
    t_Refused = refused;
}

void CallGivenUp()
{
    // No notification is needed, as a rising count cannot end a wait for zero.
    TheOwner().givenUp.fetch_add(1);
}

void GivenUpCallReturned()
{
    Owner &owner = TheOwner();
    {
        // The count falls under the mutex so that a waiter cannot test it, miss this change and
        // then sleep through the notification.
        const std::lock_guard lock(owner.mutex);
        owner.givenUp.fetch_sub(1);
    }
    owner.changed.notify_all();
}

bool WaitForGivenUpCalls(std::chrono::milliseconds limit)
{
    Owner &owner = TheOwner();
    std::unique_lock lock(owner.mutex);
    // Returns true at once when the count is already zero, and otherwise the state of the count
    // when the limit runs out.
    return owner.changed.wait_for(lock, limit, [&] { return owner.givenUp.load() == 0; });
}

} // namespace PaLibrary

} // namespace SoundDevice
