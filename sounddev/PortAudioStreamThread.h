#pragma once

// A PortAudio stream and the library session it lives in, owned by a thread of their own.
//
// Once its JACK server has died, Debian's PortAudio waits minutes in every call that would stop, abort or close
// the stream, and in the end of the session (which closes what is still open). The GUI thread therefore never
// makes these calls itself: it hands each to this thread and waits for it only while the stream is believed
// alive, asking the caller's "gives up" test every few milliseconds and giving up in any case after CallLimit.
// A stream found lost is left to the thread (Abandon) with its session, and nobody waits for it: the thread ends
// once its current call, if any, returns, makes no library call after it, and neither the stream nor the session
// is ever closed (see PaApi::SetJackServerLost for why). Other back ends play meanwhile, and so do the library's
// other devices unless the call given up is still inside the library (which runs one call at a time, see
// CurrentPaApi): until it comes out, every other library call fails at once.
//
// The stream's callback reaches the device through a gate that Abandon shuts, so that a device may go while its
// stream still exists. The gate of an abandoned stream lives to the process's end: the library may call a stream
// it was still opening or starting when the wait gave up, at any time later.

#include "sounddev/PortAudioApi.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace SoundDevice
{

class PaStreamThread
{
public:
    // The longest the GUI thread waits for one call of a stream it believes alive.
    static constexpr std::chrono::milliseconds CallLimit = PaLibrary::CallLimit;

    // The device side of the stream callback: the device passes Gate() as the callback's user data, and the
    // callback asks Enter for its device (nullptr once the gate is shut: write silence) and calls Leave after.
    struct CallbackGate
    {
        std::atomic<void *> target{nullptr};
        std::atomic<int> inside{0};
        // Callbacks so far: a stream whose count no longer moves makes no sound, which the GUI thread can see
        // without asking the library while a call runs there.
        std::atomic<uint64_t> entries{0};
        void *Enter()
        {
            inside.fetch_add(1);
            entries.fetch_add(1, std::memory_order_relaxed);
            return target.load();
        }
        void Leave() { inside.fetch_sub(1); }
    };

    // Starts the thread, which begins a session of the current seam; waits for that (at most CallLimit).
    explicit PaStreamThread(void *callbackTarget);
    // A thread not abandoned closes what is still open and ends its session, and is waited for at most
    // CallLimit (then left as abandoned). An abandoned one is not waited for.
    ~PaStreamThread();
    PaStreamThread(const PaStreamThread &) = delete;
    PaStreamThread &operator=(const PaStreamThread &) = delete;

    bool SessionOk() const;
    CallbackGate *Gate();

    // Runs `call` on the thread and returns its result; nullopt when the wait gave up (`givesUp` said so, or
    // CallLimit passed) with the call still running there: the caller then abandons the stream. A call that
    // opens a stream hands it to the thread with `adopt` (the thread closes it at its end).
    using Call = std::function<PaError(PaApi &pa, PaStream *&adopt)>;
    std::optional<PaError> Run(Call call, const std::function<bool()> &givesUp = nullptr);
    // The stream the last call left open.
    PaStream *Stream() const;

    // The stream is lost: the callback gate is shut, and the thread ends after its current call without closing
    // anything or calling the library again. A callback already inside the gate is waited for, at most CallLimit,
    // unless `waitForCallback` is false (the caller holds the source's lock, which that callback may wait for: it
    // leaves once the lock is free).
    void Abandon(bool waitForCallback = true);
    bool Abandoned() const;

    // Waits at most `limit` for the abandoned threads still inside a call to come out of it; whether none is
    // left. For the program's exit, which then leaves them to the process's end.
    static bool WaitForAbandoned(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> m_State;
};

} // namespace SoundDevice
