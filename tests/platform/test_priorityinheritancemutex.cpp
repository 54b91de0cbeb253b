/*
 * Checks that the mutex nests on its owning thread, keeps a second thread out, and throws when
 * unlocked without being held.
 */
#include "platform/PriorityInheritanceMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

TEST(PriorityInheritanceMutex, IsRecursiveAndExcludesOtherThreads)
{
    zik::PriorityInheritanceMutex mutex;
    EXPECT_TRUE(mutex.InheritsPriority());  // Linux grants it for process-private mutexes
    std::lock_guard outer(mutex);
    {
        std::lock_guard inner(mutex);
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
    }
    bool otherGotIt = true;
    // The attempt runs on another thread, because on this one recursion would let it succeed.
    std::thread([&] { otherGotIt = mutex.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(PriorityInheritanceMutex, UnlockingWhatIsNotHeldIsReported)
{
    zik::PriorityInheritanceMutex mutex;
    EXPECT_THROW(mutex.unlock(), std::system_error);
}
