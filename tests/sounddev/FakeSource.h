/*
 * Stands in for the audio source and the message receiver that a sound device talks to, so a test
 * can see what the device asked for. The device's calls may come from its own thread while the
 * test looks on, so the counters and the clock are atomic and the recorded lists have mutexes of
 * their own. The methods with Locked in their names do not take the source lock; that is left to
 * the caller.
 */
#pragma once

// A source that renders a counter pattern and records every call, with a clock the test sets.

#include "sounddev/SoundDeviceBase.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace SoundDeviceTest
{

class FakeSource : public SoundDevice::ISource
{
public:
    uint64_t SoundSourceGetReferenceClockNowNanoseconds() const override { return m_Clock.load(); }
    uint64_t SoundSourceLockedGetReferenceClockNowNanoseconds() const override { return m_Clock.load(); }
    void SoundSourcePreStartCallback() override { m_PreStarts++; }
    void SoundSourcePostStopCallback() override { m_PostStops++; }
    // An unlocked source holds a default thread id, which equals no running thread's id.
    bool SoundSourceIsLockedByCurrentThread() const override { return m_Owner.load() == std::this_thread::get_id(); }
    void SoundSourceLock() override
    {
        m_LockCalls++;
        m_Mutex.lock();
        // Only the outermost lock records the owner. The depth can be a plain int because it is
        // touched only while m_Mutex is held.
        if (m_Depth++ == 0)
            m_Owner.store(std::this_thread::get_id());
    }
    void SoundSourceUnlock() override
    {
        // The owner is cleared before the mutex is released; afterwards, this could wipe the id
        // the next holder had just stored.
        if (--m_Depth == 0)
            m_Owner.store(std::thread::id());
        m_Mutex.unlock();
    }
    void SoundSourceLockedReadPrepare(SoundDevice::TimeInfo timeInfo) override
    {
        const std::lock_guard lock(m_RecordMutex);
        m_Prepared.push_back(timeInfo);
    }
    void SoundSourceLockedRead(SoundDevice::BufferFormat format, std::size_t numFrames, void *buffer,
                               const void *) override
    {
        m_LastFormat = format;
        // For example, 128 frames of two 16-bit channels are 128 * 2 * 2 = 512 bytes.
        const std::size_t bytes = numFrames * format.Channels * GetBytesPerSample(format.sampleFormat);
        std::memset(buffer, 0x11, bytes);
        m_FramesRead.fetch_add(static_cast<int64_t>(numFrames));
    }
    void SoundSourceLockedReadDone(SoundDevice::TimeInfo) override { m_Dones++; }

    // A recursive mutex lets its own holder in again, so a successful try_lock is not proof of a
    // free lock; the depth then tells whether this thread already held it.
    bool IsLocked()
    {
        if (!m_Mutex.try_lock())
            return true;
        const bool nested = m_Depth > 0;
        m_Mutex.unlock();
        return nested;
    }
    std::vector<SoundDevice::TimeInfo> Prepared()
    {
        const std::lock_guard lock(m_RecordMutex);
        return m_Prepared;
    }

    // Stands still until the test stores a new value.
    std::atomic<uint64_t> m_Clock{1000000000};
    std::atomic<int> m_PreStarts{0}, m_PostStops{0}, m_Dones{0};
    // Lock calls begun, by any thread (one that waits for the lock has begun its call).
    std::atomic<int> m_LockCalls{0};
    std::atomic<int64_t> m_FramesRead{0};
    SoundDevice::BufferFormat m_LastFormat;

private:
    std::recursive_mutex m_Mutex;
    std::mutex m_RecordMutex;
    std::atomic<std::thread::id> m_Owner{};
    int m_Depth = 0;
    std::vector<SoundDevice::TimeInfo> m_Prepared;
};

struct MessageLog final : SoundDevice::IMessageReceiver
{
    std::mutex mutex;
    std::vector<std::pair<int32_t, zik::ustring>> messages;
    void SoundDeviceMessage(int32_t level, const zik::ustring &text) override
    {
        const std::lock_guard lock(mutex);
        messages.emplace_back(level, text);
    }
    // Returns a copy, so the test can inspect it while further messages arrive.
    std::vector<std::pair<int32_t, zik::ustring>> Get()
    {
        const std::lock_guard lock(mutex);
        return messages;
    }
};

} // namespace SoundDeviceTest
