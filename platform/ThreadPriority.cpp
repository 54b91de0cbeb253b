/*
 * Raises the constructing thread by one of two routes that ThreadBoost picks, and records in a
 * flag whether that worked, so the destructor restores only what was changed. Both ends act on the
 * calling thread, so the object must be destroyed on the thread that made it.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zik
{

namespace
{
// Niceness is per thread on Linux when addressed by thread id.
pid_t ThisThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}
} // namespace

ScopedThreadPriority::ScopedThreadPriority(bool enabled, const ThreadBoost &boost)
{
    if (!enabled)
        return;
    if (boost.m_Realtime)
    {
        sched_param old{};
        if (::pthread_getschedparam(::pthread_self(), &m_OldPolicy, &old) == 0)
        {
            m_OldPriority = old.sched_priority;
            sched_param wanted{};
            wanted.sched_priority = boost.m_Rtprio;
            m_RealtimeSet = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &wanted) == 0;
        }
        // A refused real-time request does not fall back to niceness.
        return;
    }
    // -1 is also a valid niceness, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    const int old = ::getpriority(PRIO_PROCESS, static_cast<id_t>(ThisThreadId()));
    if (old == -1 && errno != 0)
        return;
    m_OldNice = old;
    m_NiceSet = ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThreadId()), boost.m_Niceness) == 0;
}

ScopedThreadPriority::~ScopedThreadPriority()
{
    if (m_RealtimeSet)
    {
        sched_param old{};
        old.sched_priority = m_OldPriority;
        ::pthread_setschedparam(::pthread_self(), m_OldPolicy, &old);
    }
    if (m_NiceSet)
    {
        // Going back up needs no rights.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThreadId()), m_OldNice);
    }
}

} // namespace zik
