#pragma once

// The PortAudio functions the PortAudio back end calls, behind one seam: the library itself, or a scripted fake
// that offers host APIs this system's library lacks (WASAPI, WDM-KS, DirectSound, MME), so that their rules run in
// tests. The process has one current seam, as it has one PortAudio; tests swap it with ScopedPaApi.
//
// PortAudio is not thread-safe, and several threads call it (the GUI thread, and each device's stream thread):
// CurrentPaApi() hands out the seam behind one lock that every call of every session takes, so that the library
// runs one call at a time. A call that was given up while inside the library (see PaStreamThread) keeps that
// lock for as long as it stays there: meanwhile every other call fails at once (the library is busy for good, as
// far as a user can tell), and the thread that was given up makes no further call once it comes out.
//
// The WASAPI stream options are declared here: they travel only to a WASAPI host API, which the library on this
// system does not have.

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace SoundDevice
{

enum PaWasapiFlags : uint32_t
{
    paWinWasapiExclusive = 1,
    paWinWasapiRedirectHostProcessor = 2,
    paWinWasapiUseChannelMask = 4,
    paWinWasapiPolling = 8,
    paWinWasapiThreadPriority = 16,
    paWinWasapiExplicitSampleFormat = 32,
    paWinWasapiAutoConvert = 64,
};

struct PaWasapiStreamInfo
{
    uint32_t size = 0;
    PaHostApiTypeId hostApiType{};
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t channelMask = 0;
    void *hostProcessorOutput = nullptr;
    void *hostProcessorInput = nullptr;
    int32_t threadPriority = 0; // 1 "Audio" ... 6 "Pro Audio", 7 "Window Manager"; 0 none
    int32_t streamCategory = 0;
    int32_t streamOption = 0;
};

class PaApi
{
public:
    virtual ~PaApi() = default;
    virtual PaError Initialize() = 0;
    virtual PaError Terminate() = 0;
    virtual PaDeviceIndex GetDeviceCount() = 0;
    virtual const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex device) = 0;
    virtual const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex hostApi) = 0;
    virtual PaHostApiIndex HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) = 0;
    virtual PaError IsFormatSupported(const PaStreamParameters *input, const PaStreamParameters *output,
                                      double sampleRate) = 0;
    virtual PaError OpenStream(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                               double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                               PaStreamCallback *callback, void *userData) = 0;
    virtual PaError CloseStream(PaStream *stream) = 0;
    virtual PaError StartStream(PaStream *stream) = 0;
    virtual PaError StopStream(PaStream *stream) = 0;
    virtual PaError AbortStream(PaStream *stream) = 0;
    virtual PaError IsStreamStopped(PaStream *stream) = 0;
    virtual PaError IsStreamActive(PaStream *stream) = 0;
    virtual const PaStreamInfo *GetStreamInfo(PaStream *stream) = 0;
    // Whether the library's JACK client lost its server (then ending the last session would abort the process).
    // The library's seam asks the server with a client of its own about the client RememberJackClient found
    // (asked by a JACK device once its session began), without calling PortAudio, so that this may be asked
    // while another thread is inside a library call; a seam without JACK says no.
    virtual void RememberJackClient() {}
    virtual bool JackClientLost() { return false; }

    // Once a sound server died under a stream of the JACK host API, the session that stream lived in is kept
    // to the process's end: Debian's PortAudio waits minutes to stop or close such a stream, and ending a session
    // whose JACK client lost its server aborts the process. Sessions begun later only count up and down around
    // it, and the JACK devices of the dead server are listed no more in this run.
    virtual void SetJackServerLost() { m_JackServerLost.store(true); }
    virtual bool JackServerLost() const { return m_JackServerLost.load(); }

private:
    std::atomic<bool> m_JackServerLost{false};
};

// The library, unless a test installed another seam; every call through it is serialised (see above).
PaApi &CurrentPaApi();
// The same, for a thread that calls it for longer than a test's seam may stay installed.
std::shared_ptr<PaApi> CurrentPaApiShared();
std::shared_ptr<PaApi> SetPaApi(std::shared_ptr<PaApi> api);

// The one owner of the library's calls.
namespace PaLibrary
{
// The longest a call waits for the library while another thread's call runs there (and the longest the GUI thread
// waits for a device's call, see PaStreamThread).
inline constexpr std::chrono::milliseconds CallLimit{5000};
// The calls made from this thread are refused (they fail at once) while `refused` is set: a device's stream thread
// that was given up while inside a call must not go on into the library when it comes out.
void RefuseCallsOfThisThreadWhen(const std::atomic<bool> *refused);
// A call was given up while inside the library, and came out of it.
void CallGivenUp();
void GivenUpCallReturned();
// Waits at most `limit` for every given-up call to come out of the library; whether none is left inside.
bool WaitForGivenUpCalls(std::chrono::milliseconds limit);
} // namespace PaLibrary

class ScopedPaApi
{
public:
    explicit ScopedPaApi(std::shared_ptr<PaApi> api) : m_Previous(SetPaApi(std::move(api))) {}
    ~ScopedPaApi() { SetPaApi(std::move(m_Previous)); }
    ScopedPaApi(const ScopedPaApi &) = delete;
    ScopedPaApi &operator=(const ScopedPaApi &) = delete;

private:
    std::shared_ptr<PaApi> m_Previous;
};

// The library initialised for as long as this lives (PortAudio counts the sessions, and ends itself with the
// last). Whoever lists or plays holds one, and only while it does: an initialised PortAudio keeps a client
// connected to a running JACK server, in its graph, even while another back end plays.
class PaSession
{
public:
    PaSession() : m_Api(CurrentPaApiShared()), m_Ok(m_Api->Initialize() == paNoError) {}
    ~PaSession()
    {
        if (m_Ok)
            m_Api->Terminate();
    }
    PaSession(const PaSession &) = delete;
    PaSession &operator=(const PaSession &) = delete;
    bool Ok() const { return m_Ok; }

private:
    std::shared_ptr<PaApi> m_Api;
    bool m_Ok;
};

} // namespace SoundDevice
