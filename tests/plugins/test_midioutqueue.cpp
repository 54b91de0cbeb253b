// The MIDI output's queue of fixed size: messages keep their bytes and order as the ring goes round, a full ring
// refuses and counts, and a clear drops what waits but not what comes after it.
#include "plugins/builtin/MidiOutQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace
{

std::vector<uint8_t> Message(std::size_t number)
{
    std::vector<uint8_t> bytes(1 + (number * 7919) % 3000);
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(number + i);
    return bytes;
}

} // namespace

TEST(MidiOutQueue, MessagesKeepTheirBytesAndOrderAsTheRingGoesRound)
{
    MidiOutQueue queue;
    std::deque<std::vector<uint8_t>> waiting;
    std::size_t made = 0, refused = 0, taken = 0;
    for (int round = 0; round < 2000; round++)
    {
        for (int i = 0; i < 3; i++, made++)
        {
            std::vector<uint8_t> bytes = Message(made);
            if (queue.Push(double(made), bytes.data(), bytes.size()))
                waiting.push_back(std::move(bytes));
            else
                refused++;
        }
        // Two taken for three queued: the ring fills up and refuses at times.
        for (int i = 0; i < 2 && !waiting.empty(); i++, taken++)
        {
            double time = 0.0;
            const uint8_t *bytes = nullptr;
            std::size_t size = 0;
            ASSERT_TRUE(queue.Front(time, bytes, size));
            ASSERT_EQ(size, waiting.front().size()) << round;
            ASSERT_EQ(std::memcmp(bytes, waiting.front().data(), size), 0) << round;
            queue.Pop();
            waiting.pop_front();
        }
        ASSERT_EQ(queue.Queued(), waiting.size());
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(queue.Dropped(), refused);
    EXPECT_GT(taken * 1500, 20 * MidiOutQueue::kBytes) << "the ring went round";

    const std::vector<uint8_t> tooLong(MidiOutQueue::kBytes / 2, 0xF0);
    EXPECT_FALSE(queue.Push(0.0, tooLong.data(), tooLong.size()));
    EXPECT_EQ(queue.Dropped(), refused + 1);
}

TEST(MidiOutQueue, AClearDropsWhatWaitsButNotWhatComesAfter)
{
    MidiOutQueue queue;
    const uint8_t note[3] = {0x90, 60, 100}, clock = 0xF8;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(queue.Push(1.0, note, 3));
    queue.Clear();
    EXPECT_EQ(queue.Queued(), 0u);
    ASSERT_TRUE(queue.Push(2.0, &clock, 1));
    EXPECT_EQ(queue.Queued(), 1u);
    double time = 0.0;
    const uint8_t *bytes = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(queue.Front(time, bytes, size));
    EXPECT_EQ(time, 2.0);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(bytes[0], 0xF8);
    queue.Pop();
    EXPECT_FALSE(queue.Front(time, bytes, size));
    EXPECT_EQ(queue.Queued(), 0u);
}
