#include "zikdesk/app/CrashHeap.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>

// A sanitizer provides malloc itself (clang names it only through __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZIK_CRASH_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZIK_CRASH_HEAP 0
#endif
#endif
#ifndef ZIK_CRASH_HEAP
#define ZIK_CRASH_HEAP 1
#endif

namespace ExceptionHandler
{

namespace
{

std::atomic<bool> g_Active{false};

#if ZIK_CRASH_HEAP

// Blocks are cut one after the other from mappings of at least this size; a free gives back only the block cut
// last (the copy lives for seconds, and saving a song frees mostly what it allocated just before).
constexpr std::size_t MappingSize = 64u << 20;
constexpr std::size_t Alignment = 16;

struct Header
{
    std::size_t size;
    std::size_t magic;
};
static_assert(sizeof(Header) % Alignment == 0);
constexpr std::size_t Magic = 0x5a494b4845415021u;

struct Region
{
    char *begin;
    char *end;
};
// Where the blocks of this heap lie: a block of glibc's is told apart by its address.
Region g_Regions[1024];
std::size_t g_RegionCount = 0;
char *g_Next = nullptr;
char *g_End = nullptr;
char *g_Last = nullptr; // the block cut last, for a free that gives it back

bool IsOwn(const void *block) noexcept
{
    const char *p = static_cast<const char *>(block);
    for (std::size_t i = 0; i < g_RegionCount; i++)
    {
        if (p >= g_Regions[i].begin && p < g_Regions[i].end)
            return true;
    }
    return false;
}

std::size_t RoundUp(std::size_t value, std::size_t to) noexcept
{
    return (value + to - 1) / to * to;
}

void *Cut(std::size_t size, std::size_t alignment) noexcept
{
    if (alignment < Alignment)
        alignment = Alignment;
    if (size > (std::size_t(1) << 46))
    {
        errno = ENOMEM;
        return nullptr;
    }
    const std::size_t need = RoundUp(size, Alignment) + sizeof(Header) + alignment;
    if (!g_Next || static_cast<std::size_t>(g_End - g_Next) < need)
    {
        if (g_RegionCount == sizeof(g_Regions) / sizeof(g_Regions[0]))
        {
            errno = ENOMEM;
            return nullptr;
        }
        const std::size_t length = RoundUp(need > MappingSize ? need : MappingSize, 4096);
        void *memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
        {
            errno = ENOMEM;
            return nullptr;
        }
        g_Next = static_cast<char *>(memory);
        g_End = g_Next + length;
        g_Regions[g_RegionCount++] = {g_Next, g_End};
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(g_Next) + sizeof(Header);
    char *block = reinterpret_cast<char *>(RoundUp(start, alignment));
    auto *header = reinterpret_cast<Header *>(block - sizeof(Header));
    header->size = size;
    header->magic = Magic;
    g_Last = g_Next;
    g_Next = block + RoundUp(size, Alignment);
    return block;
}

using UsableSize = std::size_t (*)(void *);
std::atomic<UsableSize> g_GlibcUsableSize{nullptr};

// glibc's malloc_usable_size, which ours stands in front of: found once, while the heap is still glibc's.
UsableSize GlibcUsableSize() noexcept
{
    UsableSize found = g_GlibcUsableSize.load(std::memory_order_relaxed);
    if (!found)
    {
        found = reinterpret_cast<UsableSize>(::dlsym(RTLD_NEXT, "malloc_usable_size"));
        g_GlibcUsableSize.store(found, std::memory_order_relaxed);
    }
    return found;
}

[[maybe_unused]] const UsableSize g_FoundAtLoad = GlibcUsableSize();

std::size_t SizeOf(void *block) noexcept
{
    if (IsOwn(block))
        return reinterpret_cast<Header *>(static_cast<char *>(block) - sizeof(Header))->size;
    // glibc's: its size is in the chunk's own header, read without a lock.
    const UsableSize glibc = GlibcUsableSize();
    return glibc ? glibc(block) : 0;
}

void Release(void *block) noexcept
{
    // Only the last block goes back; glibc's blocks are left alone, their arena may be locked for ever.
    if (!IsOwn(block))
        return;
    char *p = static_cast<char *>(block);
    if (g_Last && p > g_Last && p + RoundUp(SizeOf(block), Alignment) == g_Next)
    {
        g_Next = g_Last;
        g_Last = nullptr;
    }
}

#endif

} // namespace

void UseCrashHeap() noexcept
{
    if (ZIK_CRASH_HEAP)
        g_Active.store(true, std::memory_order_relaxed);
}

bool CrashHeapActive() noexcept
{
    return g_Active.load(std::memory_order_relaxed);
}

bool CrashHeapAvailable() noexcept
{
    return ZIK_CRASH_HEAP;
}

} // namespace ExceptionHandler

#if ZIK_CRASH_HEAP

// glibc's own entry points, which its malloc and friends are aliases of.
extern "C" {
void *__libc_malloc(std::size_t);
void __libc_free(void *);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void *__libc_valloc(std::size_t);
void *__libc_pvalloc(std::size_t);
// A test program that shows a render allocates nothing defines this, to be told of every allocation; the program
// itself does not, and pays a test of a null address.
__attribute__((weak)) void zik_CountAllocation() noexcept;
}

namespace
{

using namespace ExceptionHandler;

inline bool Active() noexcept
{
    return g_Active.load(std::memory_order_relaxed);
}

inline void Counted() noexcept
{
    if (zik_CountAllocation)
        zik_CountAllocation();
}

bool ValidAlignment(std::size_t alignment) noexcept
{
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *malloc(std::size_t size) noexcept
{
    Counted();
    return Active() ? Cut(size, Alignment) : __libc_malloc(size);
}

__attribute__((visibility("default"))) void free(void *block) noexcept
{
    if (!block)
        return;
    if (Active())
        Release(block);
    else
        __libc_free(block);
}

__attribute__((visibility("default"))) void *calloc(std::size_t count, std::size_t size) noexcept
{
    Counted();
    if (!Active())
        return __libc_calloc(count, size);
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
    {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = Cut(total, Alignment);
    if (block)
        std::memset(block, 0, total);
    return block;
}

__attribute__((visibility("default"))) void *realloc(void *block, std::size_t size) noexcept
{
    // A new block, or one grown past its room; a shrink takes no new memory.
    if (zik_CountAllocation && (!block || size > SizeOf(block)))
        zik_CountAllocation();
    if (!Active())
        return __libc_realloc(block, size);
    if (!block)
        return Cut(size, Alignment);
    const std::size_t old = SizeOf(block);
    void *moved = Cut(size, Alignment);
    if (moved)
        std::memcpy(moved, block, old < size ? old : size);
    return moved;
}

__attribute__((visibility("default"))) void *reallocarray(void *block, std::size_t count, std::size_t size) noexcept
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

// Libraries the copy runs ask it too (libsystemd, through the sound server's and the desktop bus's clients); glibc's
// own reads a header this heap's blocks do not have.
__attribute__((visibility("default"))) std::size_t malloc_usable_size(void *block) noexcept
{
    return block ? SizeOf(block) : 0;
}

__attribute__((visibility("default"))) void *memalign(std::size_t alignment, std::size_t size) noexcept
{
    Counted();
    if (!Active())
        return __libc_memalign(alignment, size);
    if (!ValidAlignment(alignment))
    {
        errno = EINVAL;
        return nullptr;
    }
    return Cut(size, alignment);
}

__attribute__((visibility("default"))) void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept
{
    if (!ValidAlignment(alignment) || alignment % sizeof(void *) != 0)
        return EINVAL;
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

__attribute__((visibility("default"))) void *valloc(std::size_t size) noexcept
{
    Counted();
    return Active() ? Cut(size, 4096) : __libc_valloc(size);
}

__attribute__((visibility("default"))) void *pvalloc(std::size_t size) noexcept
{
    Counted();
    return Active() ? Cut((size + 4095) / 4096 * 4096, 4096) : __libc_pvalloc(size);
}

} // extern "C"

#endif
