#include "platform/Event.h"

#include <gtest/gtest.h>

#include <chrono>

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

} // namespace
