/*
 * Caches each calling thread's kernel id in a thread-local and publishes the ids of named threads
 * in a table of atomics, so that one thread can read another's id without a lock.
 */
#include "common/ThreadIds.h"

#include <array>
#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace zik
{

namespace
{

std::array<std::atomic<std::uint32_t>, NamedThreadCount> g_NamedThreadIds{};

} // namespace

std::uint32_t CurrentThreadId() noexcept
{
    thread_local std::uint32_t t_Id = 0;
    // 0 stands for not fetched yet, so the system call is made once per thread.
    if (t_Id == 0)
        t_Id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return t_Id;
}

void SetNamedThreadId(NamedThread which, std::uint32_t id) noexcept
{
    g_NamedThreadIds[static_cast<int>(which)].store(id, std::memory_order_relaxed);
}

void SetCurrentThreadAs(NamedThread which) noexcept
{
    SetNamedThreadId(which, CurrentThreadId());
}

std::uint32_t NamedThreadId(NamedThread which) noexcept
{
    return g_NamedThreadIds[static_cast<int>(which)].load(std::memory_order_relaxed);
}

} // namespace zik
