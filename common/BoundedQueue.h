#pragma once

// A first-in first-out queue of a fixed number of small records, made once beforehand, for handing work from a
// thread that must neither allocate nor wait (the rendering thread) to another one. Any number of threads may
// push and pop at once: neither takes a lock or allocates, and a push into a full queue fails at once (the caller
// counts what it dropped). Records are copied in and out whole, so they must be trivially copyable.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace zik
{

template <typename T, std::size_t Capacity>
class BoundedQueue
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "records are copied whole");

public:
    BoundedQueue() : m_Cells(std::make_unique<Cell[]>(Capacity))
    {
        for (std::size_t i = 0; i < Capacity; i++)
            m_Cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue &) = delete;
    BoundedQueue &operator=(const BoundedQueue &) = delete;

    static constexpr std::size_t capacity() { return Capacity; }

    // False when the queue is full; the record is then not queued.
    bool TryPush(const T &value)
    {
        std::size_t position = m_Tail.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell &cell = m_Cells[position & (Capacity - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (lag == 0)
            {
                if (m_Tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    cell.value = value;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lag < 0)
            {
                return false;
            }
            else
            {
                position = m_Tail.load(std::memory_order_relaxed);
            }
        }
    }

    // False when the queue is empty.
    bool TryPop(T &value)
    {
        std::size_t position = m_Head.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell &cell = m_Cells[position & (Capacity - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
            if (lag == 0)
            {
                if (m_Head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    value = cell.value;
                    cell.sequence.store(position + Capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (lag < 0)
            {
                return false;
            }
            else
            {
                position = m_Head.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };
    std::unique_ptr<Cell[]> m_Cells;
    alignas(64) std::atomic<std::size_t> m_Tail{0};
    alignas(64) std::atomic<std::size_t> m_Head{0};
};

} // namespace zik
