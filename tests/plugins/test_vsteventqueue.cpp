// A VST plug-in's event queue of fixed size: a full queue refuses and counts, system-exclusive dumps keep their
// bytes however the byte ring wraps, and note-offs queued while the plug-in reads go before the rest without
// moving what it reads.
#include "plugins/vst/VstEventQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace
{

Vst::VstMidiEvent Midi(uint8_t status, uint8_t data)
{
    Vst::VstMidiEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = Vst::kVstMidiType;
    event.byteSize = sizeof(event);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data);
    return event;
}

bool Queue(VstEventQueue &queue, const Vst::VstMidiEvent &event, bool atFront = false)
{
    return queue.Enqueue(reinterpret_cast<const Vst::VstEvent &>(event), atFront);
}

bool QueueSysex(VstEventQueue &queue, const std::vector<char> &bytes)
{
    Vst::VstMidiSysexEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = Vst::kVstSysExType;
    event.byteSize = 32;
    event.dumpBytes = static_cast<int32_t>(bytes.size());
    event.sysexDump = const_cast<char *>(bytes.data());
    return queue.Enqueue(reinterpret_cast<const Vst::VstEvent &>(event), false);
}

uint8_t Data(const Vst::VstEvent *event)
{
    return static_cast<uint8_t>(reinterpret_cast<const Vst::VstMidiEvent *>(event)->midiData[1]);
}

} // namespace

TEST(VstEventQueue, AFullQueueRefusesAndCountsUntilABlockTakesItsEvents)
{
    VstEventQueue queue;
    for (std::size_t i = 0; i < VstEventQueue::kCapacity; i++)
        ASSERT_TRUE(Queue(queue, Midi(0x90, uint8_t(i))));
    EXPECT_FALSE(Queue(queue, Midi(0x90, 1)));
    EXPECT_FALSE(Queue(queue, Midi(0x80, 1), true));
    EXPECT_EQ(queue.Dropped(), 2u);
    EXPECT_EQ(queue.Size(), VstEventQueue::kCapacity);
    ASSERT_NE(queue.Prepare(), nullptr);
    queue.RemoveSent();
    EXPECT_EQ(queue.Size(), VstEventQueue::kCapacity - VstEventQueue::kMaxEvents);
    EXPECT_TRUE(Queue(queue, Midi(0x90, 2)));

    std::vector<char> tooLarge(VstEventQueue::kSysexBytes + 1, 0x10);
    VstEventQueue empty;
    EXPECT_FALSE(QueueSysex(empty, tooLarge));
    EXPECT_EQ(empty.Dropped(), 1u);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(VstEventQueue, DumpsKeepTheirBytesAsTheByteRingWraps)
{
    VstEventQueue queue;
    // Dumps of odd sizes, up to a third of the ring, some queued while the plug-in reads the ones before: the
    // oldest go while newer ones wait, so the ring goes round many times and is often nearly full.
    std::deque<std::vector<char>> waiting;
    std::size_t handedOut = 0, refused = 0, made = 0;
    const auto queueDumps = [&]
    {
        for (int i = 0; i < 2; i++, made++)
        {
            std::vector<char> dump(std::size_t(1000 + (made * 7919) % 20000));
            for (std::size_t b = 0; b < dump.size(); b++)
                dump[b] = static_cast<char>(made * 31 + b);
            if (QueueSysex(queue, dump))
                waiting.push_back(std::move(dump));
            else
                refused++;
        }
    };
    for (int round = 0; round < 400; round++)
    {
        queueDumps();
        Vst::VstEvents *events = queue.Prepare();
        ASSERT_NE(events, nullptr);
        const auto sent = std::size_t(events->numEvents);
        queueDumps();
        for (std::size_t e = 0; e < sent; e++)
        {
            const auto *sysex = reinterpret_cast<const Vst::VstMidiSysexEvent *>(Vst::EventList(*events)[e]);
            const std::vector<char> &expected = waiting[e];
            ASSERT_EQ(sysex->dumpBytes, int32_t(expected.size())) << round;
            ASSERT_EQ(std::memcmp(sysex->sysexDump, expected.data(), expected.size()), 0) << round;
        }
        queue.RemoveSent();
        waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(sent));
        handedOut += sent;
    }
    EXPECT_GT(handedOut * 10000, 20 * VstEventQueue::kSysexBytes) << "the byte ring went round";
    EXPECT_GT(refused, 0u) << "the ring was full at times";
    EXPECT_EQ(queue.Dropped(), refused);
}

TEST(VstEventQueue, NoteOffsQueuedWhileThePluginReadsGoFirstAndLeaveItsRecordsInPlace)
{
    VstEventQueue queue;
    for (uint8_t n = 0; n < 4; n++)
        Queue(queue, Midi(0x90, n));
    Vst::VstEvents *events = queue.Prepare();
    ASSERT_EQ(events->numEvents, 4);
    const Vst::VstEvent *read[4];
    for (int i = 0; i < 4; i++)
        read[i] = Vst::EventList(*events)[i];
    // While the plug-in reads: two note-offs at the front, a note at the back.
    Queue(queue, Midi(0x80, 10), true);
    Queue(queue, Midi(0x80, 11), true);
    Queue(queue, Midi(0x90, 12));
    for (uint8_t i = 0; i < 4; i++)
        EXPECT_EQ(Data(read[i]), i);
    queue.RemoveSent();
    EXPECT_EQ(queue.Size(), 3u);
    events = queue.Prepare();
    ASSERT_EQ(events->numEvents, 3);
    EXPECT_EQ(Data(Vst::EventList(*events)[0]), 11);
    EXPECT_EQ(Data(Vst::EventList(*events)[1]), 10);
    EXPECT_EQ(Data(Vst::EventList(*events)[2]), 12);
}
