#pragma once

// The MIDI messages a MIDI output waits to send, each with the time it is due: a ring of bytes made once, so that
// the rendering thread queues without allocating. Messages are queued from any thread and taken by the one thread
// that sends them to the port. Queueing threads take turns through a flag held only for the copy of one message,
// so none waits for long and the taking thread never waits at all. A message that finds no room is dropped and
// counted: the render goes on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class MidiOutQueue
{
public:
    // About 4000 short messages waiting at once: several seconds of a dense song at the longest output latency.
    static constexpr std::size_t kBytes = 1 << 17;

    MidiOutQueue();
    MidiOutQueue(const MidiOutQueue &) = delete;
    MidiOutQueue &operator=(const MidiOutQueue &) = delete;

    // Any thread. False (and counted) when there is no room.
    bool Push(double time, const uint8_t *bytes, std::size_t size);
    // Any thread: what is queued so far is not sent.
    void Clear();

    // The sending thread only. The oldest message still to be sent, if any (its bytes stay valid until Pop).
    bool Front(double &time, const uint8_t *&bytes, std::size_t &size);
    void Pop();

    // Messages queued and neither sent nor cleared.
    std::size_t Queued() const;
    std::size_t Dropped() const { return m_Dropped.load(std::memory_order_relaxed); }

private:
    struct Header
    {
        double time;
        uint32_t size; // kWrap: the rest of the ring is unused, the next message is at its start
        uint32_t unused;
    };
    static constexpr uint32_t kWrap = UINT32_MAX;
    static std::size_t Footprint(std::size_t size) { return sizeof(Header) + ((size + 15) & ~std::size_t(15)); }
    Header &HeaderAt(uint64_t position) { return *reinterpret_cast<Header *>(m_Ring.get() + position % kBytes); }
    // Passes over what was cleared and the unused end of the ring.
    void Skip();

    std::unique_ptr<uint8_t[]> m_Ring; // aligned for Header by new[]
    std::atomic<uint64_t> m_Write{0}, m_Read{0}; // positions that only grow; modulo kBytes in the ring
    std::atomic<uint64_t> m_ClearedTo{0};
    std::atomic_flag m_Writing = ATOMIC_FLAG_INIT;
    // Messages queued, cleared (as counted at the last Clear) and passed by the sending thread.
    std::atomic<std::size_t> m_Pushed{0}, m_Cleared{0}, m_Taken{0}, m_Dropped{0};
};
