/*
 * Keeps a set of event flags under one mutex and one condition variable, and separately raises the
 * calling thread's scheduling for a scope. Set wakes the waiters, which recheck their flags under
 * the lock; an automatic event is taken in that same locked step, so one Set releases at most one
 * waiter.
 */
#include "platform/WaitableEvents.h"

#include <pthread.h>
#include <sched.h>

namespace zik
{

WaitableEvents::WaitableEvents(std::initializer_list<Reset> events)
{
    for (Reset reset : events)
        m_Events.push_back({reset});
}

void WaitableEvents::Set(std::size_t index)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Events.at(index).set = true;
    }
    // Waiters for different events share m_Changed, so waking just one could pick a thread whose
    // own event is not set.
    m_Changed.notify_all();
}

void WaitableEvents::Clear(std::size_t index)
{
    std::lock_guard lock(m_Mutex);
    m_Events.at(index).set = false;
}

bool WaitableEvents::IsSet(std::size_t index) const
{
    std::lock_guard lock(m_Mutex);
    return m_Events.at(index).set;
}

std::size_t WaitableEvents::WaitAny()
{
    std::unique_lock lock(m_Mutex);
    for (;;)
    {
        // With events 1 and 2 set, this returns 1 and leaves 2 set for the next call.
        for (std::size_t i = 0; i < m_Events.size(); i++)
        {
            if (m_Events[i].set)
            {
                if (m_Events[i].reset == Reset::Automatic)
                    m_Events[i].set = false;
                return i;
            }
        }
        m_Changed.wait(lock);
    }
}

void WaitableEvents::Wait(std::size_t index)
{
    std::unique_lock lock(m_Mutex);
    // The reference stays valid during the wait because m_Events does not grow after construction.
    Event &event = m_Events.at(index);
    m_Changed.wait(lock, [&] { return event.set; });
    if (event.reset == Reset::Automatic)
        event.set = false;
}

ProAudioThreadScope::ProAudioThreadScope()
{
    sched_param old{};
    if (::pthread_getschedparam(::pthread_self(), &m_OldPolicy, &old) != 0)
        return;
    m_OldPriority = old.sched_priority;
    sched_param param{};
    // Below the kernel's own interrupt threads (50) and watchdogs (99), above every normal thread.
    param.sched_priority = 40;
    m_Raised = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

ProAudioThreadScope::~ProAudioThreadScope()
{
    if (!m_Raised)
        return;
    sched_param old{};
    old.sched_priority = m_OldPriority;
    ::pthread_setschedparam(::pthread_self(), m_OldPolicy, &old);
}

} // namespace zik
