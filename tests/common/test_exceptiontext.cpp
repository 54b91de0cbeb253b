/*
 * Pins down the order in which an exception is turned into text: its own message if there is one,
 * else its type name, and a fixed phrase for a thrown value that is no std::exception or for an
 * empty pointer. Narrow and wide results must agree.
 */
#include "common/ExceptionText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// The empty message forces the fallback to the type name.
struct Unnamed : std::exception
{
    const char *what() const noexcept override { return ""; }
};

TEST(ExceptionText, MessageThenTypeNameThenUnknown)
{
    EXPECT_EQ(zik::DescribeException(std::runtime_error("disk full")), "disk full");
    EXPECT_EQ(zik::DescribeException(std::runtime_error("")), "std::runtime_error");
    EXPECT_EQ(zik::DescribeException(Unnamed{}), "(anonymous namespace)::Unnamed");
}

TEST(ExceptionText, WideFormDecodesTheSameText)
{
    EXPECT_EQ(zik::DescribeException<zik::ustring>(std::runtime_error("disk full")), u"disk full");
    EXPECT_EQ(zik::DescribeException<zik::ustring>(std::runtime_error("")), u"std::runtime_error");
    EXPECT_EQ(zik::DescribeException<zik::ustring>(std::make_exception_ptr(1)), u"unknown exception");
}

TEST(ExceptionText, AnythingInFlight)
{
    EXPECT_EQ(zik::DescribeException(std::make_exception_ptr(std::logic_error("bad"))), "bad");
    EXPECT_EQ(zik::DescribeException(std::make_exception_ptr(42)), "unknown exception");
    EXPECT_EQ(zik::DescribeException(std::exception_ptr{}), "unknown exception");
}

} // namespace
