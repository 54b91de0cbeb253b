#pragma once

// The global audio mutex. The thread that renders a song holds it for every block; every change to song data
// that a playing voice reads through raw pointers (sample buffers, lengths, loops) is made while holding it.
// It is recursive, and it counts how often it is held through guards so that code can ask whether the current
// thread is inside an audio critical section.

#include "platform/PriorityInheritanceMutex.h"

#include <atomic>
#include <cstdint>

class AudioCriticalSection;

// How long the audio mutex is held and waited for, for the tests and benchmarks that check that an edit keeps the
// player waiting no longer than a swap. Off unless switched on; when off, a guard pays one relaxed load. A thread
// that renders marks itself as the render thread: its waits are recorded, and every other thread's outermost
// holds.
class AudioLockTiming
{
public:
    static void Enable(bool on) { s_Enabled.store(on, std::memory_order_relaxed); }
    static bool Enabled() { return s_Enabled.load(std::memory_order_relaxed); }
    // Clears the figures.
    static void Reset()
    {
        s_LongestHold.store(0, std::memory_order_relaxed);
        s_LongestWait.store(0, std::memory_order_relaxed);
        s_Holds.store(0, std::memory_order_relaxed);
        s_LongestSwap.store(0, std::memory_order_relaxed);
        s_Swaps.store(0, std::memory_order_relaxed);
    }
    // The calling thread is (or is no longer) the render thread.
    static void MarkRenderThread(bool render = true);
    // The longest outermost hold by a thread other than the render thread, and the longest wait of the render
    // thread for the mutex, in nanoseconds, since the last Reset; the number of holds recorded.
    static std::int64_t LongestHold() { return s_LongestHold.load(std::memory_order_relaxed); }
    static std::int64_t LongestWait() { return s_LongestWait.load(std::memory_order_relaxed); }
    static std::int64_t Holds() { return s_Holds.load(std::memory_order_relaxed); }
    // The longest Swap region since the last Reset, in nanoseconds, and the number of them.
    static std::int64_t LongestSwap() { return s_LongestSwap.load(std::memory_order_relaxed); }
    static std::int64_t Swaps() { return s_Swaps.load(std::memory_order_relaxed); }

    // The part of a hold that must take a few steps whatever the song: the exchange a command's commit makes of
    // what it built beside the player (its pattern list, order lists and the few fields that go with them). A
    // commit opens one inside its hold, around that exchange and nothing else; the work beside it that rightly
    // grows with the channels (each voice moved to its new channel) stays outside. Its time is kept apart from the
    // holds, whose noise of tens of microseconds would hide a step per pattern. Inert unless timing is on.
    class Swap
    {
    public:
        Swap() : m_Start(Enabled() ? Now() : 0) {}
        ~Swap()
        {
            if (m_Start != 0)
            {
                Record(s_LongestSwap, Now() - m_Start);
                s_Swaps.fetch_add(1, std::memory_order_relaxed);
            }
        }
        Swap(const Swap &) = delete;
        Swap &operator=(const Swap &) = delete;

    private:
        std::int64_t m_Start;
    };

private:
    friend class AudioCriticalSection;
    static std::int64_t Now();
    static bool IsRenderThread();
    static void Record(std::atomic<std::int64_t> &longest, std::int64_t value);

    static inline std::atomic<bool> s_Enabled{false};
    static inline std::atomic<std::int64_t> s_LongestHold{0}, s_LongestWait{0}, s_Holds{0};
    static inline std::atomic<std::int64_t> s_LongestSwap{0}, s_Swaps{0};
};

class GlobalMutex
{
public:
    GlobalMutex() = default;
    GlobalMutex(const GlobalMutex &) = delete;
    GlobalMutex &operator=(const GlobalMutex &) = delete;

    // The process-wide audio mutex.
    static GlobalMutex &Instance();

    // True when this thread holds the mutex through at least one guard. A thread that cannot take the mutex
    // at once (another thread holds it) gets false.
    bool IsLockedByCurrentThread();

private:
    friend class AudioCriticalSection;

    zik::PriorityInheritanceMutex m_Mutex;
    int m_LockCount = 0; // only touched while holding m_Mutex
};

// Scoped guard of the global audio mutex: locks it and raises its lock count; Release or the end of the scope
// lowers the count and unlocks. A failure to lock is raised as std::system_error.
class AudioCriticalSection
{
public:
    explicit AudioCriticalSection(GlobalMutex &mutex = GlobalMutex::Instance());
    ~AudioCriticalSection() { Release(); }
    AudioCriticalSection(const AudioCriticalSection &) = delete;
    AudioCriticalSection &operator=(const AudioCriticalSection &) = delete;

    // Does nothing when this guard no longer holds the lock.
    void Release();

private:
    GlobalMutex &m_Mutex;
    bool m_Owns = false;
    std::int64_t m_HoldStart = 0; // set when timing is on and this guard took the mutex first on its thread
};
