/*
 * Checks that EnvironmentValue uses the default only for a variable that is not set: one set to an
 * empty string returns that string.
 */
#include "common/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST(Environment, ValueOrDefault)
{
    setenv("ZIK_TEST_ENV_SET", "value", 1);
    setenv("ZIK_TEST_ENV_EMPTY", "", 1);
    unsetenv("ZIK_TEST_ENV_UNSET");
    EXPECT_EQ(zik::EnvironmentValue("ZIK_TEST_ENV_SET", "default"), "value");
    EXPECT_EQ(zik::EnvironmentValue("ZIK_TEST_ENV_EMPTY", "default"), "");
    EXPECT_EQ(zik::EnvironmentValue("ZIK_TEST_ENV_UNSET", "default"), "default");
    EXPECT_EQ(zik::EnvironmentValue("ZIK_TEST_ENV_UNSET"), "");
}

} // namespace
