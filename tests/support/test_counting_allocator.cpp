// The allocation counter itself, in each program that links it: every way to allocate is seen once, on the thread
// that allocates.

#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <thread>

namespace
{

// Keeps the compiler from dropping an allocation it sees freed unused.
void *Kept(void *p)
{
    // The empty asm statement takes p as an input and clobbers memory, so the compiler must assume
    // the block is looked at here. Without it, it may elide a matched new and delete, or malloc
    // and free, and the count would be 0 instead of 1.
    asm volatile("" : : "g"(p) : "memory");
    return p;
}

// The count is the difference of two readings of the calling thread's own counter, so what other
// threads allocate in between does not disturb it. The caller builds the std::function before the
// first reading, so an allocation it makes for its own storage stays out.
std::size_t CountedBy(const std::function<void()> &allocate)
{
    const std::size_t before = zik::test::ThreadAllocations();
    allocate();
    return zik::test::ThreadAllocations() - before;
}

TEST(CountingAllocator, OperatorNewIsCountedOnce)
{
    EXPECT_EQ(CountedBy([] { delete static_cast<int *>(Kept(new int(1))); }), 1u);
    // operator new[] forwards to operator new, so the array form also has to give 1 and not 2.
    EXPECT_EQ(CountedBy([] { delete[] static_cast<char *>(Kept(new char[100])); }), 1u);
    EXPECT_EQ(CountedBy([] { delete static_cast<int *>(Kept(new (std::nothrow) int(1))); }), 1u);
}

TEST(CountingAllocator, SeesTheCLibrarysAllocationsOnTheCallingThread)
{
    if (!zik::test::kCountsMalloc)
        GTEST_SKIP() << "the sanitizer's runtime owns malloc here: only operator new is counted";

    struct Case
    {
        const char *name;
        std::function<void()> allocate;
        // What the whole lambda makes, its preparation included, and not just the call it is named
        // after.
        std::size_t counted;
    };
    const Case cases[] = {
        {"malloc", [] { std::free(Kept(std::malloc(24))); }, 1},
        {"calloc", [] { std::free(Kept(std::calloc(3, 8))); }, 1},
        {"realloc of no block", [] { std::free(Kept(std::realloc(nullptr, 24))); }, 1},
        {"realloc that grows",
         []
         {
             // One for this block and one for the realloc, as 4096 is beyond the usable size of a
             // 16-byte block: 2.
             void *p = Kept(std::malloc(16));
             std::free(Kept(std::realloc(p, 4096)));
         },
         2},
        {"realloc that shrinks",
         []
         {
             // 16 bytes fit in the room this block already has, so the realloc adds nothing: 1.
             void *p = Kept(std::malloc(4096));
             std::free(Kept(std::realloc(p, 16)));
         },
         1},
        {"posix_memalign",
         []
         {
             void *p = nullptr;
             ASSERT_EQ(::posix_memalign(&p, 64, 100), 0);
             EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
             std::free(Kept(p));
         },
         1},
        {"aligned_alloc", [] { std::free(Kept(std::aligned_alloc(64, 128))); }, 1},
        {"memalign", [] { std::free(Kept(::memalign(64, 100))); }, 1},
        {"valloc", [] { std::free(Kept(::valloc(100))); }, 1},
        {"pvalloc", [] { std::free(Kept(::pvalloc(100))); }, 1},
        {"strdup", [] { std::free(Kept(::strdup("sample name"))); }, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountedBy(c.allocate), c.counted) << c.name;

    // Another thread's allocations are the whole program's, not this thread's (made once the thread is up, as
    // starting it allocates here).
    std::atomic<int> stage{0};
    // A plain variable is enough: the other thread writes it before it ends, and it is read after
    // the join.
    std::size_t theirs = 0;
    std::thread other(
        [&]
        {
            // Holds the ten allocations back until this thread has taken both of its readings.
            while (stage.load() != 1)
                std::this_thread::yield();
            const std::size_t before = zik::test::ThreadAllocations();
            for (int i = 0; i < 10; i++)
                std::free(Kept(std::malloc(32)));
            theirs = zik::test::ThreadAllocations() - before;
            stage = 2;
        });
    const std::size_t mine = zik::test::ThreadAllocations();
    const std::size_t all = zik::test::AllAllocations();
    stage = 1;
    while (stage.load() != 2)
        std::this_thread::yield();
    EXPECT_EQ(zik::test::ThreadAllocations(), mine);
    // At least, not exactly, 10: further threads of the program may add to the total meanwhile.
    EXPECT_GE(zik::test::AllAllocations() - all, 10u);
    other.join();
    EXPECT_EQ(theirs, 10u);
}

} // namespace
