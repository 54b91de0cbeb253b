#include "common/ThreadIds.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace zik {
namespace {

TEST(ThreadIds, CurrentIdIsTheKernelsAndDiffersPerThread)
{
	const std::uint32_t mine = CurrentThreadId();
	EXPECT_EQ(mine, static_cast<std::uint32_t>(::gettid()));
	EXPECT_EQ(CurrentThreadId(), mine);
	std::uint32_t other = 0;
	std::thread([&] { other = CurrentThreadId(); }).join();
	EXPECT_NE(other, 0u);
	EXPECT_NE(other, mine);
}

TEST(ThreadIds, NamedSlotsAreIndependent)
{
	SetNamedThreadId(NamedThread::GUI, 11);
	SetNamedThreadId(NamedThread::WatchDir, 44);
	std::thread([] { SetCurrentThreadAs(NamedThread::Audio); }).join();
	EXPECT_EQ(NamedThreadId(NamedThread::GUI), 11u);
	EXPECT_EQ(NamedThreadId(NamedThread::WatchDir), 44u);
	EXPECT_NE(NamedThreadId(NamedThread::Audio), 0u);
	EXPECT_NE(NamedThreadId(NamedThread::Audio), CurrentThreadId());
	EXPECT_EQ(NamedThreadId(NamedThread::Notify), 0u);
}

}  // namespace
}  // namespace zik
