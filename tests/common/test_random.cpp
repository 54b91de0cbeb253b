/*
 * Tests the CRC-64 checksum, the random device, and the shared engine that StartRandomSources
 * publishes through GlobalRandomEngine. The published pointer lives as long as the RandomSources
 * object that owns the engine, so tests keep that object in scope while they draw.
 */
#include "common/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

namespace zik
{
namespace
{

TEST(Crc64, EmptyInputIsAllOnes)
{
    // No bytes are read, so the null pointer is fine and the starting value comes back without a
    // final inversion.
    EXPECT_EQ(Crc64::Compute(nullptr, 0), ~std::uint64_t(0));
}

TEST(Crc64, StandardCheckValue)
{
    // The catalogued check value of this polynomial with reflected input and output, initial all ones.
    const char text[] = "123456789";
    // The length 9 leaves out the literal's terminating NUL.
    EXPECT_EQ(Crc64::Compute(text, 9), 0xCAA717168609F281ull);
    // Feeding in pieces is the same as feeding at once.
    EXPECT_EQ(Crc64{}.Process(text, 4).Process(text + 4, 5).Result(), 0xCAA717168609F281ull);
}

TEST(RandomDevice, DrawsVary)
{
    RandomDevice device;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 64; ++i)
        seen.insert(device.Next());
    // Up to three repeated values among the 64 draws are tolerated.
    EXPECT_GT(seen.size(), 60u);
}

TEST(SharedRandomEngine, IsRanlux48OfTheSeed)
{
    std::array<std::uint32_t, 12> words{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A std::seed_seq cannot be copied, so each engine gets its own, built from the same words.
    std::seed_seq seed1(words.begin(), words.end());
    std::seed_seq seed2(words.begin(), words.end());
    SharedRandomEngine engine(seed1);
    std::ranlux48 reference(seed2);
    for (int i = 0; i < 100; ++i)
    {
        const std::uint64_t value = engine.Next();
        EXPECT_EQ(value, reference());
        EXPECT_LT(value, std::uint64_t(1) << 48);
    }
}

TEST(RandomSources, StartPublishesEngineAndEndClearsIt)
{
    ASSERT_EQ(GlobalRandomEngine(), nullptr);
    {
        RandomSources sources = StartRandomSources();
        ASSERT_NE(sources.Device, nullptr);
        ASSERT_NE(sources.Engine, nullptr);
        EXPECT_EQ(GlobalRandomEngine(), sources.Engine.get());
        // The engine stays at its heap address when ownership moves, so the published pointer must
        // remain valid.
        RandomSources moved = std::move(sources);
        EXPECT_EQ(GlobalRandomEngine(), moved.Engine.get());
    }
    EXPECT_EQ(GlobalRandomEngine(), nullptr);
}

TEST(RandomSources, TwoStartsSeedDifferently)
{
    RandomSources a = StartRandomSources();
    RandomSources b = StartRandomSources();
    EXPECT_NE(a.Engine->Next(), b.Engine->Next());
}

TEST(RandomSources, SafeFromManyThreads)
{
    // Declared before the threads and joined before it goes out of scope, so the engine outlives
    // its users. Nothing is compared; trouble would show as a crash or a sanitizer report.
    RandomSources sources = StartRandomSources();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    sources.Device->Next();
                    GlobalRandomEngine()->Next();
                }
            });
    for (auto &thread : threads)
        thread.join();
}

} // namespace
} // namespace zik
