#include "platform/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace
{

TEST(Events, LowestIndexWinsAndResetModesHold)
{
    zik::Event kill(zik::Event::Reset::Auto), activate(zik::Event::Reset::Auto), idle(zik::Event::Reset::Manual);
    kill.Set();
    activate.Set();
    EXPECT_EQ(zik::WaitForAny({&kill, &activate}, std::chrono::milliseconds(0)), 0);
    EXPECT_EQ(zik::WaitForAny({&kill, &activate}, std::chrono::milliseconds(0)), 1); // the kill was consumed
    EXPECT_EQ(zik::WaitForAny({&kill, &activate}, std::chrono::milliseconds(0)), zik::WaitTimeout);
    idle.Set();
    EXPECT_EQ(zik::WaitForAny({nullptr, &idle}, std::chrono::milliseconds(0)), 1);
    EXPECT_EQ(zik::WaitForAny({nullptr, &idle}, std::chrono::milliseconds(0)), 1); // manual: still set
    idle.ResetEvent();
    EXPECT_EQ(zik::WaitForAny({&idle}, std::chrono::milliseconds(0)), zik::WaitTimeout);

    // A one-shot timer stays signalled until it is armed again.
    zik::WaitableTimer once(false);
    once.Arm(std::chrono::microseconds(100));
    EXPECT_EQ(zik::WaitForAny({&kill, &once}, std::chrono::milliseconds(1000)), 1);
    EXPECT_EQ(zik::WaitForAny({&kill, &once}, std::chrono::milliseconds(0)), 1);
    once.Arm(std::chrono::seconds(10));
    EXPECT_EQ(zik::WaitForAny({&once}, std::chrono::milliseconds(0)), zik::WaitTimeout);
}

// An object whose descriptor is gone under the wait ends it with a failure, at once and even without a time-out,
// rather than leave the waiter spinning on a descriptor the system reports invalid for ever.
TEST(Events, AWaitOnAClosedDescriptorFails)
{
    zik::Event kill(zik::Event::Reset::Auto), gone(zik::Event::Reset::Auto);
    const int fd = gone.Descriptor();
    ::close(fd);
    EXPECT_EQ(zik::WaitForAny({&kill, &gone}, std::chrono::milliseconds(100)), zik::WaitFailed);
    EXPECT_EQ(zik::WaitForAny({&kill, &gone}, zik::WaitInfinite), zik::WaitFailed);
    // The number back in use, for the event's own close.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, fd);
    ::close(null);
}

} // namespace
