#pragma once

// The global audio mutex. The thread that renders a song holds it for every block; every change to song data
// that a playing voice reads through raw pointers (sample buffers, lengths, loops) is made while holding it.
// It is recursive, and it counts how often it is held through guards so that code can ask whether the current
// thread is inside an audio critical section.

#include "platform/PriorityInheritanceMutex.h"

class AudioCriticalSection;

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
};
