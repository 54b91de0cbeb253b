#pragma once

// A fixed set of events that one thread waits on together, as driver dispatchers do: each event is
// manual-reset (stays set until reset) or automatic-reset (taken by the wait that sees it). WaitAny returns the
// lowest-numbered set event, so when several are set the first one wins, whatever order they were set in.
// Waits have no time-out. All operations may be called from any thread; none allocates after construction.

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace zik
{

class WaitableEvents
{
public:
    enum class Reset
    {
        Manual,
        Automatic,
    };

    explicit WaitableEvents(std::initializer_list<Reset> events);
    WaitableEvents(const WaitableEvents &) = delete;
    WaitableEvents &operator=(const WaitableEvents &) = delete;

    void Set(std::size_t index);
    void Clear(std::size_t index);
    bool IsSet(std::size_t index) const;
    // Blocks until an event is set; takes it when it resets automatically.
    std::size_t WaitAny();
    void Wait(std::size_t index);

private:
    struct Event
    {
        Reset reset;
        bool set = false;
    };
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Event> m_Events;
};

// Raises the calling thread to the class real-time audio threads run in (first-in first-out real-time scheduling),
// when the system allows it; failure is silent. The returned token restores the previous class.
class ProAudioThreadScope
{
public:
    ProAudioThreadScope();
    ~ProAudioThreadScope();
    ProAudioThreadScope(const ProAudioThreadScope &) = delete;
    ProAudioThreadScope &operator=(const ProAudioThreadScope &) = delete;
    bool Raised() const { return m_Raised; }

private:
    bool m_Raised = false;
    int m_OldPolicy = 0;
    int m_OldPriority = 0;
};

} // namespace zik
