/*
 * Checks that a timer period reports the value in effect after each request, 0 meaning none, and
 * that oversized requests are cut to the maximum.
 */
#include "common/TimerPeriod.h"

#include <gtest/gtest.h>

namespace
{

TEST(TimerPeriod, SetReportsThePeriodInEffect)
{
    zik::TimerPeriod period;
    EXPECT_EQ(period.Get(), 0u);
    EXPECT_EQ(period.Set(1), 1u);
    // Asking again for the current period changes nothing.
    EXPECT_EQ(period.Set(1), 1u);
    EXPECT_EQ(period.Get(), 1u);
    EXPECT_EQ(period.Set(0), 0u);
    EXPECT_EQ(period.Get(), 0u);
    EXPECT_EQ(period.Set(0), 0u);
}

TEST(TimerPeriod, RequestsAreClampedToTheSupportedRange)
{
    zik::TimerPeriod period(5);
    EXPECT_EQ(period.Get(), 5u);
    EXPECT_EQ(period.Set(0xFFFFFFFFu), zik::TimerPeriod::MaximumPeriod);
    EXPECT_EQ(period.Set(0xFFFFFFFFu), zik::TimerPeriod::MaximumPeriod);
}

} // namespace
