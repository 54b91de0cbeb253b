#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::size_t> g_Allocations{0};
thread_local std::size_t t_Allocations = 0;
} // namespace

std::size_t zik::test::ThreadAllocations()
{
    return t_Allocations;
}

std::size_t zik::test::AllAllocations()
{
    return g_Allocations.load();
}

// Out of line, so that the compiler pairs the operators and not malloc and free at the call sites. Every plain form
// is replaced together, so that whatever a form allocates is freed by its matching one.
__attribute__((noinline)) void *operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    t_Allocations++;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    t_Allocations++;
    return std::malloc(size ? size : 1);
}
__attribute__((noinline)) void *operator new[](std::size_t size)
{
    return operator new(size);
}
__attribute__((noinline)) void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    return operator new(size, tag);
}
__attribute__((noinline)) void operator delete(void *p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void *p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
