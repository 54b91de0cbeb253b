#pragma once

// A recursive mutex with priority inheritance. The audio thread holds the global audio
// mutex for a whole render; when a lower-priority GUI thread holds it instead, priority
// inheritance lifts that thread so the audio thread does not wait behind unrelated work.
// Meets the standard Lockable requirements, so std::lock_guard and friends work with it.

#include <pthread.h>

namespace zik
{

class PriorityInheritanceMutex
{
public:
    PriorityInheritanceMutex();
    ~PriorityInheritanceMutex();
    PriorityInheritanceMutex(const PriorityInheritanceMutex &) = delete;
    PriorityInheritanceMutex &operator=(const PriorityInheritanceMutex &) = delete;

    // Both throw std::system_error when the system refuses.
    void lock();
    void unlock();
    bool try_lock();

    // Whether the system granted priority inheritance (it may not, on some kernels).
    bool InheritsPriority() const { return m_InheritsPriority; }

private:
    pthread_mutex_t m_Mutex;
    bool m_InheritsPriority = false;
};

}  // namespace zik
