#include "platform/SignalStack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{

volatile sig_atomic_t g_OnAlternateStack = -1;

void NoteStack(int)
{
    stack_t current{};
    ::sigaltstack(nullptr, &current);
    g_OnAlternateStack = (current.ss_flags & SS_ONSTACK) ? 1 : 0;
}

// The stacks rely on their key being among the first glibc keeps in the thread itself; the key is made while
// the process loads, and this process loads the platform's libraries as the program does.
TEST(AlternateSignalStacks, TheKeyIsAmongTheInlineOnes)
{
    EXPECT_TRUE(zik::AlternateSignalStackKeyIsInline());
}

// A stream's callback thread takes a stack mapped before the stream started, so its first fill maps nothing;
// the stack serves the thread's handlers and goes back when the thread ends, ready for the next stream.
TEST(AlternateSignalStacks, AThreadTakesAPreparedStackAndGivesItBackAtItsEnd)
{
    zik::PrepareAlternateSignalStacks(2);
    const unsigned prepared = zik::PreparedAlternateSignalStacks();
    ASSERT_GE(prepared, 2u);

    struct sigaction action
    {
    }, previous{};
    action.sa_handler = NoteStack;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
    g_OnAlternateStack = -1;
    stack_t seen{};
    unsigned whileRunning = 0;
    std::thread(
        [&]
        {
            zik::EnsureAlternateSignalStack();
            zik::EnsureAlternateSignalStack(); // a second call keeps the first stack
            ::sigaltstack(nullptr, &seen);
            whileRunning = zik::PreparedAlternateSignalStacks();
            ::pthread_kill(::pthread_self(), SIGUSR2);
        })
        .join();
    ::sigaction(SIGUSR2, &previous, nullptr);

    EXPECT_FALSE(seen.ss_flags & SS_DISABLE);
    EXPECT_GE(seen.ss_size, zik::AlternateSignalStackSize);
    EXPECT_EQ(g_OnAlternateStack, 1);
    EXPECT_EQ(whileRunning, prepared - 1);
    EXPECT_EQ(zik::PreparedAlternateSignalStacks(), prepared);
}

} // namespace

namespace
{

// A thread that finds no prepared stack maps its own, on what may be a library's real-time thread: it counts as a
// miss, and one that takes a prepared stack does not.
TEST(AlternateSignalStacks, AThreadWithoutAPreparedStackCountsAsAMiss)
{
    const auto runThread = [] { std::thread([] { zik::EnsureAlternateSignalStack(); }).join(); };
    zik::PrepareAlternateSignalStacks(1);
    unsigned misses = zik::AlternateSignalStackMisses();
    runThread();
    EXPECT_EQ(zik::AlternateSignalStackMisses(), misses);

    // Every prepared stack taken by threads that are still running.
    std::vector<std::thread> holders;
    std::atomic<bool> release{false};
    std::atomic<unsigned> started{0};
    while (zik::PreparedAlternateSignalStacks() > 0 && holders.size() < 16)
    {
        const unsigned before = started.load();
        holders.emplace_back(
            [&]
            {
                zik::EnsureAlternateSignalStack();
                started++;
                while (!release)
                    std::this_thread::yield();
            });
        while (started.load() == before)
            std::this_thread::yield();
    }
    const bool emptied = zik::PreparedAlternateSignalStacks() == 0;
    if (emptied)
    {
        misses = zik::AlternateSignalStackMisses();
        runThread();
        EXPECT_EQ(zik::AlternateSignalStackMisses(), misses + 1);
    }
    release = true;
    for (std::thread &holder : holders)
        holder.join();
    EXPECT_TRUE(emptied);
}

} // namespace
