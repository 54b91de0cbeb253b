#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
std::atomic<std::size_t> g_Allocations{0};
// Initial-exec, constant-initialised: reaching it allocates nothing and calls nothing, so malloc may count here
// from the first allocation of the first thread on.
__attribute__((tls_model("initial-exec"))) constinit thread_local std::size_t t_Allocations = 0;

inline void Count() noexcept
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    t_Allocations++;
}

// Where malloc is counted, operator new is counted there (it allocates through malloc), not twice.
inline void *Allocate(std::size_t size) noexcept
{
    if (!zik::test::kCountsMalloc)
        Count();
    return std::malloc(size ? size : 1);
}
} // namespace

std::size_t zik::test::ThreadAllocations()
{
    return t_Allocations;
}

std::size_t zik::test::AllAllocations()
{
    return g_Allocations.load();
}

#if ZIK_TEST_COUNTS_MALLOC

// The crash handler's heap, where the program has it, calls this for every allocation it serves.
extern "C" void zik_CountAllocation() noexcept
{
    Count();
}

// glibc's own entry points, which its malloc and friends are aliases of: no lookup, so nothing to recurse through.
extern "C" void *__libc_malloc(std::size_t);
extern "C" void __libc_free(void *);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void *__libc_memalign(std::size_t, std::size_t);
extern "C" void *__libc_valloc(std::size_t);
extern "C" void *__libc_pvalloc(std::size_t);

// Weak: a program that links the crash handler's heap has these already, and that heap counts through
// zik_CountAllocation instead. Each counts the call whether or not it succeeds: a render that asks for memory is at
// fault even when it gets none.
extern "C" __attribute__((weak, visibility("default"))) void *malloc(std::size_t size) noexcept
{
    Count();
    return __libc_malloc(size);
}

extern "C" __attribute__((weak, visibility("default"))) void free(void *block) noexcept
{
    __libc_free(block);
}

extern "C" __attribute__((weak, visibility("default"))) void *calloc(std::size_t count, std::size_t size) noexcept
{
    Count();
    return __libc_calloc(count, size);
}

// A shrink, or a growth within the room the block has, takes no new memory; a new block or one grown past its room
// does.
extern "C" __attribute__((weak, visibility("default"))) void *realloc(void *block, std::size_t size) noexcept
{
    if (!block || size > ::malloc_usable_size(block))
        Count();
    return __libc_realloc(block, size);
}

extern "C" __attribute__((weak, visibility("default"))) void *reallocarray(void *block, std::size_t count,
                                                                           std::size_t size) noexcept
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

extern "C" __attribute__((weak, visibility("default"))) void *memalign(std::size_t alignment, std::size_t size) noexcept
{
    Count();
    return __libc_memalign(alignment, size);
}

// glibc's aligned_alloc is its memalign.
extern "C" __attribute__((weak, visibility("default"))) void *aligned_alloc(std::size_t alignment,
                                                                            std::size_t size) noexcept
{
    return memalign(alignment, size);
}

extern "C" __attribute__((weak, visibility("default"))) int posix_memalign(void **out, std::size_t alignment,
                                                                           std::size_t size) noexcept
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void *) != 0)
        return EINVAL;
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

extern "C" __attribute__((weak, visibility("default"))) void *valloc(std::size_t size) noexcept
{
    Count();
    return __libc_valloc(size);
}

extern "C" __attribute__((weak, visibility("default"))) void *pvalloc(std::size_t size) noexcept
{
    Count();
    return __libc_pvalloc(size);
}

#endif

// Out of line, so that the compiler pairs the operators and not malloc and free at the call sites. Every plain form
// is replaced together, so that whatever a form allocates is freed by its matching one.
__attribute__((noinline)) void *operator new(std::size_t size)
{
    if (void *p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size);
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
