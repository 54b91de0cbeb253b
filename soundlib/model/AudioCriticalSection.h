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
    }
    // The calling thread is (or is no longer) the render thread.
    static void MarkRenderThread(bool render = true);
    // The longest outermost hold by a thread other than the render thread, and the longest wait of the render
    // thread for the mutex, in nanoseconds, since the last Reset; the number of holds recorded.
    static std::int64_t LongestHold() { return s_LongestHold.load(std::memory_order_relaxed); }
    static std::int64_t LongestWait() { return s_LongestWait.load(std::memory_order_relaxed); }
    static std::int64_t Holds() { return s_Holds.load(std::memory_order_relaxed); }

private:
    friend class AudioCriticalSection;
    static std::int64_t Now();
    static bool IsRenderThread();
    static void Record(std::atomic<std::int64_t> &longest, std::int64_t value);

    static inline std::atomic<bool> s_Enabled{false};
    static inline std::atomic<std::int64_t> s_LongestHold{0}, s_LongestWait{0}, s_Holds{0};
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
