#include "platform/SignalStack.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zik
{

namespace
{

// One mapping per stack: a guard page below, so that a handler overrunning its stack faults instead of writing
// into the heap; the stack; and above it a page with what the thread's end needs to put things back. A stack
// grows down, so the handler never reaches that page.
struct StackRecord
{
    void *mapping;
    stack_t previous;
};

std::size_t PageSize() noexcept
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t MappingSize() noexcept
{
    return AlternateSignalStackSize + 2 * PageSize();
}

void *MapStack() noexcept
{
    void *memory =
        ::mmap(nullptr, MappingSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    ::mprotect(memory, PageSize(), PROT_NONE);
    return memory;
}

// Prepared stacks, taken and given back without a lock: a callback thread must not wait for the GUI thread.
std::array<std::atomic<void *>, 8> g_Prepared{};

void *TakePrepared() noexcept
{
    for (std::atomic<void *> &slot : g_Prepared)
    {
        if (void *memory = slot.exchange(nullptr, std::memory_order_acq_rel))
            return memory;
    }
    return nullptr;
}

bool GiveBack(void *memory) noexcept
{
    for (std::atomic<void *> &slot : g_Prepared)
    {
        void *expected = nullptr;
        if (slot.compare_exchange_strong(expected, memory, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// The thread's end puts its previous stack back and returns the mapping. A key's destructor rather than a
// thread_local object's: registering the latter allocates on the thread's first call.
void ReleaseAtThreadEnd(void *value) noexcept
{
    auto *record = static_cast<StackRecord *>(value);
    void *mapping = record->mapping;
    if (record->previous.ss_flags & SS_DISABLE)
    {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack(&disable, nullptr);
    }
    else
    {
        stack_t previous = record->previous;
        previous.ss_flags = 0;
        ::sigaltstack(&previous, nullptr);
    }
    if (!GiveBack(mapping))
        ::munmap(mapping, MappingSize());
}

pthread_key_t g_Key;

// glibc keeps the values of the first 32 keys in the thread itself; a later key's value lives in a block that
// pthread_setspecific allocates on the thread's first use, which a real-time thread must not do. The key is made
// at load time, among the process's first, and a key beyond them is not used.
constexpr unsigned InlineKeys = 32;

bool MakeKey() noexcept
{
    static const bool made =
        ::pthread_key_create(&g_Key, ReleaseAtThreadEnd) == 0 && static_cast<unsigned>(g_Key) < InlineKeys;
    return made;
}

[[maybe_unused]] const bool g_KeyAtLoad = MakeKey();

std::atomic<unsigned> g_Misses{0};

thread_local bool t_Checked = false;

} // namespace

void EnsureAlternateSignalStack() noexcept
{
    if (t_Checked)
        return;
    t_Checked = true;
    if (!MakeKey())
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return;
    // Someone else's (a sanitizer's) is kept when it has the room; a smaller one is put back at the end.
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= AlternateSignalStackSize)
        return;
    void *mapping = TakePrepared();
    if (!mapping)
    {
        // Mapped on this thread, which may be a library's real-time one: the pool was not filled ahead.
        g_Misses.fetch_add(1, std::memory_order_relaxed);
        mapping = MapStack();
    }
    if (!mapping)
        return;
    char *stack = static_cast<char *>(mapping) + PageSize();
    auto *record = reinterpret_cast<StackRecord *>(stack + AlternateSignalStackSize);
    record->mapping = mapping;
    record->previous = current;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = AlternateSignalStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0 || ::pthread_setspecific(g_Key, record) != 0)
    {
        ::sigaltstack(&current, nullptr);
        if (!GiveBack(mapping))
            ::munmap(mapping, MappingSize());
    }
}

void PrepareAlternateSignalStacks(unsigned count) noexcept
{
    MakeKey();
    while (PreparedAlternateSignalStacks() < count)
    {
        void *memory = MapStack();
        if (!memory)
            return;
        if (!GiveBack(memory))
        {
            ::munmap(memory, MappingSize());
            return;
        }
    }
}

bool AlternateSignalStackKeyIsInline() noexcept
{
    return MakeKey();
}

unsigned AlternateSignalStackMisses() noexcept
{
    return g_Misses.load(std::memory_order_relaxed);
}

unsigned TakeUnloggedAlternateSignalStackMisses() noexcept
{
    static std::atomic<unsigned> logged{0};
    const unsigned now = g_Misses.load(std::memory_order_relaxed);
    return now - logged.exchange(now, std::memory_order_relaxed);
}

unsigned PreparedAlternateSignalStacks() noexcept
{
    unsigned count = 0;
    for (const std::atomic<void *> &slot : g_Prepared)
        count += slot.load(std::memory_order_acquire) != nullptr;
    return count;
}

} // namespace zik
