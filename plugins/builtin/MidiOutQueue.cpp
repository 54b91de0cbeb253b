/*
 * Keeps timed messages in a byte ring, each as a 16-byte header followed by its bytes padded to a
 * multiple of 16. Push writes a message and then moves m_Write, which makes it visible; Front lets
 * Skip pass what need not be sent and hands out a pointer into the ring, and Pop moves m_Read on,
 * which gives the room back to Push. Clear only leaves a mark for Skip, since m_Read is stored by
 * the sending thread alone.
 */
#include "plugins/builtin/MidiOutQueue.h"

#include <algorithm>
#include <cstring>

static_assert(sizeof(double) + 8 == 16, "a header takes 16 bytes, the ring's step");

MidiOutQueue::MidiOutQueue() : m_Ring(std::make_unique<uint8_t[]>(kBytes)) {}

bool MidiOutQueue::Push(double time, const uint8_t *bytes, std::size_t size)
{
    const std::size_t need = Footprint(size);
    // Room for the message and, when it would cross the ring's end, for the unused end before it.
    if (need > kBytes / 2)
    {
        m_Dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    while (m_Writing.test_and_set(std::memory_order_acquire))
    {
    }
    uint64_t write = m_Write.load(std::memory_order_relaxed);
    // Pairs with the release stores in Skip and Pop: the sender is done with those bytes before
    // they are overwritten.
    const uint64_t read = m_Read.load(std::memory_order_acquire);
    // Positions are multiples of 16, so a header fits here at least. With 16 bytes left and a
    // 3-byte message needing 32, the 16 become padding and the message starts at offset 0.
    const std::size_t toEnd = kBytes - write % kBytes;
    const std::size_t padding = toEnd < need ? toEnd : 0;
    if (write + padding + need - read > kBytes)
    {
        m_Writing.clear(std::memory_order_release);
        m_Dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (padding > 0)
    {
        HeaderAt(write) = Header{0.0, kWrap, 0};
        write += padding;
    }
    HeaderAt(write) = Header{time, static_cast<uint32_t>(size), 0};
    if (size > 0)
        std::memcpy(m_Ring.get() + write % kBytes + sizeof(Header), bytes, size);
    m_Pushed.fetch_add(1, std::memory_order_relaxed);
    // Publishes the wrap marker and the message in one step; stored earlier, the sender could read
    // a half-written message.
    m_Write.store(write + need, std::memory_order_release);
    m_Writing.clear(std::memory_order_release);
    return true;
}

void MidiOutQueue::Clear()
{
    // Taken like a message's copy, so that the position and the count agree: both stand after a whole message.
    while (m_Writing.test_and_set(std::memory_order_acquire))
    {
    }
    m_Cleared.store(m_Pushed.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_ClearedTo.store(m_Write.load(std::memory_order_relaxed), std::memory_order_release);
    m_Writing.clear(std::memory_order_release);
}

std::size_t MidiOutQueue::Queued() const
{
    const std::size_t pushed = m_Pushed.load(std::memory_order_relaxed);
    const std::size_t gone =
        std::max(m_Taken.load(std::memory_order_relaxed), m_Cleared.load(std::memory_order_relaxed));
    // The counters are loaded one by one while other threads move them, so gone can pass pushed,
    // and the unsigned difference would wrap.
    return pushed > gone ? pushed - gone : 0;
}

void MidiOutQueue::Skip()
{
    // Loaded before m_Write, so that the mark cannot lie beyond the write position read next.
    const uint64_t clearedTo = m_ClearedTo.load(std::memory_order_acquire);
    const uint64_t write = m_Write.load(std::memory_order_acquire);
    uint64_t read = m_Read.load(std::memory_order_relaxed);
    while (read < write)
    {
        const Header &header = HeaderAt(read);
        if (header.size == kWrap)
        {
            read += kBytes - read % kBytes;
            continue;
        }
        if (read >= clearedTo)
            break;
        read += Footprint(header.size);
        m_Taken.fetch_add(1, std::memory_order_relaxed);
    }
    m_Read.store(read, std::memory_order_release);
}

bool MidiOutQueue::Front(double &time, const uint8_t *&bytes, std::size_t &size)
{
    Skip();
    const uint64_t read = m_Read.load(std::memory_order_relaxed);
    if (read >= m_Write.load(std::memory_order_acquire))
        return false;
    const Header &header = HeaderAt(read);
    time = header.time;
    size = header.size;
    bytes = m_Ring.get() + read % kBytes + sizeof(Header);
    return true;
}

void MidiOutQueue::Pop()
{
    const uint64_t read = m_Read.load(std::memory_order_relaxed);
    if (read >= m_Write.load(std::memory_order_acquire))
        return;
    // Expects m_Read at a message, as after a Front that returned true. Once this is stored, Push
    // may reuse the bytes.
    m_Read.store(read + Footprint(HeaderAt(read).size), std::memory_order_release);
    m_Taken.fetch_add(1, std::memory_order_relaxed);
}
