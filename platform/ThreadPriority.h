#pragma once

// Raises the calling thread for the time of a scope: first-in-first-out real-time scheduling
// at a given priority when asked for real time, otherwise a lower niceness. The audio thread takes it while a
// device plays. The system may refuse either (no rights, a container): the thread then keeps its normal
// priority and nothing is reported, since playback still works, only with less margin.

#include <cstdint>

namespace zik
{

struct ThreadBoost
{
    bool m_Realtime = false;  // SCHED_FIFO at m_Rtprio; else the niceness
    int32_t m_Rtprio = 10;
    int32_t m_Niceness = -5;
};

class ScopedThreadPriority
{
public:
    // Does nothing when `enabled` is false.
    ScopedThreadPriority(bool enabled, const ThreadBoost &boost);
    ~ScopedThreadPriority();
    ScopedThreadPriority(const ScopedThreadPriority &) = delete;
    ScopedThreadPriority &operator=(const ScopedThreadPriority &) = delete;

    // Whether the system granted the raise.
    bool IsBoosted() const { return m_RealtimeSet || m_NiceSet; }

private:
    bool m_RealtimeSet = false;
    bool m_NiceSet = false;
    int m_OldPolicy = 0;
    int m_OldPriority = 0;
    int m_OldNice = 0;
};

} // namespace zik
