/*
 * Implements the guard for the global audio mutex and its optional timing. A guard locks first and
 * then raises the count; Release undoes this in reverse, so the count changes only under the lock.
 */
#include "soundlib/model/AudioCriticalSection.h"

#include <chrono>

namespace
{
thread_local bool t_RenderThread = false;
}

void AudioLockTiming::MarkRenderThread(bool render)
{
    t_RenderThread = render;
}

bool AudioLockTiming::IsRenderThread()
{
    return t_RenderThread;
}

std::int64_t AudioLockTiming::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AudioLockTiming::Record(std::atomic<std::int64_t> &longest, std::int64_t value)
{
    std::int64_t seen = longest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the value is stored or a longer one is
    // there.
    while (value > seen && !longest.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

GlobalMutex &GlobalMutex::Instance()
{
    static GlobalMutex instance;
    return instance;
}

bool GlobalMutex::IsLockedByCurrentThread()
{
    // The mutex is recursive, so this succeeds on the holding thread too; the count then tells a
    // guard's hold from a free mutex.
    if (!m_Mutex.try_lock())
    {
        return false;
    }
    const bool locked = m_LockCount > 0;
    m_Mutex.unlock();
    return locked;
}

AudioCriticalSection::AudioCriticalSection(GlobalMutex &mutex) : m_Mutex(mutex)
{
    if (!AudioLockTiming::Enabled()) [[likely]]
    {
        m_Mutex.m_Mutex.lock();
        m_Mutex.m_LockCount++;
        m_Owns = true;
        return;
    }
    const bool render = AudioLockTiming::IsRenderThread();
    const std::int64_t asked = render ? AudioLockTiming::Now() : 0;
    m_Mutex.m_Mutex.lock();
    m_Mutex.m_LockCount++;
    m_Owns = true;
    if (render)
    {
        AudioLockTiming::Record(AudioLockTiming::s_LongestWait, AudioLockTiming::Now() - asked);
    }
    else if (m_Mutex.m_LockCount == 1)
    {
        // Nested guards leave m_HoldStart at 0, so only the outermost hold is recorded.
        m_HoldStart = AudioLockTiming::Now();
    }
}

void AudioCriticalSection::Release()
{
    if (!m_Owns)
    {
        return;
    }
    // Cleared first, so the destructor does nothing after an explicit Release.
    m_Owns = false;
    if (m_HoldStart != 0)
    {
        AudioLockTiming::Record(AudioLockTiming::s_LongestHold, AudioLockTiming::Now() - m_HoldStart);
        AudioLockTiming::s_Holds.fetch_add(1, std::memory_order_relaxed);
    }
    m_Mutex.m_LockCount--;
    m_Mutex.m_Mutex.unlock();
}
